// Comparing two reports value by value: the records of both are walked side
// by side, each field of a record compared with the same field of the other,
// and a difference told in units of the last digit the field shows. Where
// the reports part, the place is named and the walk goes on at the next case
// both hold. The `diff` command of levelprof-tools.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"
#include "tools/report_walk.h"

namespace levelprof::tools {

extern const char* const kDiffHelp;

// diff OLD NEW [--tolerance N] [--verbose] [--format text|json] [-o FILE]:
// 0 identical (within the tolerance), 1 different, 2 trouble.
int diff_command(const Args& a, std::ostream& out, std::ostream& err);

struct DiffOptions {
  // Fields at most this many units apart count as equal; none: every field
  // whose text differs is a difference.
  std::optional<uint64_t> tolerance;
};

// How far apart two texts of field `f` are, in units of its last digit: for
// an I field 1, for Fw.d 10^-d, for Ew.d one unit of the d-th digit at the
// smaller exponent of the two (a zero takes the other's). None when either
// text is not a number the field can show (asterisks, an A field). Saturates
// at kUnitsCap.
std::optional<uint64_t> units_apart(std::string_view a, std::string_view b, const ReportField& f);
inline constexpr uint64_t kUnitsCap = 1000000000000000000ULL;

struct ValueDifference {
  int64_t case_number = 0;  // 0: the run header
  int32_t reach = 0;        // 0: not in a reach
  std::string secno;        // the SEC.NO of the section, as OLD shows it; empty where none
  const char* column = "";
  char letter = 0;                 // the field's descriptor letter
  std::string old_text, new_text;  // blanks around the field removed
  std::optional<uint64_t> units;   // none: compared as text
  bool within_tolerance = false;
  uint64_t old_line = 0, new_line = 0;
};

// A place where the two reports do not hold the same records.
struct StructureDifference {
  int64_t case_number = 0;
  int32_t reach = 0;
  std::string text;
  uint64_t old_line = 0, new_line = 0;
};

// Told of each difference as the walk finds it.
class DiffListener {
 public:
  virtual void value(const ValueDifference& d) = 0;
  virtual void structure(const StructureDifference& d) = 0;

 protected:
  ~DiffListener() = default;
};

struct ColumnLargest {
  const char* column;
  std::optional<uint64_t> units;  // the largest difference in numbers, if any
  bool text = false;              // some difference is not one of numbers
};

struct DiffSummary {
  uint64_t fields_compared = 0;
  uint64_t fields_differ = 0;  // beyond the tolerance
  uint64_t fields_within_tolerance = 0;
  uint64_t structure_differences = 0;
  // Lines that are no report line where they stand, the same in both.
  uint64_t other_lines = 0;
  // Per column that differs, in the report's order of columns; differences
  // within the tolerance count.
  std::vector<ColumnLargest> largest;
  // The final separator was met: the run got to its end.
  bool old_complete = false, new_complete = false;
  int64_t old_last_case = 0, new_last_case = 0;

  bool identical() const { return fields_differ == 0 && structure_differences == 0; }
};

// Walks both reports to their ends. Throws NotAReport and DeckReadError.
DiffSummary diff_reports(ReportWalker& old_report, ReportWalker& new_report,
                         const DiffOptions& options, DiffListener& listener);

}  // namespace levelprof::tools
