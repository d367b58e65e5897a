// What a record's author probably meant where the run reads it otherwise:
// a value typed to the left of its field, whose blanks count as zeros, and
// values separated by TABs, which the run takes for blank columns. The one
// guess that check warns with and that fix repairs by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/deck_grammar.h"

namespace levelprof::tools {

// A value as a message shows it: whole numbers that a float holds exactly in
// full, others in their shortest exact form.
std::string value_text(float v);

// A value typed to the left of its field `f`, holding `chars`: the value as
// typed, what the run reads and what was probably meant; `hint` is another
// meaning a REAL's digits may have had. None when the field reads as typed.
struct LeftTyped {
  std::string typed;  // without the blanks around it
  std::string read, meant, hint;
  std::string aligned;  // the whole field with the value right-aligned
};
std::optional<LeftTyped> left_typed(const deck::Field& f, std::string_view chars);

// A record whose values stand apart by TABs, taken one value to a field in
// order. None when no TAB stands among the fields, a value does not fit its
// field, or the record reads as meant.
struct TabSeparated {
  struct Value {
    std::string name;  // "N", "SECNO"
    std::string read, meant;
  };
  std::vector<Value> values;  // one for each of the record's data fields
  std::string fields;         // the record's columns up to its last field, as meant
  size_t used = 0;            // characters of the line the values take
  size_t first_tab = 0;       // column of the first TAB, from 1

  // "N = 3004040, ND = 0" as the run reads them, or as meant.
  std::string reads() const;
  std::string means() const;
};
std::optional<TabSeparated> tab_separated(const deck::Record& r, std::string_view line);
// The finding on such a record, the repair named.
std::string tab_separated_text(const TabSeparated& t);
// The option of fix that takes such records apart.
inline constexpr const char* kTabSeparatedOption = "--tab-separated";

}  // namespace levelprof::tools
