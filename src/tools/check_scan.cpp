// The checker's scans of the records' text as the run read them, the line ends
// and what follows the run's end; and the wording its messages share.
#include <algorithm>
#include <functional>
#include <map>

#include "tools/check_internal.h"
#include "tools/field_guess.h"

namespace levelprof::tools::check_parts {

std::string others(uint64_t count, const char* lead, const char* one, const char* many) {
  if (count < 2) return "";
  return std::string(" (") + lead + plural(count - 1, one, many) + ")";
}

std::string editor_lines(uint64_t l1, uint64_t l2) {
  return l1 == l2 ? "line " + std::to_string(l1)
                  : "lines " + std::to_string(l1) + "-" + std::to_string(l2);
}

std::string_view trim_right(std::string_view s) {
  return s.substr(0, s.find_last_not_of(" \t") + 1);
}

std::string section_list(const std::vector<int>& sections) {
  std::vector<std::string> parts;
  for (size_t k = 0; k < sections.size();) {
    size_t e = k;
    while (e + 1 < sections.size() && sections[e + 1] == sections[e] + 1) ++e;
    parts.push_back(e == k ? std::to_string(sections[k])
                           : std::to_string(sections[k]) + "-" + std::to_string(sections[e]));
    k = e + 1;
  }
  return (sections.size() == 1 ? "section " : "sections ") + listed(parts);
}

// ---------------------------------------------------------------------------
// Warnings from the text of the records the run has read.

namespace {

// "... holds '1' typed to the left ...: it reads 10000000, probably meant 1".
std::optional<std::string> left_typed_text(const deck::Field& f, std::string_view chars) {
  const std::optional<LeftTyped> t = left_typed(f, chars);
  if (!t) return std::nullopt;
  return f.words + " in " + deck::columns_text(f) + " holds '" + shown(t->typed) +
         "' typed to the left, and the blanks after it count as zeros: it reads " + t->read +
         ", probably meant " + t->meant + t->hint;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records out of step: a line typed as one record and read as another, after
// a record is missing or one too many. The line's shape (where its values
// stand, whole numbers or REALs, their decimals) is matched against the
// templates of the numeric records.

namespace {

struct Typed {
  int begin = 0, end = 0;  // columns, from 1
  char letter = '?';       // 'I' a whole number, 'F' a REAL, '?' neither
  int decimals = 0;
};

std::vector<Typed> typed_values(std::string_view line) {
  std::vector<Typed> out;
  for (size_t b = 0; (b = line.find_first_not_of(" \t", b)) != std::string_view::npos;) {
    const size_t e = std::min(line.find_first_of(" \t", b), line.size());
    const std::string_view v = line.substr(b, e - b);
    Typed t{static_cast<int>(b + 1), static_cast<int>(e), '?', 0};
    const size_t digits = v.find_first_of("0123456789");
    const size_t dot = v.find('.');
    if (digits != std::string_view::npos && v.find_first_not_of("+-0123456789.") == v.npos) {
      t.letter = dot == v.npos ? 'I' : 'F';
      t.decimals = dot == v.npos ? 0 : static_cast<int>(v.size() - dot - 1);
    }
    out.push_back(t);
    b = e;
  }
  return out;
}

bool in_field(const Typed& t, const deck::Field& f) {
  return f.letter != 'X' && t.begin >= f.column && t.end < f.column + f.width;
}

// Whether every value stands in a data field of its own and of its type; a
// whole number in a REAL field is the usual way to type implied decimals.
// `strict` asks as well that a REAL typed with a point has the field's
// decimals (any decimals on a group line, where SECNO and the tenths share
// their columns). The values of a group line fill its fields from the first.
bool has_shape_of(const std::vector<Typed>& values, const Role& r, bool strict) {
  const std::vector<deck::Field> fields = deck::fields_of(r);
  std::vector<bool> used(fields.size());
  for (const Typed& t : values) {
    const auto f = std::find_if(fields.begin(), fields.end(),
                                [&](const deck::Field& x) { return in_field(t, x); });
    if (f == fields.end() || used[static_cast<size_t>(f - fields.begin())] ||
        (t.letter != f->letter && !(t.letter == 'I' && f->letter == 'F')) ||
        (strict && t.letter == 'F' && r.kind != RecordKind::kGroupLine &&
         t.decimals != f->decimals))
      return false;
    used[static_cast<size_t>(f - fields.begin())] = true;
  }
  const bool gaps = std::is_sorted(used.begin(), used.end(), std::greater<>());
  return values.size() >= 2 && (r.kind != RecordKind::kGroupLine || gaps);
}

// A numeric record of a case, one line of it, in words.
struct Shape {
  Role record;
  const char* name;  // "a grain point record"
  const char* many;  // "grain point records"
};

// The numeric records in the order a case gives them, as the grammar walks a
// case of one section, grain point and boundary.
std::vector<Shape> shapes() {
  static const std::map<RecordKind, std::pair<const char*, const char*>> kWords = {
      {RecordKind::kCaseSize, {"a case-size record", "case-size records"}},
      {RecordKind::kGroupLine, {"a SECNO, LENGTH or WIDTH line", "SECNO, LENGTH or WIDTH lines"}},
      {RecordKind::kGrainPoint, {"a grain point record", "grain point records"}},
      {RecordKind::kBoundary, {"a boundary record", "boundary records"}}};
  std::vector<Shape> out;
  deck::DeckOrder order;
  for (auto read = order.next(); read; read = order.next()) {
    if (read->kind == RecordKind::kCaseCount) order.set_case_count(1);
    if (read->kind == RecordKind::kCaseSize) order.set_case_size(1, 1, 1);
    Role r = read->line(0);
    if (r.kind == RecordKind::kGroupLine) r.count = deck::values_per_line(r.group);
    const auto words = kWords.find(r.kind);
    const auto seen = [&](const Shape& s) { return s.record.kind == r.kind; };
    if (words != kWords.end() && std::none_of(out.begin(), out.end(), seen))
      out.push_back({r, words->second.first, words->second.second});
  }
  return out;
}

// "a whole number in columns 1-8 and REALs in columns 17-24, 33-40 and 49-56";
// the values of a group line read as one span of columns.
std::string shape_text(const std::vector<Typed>& values, const Role& r) {
  std::string out;
  for (const char letter : {'I', 'F'}) {
    std::vector<std::string> cols;
    int n = 0;
    for (const deck::Field& f : deck::fields_of(r)) {
      const auto holds = [&](const Typed& t) { return in_field(t, f); };
      if (f.letter != letter || std::none_of(values.begin(), values.end(), holds)) continue;
      const std::string last = std::to_string(f.column + f.width - 1);
      if (n++ > 0 && r.kind == RecordKind::kGroupLine) {
        cols.back().replace(cols.back().find('-') + 1, std::string::npos, last);
      } else {
        cols.push_back(std::to_string(f.column) + "-" + last);
      }
    }
    if (n == 0) continue;
    const bool one = n == 1;
    out += (out.empty() ? "" : " and ") +
           std::string(letter == 'I' ? (one ? "a whole number" : "whole numbers")
                                     : (one ? "a REAL" : "REALs")) +
           " in columns " + listed(cols);
  }
  return out;
}

}  // namespace

// True when the line has the shape of another record than the one the run
// reads it as; only the first such line of a deck is told, as the rest follow
// from it.
bool Checker::out_of_step(uint64_t r, const Role& role, std::string_view line) {
  static const std::vector<Shape> all = shapes();
  const auto own = std::find_if(all.begin(), all.end(),
                                [&](const Shape& s) { return s.record.kind == role.kind; });
  const std::vector<Typed> values = own != all.end() ? typed_values(line) : std::vector<Typed>{};
  // A line whose values stand where the record's fields are differs only in
  // the decimals typed: those tell it from another record only where they
  // are the other record's own.
  const bool fits = has_shape_of(values, role, false);
  const auto looks = std::find_if(all.begin(), all.end(), [&](const Shape& s) {
    return s.record.kind != role.kind && has_shape_of(values, s.record, true) &&
           (!fits ||
            (s.record.kind != RecordKind::kGroupLine && !has_shape_of(values, role, true)));
  });
  // Where a record is missing or one too many, it is among the lines just
  // before this one that are read with its template, or typed as its kind.
  const auto before_tmpl = same_template_;
  const auto before_kind = same_kind_;
  if (const char* tmpl = deck::template_of(role); tmpl != same_template_.first) {
    same_template_ = {tmpl, r};
  }
  if (role.kind != same_kind_.first) same_kind_ = {role.kind, r};
  if (stepped_ || looks == all.end()) return false;
  stepped_ = true;
  // The shapes follow the order of a case's records.
  const bool missing = looks > own;
  const bool run = missing ? before_tmpl.first == deck::template_of(role)
                           : before_kind.first == looks->record.kind;
  const uint64_t first = missing ? before_tmpl.second : before_kind.second;
  const std::string among =
      std::string("the ") + (missing ? *own : *looks).many + " on " +
      editor_lines(text_.position(first).line, text_.position(missing ? r - 1 : r).line);
  add(FindingCode::kRecordOutOfStep, r, 1,
      deck::record_name(role) + ": the line has the shape of " + looks->name + " (" +
          plural(values.size(), "value", "values") + ": " + shape_text(values, looks->record) +
          "), not of the record the run reads it as; " +
          (missing ? "probably a line is missing before it" + (run ? ", among " + among : "")
                   : "probably " + (run ? "one of " + among : "a line before it") +
                         " is one too many") +
          ", so from here on the run reads each line as a record that comes " +
          (missing ? "before" : "after") + " the one it holds",
      values.back().end);
  return true;
}

void Checker::scan_record(uint64_t r, const Role& role) {
  const std::string_view line = text_.record(r);
  const std::string where = deck::record_name(role);
  // A record holding a lone LF or CR reads as one with the next line; the
  // line-end warning says so, and its columns would only mislead here.
  if (line.find_first_of("\r\n") != std::string_view::npos) return;
  // The line's own fields say nothing once it is read as another record.
  if (out_of_step(r, role, line)) return;

  if (const std::optional<TabSeparated> t = tab_separated(role, line)) {
    add(FindingCode::kTabSeparatedRecord, r, static_cast<int>(t->first_tab),
        where + ": " + tab_separated_text(*t));
    return;  // its columns mean nothing the author typed
  }
  const size_t tab = line.find('\t');
  if (tab != std::string_view::npos && role.kind != RecordKind::kRunTitle &&
      role.kind != RecordKind::kCaseTitle) {
    add(FindingCode::kTabInRecord, r, static_cast<int>(tab + 1),
        where + ": a TAB in column " + std::to_string(tab + 1) +
            " counts as one column (a blank), so the fields after it do not stand where an "
            "editor shows them");
  }
  for (const deck::Field& f : deck::fields_of(role)) {
    if (f.letter == 'A') continue;
    const size_t begin = static_cast<size_t>(f.column - 1);
    if (begin >= line.size()) break;
    const std::string_view chars = line.substr(begin, static_cast<size_t>(f.width));
    if (!scan_field(r, where, f, chars)) return;
  }
  scan_after_fields(r, role, where, line);
}

bool Checker::scan_field(uint64_t r, const std::string& where, const deck::Field& f,
                         std::string_view chars) {
  if (f.letter == 'X') {
    const std::string_view text = trim_right(chars);
    const size_t first = text.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      add(FindingCode::kTextInSkippedColumns, r, f.column + static_cast<int>(first),
          where + ": " + deck::columns_text(f) + " hold '" + shown(text.substr(first)) +
              "', which the reading skips",
          static_cast<int>(text.size() - first));
    }
    return true;
  }
  if (const size_t comma = chars.find(','); comma != std::string_view::npos) {
    add(FindingCode::kCommaInField, r, f.column + static_cast<int>(comma),
        where + ": a comma in column " + std::to_string(f.column + static_cast<int>(comma)) +
            " ends " + f.words +
            " early, and every field after it starts right after the "
            "comma instead of in its own columns");
    return false;  // the columns of the rest of the record no longer hold
  }
  if (const std::optional<std::string> text = left_typed_text(f, chars)) {
    add_field(FindingCode::kLeftTypedValue, r, f, where + ": " + *text);
  }
  return true;
}

// Text beyond the last field the record's template reads.
void Checker::scan_after_fields(uint64_t r, const Role& role, const std::string& where,
                                std::string_view line) {
  const size_t last = static_cast<size_t>(deck::last_column(role));
  if (line.size() > last) {
    const std::string_view rest = line.substr(last);
    const size_t first = rest.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      const bool empty = role.kind == RecordKind::kGroupLine && role.count == 0;
      const std::string what = empty ? "the case has no section, so nothing on this line is read"
                                     : "characters after column " + std::to_string(last) +
                                           " are not read: '" +
                                           shown(trim_right(rest.substr(first))) + "'";
      add(empty ? FindingCode::kTextOnEmptyGroupLine : FindingCode::kTextAfterLastField, r,
          static_cast<int>(last + first + 1), where + ": " + what,
          static_cast<int>(trim_right(rest.substr(first)).size()));
      return;
    }
  }
  if (const uint64_t far = text_.far_text_column(r); far != 0) {
    add(FindingCode::kTextAfterLastField, r, static_cast<int>(far),
        where + ": characters from column " + std::to_string(far) + " on are not read");
  }
}

// "case 1, boundary 2: " for a record the run read.
std::string Checker::record_prefix(uint64_t record) const {
  if (record == 0 || record > records_read_) return "";
  if (auto it = prefixes_.find(record); it != prefixes_.end()) return it->second;
  const Role* role = this->role(record);
  return role != nullptr ? deck::record_name(*role) + ": " : "";
}

void Checker::scan_line_ends() {
  if (const uint64_t n = text_.lone_lf_count(); n > 0) {
    const Spot& s = text_.first_lone_lf();
    add_at(FindingCode::kLoneLf, s,
           record_prefix(s.record) + "line " + std::to_string(s.pos.line) + " ends with LF alone" +
               others(n, "and so do ", "more line", "more lines") +
               ": only CR LF ends a record, so the run reads this line and the next as one "
               "record");
  }
  if (const uint64_t n = text_.lone_cr_count(); n > 0) {
    const Spot& s = text_.first_lone_cr();
    add_at(FindingCode::kLoneCr, s,
           record_prefix(s.record) + "a CR without LF in column " + std::to_string(s.pos.column) +
               others(n, "and ", "more", "more") +
               " does not end a record: the run reads it as a character");
  }
  const bool mid_line = text_.mark_mid_line();
  if (text_.ended_by_mark() && (mid_line || text_.text_after_mark())) {
    const Spot& s = text_.mark();
    add_at(FindingCode::kEndMark, s,
           (mid_line ? record_prefix(s.record) : std::string()) + "a Ctrl-Z in column " +
               std::to_string(s.pos.column) + " ends the deck: the run reads nothing after it" +
               (mid_line ? ", not even the rest of this line" : ""));
  }
}

// After the normal end nothing more is read: anything left is unused.
void Checker::scan_unread() {
  const uint64_t r = text_.first_unread_text();
  if (r == 0) return;
  const uint64_t l1 = text_.position(r).line, l2 = text_.last_unread_text_line();
  add(FindingCode::kTextAfterDeck, r, 1,
      "the deck goes on after the last record of case " + std::to_string(std::max(ncase_, 0)) +
          " (NCASE = " + std::to_string(ncase_) + "): " + editor_lines(l1, l2) +
          (l1 == l2 ? " is" : " are") + " never read");
}

}  // namespace levelprof::tools::check_parts
