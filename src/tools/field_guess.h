// What a record's author probably meant where the run reads it otherwise:
// a value typed to the left of its field, whose blanks count as zeros;
// values separated by TABs, which the run takes for blank columns; a line
// whose values all stand some columns off their fields; values typed in
// consecutive 8-column fields where the record skips columns or reads wider
// fields; a REAL typed without its point in a field with implied decimals.
// The one guess that check warns with and that fix repairs by.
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

// A data field's value as the run reads it and as probably meant.
struct GuessedValue {
  std::string name;  // "N", "SECNO(3)"
  std::string read, meant;
};

// NCASE, N, ND and NE say which records follow: a guess written into one
// would re-read every record after it.
bool is_count(const deck::Field& f);
// The option of fix that right-aligns an integer typed to the left.
inline constexpr const char* kAlignOption = "--align";

// A record whose values stand apart by TABs, taken one value to a field in
// order. None when no TAB stands among the fields, a value does not fit its
// field, or the record reads as meant.
struct TabSeparated {
  using Value = GuessedValue;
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

// "N = 1, ND = 10000000": each value as read, or as meant.
std::string values_read(const std::vector<GuessedValue>& values);
std::string values_meant(const std::vector<GuessedValue>& values);

// A line whose values all stand `by` columns off the fields they were typed
// for (right of them when positive): a blank typed or deleted at the start of
// the line. Each value, moved back, stands right-aligned in a field of its
// own. None when the line reads as it stands moved back, holds a TAB or a
// comma, or a single value sits inside its field (a value typed to the left).
struct ShiftedLine {
  int by = 0;
  std::string line;                  // the line moved back, as far as given
  std::vector<GuessedValue> values;  // the data fields whose reading differs
};
std::optional<ShiftedLine> shifted_line(const deck::Record& r, std::string_view line);
// The same with the record's fields, as deck::fields_of(r) gives them.
std::optional<ShiftedLine> shifted_line(const deck::Record& r,
                                        const std::vector<deck::Field>& fields,
                                        std::string_view line);
// "its values all stand 1 column right of their fields (the line is shifted
// 1 column): it reads ..., probably meant ... (levelprof-tools fix ...)".
std::string shifted_text(const ShiftedLine& s);
// The option of fix that moves such a line back.
inline constexpr const char* kShiftBackOption = "--shift-back";

// A grain point or boundary typed as consecutive 8-column fields (columns
// 1-8, 9-16, 17-24, ...): a whole number first, then REALs with their point.
// None when the values stand in the record's own fields or read as meant.
struct PackedFields {
  std::vector<std::string> typed_columns;  // "1-8", "9-16", ...
  int begin = 0;                           // column of the first value
  int first_moved = 0;                     // column of the first value off its field
  int end = 0;                             // column of the last value's last character
  std::string fields;                      // the record's columns with each value in its field
  std::vector<GuessedValue> values;        // every data field
};
std::optional<PackedFields> packed_fields(const deck::Record& r,
                                          const std::vector<deck::Field>& fields,
                                          std::string_view line);
std::string packed_text(const deck::Record& r, const PackedFields& p);

// A REAL typed as a whole number in a field with implied decimals: `      20`
// in an F8.1 field reads 2, probably meant 20. None when the field holds a
// point, an exponent, anything but digits and a sign, or reads the same
// either way (zero).
struct PointlessReal {
  std::string typed;
  std::string read, meant;
};
std::optional<PointlessReal> pointless_real(const deck::Field& f, std::string_view chars);
// The test of pointless_real without the values: whether the field holds a
// nonzero whole number, right-aligned, with room for a point it lacks.
bool without_point(const deck::Field& f, std::string_view chars);
// A REAL field's value as the run reads `chars`; none when it does not convert.
std::optional<float> real_read(const deck::Field& f, std::string_view chars);
// Whether the field holds a REAL typed with its own point (and so shows the
// author types points).
bool has_own_point(const deck::Field& f, std::string_view chars);

}  // namespace levelprof::tools
