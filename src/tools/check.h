// The deck checker: runs the deck through the program's own reading and
// computation, maps whatever stops the run to the line and column where it
// happens, and adds warnings for decks that read differently than they look.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/deck_source.h"
#include "tools/deck_text.h"
#include "tools/finding_codes.h"

namespace levelprof::tools {

enum class Severity { kWarning, kError };

struct Diagnostic {
  Position pos;
  Severity severity;
  FindingCode code;
  std::string message;
  std::string line;    // the deck's line at pos, as far as kept
  uint64_t width = 1;  // columns of the field from pos.column on
};

struct CheckResult {
  std::vector<Diagnostic> diagnostics;  // in line and column order
  std::string summary;                  // the closing line, without the deck's name
  int errors = 0;
  int warnings = 0;
  // After a run that stops: the editor line where (0 after the normal end),
  // the last line it reads, the lines with text it never reaches (0 when
  // none), and the summary's words on it.
  uint64_t stop_line = 0, read_through_line = 0;
  uint64_t unread_first_line = 0, unread_last_line = 0;
  std::string stop_text;
  // 0 clean, 1 warnings only, 2 errors.
  int status() const { return errors > 0 ? 2 : warnings > 0 ? 1 : 0; }
};

CheckResult check_deck(const std::string& bytes);
// Throws DeckReadError.
CheckResult check_source(DeckSource& src);

// Prints the findings of one deck after another: DECK:LINE:COL: error: ...
// or warning: ..., one line each and ending in the finding's code, then the deck's summary; with
// several decks a total line closes. As JSON, one document with the same findings.
class CheckPrinter {
 public:
  CheckPrinter(std::ostream& out, bool json, bool ruler, bool many_decks);
  void deck(const std::string& name, const CheckResult& r);
  void unreadable(const std::string& name, const std::string& why);
  void finish();

 private:
  std::ostream& out_;
  bool json_, ruler_, many_;
  int decks_ = 0, errors_ = 0, warnings_ = 0, unreadable_ = 0, status_ = 0;
};

}  // namespace levelprof::tools
