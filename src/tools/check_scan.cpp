// The checker's scans of the records' text as the run read them, the line ends
// and what follows the run's end; and the wording its messages share.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>

#include "tools/check_internal.h"
#include "tools/field_guess.h"
#include "tools/wording.h"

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
  const std::string mend =
      f.letter != 'I' ? ""
      : is_count(f)   ? " (a count: type it right-aligned, as levelprof-tools fix " +
                          std::string(kAlignOption) + " writes no guess into a count)"
                    : " (levelprof-tools fix " + std::string(kAlignOption) + " right-aligns it)";
  return f.words + " in " + deck::columns_text(f) + " holds '" + shown(t->typed) +
         "' typed to the left, and the blanks after it count as zeros: it reads " + t->read +
         ", probably meant " + t->meant + t->hint + mend;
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
  const std::vector<deck::Field>& fields = deck::fields_of(r);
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
bool Checker::out_of_step(uint64_t r, const Role& role, std::string_view line, bool quiet) {
  static const std::vector<Shape> all = shapes();
  const auto own = std::find_if(all.begin(), all.end(),
                                [&](const Shape& s) { return s.record.kind == role.kind; });
  const std::vector<Typed> values = own != all.end() ? typed_values(line) : std::vector<Typed>{};
  // A line whose values stand where the record's fields are differs only in
  // the decimals typed: those tell it from another record only where they
  // are the other record's own.
  const bool fits = has_shape_of(values, role, false);
  // A grain point and a boundary typed with other decimals than their own
  // tell each other apart by where their values stand.
  const auto counted = [&](const Shape& s) {
    const bool pair =
        (role.kind == RecordKind::kGrainPoint && s.record.kind == RecordKind::kBoundary) ||
        (role.kind == RecordKind::kBoundary && s.record.kind == RecordKind::kGrainPoint);
    return pair && !fits && has_shape_of(values, s.record, false);
  };
  const auto looks = std::find_if(all.begin(), all.end(), [&](const Shape& s) {
    return s.record.kind != role.kind && ((has_shape_of(values, s.record, true) &&
                                           (!fits || (s.record.kind != RecordKind::kGroupLine &&
                                                      !has_shape_of(values, role, true)))) ||
                                          counted(s));
  });
  // Where a record is missing or one too many, it is among the lines just
  // before this one that are read with its template, or typed as its kind.
  const auto before_tmpl = same_template_;
  const auto before_kind = same_kind_;
  if (const char* tmpl = deck::template_of(role); tmpl != same_template_.first) {
    same_template_ = {tmpl, r};
  }
  if (role.kind != same_kind_.first) same_kind_ = {role.kind, r};
  if (stepped_ || looks == all.end() || quiet) return false;
  stepped_ = true;
  // The shapes follow the order of a case's records.
  const bool missing = looks > own;
  const bool run = missing ? before_tmpl.first == deck::template_of(role)
                           : before_kind.first == looks->record.kind;
  const uint64_t first = missing ? before_tmpl.second : before_kind.second;
  const std::string among =
      std::string("the ") + (missing ? *own : *looks).many + " on " +
      editor_lines(text_.position(first).line, text_.position(missing ? r - 1 : r).line);
  // Between the grain points and the boundaries, ND itself may be wrong.
  const std::string count =
      looks->record.kind == RecordKind::kBoundary || looks->record.kind == RecordKind::kGrainPoint
          ? count_cause(role, missing, r)
          : "";
  add(count.empty() ? FindingCode::kRecordOutOfStep : FindingCode::kCountDisagrees, r, 1,
      deck::record_name(role) + ": the line has the shape of " + looks->name + " (" +
          plural(values.size(), "value", "values") + ": " + shape_text(values, looks->record) +
          "), not of the record the run reads it as; " +
          (missing ? "probably a line is missing before it" + (run ? ", among " + among : "")
                   : "probably " + (run ? "one of " + among : "a line before it") +
                         " is one too many") +
          count + ", so from here on the run reads each line as a record that comes " +
          (missing ? "before" : "after") + " the one it holds",
      values.back().end);
  return true;
}

std::string Checker::count_cause(const Role& role, bool missing, uint64_t r) const {
  const std::string on = " on line " + std::to_string(text_.position(case_.size_rec).line);
  if (missing && role.kind == RecordKind::kGrainPoint) {
    const int found = role.index - 1;
    return ", or ND = " + std::to_string(case_.nd) + on + " is " +
           std::to_string(case_.nd - found) + " more than the " +
           plural(found, "grain point line", "grain point lines") + " found";
  }
  if (!missing && role.kind == RecordKind::kBoundary) {
    // The grain point lines read as boundaries, from this one on.
    static const std::vector<Shape> all = shapes();
    const auto grain = std::find_if(all.begin(), all.end(), [](const Shape& s) {
      return s.record.kind == RecordKind::kGrainPoint;
    });
    int found = case_.nd;
    const int boundary_end = deck::last_column(Role{RecordKind::kBoundary});
    for (uint64_t q = r; role_is(q, RecordKind::kBoundary); ++q) {
      const std::vector<Typed> v = typed_values(text_.record(q));
      if (v.empty() || v.back().end <= boundary_end || !has_shape_of(v, grain->record, false))
        break;
      ++found;
    }
    return ", or ND = " + std::to_string(case_.nd) + on + " is less than the " +
           plural(found, "grain point line", "grain point lines") + " found";
  }
  return "";
}

void Checker::scan_record(uint64_t r, const Role& role) {
  const std::string_view line = text_.record(r);
  const std::string where = deck::record_name(role);
  // A record holding a lone LF or CR reads as one with the next line; the
  // line-end warning says so, and its columns would only mislead here.
  if (line.find_first_of("\r\n") != std::string_view::npos) return;
  const std::vector<deck::Field> fields = deck::fields_of(role);
  // Every record read shows how its case's REALs are typed; only a record
  // read as typed can be told to lack a point.
  std::vector<PointlessField> pointless = count_points(r, role, fields, line);
  // Values typed in 8-column fields may look like another record; they are
  // this line's own fault.
  const std::optional<PackedFields> packed = packed_fields(role, fields, line);
  // The line's own fields say nothing once it is read as another record.
  if (out_of_step(r, role, line, packed.has_value())) return;
  if (packed) {
    add(FindingCode::kPackedFields, r, packed->begin, where + ": " + packed_text(role, *packed),
        packed->end - packed->begin + 1);
    return;
  }

  if (const std::optional<TabSeparated> t = tab_separated(role, line)) {
    add(FindingCode::kTabSeparatedRecord, r, static_cast<int>(t->first_tab),
        where + ": " + tab_separated_text(*t));
    return;  // its columns mean nothing the author typed
  }
  if (const std::optional<ShiftedLine> s = shifted_line(role, fields, line)) {
    const std::string_view typed = trim_right(line);
    const auto first = static_cast<int>(typed.find_first_not_of(' ') + 1);
    add(FindingCode::kShiftedLine, r, first, where + ": " + shifted_text(*s),
        static_cast<int>(typed.size()) - first + 1);
    return;  // the guesses of its fields follow the shift
  }
  const size_t tab = line.find('\t');
  if (tab != std::string_view::npos && role.kind != RecordKind::kRunTitle &&
      role.kind != RecordKind::kCaseTitle) {
    add(FindingCode::kTabInRecord, r, static_cast<int>(tab + 1),
        where + ": a TAB in column " + std::to_string(tab + 1) +
            " counts as one column (a blank), so the fields after it do not stand where an "
            "editor shows them");
  }
  for (const deck::Field& f : fields) {
    if (f.letter == 'A') continue;
    const size_t begin = static_cast<size_t>(f.column - 1);
    if (begin >= line.size()) break;
    const std::string_view chars = line.substr(begin, static_cast<size_t>(f.width));
    if (!scan_field(r, where, f, chars)) return;
  }
  if (tab != std::string_view::npos) {
    scan_after_fields(r, role, where, line);
    return;
  }
  if (!pointless.empty()) {
    std::vector<PointlessField>& kept = points_[role.icase].found;
    std::move(pointless.begin(), pointless.end(), std::back_inserter(kept));
  }
  if (!scan_values(r, role, fields, line)) scan_after_fields(r, role, where, line);
}

// ---------------------------------------------------------------------------
// Values that are not there: blank fields, a value missing on a group line,
// and a count that disagrees with the lines that follow it.

namespace {

bool blank(std::string_view line, const deck::Field& f) {
  const auto begin = static_cast<size_t>(f.column - 1);
  return begin >= line.size() ||
         line.substr(begin, static_cast<size_t>(f.width)).find_first_not_of(' ') ==
             std::string_view::npos;
}

// The fields of a full line of group `g`, whatever the line's count.
std::vector<deck::Field> full_group_fields(const Role& r) {
  Role full = r;
  full.count = deck::values_per_line(r.group);
  return deck::fields_of(full);
}

// How many fields of a group line hold a value: the last one that does,
// from 1; `gaps` tells a blank field before it. `fields`: a full line's.
int held(std::string_view line, const std::vector<deck::Field>& fields, bool* gaps) {
  int last = 0;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (!blank(line, fields[k])) last = static_cast<int>(k + 1);
  }
  if (gaps != nullptr) {
    *gaps = false;
    for (int k = 0; k < last; ++k) *gaps = *gaps || blank(line, fields[static_cast<size_t>(k)]);
  }
  return last;
}

// Whether a blank in field `f` of `r` leaves out a value the run uses: the
// LENGTH before section 1, H of the first boundary and HD of the last are
// read and never used.
bool value_belongs(const Role& r, const deck::Field& f, int32_t ne) {
  switch (r.kind) {
    case RecordKind::kGroupLine:
      return !(r.group == deck::Group::kLength && f.section == 1);
    case RecordKind::kGrainPoint:
      return f.name != "IP";
    case RecordKind::kBoundary:
      return (f.name == "H" && r.index > 1) || (f.name == "HD" && r.index < ne);
    default:
      return false;
  }
}

}  // namespace

bool Checker::scan_values(uint64_t r, const Role& role, const std::vector<deck::Field>& fields,
                          std::string_view line) {
  bool after_told = false, blanks_told = false;
  // The record the deck ended before holds nothing to tell, nor the fields
  // after one that did not convert.
  if (r > text_.record_count()) return true;
  if (failure_ && failure_->status() != 0 && r == records_read_) return false;
  if (role.kind == RecordKind::kGroupLine)
    scan_group_line(r, role, fields, line, after_told, blanks_told);
  if (blanks_told) return after_told;
  std::vector<const deck::Field*> empty;
  for (const deck::Field& f : fields) {
    if ((f.letter == 'F' || f.letter == 'I') && value_belongs(role, f, case_.ne) && blank(line, f))
      empty.push_back(&f);
  }
  if (empty.empty()) return after_told;
  const deck::Field& f = *empty.front();
  add_field(FindingCode::kBlankField, r, f,
            deck::record_name(role) + ": " + f.words + " in " + deck::columns_text(f) +
                (static_cast<size_t>(f.column - 1) >= line.size() ? " lies past the line's end"
                                                                  : " is blank") +
                ", and the run reads a blank field as 0" +
                others(empty.size(), "and so do ", "more field on this line",
                       "more fields on this line"));
  return after_told;
}

void Checker::scan_group_line(uint64_t r, const Role& role, const std::vector<deck::Field>& fields,
                              std::string_view line, bool& after_told, bool& blanks_told) {
  const int count = role.count;
  if (count <= 0) return;
  bool gaps = false;
  // The columns of a full line; the values' names are this line's own.
  std::vector<deck::Field> short_line;
  if (count < deck::values_per_line(role.group)) short_line = full_group_fields(role);
  const std::vector<deck::Field>& full = short_line.empty() ? fields : short_line;
  const int here = held(line, full, &gaps);
  if (here == count || gaps) return;
  // The same sections' lines in the other two groups.
  const auto lines = static_cast<uint64_t>(deck::group_lines(role.group, case_.n));
  const auto g = static_cast<uint64_t>(role.group);
  std::vector<int> others_held;
  std::vector<std::string> other_names;
  for (uint64_t k = 0; k < deck::kGroupCount; ++k) {
    if (k == g) continue;
    const uint64_t o = k > g ? r + (k - g) * lines : r - (g - k) * lines;
    const Role* other = this->role(o);
    if (other == nullptr || other->kind != RecordKind::kGroupLine || other->first != role.first)
      return;
    bool other_gaps = false;
    others_held.push_back(held(text_.record(o), full, &other_gaps));
    if (other_gaps) return;
    other_names.push_back(deck::group_name(other->group));
  }
  const std::string sections =
      std::to_string(role.first) + "-" + std::to_string(role.first + count - 1);
  if (others_held[0] == here && others_held[1] == here) {
    // All three lines hold the same number of values: N says otherwise.
    blanks_told = after_told = true;
    if (role.group != deck::Group::kSecno) return;
    const deck::Field& at = full[static_cast<size_t>(std::min(here, count))];
    add_field(FindingCode::kCountDisagrees, r, at,
              deck::record_name(role) + ": N = " + std::to_string(case_.n) + " on line " +
                  std::to_string(text_.position(case_.size_rec).line) + " gives this line " +
                  plural(count, "section", "sections") +
                  ", while the SECNO, LENGTH and WIDTH "
                  "lines of these sections hold " +
                  plural(here, "value", "values") + " each: probably N is " +
                  std::to_string(std::abs(count - here)) +
                  (here < count ? " too large" : " too small") +
                  (here < count ? ", and the last sections read 0"
                                : ", and the values after section " +
                                      std::to_string(role.first + count - 1) + " are not read"));
    return;
  }
  if (here > count || here == 0 || others_held[0] < count || others_held[1] < count) return;
  // A value deleted: the rest slid one field left. Where the values make
  // their largest jump, with no other jump near it, is probably where it was.
  blanks_told = true;
  std::vector<std::pair<int, float>> seq;  // section, value
  if (role.first > 1) {
    const Role* prev = this->role(r - 1);
    if (prev != nullptr && prev->kind == RecordKind::kGroupLine && prev->group == role.group) {
      const std::vector<deck::Field> pf = deck::fields_of(*prev);
      if (const auto v = real_read(
              pf.back(), text_.record(r - 1).substr(static_cast<size_t>(pf.back().column - 1))))
        seq.push_back({role.first - 1, *v});
    }
  }
  for (int k = 0; k < here; ++k) {
    const deck::Field& f = full[static_cast<size_t>(k)];
    const auto v =
        real_read(f, line.substr(static_cast<size_t>(f.column - 1), static_cast<size_t>(f.width)));
    if (v) seq.push_back({role.first + k, *v});
  }
  int section = 0;
  float best = 0, second = 0;
  for (size_t k = 1; k < seq.size(); ++k) {
    const float jump = std::abs(seq[k].second - seq[k - 1].second);
    if (jump > best) {
      second = best;
      best = jump;
      section = seq[k].first;
    } else {
      second = std::max(second, jump);
    }
  }
  // A steady step d becomes one of 2d where a value is missing.
  if (seq.size() < 3 || !(best >= 1.5f * second)) section = 0;
  const int last = role.first + count - 1;
  const char* name = deck::group_name(role.group);
  const deck::Field& at = full[static_cast<size_t>(section != 0 ? section - role.first : here)];
  add_field(
      FindingCode::kValueProbablyMissing, r, at,
      deck::record_name(role) + ": " + plural(here, "value", "values") + " for " +
          plural(count, "section", "sections") + ", while the " + other_names[0] + " and " +
          other_names[1] + " lines of sections " + sections + " hold " + std::to_string(count) +
          ": a " + name + " value is probably missing" +
          (section != 0 ? ", probably that of section " + std::to_string(section) + ": section " +
                              std::to_string(section) + " reads the value typed for section " +
                              std::to_string(section + 1) + ", each section after it its " +
                              "neighbour's, and section " + std::to_string(last) + " reads 0"
                        : ": from the section where it is missing on, each section reads its "
                          "neighbour's value, and section " +
                              std::to_string(last) + " reads 0"));
}

// ---------------------------------------------------------------------------
// REALs typed without their point, in a case whose author types the point:
// counted as the case's records are scanned, told once all are.

std::vector<Checker::PointlessField> Checker::count_points(uint64_t r, const Role& role,
                                                           const std::vector<deck::Field>& fields,
                                                           std::string_view line) {
  std::vector<PointlessField> found;
  Points& p = points_[role.icase];
  for (const deck::Field& f : fields) {
    const auto begin = static_cast<size_t>(f.column - 1);
    if (f.letter != 'F' || begin >= line.size()) continue;
    const std::string_view chars = line.substr(begin, static_cast<size_t>(f.width));
    if (has_own_point(f, chars)) ++p.with;
    if (!without_point(f, chars)) continue;
    // Only the first are kept: that many findings is all a deck shows.
    if (++p.without <= kMaxKept) found.push_back({r, f, std::string(chars)});
  }
  return found;
}

// Decks typed with implied decimals throughout, or mixing both ways, are
// typed so on purpose; one REAL in five or fewer without its point, among
// REALs typed with it, is a slip.
void Checker::tell_pointless() {
  for (const auto& [icase, p] : points_) {
    if (p.without == 0 || 4 * p.without > p.with) continue;
    for (const auto& [r, f, chars] : p.found) {
      const std::optional<PointlessReal> t = pointless_real(f, chars);
      const Role* role = this->role(r);
      if (!t || role == nullptr) continue;
      add_field(FindingCode::kRealWithoutPoint, r, f,
                deck::record_name(*role) + ": " + f.words + " in " + deck::columns_text(f) +
                    " holds '" + t->typed + "' without a decimal point: with the field's " +
                    plural(f.decimals, "implied decimal", "implied decimals") + " it reads " +
                    t->read + ", probably meant " + t->meant + " (typed '" + t->typed + ".')");
    }
  }
  points_.clear();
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
               "record (levelprof-tools fix makes each such line end with CR LF)");
  }
  if (const uint64_t n = text_.lone_cr_count(); n > 0) {
    const Spot& s = text_.first_lone_cr();
    add_at(FindingCode::kLoneCr, s,
           record_prefix(s.record) + "a CR without LF in column " + std::to_string(s.pos.column) +
               others(n, "and ", "more", "more") +
               " does not end a record: the run reads it as a character (levelprof-tools fix "
               "makes a CR alone end its line with CR LF, and drops CRs before a CR LF)");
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
