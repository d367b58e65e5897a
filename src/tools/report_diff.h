// Comparing two reports value by value: the records of both are walked side
// by side, the rows of a reach's table and the sections of a summary matched
// by SEC.NO, each field compared with the same field of the other, and a
// difference told as the report would print it, signed, and in units of the
// last digit the field shows. Where the reports part, the place is named and
// the walk goes on at the next case both hold. The `diff` command of
// levelprof-tools.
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

// diff OLD NEW [--tolerance N] [--columns A,B] [--verbose] [--format text|json]
// [-o FILE]: 0 identical (within the tolerance), 1 different, 2 trouble.
int diff_command(const Args& a, std::ostream& out, std::ostream& err);

struct DiffOptions {
  // Fields at most this many units apart count as equal; none: every field
  // whose text differs is a difference.
  std::optional<uint64_t> tolerance;
  // The quantities compared, as the report names them ("HL" also keeps the
  // summary's HL, "SEC.NO" the summary's and the trace line's); empty: all.
  std::vector<std::string> columns;
};

// A number as a field shows it: digits x 10^exponent.
struct Decimal {
  int64_t digits = 0;
  int exponent = 0;
};

// The number a field's text shows; none for asterisks, an A field or a text
// that is no number of the field's descriptor.
std::optional<Decimal> shown_value(std::string_view text, const ReportField& f);

// b - a, exact where 18 digits hold it, else rounded to 18 digits.
Decimal decimal_difference(Decimal a, Decimal b);

// A difference as the field's own descriptor would print it, signed: "+2" for
// an I field, "-0.002" for F8.3, "+.1700E-03" for E10.4 (more mantissa digits
// where the exact difference needs them); "0" style without a sign for none.
std::string difference_text(Decimal d, const ReportField& f);

// A decimal as a JSON number: "-0.002", "0.0409", "1.5e+30".
std::string json_decimal(Decimal d);

// The quantity a field belongs to: its name without "summary " or "trace ".
std::string_view quantity_of(const ReportField& f);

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
  uint8_t decimals = 0;            // and its decimals (an E field's mantissa digits)
  std::string old_text, new_text;  // blanks around the field removed
  std::optional<uint64_t> units;   // none: compared as text
  // The values both texts show and new less old; none when compared as text.
  std::optional<Decimal> old_value, new_value, difference;
  bool within_tolerance = false;
  uint64_t old_line = 0, new_line = 0;
};

// A place where the two reports do not hold the same records.
struct StructureDifference {
  int64_t case_number = 0;
  int32_t reach = 0;
  std::string secno;  // a section held by one report only; empty otherwise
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
  const char* column = "";
  char letter = 0;
  uint8_t decimals = 0;
  std::optional<uint64_t> units;  // the most units apart, if any difference is of numbers
  bool text = false;              // some difference is not one of numbers
  // The difference of the largest size and where it stands; where no
  // difference is of numbers, the first one found.
  std::optional<Decimal> difference;
  int64_t case_number = 0;
  int32_t reach = 0;
  std::string secno;
  uint64_t old_line = 0, new_line = 0;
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
