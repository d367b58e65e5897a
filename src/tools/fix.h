// Repairing the traps of fixed columns in a deck: line ends the run does not
// take for line ends, TABs, text beyond a record's last field, and integers
// typed to the left of their field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelprof::tools {

struct FixOptions {
  bool expand_tabs = false;  // a TAB becomes the blanks up to the next tab stop of 8
  bool trim = false;         // cut what stands after a record's last field
  bool align = false;        // right-align integers typed to the left of their field
};

struct Fix {
  uint64_t line = 0;    // from 1, in the deck as given
  uint64_t column = 0;  // from 1
  std::string what;
};

struct FixResult {
  std::string bytes;       // the deck as fixed
  std::vector<Fix> fixes;  // in line order
};

FixResult fix_deck(const std::string& bytes, const FixOptions& options);

}  // namespace levelprof::tools
