/*
 * Guesses what was meant by values that stand off their fields in a deck line: typed to the left,
 * parted by TABs, shifted as a whole, packed in 8-column fields, or typed without a decimal point.
 * Each guess builds the corrected characters, converts both these and the original ones through
 * the run's own read transfer, and is given only if the resulting values differ. A guess that does
 * not fit, or whose corrected text does not convert, comes back null. The functions share no
 * state; tab_separated_text(), shifted_text() and packed_text() turn a guess into a message.
 */
#include "tools/field_guess.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "diag/failure.h"
#include "recio/input.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/wording.h"

namespace levelprof::tools {

namespace {

// A field's characters as the run reads them: a read transfer with the
// field's own descriptor over a record that holds just these characters.
template <typename T>
std::optional<T> read_field(std::string_view chars, const std::string& descriptor) {
  // The line end closes the record right after the characters, so the field has nothing else to
  // take in.
  const std::string record = std::string(chars) + "\r\n";
  auto src = DeckSource::in_memory(record);
  recio::InputUnit unit(*src, "field");
  const recio::Template t("(" + descriptor + ")");
  T value{};
  try {
    recio::ReadTransfer r(unit, t);
    r.get(value);
    r.end();
  } catch (const Failure&) {
    // A failed conversion is an ordinary answer here, since the characters tried may hold
    // anything.
    return std::nullopt;
  }
  return value;
}

// The value of a field's characters as a message shows it; none when they
// do not convert.
std::optional<std::string> field_value(const deck::Field& f, std::string_view chars) {
  // The width follows the characters given, not f.width, as a line may end inside its field. An
  // empty text still gets width 1, so that the descriptor is valid. The implied decimals stay
  // those of the field.
  const std::string width = std::to_string(std::max<size_t>(chars.size(), 1));
  if (f.letter == 'I') {
    const auto v = read_field<int32_t>(chars, "I" + width);
    return v ? std::optional(std::to_string(*v)) : std::nullopt;
  }
  const auto v = read_field<float>(chars, "F" + width + "." + std::to_string(f.decimals));
  return v ? std::optional(value_text(*v)) : std::nullopt;
}

// "N = 3004040, ND = 0": the values as read, or as meant.
std::string value_list(const std::vector<GuessedValue>& values, std::string GuessedValue::*which) {
  std::string s;
  for (const GuessedValue& v : values) s += (s.empty() ? "" : ", ") + v.name + " = " + v.*which;
  return s;
}

// Section 0 means that the field belongs to no section; for section 3 the name is followed by (3).
std::string value_name(const deck::Field& f) {
  return f.section != 0 ? f.name + "(" + std::to_string(f.section) + ")" : f.name;
}

// A value typed on a line: the columns it takes, from 1.
struct Token {
  int begin = 0, end = 0;
  std::string_view text;
};

// Splits at blanks only. A TAB or comma would become part of a value, so shifted_line() and
// packed_fields() turn such lines away first.
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> out;
  for (size_t b = 0; (b = line.find_first_not_of(' ', b)) != std::string_view::npos;) {
    const size_t e = std::min(line.find(' ', b), line.size());
    // Turns offsets from 0 into columns from 1: a value at offsets 4 and 5 has b = 4 and e = 6, so
    // it takes columns 5 to 6. The text is a view, so the line must outlive the tokens.
    out.push_back({static_cast<int>(b + 1), static_cast<int>(e), line.substr(b, e - b)});
    b = e;
  }
  return out;
}

// The record's data fields, in column order, without copying them.
using DataFields = std::vector<std::reference_wrapper<const deck::Field>>;

DataFields data_fields(const std::vector<deck::Field>& all) {
  DataFields out;
  for (const deck::Field& f : all) {
    if (f.letter == 'I' || f.letter == 'F') out.push_back(f);
  }
  return out;
}

// A line that ends early gives fewer characters than the field is wide, or none when it ends
// before the field.
std::string_view chars_of(std::string_view line, const deck::Field& f) {
  const auto begin = static_cast<size_t>(f.column - 1);
  return begin < line.size() ? line.substr(begin, static_cast<size_t>(f.width)) : "";
}

// Whether every value stands right-aligned in a data field of its own, in
// order, filling the fields from the first.
bool right_aligned_in_fields(const std::vector<Token>& tokens, const DataFields& fields) {
  if (tokens.empty() || tokens.size() > fields.size()) return false;
  // Value k is held against field k, so a field left blank between two values makes the answer
  // false.
  for (size_t k = 0; k < tokens.size(); ++k) {
    const deck::Field& f = fields[k];
    if (tokens[k].begin < f.column || tokens[k].end != f.column + f.width - 1) return false;
  }
  return true;
}

// The data fields whose value differs between the two lines; none when a
// field of `meant` does not convert.
std::optional<std::vector<GuessedValue>> differing(const DataFields& fields, std::string_view read,
                                                   std::string_view meant, bool all) {
  std::vector<GuessedValue> out;
  bool differs = false;
  for (const deck::Field& f : fields) {
    const auto r = field_value(f, chars_of(read, f));
    const auto m = field_value(f, chars_of(meant, f));
    // Original characters that do not convert are shown as such and count as a difference, but a
    // correction that does not convert ends the whole guess.
    if (!m) return std::nullopt;
    // With all set, unchanged fields are listed too, yet they do not count as a difference.
    if (r == m && !all) continue;
    differs = differs || r != m;
    out.push_back({value_name(f), r.value_or("nothing (the field does not convert)"), *m});
  }
  if (!differs) return std::nullopt;
  return out;
}

bool is_whole_number(std::string_view t) {
  // One sign may stand in front, but a sign alone is no number: -12 passes, while + and 1.5 do
  // not.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string value_text(float v) {
  // The range is tested before the cast, which would be undefined for a float beyond int64_t; NaN
  // fails the test too and goes to shortest(). Whole values in range print plainly, 1000000 rather
  // than 1e+06, and -0 prints as 0, so the guesses, which compare texts, take it as equal to 0.
  if (v > -1e7f && v < 1e7f && v == static_cast<float>(static_cast<int64_t>(v))) {
    return std::to_string(static_cast<int64_t>(v));
  }
  return shortest(v);
}

bool is_count(const deck::Field& f) {
  return f.letter == 'I' &&
         (f.name == "NCASE" || f.name == "N" || f.name == "ND" || f.name == "NE");
}

std::optional<LeftTyped> left_typed(const deck::Field& f, std::string_view chars) {
  // Drops blanks and TABs at the end but keeps those in front, so that the length tells whether
  // anything trailed.
  const std::string_view typed = chars.substr(0, chars.find_last_not_of(" \t") + 1);
  const size_t lead = typed.find_first_not_of(" \t");
  if (typed.size() == chars.size() || lead == std::string_view::npos) {
    return std::nullopt;  // right-aligned, cut by the line's end, or blank
  }
  LeftTyped out;
  out.typed = std::string(typed.substr(lead));
  // Converts the same characters with and without what trails them. As blanks inside a field count
  // as zeros, 12 and two blanks in an I4 field read as 1200, while 12 alone reads as 12. A number
  // with its own point, such as 1.5, gives the same value both ways and yields no guess.
  const auto read = field_value(f, chars), meant = field_value(f, typed);
  if (!read || !meant || *read == *meant) return std::nullopt;
  out.read = *read;
  out.meant = *meant;
  // The typed text may not be longer than the field, or this subtraction would wrap; chars must
  // therefore be the characters of this field only.
  out.aligned = std::string(static_cast<size_t>(f.width) - out.typed.size(), ' ') + out.typed;
  if (f.letter == 'F' && out.typed.find_first_not_of("+-0123456789") == std::string::npos) {
    // Even when moved to the right, 12 under three implied decimals is 0.012, so the value it has
    // with a point, 12, is offered as well.
    const auto pointed = field_value(f, out.typed + ".");
    if (pointed && *pointed != out.meant) {
      out.hint = ", or " + *pointed + " if meant as '" + out.typed + ".'";
    }
  }
  return out;
}

std::optional<TabSeparated> tab_separated(const deck::Record& r, std::string_view line) {
  if (r.kind == deck::RecordKind::kRunTitle || r.kind == deck::RecordKind::kCaseTitle) {
    return std::nullopt;  // a title echoes its TABs
  }
  const auto last = static_cast<size_t>(deck::last_column(r));
  const size_t tab = line.find('\t');
  // A TAB beyond the last column of the record disturbs no value.
  if (tab == std::string_view::npos || tab >= last) return std::nullopt;
  TabSeparated out;
  out.first_tab = tab + 1;
  out.fields.assign(last, ' ');
  // This position moves along the line regardless of columns: each field takes the next value, and
  // a run of blanks and TABs counts as one gap. Under two I5 fields, 3, a TAB and 12 become 3 in
  // column 5 and 12 in columns 9 to 10.
  size_t at = 0;
  bool differs = false;
  for (const deck::Field& f : deck::fields_of(r)) {
    if (f.letter == 'X') continue;
    const auto begin = static_cast<size_t>(f.column - 1), width = static_cast<size_t>(f.width);
    // Once the values run out, both positions settle at the line's end, the value is empty and the
    // field stays blank.
    const size_t start = std::min(line.find_first_not_of(" \t", at), line.size());
    at = std::min(line.find_first_of(" \t", start), line.size());
    const std::string_view value = line.substr(start, at - start);
    // A value wider than its field could not be put there whole, so the guess is dropped for the
    // entire line.
    if (value.size() > width || value.find(',') != std::string_view::npos) return std::nullopt;
    // Ends up as the offset just past the last value taken; text after that belongs to no field.
    if (!value.empty()) out.used = at;
    out.fields.replace(begin + width - value.size(), value.size(), value);
    // The first reading takes the line's own columns, TABs included, the second the rebuilt ones.
    const auto read = field_value(f, begin < line.size() ? line.substr(begin, width) : "");
    const auto meant = field_value(f, std::string_view(out.fields).substr(begin, width));
    if (!meant) return std::nullopt;
    differs = differs || read != meant;
    out.values.push_back(
        {value_name(f), read.value_or("nothing (the field does not convert)"), *meant});
  }
  if (!differs) return std::nullopt;
  return out;
}

std::string tab_separated_text(const TabSeparated& t) {
  return "its values stand apart by TABs, each of which the run reads as one blank column "
         "(a zero inside a field): it reads " +
         t.reads() + ", probably meant " + t.means() + " (levelprof-tools fix " +
         kTabSeparatedOption + " puts each value in its own field)";
}

std::string TabSeparated::reads() const {
  return value_list(values, &Value::read);
}

std::string TabSeparated::means() const {
  return value_list(values, &Value::meant);
}

std::string values_read(const std::vector<GuessedValue>& values) {
  return value_list(values, &GuessedValue::read);
}

std::string values_meant(const std::vector<GuessedValue>& values) {
  return value_list(values, &GuessedValue::meant);
}

std::optional<ShiftedLine> shifted_line(const deck::Record& r, std::string_view line) {
  return shifted_line(r, deck::fields_of(r), line);
}

std::optional<ShiftedLine> shifted_line(const deck::Record& r, const std::vector<deck::Field>& all,
                                        std::string_view line) {
  // Titles are free text without number fields, and values parted by TABs or commas cannot be told
  // apart by splitting at blanks.
  if (r.kind == deck::RecordKind::kRunTitle || r.kind == deck::RecordKind::kCaseTitle ||
      line.find_first_of("\t,") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view text = line.substr(0, line.find_last_not_of(' ') + 1);
  const DataFields fields = data_fields(all);
  const std::vector<Token> tokens = tokens_of(text);
  if (tokens.empty() || right_aligned_in_fields(tokens, fields)) return std::nullopt;
  // One value inside its own field is a value typed to the left, told as such.
  if (tokens.size() == 1 && std::any_of(fields.begin(), fields.end(), [&](const deck::Field& f) {
        return tokens[0].begin >= f.column && tokens[0].end < f.column + f.width;
      })) {
    return std::nullopt;
  }
  // A blank or two typed or lost at the start move the whole line: the
  // nearest shift that puts every value right-aligned in its field is the one
  // typed. Values further off, at the left of their fields, are values typed
  // to the left, each told on its own.
  for (const int by : {1, -1, 2, -2, 3, -3}) {
    std::string moved;
    if (by > 0) {
      const auto k = static_cast<size_t>(by);
      // Columns may be dropped in front only while they are blank, or part of a value would be
      // lost.
      if (text.substr(0, k).find_first_not_of(' ') != std::string_view::npos) continue;
      // With a shift of 1, a value in columns 5 to 6 moves to columns 4 to 5 and so ends where an
      // I5 field at column 1 does.
      moved = std::string(line.substr(std::min(k, line.size())));
    } else {
      moved = std::string(static_cast<size_t>(-by), ' ') + std::string(line);
    }
    // The tokens are views into the temporary string that substr makes, which lives until this
    // condition has been evaluated. Keeping them in a variable would leave them dangling.
    if (!right_aligned_in_fields(tokens_of(moved.substr(0, moved.find_last_not_of(' ') + 1)),
                                 fields)) {
      continue;
    }
    auto values = differing(fields, line, moved, false);
    // The first shift that aligns the values settles the matter: if it changes no value, or a
    // field does not convert, no wider shift is tried.
    if (!values) return std::nullopt;
    return ShiftedLine{by, std::move(moved), std::move(*values)};
  }
  return std::nullopt;
}

std::string shifted_text(const ShiftedLine& s) {
  const int n = std::abs(s.by);
  const std::string cols = plural(n, "column", "columns");
  return "its values all stand " + cols + (s.by > 0 ? " right" : " left") +
         " of their fields (the line is shifted " + cols + "): it reads " + values_read(s.values) +
         ", probably meant " + values_meant(s.values) + " (levelprof-tools fix " +
         kShiftBackOption + " moves the line back)";
}

std::optional<PackedFields> packed_fields(const deck::Record& r,
                                          const std::vector<deck::Field>& all,
                                          std::string_view line) {
  if ((r.kind != deck::RecordKind::kGrainPoint && r.kind != deck::RecordKind::kBoundary) ||
      line.find_first_of("\t,") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::vector<Token> tokens = tokens_of(line);
  // Eight columns each, right-aligned: a whole number, then REALs with a point.
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    const int slot_end = 8 * static_cast<int>(k + 1);
    const bool typed_as_meant =
        k == 0 ? is_whole_number(t.text) : t.text.find('.') != std::string_view::npos;
    // The second value, for example, has columns 9 to 16: it must end at 16 and begin after 8.
    if (t.end != slot_end || t.begin <= slot_end - 8 || !typed_as_meant) return std::nullopt;
  }
  const DataFields fields = data_fields(all);
  // The loop above also passes for a line without values, which is turned away here. From here on
  // there are at least two data fields, so the list has a last element to size the text by.
  if (tokens.size() < 2 || tokens.size() > fields.size()) return std::nullopt;
  PackedFields out;
  out.fields.assign(static_cast<size_t>(all.back().column + all.back().width - 1), ' ');
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    const int slot_end = 8 * static_cast<int>(k + 1);
    const deck::Field& f = fields[k];
    // The field may be narrower than the eight columns in which the value was typed.
    if (t.text.size() > static_cast<size_t>(f.width)) return std::nullopt;
    // Columns count from 1, so 0 still means that no value has had to move.
    if (out.first_moved == 0 && t.end != f.column + f.width - 1) out.first_moved = t.begin;
    if (k == 0) out.begin = t.begin;
    out.typed_columns.push_back(std::to_string(slot_end - 7) + "-" + std::to_string(slot_end));
    // The offset that makes the value end on the field's last column: four characters in a field
    // at columns 11 to 20 go to offset 16, which is column 17.
    out.fields.replace(static_cast<size_t>(f.column + f.width) - 1 - t.text.size(), t.text.size(),
                       t.text);
  }
  out.end = tokens.back().end;
  // Here each value already stands at the end of its own field, so the 8-column layout and the
  // record's agree.
  if (out.first_moved == 0) return std::nullopt;
  // Unlike for a shifted line, unchanged fields are listed too, so the message shows the record's
  // values as a whole.
  auto values = differing(fields, line, out.fields, true);
  if (!values) return std::nullopt;
  out.values = std::move(*values);
  return out;
}

std::string packed_text(const deck::Record& r, const PackedFields& p) {
  std::vector<std::string> reads, skips;
  // Skipped columns are gathered by their numbers alone, the other fields by name and columns, so
  // that the message can set the record's layout against the typed one.
  for (const deck::Field& f : deck::fields_of(r)) {
    const std::string cols =
        std::to_string(f.column) + "-" + std::to_string(f.column + f.width - 1);
    (f.letter == 'X' ? skips : reads).push_back(f.letter == 'X' ? cols : f.name + " in " + cols);
  }
  return "its values stand in consecutive 8-column fields (columns " + listed(p.typed_columns) +
         "), while this record reads " + listed(reads) +
         (skips.empty() ? std::string() : " and skips columns " + listed(skips)) + ": it reads " +
         values_read(p.values) + ", probably meant " + values_meant(p.values);
}

bool without_point(const deck::Field& f, std::string_view chars) {
  // With no implied decimals a point would change nothing. Under F8.3, a right-aligned 120 gives
  // true, as it reads as 0.12, while 12000000, which fills the field, gives false.
  if (f.letter != 'F' || f.decimals == 0) return false;
  const size_t first = chars.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view typed = chars.substr(first, chars.find_last_not_of(' ') + 1 - first);
  // Right-aligned, or cut by the line's end: a value typed to the left is told as such.
  if (first + typed.size() != chars.size() && chars.size() == static_cast<size_t>(f.width)) {
    return false;
  }
  // Digits that fill the field leave no room for a point: implied decimals
  // are the only way to type them. Zero reads the same either way.
  return is_whole_number(typed) && typed.size() < static_cast<size_t>(f.width) &&
         typed.find_first_of("123456789") != std::string_view::npos;
}

std::optional<PointlessReal> pointless_real(const deck::Field& f, std::string_view chars) {
  if (!without_point(f, chars)) return std::nullopt;
  // without_point() has made sure of a non-blank character, so both searches find one.
  const size_t first = chars.find_first_not_of(' ');
  const std::string typed(chars.substr(first, chars.find_last_not_of(' ') + 1 - first));
  const auto read = field_value(f, chars);
  // The typed text is shorter than the field, so a point still fits. It overrides the implied
  // decimals: under F8.3, 120 reads as 0.12 but 120. reads as 120.
  const auto meant = field_value(f, typed + ".");
  if (!read || !meant || *read == *meant) return std::nullopt;
  return PointlessReal{typed, *read, *meant};
}

std::optional<float> real_read(const deck::Field& f, std::string_view chars) {
  // The same descriptor as field_value() builds for a REAL, but the number itself is returned. The
  // letter is not tested, so the caller must pass an F field.
  const std::string width = std::to_string(std::max<size_t>(chars.size(), 1));
  return read_field<float>(chars, "F" + width + "." + std::to_string(f.decimals));
}

bool has_own_point(const deck::Field& f, std::string_view chars) {
  return f.letter == 'F' && chars.find('.') != std::string_view::npos;
}

}  // namespace levelprof::tools
