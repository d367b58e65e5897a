#include "tools/report_diff.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>
#include <set>

#include "run/platform.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/output_file.h"
#include "tools/wording.h"

namespace levelprof::tools {

const char* const kDiffHelp =
    "Usage: levelprof-tools diff OLD NEW [--tolerance N] [--columns A,B] [--verbose]\n"
    "                            [--format text|json] [-o FILE]\n"
    "\n"
    "Compares two levelprof reports value by value along their structure: the\n"
    "title block and case count, each case's case and size lines, per reach the\n"
    "trace lines, the K line and the table or the error line of a rejected reach,\n"
    "and the summary. The rows of a table and the sections of a summary are\n"
    "matched by SEC.NO: a section in one report only is one line (new, or gone),\n"
    "and every other section is compared with its namesake. Each field that\n"
    "differs gets one line: case, reach, SEC.NO, column, its text in OLD and in\n"
    "NEW, and NEW less OLD as the report prints the column (HL 101.317 ->\n"
    "101.315 (-0.002)); a field of asterisks is compared as text. Where the\n"
    "reports part (a case or reach missing, a reach rejected in one only, an early\n"
    "end), the place is named and the comparison goes on at the next case both\n"
    "hold. A summary closes: fields compared, fields that differ, and per column\n"
    "the largest difference and where it stands.\n"
    "\n"
    "A report may be a report file or the report levelprof writes on the console\n"
    "(levelprof DECK CON > FILE), with CR LF or LF line ends, with or without\n"
    "trailing blanks, ending with the stop line or an error report; - reads one\n"
    "of the two from standard input. Given two folders, the files of the same\n"
    "name are compared in pairs, one summary line per pair.\n"
    "\n"
    "  --tolerance N  fields at most N units of their last digit apart count as\n"
    "                 equal (for a report typed up again or carried through another\n"
    "                 system); with 0, the same value written otherwise counts as\n"
    "                 equal\n"
    "  --columns A,B  compare only these columns, named as the report names them\n"
    "                 (HL,DY; HL and SEC.NO take in the summary's too)\n"
    "  --verbose      list the fields within the tolerance too; with folders,\n"
    "                 the differences of every pair\n"
    "  --format json  one document with the differences (texts, and values and\n"
    "                 difference as numbers) and the summary\n"
    "  -o FILE        write to FILE instead of standard output\n"
    "\n"
    "Exit status: 0 identical (within the tolerance), 1 different, 2 a file that\n"
    "cannot be read or is no report; with folders, the worst of the pairs.\n";

namespace {

constexpr int kTrouble = 2;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view unpadded(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads the digits of s[pos..) as long as they go; false when there are
// more than `most` of them.
bool take_digits(std::string_view s, size_t& pos, int64_t& v, size_t most, size_t& count) {
  count = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    if (++count > most) return false;
    v = v * 10 + (s[pos++] - '0');
  }
  return true;
}

}  // namespace

// The shape each descriptor writes: Iw, Fw.d with d decimals (no digit
// needed before the point), Ew.d as d digits after the point, E, a sign and
// two exponent digits.
std::optional<Decimal> shown_value(std::string_view text, const ReportField& f) {
  const std::string_view s = unpadded(text);
  size_t pos = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++pos;
  int64_t v = 0;
  size_t n = 0;
  int exponent = 0;
  switch (f.letter) {
    case 'I':
      if (!take_digits(s, pos, v, 18, n) || n == 0) return std::nullopt;
      break;
    case 'F': {
      size_t before = 0, after = 0;
      if (!take_digits(s, pos, v, 18, before)) return std::nullopt;
      if (pos >= s.size() || s[pos++] != '.') return std::nullopt;
      if (!take_digits(s, pos, v, 18 - before, after) || after != f.decimals) return std::nullopt;
      if (before + after == 0) return std::nullopt;
      exponent = -static_cast<int>(f.decimals);
      break;
    }
    case 'E': {
      if (pos < s.size() && s[pos] == '0') ++pos;  // a leading zero some systems write
      if (pos >= s.size() || s[pos++] != '.') return std::nullopt;
      if (!take_digits(s, pos, v, 18, n) || n != f.decimals || n == 0) return std::nullopt;
      if (pos >= s.size() || (s[pos] != 'E' && s[pos] != 'e')) return std::nullopt;
      if (++pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
      const bool down = s[pos++] == '-';
      int64_t e = 0;  // two digits, as every E field of the report has them
      if (!take_digits(s, pos, e, 2, n) || n != 2) return std::nullopt;
      exponent = static_cast<int>(down ? -e : e) - static_cast<int>(f.decimals);
      break;
    }
    default:
      return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return Decimal{negative ? -v : v, exponent};
}

std::optional<uint64_t> units_apart(std::string_view a, std::string_view b, const ReportField& f) {
  std::optional<Decimal> x = shown_value(a, f), y = shown_value(b, f);
  if (!x || !y) return std::nullopt;
  // A zero shows no exponent of its own (.0000E+00): it takes the other's.
  if (x->digits == 0) x->exponent = y->exponent;
  if (y->digits == 0) y->exponent = x->exponent;
  const int unit = std::min(x->exponent, y->exponent);
  // Both at the finer unit; the fields hold at most 18 digits, so the
  // difference of two values below 10^18 fits in 64 bits.
  auto scaled = [&](const Decimal& s, int64_t& out) {
    out = s.digits;
    for (int k = s.exponent - unit; k > 0 && out != 0; --k) {
      if (out >= static_cast<int64_t>(kUnitsCap / 10) ||
          out <= -static_cast<int64_t>(kUnitsCap / 10)) {
        return false;
      }
      out *= 10;
    }
    return true;
  };
  int64_t p = 0, q = 0;
  if (!scaled(*x, p) || !scaled(*y, q)) return kUnitsCap;
  const uint64_t d = p > q ? static_cast<uint64_t>(p - q) : static_cast<uint64_t>(q - p);
  return std::min(d, kUnitsCap);
}

Decimal decimal_difference(Decimal a, Decimal b) {
  if (a.digits == 0) return b;
  if (b.digits == 0) return Decimal{-a.digits, a.exponent};
  // Both at the finer exponent; where the coarser one would need more than
  // 18 digits there, the finer is rounded to a coarser unit instead.
  constexpr int64_t kBelow = 100000000000000000LL;  // 10^17: room for one more digit and a sum
  auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
  int unit = std::min(a.exponent, b.exponent);
  auto fits = [&](const Decimal& d) {
    int64_t m = magnitude(d.digits);
    for (int k = d.exponent - unit; k > 0; --k) {
      if (m >= kBelow / 10) return false;
      m *= 10;
    }
    return true;
  };
  while (!fits(a) || !fits(b)) ++unit;
  auto at_unit = [&](const Decimal& d) {
    int64_t v = d.digits;
    for (int k = d.exponent - unit; k > 0; --k) v *= 10;
    for (int k = unit - d.exponent; k > 0 && v != 0; --k) {
      const int64_t rest = v % 10;
      v /= 10;
      if (rest >= 5) ++v;  // half away from zero, as the report rounds
      if (rest <= -5) --v;
    }
    return v;
  };
  return Decimal{at_unit(b) - at_unit(a), unit};
}

namespace {

// The decimal digits of a magnitude.
std::string digits_of(int64_t v) {
  return std::to_string(v < 0 ? -v : v);
}

// "12.345" from 12345 at 10^-3, with a 0 before a point that would lead.
std::string plain_decimal(int64_t v, int exponent) {
  std::string d = digits_of(v);
  if (exponent >= 0) {
    if (v != 0) d.append(static_cast<size_t>(exponent), '0');
    return d;
  }
  const size_t decimals = static_cast<size_t>(-exponent);
  if (d.size() <= decimals) d.insert(0, decimals + 1 - d.size(), '0');
  d.insert(d.size() - decimals, ".");
  return d;
}

}  // namespace

std::string difference_text(Decimal d, const ReportField& f) {
  const char* sign = d.digits > 0 ? "+" : d.digits < 0 ? "-" : "";
  switch (f.letter) {
    case 'E': {
      if (d.digits == 0) return "0";
      // .dddd E+xx with at least the field's digits, more where the exact
      // difference has them.
      std::string m = digits_of(d.digits);
      int exponent = d.exponent + static_cast<int>(m.size());
      while (m.size() > f.decimals && m.back() == '0') m.pop_back();
      if (m.size() < f.decimals) m.append(f.decimals - m.size(), '0');
      const std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
      return std::string(sign) + "." + m + (exponent < 0 ? "E-" : "E+") +
             (e.size() < 2 ? "0" : "") + e;
    }
    default:  // Fw.d: both texts at 10^-d, and so is the difference; Iw: at 1
      return sign + plain_decimal(d.digits, d.exponent);
  }
}

std::string json_decimal(Decimal d) {
  const std::string sign = d.digits < 0 ? "-" : "";
  if (d.exponent >= -30 && d.exponent <= 20) return sign + plain_decimal(d.digits, d.exponent);
  // Far from 1: a mantissa and an exponent.
  const std::string m = digits_of(d.digits);
  const int exponent = d.exponent + static_cast<int>(m.size()) - 1;
  std::string t = sign + m.substr(0, 1);
  if (m.size() > 1) t += "." + m.substr(1);
  return t + "e" + (exponent < 0 ? "-" : "+") + std::to_string(exponent < 0 ? -exponent : exponent);
}

std::string_view quantity_of(const ReportField& f) {
  std::string_view n = f.name;
  for (std::string_view prefix : {"summary ", "trace "}) {
    if (n.substr(0, prefix.size()) == prefix) n.remove_prefix(prefix.size());
  }
  return n;
}

namespace {

bool is_boundary(RecordKind k) {
  return k == RecordKind::kCaseLine || k == RecordKind::kFinalSeparator || k == RecordKind::kEnd;
}

std::string describe(const ReportRecord& r) {
  std::string s;
  switch (r.kind) {
    case RecordKind::kCaseLine:
      s = "the case line of case " + std::to_string(r.case_number);
      break;
    case RecordKind::kKLine:
      s = "the K line of reach " + std::to_string(r.reach);
      break;
    case RecordKind::kTableHeading:
      s = "the table heading of reach " + std::to_string(r.reach);
      break;
    case RecordKind::kErrorLine:
      s = "the error line of reach " + std::to_string(r.reach) + " (rejected)";
      break;
    case RecordKind::kTrace:
    case RecordKind::kTableRow:
      s = std::string(record_name(r.kind)) + " of reach " + std::to_string(r.reach);
      break;
    default:
      s = record_name(r.kind);
  }
  if (r.kind != RecordKind::kEnd) s += " (line " + std::to_string(r.line) + ")";
  return s;
}

// A line that is no report line, shortened for a message.
std::string quoted_line(std::string_view text) {
  text = unpadded(text);
  std::string s(text.substr(0, 60));
  if (text.size() > 60) s += "...";
  return "\"" + s + "\"";
}

std::string ending_text(const ReportEnding& e) {
  return e.trailer == ReportEnding::Trailer::kStop ? "the stop line"
                                                   : "the error report \"" + e.error + "\"";
}

// Column 1 as the comparison reads it. A device-form record hides it unless
// its carriage control told it; it is then taken as the other report's, when
// the other shows a character that control allows, and as unknown ('?')
// otherwise. Hidden in both, it is taken as the same in both.
struct Column1 {
  char a, b;
  bool hidden_in_both;
};

Column1 settle(const ReportRecord& a, const ReportRecord& b) {
  Column1 c{a.text.empty() ? ' ' : a.text[0], b.text.empty() ? ' ' : b.text[0], false};
  auto plain_advance = [](char ch) { return ch != '0' && ch != '1' && ch != '+'; };
  if (a.column1_hidden && b.column1_hidden) {
    c.a = c.b = ' ';
    c.hidden_in_both = true;
  } else if (a.column1_hidden) {
    c.a = plain_advance(c.b) ? c.b : '?';
  } else if (b.column1_hidden) {
    c.b = plain_advance(c.a) ? c.a : '?';
  }
  return c;
}

// A record's columns with column 1 settled and blanks beyond its end, so
// that any field can be cut from it.
class Columns {
 public:
  static constexpr size_t kWidth = 136;
  Columns(std::string_view text, char column1) {
    const size_t n = std::min(text.size(), kWidth);
    std::copy_n(text.data(), n, buf_);
    std::fill(buf_ + n, buf_ + kWidth, ' ');
    buf_[0] = column1;
  }
  std::string_view field(const ReportField& f) const {
    return std::string_view(buf_ + f.first, f.width);
  }

 private:
  char buf_[kWidth];
};

// A field's text for a person: the blanks around it removed; a column 1
// hidden in both reports shows as '?' where it may have held a digit.
std::string shown(std::string_view field, const ReportField& f, bool hidden_column1) {
  std::string s(field);
  if (hidden_column1 && f.first == 0 && s.size() > 1 && s[1] != ' ') s[0] = '?';
  return std::string(unpadded(s));
}

// Column names are the report's, in capitals or not.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

size_t summary_values(std::string_view text) {
  // "SEC.NO. :" or "     HL :", then ten columns per value.
  return text.size() <= 9 ? 0 : (text.size() - 9 + 9) / 10;
}

class Comparison {
 public:
  Comparison(ReportWalker& a, ReportWalker& b, const DiffOptions& o, DiffListener& l)
      : a_(a), b_(b), options_(o), listener_(l) {}

  DiffSummary run() {
    // Each walker hands out one record object, changed by every next().
    const ReportRecord& a = a_.next();
    const ReportRecord& b = b_.next();
    for (;;) {
      const RecordKind ka = a.kind, kb = b.kind;
      if (ka == RecordKind::kEnd && kb == RecordKind::kEnd) break;
      if (ka == RecordKind::kEnd) {
        one_ends(a, b_, true);
        break;
      }
      if (kb == RecordKind::kEnd) {
        one_ends(b, a_, false);
        break;
      }
      if (ka == RecordKind::kOther || kb == RecordKind::kOther) {
        other_lines(a, b);
        a_.next();
        b_.next();
        continue;
      }
      if (ka == RecordKind::kCaseLine &&
          (kb == RecordKind::kFinalSeparator ||
           (kb == RecordKind::kCaseLine && a.case_number < b.case_number))) {
        missing_case(a_, b, true);
        continue;
      }
      if (kb == RecordKind::kCaseLine &&
          (ka == RecordKind::kFinalSeparator ||
           (ka == RecordKind::kCaseLine && b.case_number < a.case_number))) {
        missing_case(b_, a, false);
        continue;
      }
      if (ka != RecordKind::kTableRow || kb != RecordKind::kTableRow) positional_rows_ = false;
      if (ka == RecordKind::kTableRow && kb == RecordKind::kTableRow && !positional_rows_) {
        table();
        continue;
      }
      if (ka == RecordKind::kSummarySecno && kb == RecordKind::kSummarySecno) {
        summary();
        continue;
      }
      if (ka != kb) {
        parted(a, b);
        while (!is_boundary(a.kind)) a_.next();
        while (!is_boundary(b.kind)) b_.next();
        resumed_ = true;
        continue;
      }
      compare(a, b);
      a_.next();
      b_.next();
    }
    endings();
    summary_.old_complete = a_.complete();
    summary_.new_complete = b_.complete();
    summary_.old_last_case = a.case_number;
    summary_.new_last_case = b.case_number;
    return summary_;
  }

 private:
  void note(int64_t case_number, int32_t reach, std::string text, uint64_t old_line,
            uint64_t new_line) {
    StructureDifference d;
    d.case_number = case_number;
    d.reach = reach;
    d.text = std::move(text);
    d.old_line = old_line;
    d.new_line = new_line;
    ++summary_.structure_differences;
    listener_.structure(d);
  }

  // Passes over the case whose case line `w` stands on, which the other
  // report, standing on `other`, does not hold.
  void missing_case(ReportWalker& w, const ReportRecord& other, bool in_old) {
    const int64_t number = w.current().case_number;
    const uint64_t first = w.current().line;
    const ReportRecord* r = &w.next();
    while (!is_boundary(r->kind)) r = &w.next();
    const std::string lines = " lines " + std::to_string(first) + " to " +
                              std::to_string(r->line - 1 - r->blanks_before) + ")";
    note(number, 0, in_old ? "missing from NEW (OLD" + lines : "missing from OLD (NEW" + lines,
         in_old ? first : other.line, in_old ? other.line : first);
    resumed_ = true;
  }

  // The report `ended` (OLD when `old_ended`) came to its end; the other goes
  // on from the record it stands on, to its own end.
  void one_ends(const ReportRecord& ended, ReportWalker& going, bool old_ended) {
    const ReportRecord& g = going.current();
    const int64_t case_number = g.case_number;
    const int32_t reach = g.reach;
    const uint64_t ended_line = ended.line, going_line = g.line;
    std::string text = std::string(old_ended ? "OLD" : "NEW") + " ends here (line " +
                       std::to_string(ended_line) + "), " + (old_ended ? "NEW" : "OLD") +
                       " goes on with " + describe(g);
    int64_t cases = 0;
    for (const ReportRecord* r = &g; r->kind != RecordKind::kEnd; r = &going.next()) {
      if (r->kind == RecordKind::kCaseLine) ++cases;
    }
    if (cases > 0) {
      text += " and " + plural(cases, "case", "cases") + " in all";
    }
    note(case_number, reach, text, old_ended ? ended_line : going_line,
         old_ended ? going_line : ended_line);
  }

  void other_lines(const ReportRecord& a, const ReportRecord& b) {
    const bool oa = a.kind == RecordKind::kOther, ob = b.kind == RecordKind::kOther;
    if (oa && ob && unpadded(a.text) == unpadded(b.text)) {
      ++summary_.other_lines;
      return;
    }
    const ReportRecord& at = oa ? b : a;
    std::string text;
    if (oa && ob) {
      text = "lines that are no report lines differ: OLD " + quoted_line(a.text) + ", NEW " +
             quoted_line(b.text);
    } else if (oa) {
      text = "OLD has a line that is no report line, " + quoted_line(a.text) + ", where NEW has " +
             describe(b);
    } else {
      text = "NEW has a line that is no report line, " + quoted_line(b.text) + ", where OLD has " +
             describe(a);
    }
    note(at.case_number, at.reach, text, a.line, b.line);
  }

  void parted(const ReportRecord& a, const ReportRecord& b) {
    const ReportRecord& at = is_boundary(a.kind) ? b : a;
    note(at.case_number, at.reach,
         "OLD has " + describe(a) + ", NEW " + describe(b) +
             "; the comparison goes on at the next case",
         a.line, b.line);
  }

  void endings() {
    const ReportEnding& a = a_.ending();
    const ReportEnding& b = b_.ending();
    // A report file carries neither: only two console reports tell.
    if (a.trailer == ReportEnding::Trailer::kNone || b.trailer == ReportEnding::Trailer::kNone) {
      return;
    }
    if (a.trailer == b.trailer && a.error == b.error) return;
    note(0, 0, "OLD ends with " + ending_text(a) + ", NEW with " + ending_text(b),
         a_.current().line, b_.current().line);
  }

  bool chosen(const ReportField& f) const {
    if (options_.columns.empty()) return true;
    const std::string_view q = quantity_of(f);
    return std::any_of(options_.columns.begin(), options_.columns.end(),
                       [&](const std::string& c) { return same_name(c, q); });
  }

  void compare(const ReportRecord& a, const ReportRecord& b, bool check_blanks = true) {
    // Where the comparison resumes, the empty lines before come from
    // different blocks (after an error line, three; after a separator, five).
    if (a.blanks_before != b.blanks_before && !resumed_ && check_blanks) {
      note(a.case_number, a.reach,
           std::to_string(a.blanks_before) + " empty lines before " + describe(a) + " in OLD, " +
               std::to_string(b.blanks_before) + " in NEW (line " + std::to_string(b.line) + ")",
           a.line, b.line);
    }
    resumed_ = false;
    if (a.kind == RecordKind::kCaseLine) sections_told_.clear();
    const Column1 c = settle(a, b);
    const std::string_view ta = a.text, tb = b.text;
    const bool summary_line =
        a.kind == RecordKind::kSummarySecno || a.kind == RecordKind::kSummaryHl;
    const std::span<const ReportField> fields = report_fields(a.kind);
    const size_t n =
        summary_line ? std::max(summary_values(ta), summary_values(tb)) : fields.size();
    const bool same =
        c.a == c.b && ta.size() == tb.size() && (ta.size() <= 1 || ta.substr(1) == tb.substr(1));
    if (options_.columns.empty()) {
      summary_.fields_compared += n;
    } else {
      for (size_t k = 0; k < n; ++k) summary_.fields_compared += chosen(fields[k]) ? 1 : 0;
    }
    if (same && a.kind != RecordKind::kSummarySecno) return;
    const Columns ca(ta, c.a), cb(tb, c.b);
    if (a.kind == RecordKind::kSummarySecno) {
      // The HL line after it names its sections by these.
      secno_line_.assign(ta.data(), ta.size());
      if (!secno_line_.empty()) secno_line_[0] = c.a;
      secno_hidden_ = c.hidden_in_both;
      if (same) return;
    }
    if (fields.empty()) {
      note(a.case_number, a.reach, describe(a) + " differs from NEW's " + describe(b), a.line,
           b.line);
      return;
    }
    for (size_t k = 0; k < n; ++k) {
      const ReportField& f = fields[k];
      const std::string_view fa = ca.field(f), fb = cb.field(f);
      if (fa == fb || !chosen(f)) continue;
      value(f, summary_line ? 0 : k, a.kind, fa, fb, c.hidden_in_both, a,
            section_of(a, ca, k, c.hidden_in_both), a.line, b.line);
    }
  }

  // One field that differs: told, counted and weighed for the summary.
  void value(const ReportField& f, size_t rank, RecordKind kind, std::string_view fa,
             std::string_view fb, bool hidden, const ReportRecord& at, std::string secno,
             uint64_t old_line, uint64_t new_line) {
    ValueDifference d;
    d.case_number = at.case_number;
    d.reach = at.reach;
    d.secno = std::move(secno);
    d.column = f.name;
    d.letter = f.letter;
    d.decimals = f.decimals;
    d.old_text = shown(fa, f, hidden);
    d.new_text = shown(fb, f, hidden);
    d.units = units_apart(fa, fb, f);
    d.old_value = shown_value(fa, f);
    d.new_value = shown_value(fb, f);
    if (d.units && d.old_value && d.new_value) {
      d.difference = decimal_difference(*d.old_value, *d.new_value);
    }
    d.within_tolerance = options_.tolerance && d.units && *d.units <= *options_.tolerance;
    d.old_line = old_line;
    d.new_line = new_line;
    ++(d.within_tolerance ? summary_.fields_within_tolerance : summary_.fields_differ);
    largest(f, rank, kind, d);
    listener_.value(d);
  }

  // A section that one report holds and the other does not.
  void lone_section(const ReportRecord& at, std::string secno, bool in_old, uint64_t line,
                    const char* where) {
    StructureDifference d;
    d.case_number = at.case_number;
    d.reach = at.reach;
    d.secno = secno;
    d.text = in_old ? "section SEC.NO " + secno + " gone from NEW" + where + " (OLD line " +
                          std::to_string(line) + ")"
                    : "new section SEC.NO " + secno + " in NEW" + where + " (line " +
                          std::to_string(line) + ")";
    d.old_line = in_old ? line : 0;
    d.new_line = in_old ? 0 : line;
    ++summary_.structure_differences;
    listener_.structure(d);
  }

  // The rows of one reach's table in both reports, each matched with the row
  // of the same SEC.NO in the other: a section inserted or taken out is one
  // structure difference, and the sections after it meet their namesakes.
  void table() {
    // While the two tables hold the same sections in the same order (the
    // usual case, and a common start is part of every best match) the rows
    // are compared as they come; only from the first place where they part
    // are the rest of both held and matched.
    bool first = true;
    for (;;) {
      const ReportRecord &a = a_.current(), &b = b_.current();
      if (a.kind != RecordKind::kTableRow || b.kind != RecordKind::kTableRow ||
          !same_section(a, b)) {
        break;
      }
      compare(a, b, first);
      first = false;
      a_.next();
      b_.next();
    }
    auto in_table = [](RecordKind k) {
      return k == RecordKind::kTableRow || k == RecordKind::kOther;
    };
    if (!in_table(a_.current().kind) && !in_table(b_.current().kind)) return;
    const size_t n = take_rows(a_, old_rows_), m = take_rows(b_, new_rows_);
    auto key_matches = [&](size_t i, size_t j) { return same_section(old_rows_[i], new_rows_[j]); };
    std::vector<std::pair<size_t, size_t>> steps;
    if (n == kMostRows || m == kMostRows) {
      // More rows than any reach holds: no report of a run, compared in order.
      positional_rows_ = true;
      for (size_t k = 0; k < std::max(n, m); ++k) {
        steps.emplace_back(k < n ? k : kNone, k < m ? k : kNone);
      }
    } else {
      steps = matched(n, m, key_matches);
    }
    const ReportField& secno = report_fields(RecordKind::kTableRow)[0];
    for (const auto& [i, j] : steps) {
      if (i != kNone) old_rows_[i].record.text = old_rows_[i].text;
      if (j != kNone) new_rows_[j].record.text = new_rows_[j].text;
      if (i != kNone && j != kNone) {
        const ReportRecord &x = old_rows_[i].record, &y = new_rows_[j].record;
        if (x.kind == RecordKind::kOther || y.kind == RecordKind::kOther) {
          other_lines(x, y);
        } else {
          compare(x, y, first && i == 0 && j == 0);
        }
        continue;
      }
      const ReportRecord& r = i != kNone ? old_rows_[i].record : new_rows_[j].record;
      if (r.kind == RecordKind::kOther) {
        note(r.case_number, r.reach,
             std::string(i != kNone ? "OLD" : "NEW") + " has a line that is no report line, " +
                 quoted_line(r.text) + ", where " + (i != kNone ? "NEW" : "OLD") + " has none",
             i != kNone ? r.line : 0, i != kNone ? 0 : r.line);
        continue;
      }
      const std::string name = shown(r.text.substr(0, secno.width), secno, r.column1_hidden);
      sections_told_.insert(name);
      lone_section(r, name, i != kNone, r.line, "");
    }
  }

  // The SEC.NO and HL of every section of a case's summary in both reports,
  // matched by SEC.NO as the table rows are; a section already told as new
  // or gone in a table is not told again.
  void summary() {
    // While both show the same sections, line by line (the usual case), the
    // lines are compared as they come; from the first SEC.NO line that
    // differs, the rest of both is held and matched.
    for (;;) {
      const ReportRecord &a = a_.current(), &b = b_.current();
      if (a.kind != RecordKind::kSummarySecno || b.kind != RecordKind::kSummarySecno ||
          a.text.size() != b.text.size() || a.text.substr(1) != b.text.substr(1)) {
        break;
      }
      compare(a, b);
      a_.next();
      b_.next();
      if (a.kind == RecordKind::kSummaryHl && b.kind == RecordKind::kSummaryHl) {
        compare(a, b);
        a_.next();
        b_.next();
      }
    }
    auto in_summary = [](RecordKind k) {
      return k == RecordKind::kSummarySecno || k == RecordKind::kSummaryHl;
    };
    if (!in_summary(a_.current().kind) && !in_summary(b_.current().kind)) {
      sections_told_.clear();
      return;
    }
    take_summary(a_, old_summary_);
    take_summary(b_, new_summary_);
    const size_t n = old_summary_.size(), m = new_summary_.size();
    const ReportField& fs = report_fields(RecordKind::kSummarySecno)[0];
    const ReportField& fh = report_fields(RecordKind::kSummaryHl)[0];
    const uint64_t per_section = (chosen(fs) ? 1 : 0) + (chosen(fh) ? 1 : 0);
    // The same summary in both, the usual case: nothing to match.
    bool same = n == m;
    for (size_t k = 0; k < n && same; ++k) {
      same = old_summary_[k].secno == new_summary_[k].secno &&
             old_summary_[k].hl == new_summary_[k].hl;
    }
    if (same) {
      summary_.fields_compared += per_section * n;
      sections_told_.clear();
      return;
    }
    const std::vector<std::pair<size_t, size_t>> steps = matched(n, m, [&](size_t i, size_t j) {
      return unpadded(old_summary_[i].secno) == unpadded(new_summary_[j].secno);
    });
    const ReportRecord& at = a_.current().kind == RecordKind::kEnd ? b_.current() : a_.current();
    ReportRecord place = at;
    place.reach = 0;
    for (const auto& [i, j] : steps) {
      if (i != kNone && j != kNone) {
        const SummaryEntry &x = old_summary_[i], &y = new_summary_[j];
        summary_.fields_compared += per_section;
        if (x.secno == y.secno && x.hl == y.hl) continue;
        const std::string secno = shown(x.secno, fs, false);
        if (x.secno != y.secno && chosen(fs)) {
          value(fs, 0, RecordKind::kSummarySecno, x.secno, y.secno, false, place, secno,
                x.secno_line, y.secno_line);
        }
        if (x.hl != y.hl && chosen(fh)) {
          value(fh, 0, RecordKind::kSummaryHl, x.hl, y.hl, false, place, secno, x.hl_line,
                y.hl_line);
        }
        continue;
      }
      const SummaryEntry& e = i != kNone ? old_summary_[i] : new_summary_[j];
      const std::string secno = shown(e.secno, fs, false);
      if (sections_told_.count(secno) > 0) continue;
      lone_section(place, secno, i != kNone, e.secno_line, "'s summary");
    }
    // A summary of a multiple of ten sections ends with an empty line.
    if (n % 10 == 0 || m % 10 == 0) resumed_ = resumed_ || (n % 10 == 0) != (m % 10 == 0);
    sections_told_.clear();
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  // A reach holds at most 300 sections; a table of far more rows is no
  // report of a run.
  static constexpr size_t kMostRows = 1024;

  struct HeldRow {
    ReportRecord record;  // its text set to `text` when used
    std::string text;
  };
  struct SummaryEntry {
    std::string secno, hl;  // the fields' ten columns; hl empty when the line is missing
    uint64_t secno_line = 0, hl_line = 0;
  };

  static bool same_section(const HeldRow& a, const HeldRow& b) {
    ReportRecord x = a.record, y = b.record;
    x.text = a.text;
    y.text = b.text;
    return same_section(x, y);
  }

  static bool same_section(const ReportRecord& a, const ReportRecord& b) {
    if (a.kind == RecordKind::kOther || b.kind == RecordKind::kOther) {
      return a.kind == b.kind && unpadded(a.text) == unpadded(b.text);
    }
    // SEC.NO stands in columns 1 to 8; a column 1 that a console report
    // hides matches any.
    const std::string_view x = a.text.substr(0, 8), y = b.text.substr(0, 8);
    if (x.size() != y.size() ||
        x.substr(std::min<size_t>(1, x.size())) != y.substr(std::min<size_t>(1, y.size()))) {
      return false;
    }
    return a.column1_hidden || b.column1_hidden || x.substr(0, 1) == y.substr(0, 1);
  }

  // The rows of the table `w` stands in, with any lines among them that are
  // no report lines, kMostRows at most; returns how many.
  static size_t take_rows(ReportWalker& w, std::vector<HeldRow>& rows) {
    size_t n = 0;
    for (const ReportRecord* r = &w.current();
         (r->kind == RecordKind::kTableRow || r->kind == RecordKind::kOther) && n < kMostRows;
         r = &w.next()) {
      if (rows.size() == n) rows.emplace_back();
      rows[n].record = *r;
      rows[n].text.assign(r->text.data(), r->text.size());
      ++n;
    }
    return n;
  }

  static void take_summary(ReportWalker& w, std::vector<SummaryEntry>& entries) {
    entries.clear();
    size_t line_first = 0;  // the entry of the first value of the last SEC.NO line
    const ReportField* fields = report_fields(RecordKind::kSummarySecno).data();
    for (const ReportRecord* r = &w.current();
         r->kind == RecordKind::kSummarySecno || r->kind == RecordKind::kSummaryHl; r = &w.next()) {
      const Columns c(r->text, ' ');
      const size_t values = summary_values(r->text);
      if (r->kind == RecordKind::kSummarySecno) {
        line_first = entries.size();
        for (size_t k = 0; k < values; ++k) {
          SummaryEntry& e = entries.emplace_back();
          e.secno.assign(c.field(fields[k]));
          e.secno_line = r->line;
        }
        continue;
      }
      for (size_t k = 0; k < values; ++k) {
        if (line_first + k >= entries.size()) entries.emplace_back();
        entries[line_first + k].hl = std::string(c.field(fields[k]));
        entries[line_first + k].hl_line = r->line;
      }
      line_first = entries.size();
    }
  }

  // The steps that walk both sequences in order: pairs (i, j) of matched
  // entries, (i, kNone) for an entry of OLD only, (kNone, j) for one of NEW
  // only. Entries match where `same` says so, as many as can in order; what
  // lies between two matches, the same number on both sides, is paired in
  // order (a section renamed in place).
  template <typename Same>
  static std::vector<std::pair<size_t, size_t>> matched(size_t n, size_t m, Same same) {
    std::vector<std::pair<size_t, size_t>> steps;
    bool in_order = n == m;
    for (size_t k = 0; k < n && in_order; ++k) in_order = same(k, k);
    if (in_order) {
      for (size_t k = 0; k < n; ++k) steps.emplace_back(k, k);
      return steps;
    }
    // Longest common subsequence, counted from the ends.
    std::vector<uint16_t> longest((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint16_t& { return longest[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        at(i, j) = same(i, j) ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                              : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::vector<size_t> lone_old, lone_new;
    auto flush = [&]() {
      const bool pair = lone_old.size() == lone_new.size();
      for (size_t k = 0; pair && k < lone_old.size(); ++k)
        steps.emplace_back(lone_old[k], lone_new[k]);
      for (size_t k = 0; !pair && k < lone_old.size(); ++k) steps.emplace_back(lone_old[k], kNone);
      for (size_t k = 0; !pair && k < lone_new.size(); ++k) steps.emplace_back(kNone, lone_new[k]);
      lone_old.clear();
      lone_new.clear();
    };
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
        flush();
        steps.emplace_back(i++, j++);
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        lone_old.push_back(i++);
      } else {
        lone_new.push_back(j++);
      }
    }
    flush();
    return steps;
  }

  // The SEC.NO of the section a field belongs to, as OLD shows it.
  std::string section_of(const ReportRecord& a, const Columns& ca, size_t k, bool hidden) const {
    switch (a.kind) {
      case RecordKind::kTableRow:
      case RecordKind::kTrace: {
        const ReportField& f = report_fields(a.kind)[0];
        return shown(ca.field(f), f, hidden);
      }
      case RecordKind::kSummarySecno:
      case RecordKind::kSummaryHl: {
        const ReportField& f = report_fields(RecordKind::kSummarySecno)[k];
        const Columns secno(secno_line_, secno_line_.empty() ? ' ' : secno_line_[0]);
        return shown(secno.field(f), f, secno_hidden_);
      }
      default:
        return "";
    }
  }

  // Columns in the order the report shows them: by kind of record, then
  // field by field.
  void largest(const ReportField& f, size_t field, RecordKind kind, const ValueDifference& d) {
    const size_t rank = static_cast<size_t>(kind) * 16 + field;
    auto at = std::lower_bound(ranks_.begin(), ranks_.end(), rank);
    auto it = summary_.largest.begin() + (at - ranks_.begin());
    const bool first = at == ranks_.end() || *at != rank;
    if (first) {
      ranks_.insert(at, rank);
      ColumnLargest fresh;
      fresh.column = f.name;
      fresh.letter = f.letter;
      fresh.decimals = f.decimals;
      it = summary_.largest.insert(it, fresh);
    }
    ColumnLargest& c = *it;
    if (!d.units) {
      c.text = true;
    } else if (!c.units || *d.units > *c.units) {
      c.units = d.units;
    }
    const bool larger =
        d.difference && (!c.difference || greater_size(*d.difference, *c.difference));
    if (larger || first) {
      c.difference = d.difference;
      c.case_number = d.case_number;
      c.reach = d.reach;
      c.secno = d.secno;
      c.old_line = d.old_line;
      c.new_line = d.new_line;
    }
  }

  // |x| > |y|, exactly.
  static bool greater_size(Decimal x, Decimal y) {
    auto normal = [](Decimal d) {
      int64_t m = d.digits < 0 ? -d.digits : d.digits;
      if (m == 0) return std::pair<int, int64_t>(std::numeric_limits<int>::min(), 0);
      int e = d.exponent;
      while (m < 100000000000000000LL) {
        m *= 10;
        --e;
      }
      return std::pair<int, int64_t>(e, m);
    };
    return normal(x) > normal(y);
  }

  ReportWalker& a_;
  ReportWalker& b_;
  const DiffOptions& options_;
  DiffListener& listener_;
  DiffSummary summary_;
  std::string secno_line_;  // OLD's last summary SEC.NO line
  bool secno_hidden_ = false;
  // The walks parted and resume at the records compared next.
  bool resumed_ = false;
  // A table of more rows than a reach holds goes on row by row.
  bool positional_rows_ = false;
  std::vector<HeldRow> old_rows_, new_rows_;
  std::vector<SummaryEntry> old_summary_, new_summary_;
  // The sections of the case told as new or gone in a table.
  std::set<std::string> sections_told_;
  std::vector<size_t> ranks_;  // of the columns in summary_.largest
};

}  // namespace

DiffSummary diff_reports(ReportWalker& old_report, ReportWalker& new_report,
                         const DiffOptions& options, DiffListener& listener) {
  return Comparison(old_report, new_report, options, listener).run();
}

namespace {

// "-0.002", "+.1700E-03 and 5 units, within the tolerance", "compared as text".
// With a tolerance, the units of the last digit it is measured in.
std::string difference_words(const ValueDifference& d, bool units) {
  if (!d.difference) return "compared as text";
  std::string t = difference_text(*d.difference, ReportField{"", d.letter, 0, 0, d.decimals});
  if (units && d.units) {
    t += ", " + (*d.units >= kUnitsCap ? std::string("10^18 units or more")
                                       : plural(*d.units, "unit", "units"));
  }
  if (d.within_tolerance) t += ", within the tolerance";
  return t;
}

std::string place(int64_t case_number, int32_t reach, const std::string& secno) {
  std::string s;
  auto add = [&](const std::string& part) { s += s.empty() ? part : ", " + part; };
  if (case_number > 0) add("case " + std::to_string(case_number));
  if (reach > 0) add("reach " + std::to_string(reach));
  if (!secno.empty()) add("SEC.NO " + secno);
  return s;
}

std::string text_of(const std::string& t, char letter) {
  if (letter == 'A') return "\"" + t + "\"";
  return t.empty() ? "(blank)" : t;
}

std::string status_word(const DiffSummary& s) {
  if (!s.identical()) return "different";
  return s.fields_within_tolerance > 0 ? "identical within the tolerance" : "identical";
}

// "different: 9 fields compared, 2 differ; 1 structure difference"
std::string counts_text(const DiffSummary& s) {
  std::string t = status_word(s) + ": " + std::to_string(s.fields_compared) + " fields compared";
  if (s.fields_differ > 0) {
    t += ", " + plural(s.fields_differ, "differs", "differ");
  }
  if (s.fields_within_tolerance > 0) {
    t += ", " + std::to_string(s.fields_within_tolerance) + " within the tolerance";
  }
  if (s.structure_differences > 0) {
    t += "; " + plural(s.structure_differences, "structure difference", "structure differences");
  }
  return t;
}

// "HL +0.001 (case 1, reach 2, SEC.NO 16.000)", or "title (text) (...)".
std::string largest_item(const ColumnLargest& c) {
  std::string t = c.column;
  if (c.difference) {
    t += " " + difference_text(*c.difference, ReportField{"", c.letter, 0, 0, c.decimals});
    if (c.text) t += " and text";
  } else {
    t += " (text)";
  }
  const std::string where = place(c.case_number, c.reach, c.secno);
  if (!where.empty()) t += " at " + where;
  return t;
}

// The largest difference of each column, joined by `between`.
std::string largest_text(const DiffSummary& s, const char* between) {
  std::string t;
  for (const ColumnLargest& c : s.largest) {
    if (!t.empty()) t += between;
    t += largest_item(c);
  }
  return t;
}

class TextListener final : public DiffListener {
 public:
  TextListener(std::ostream& out, bool verbose, bool quiet, bool units, std::string prefix = "")
      : out_(out), verbose_(verbose), quiet_(quiet), units_(units), prefix_(std::move(prefix)) {}

  void value(const ValueDifference& d) override {
    if (quiet_ || (d.within_tolerance && !verbose_)) return;
    const std::string where = place(d.case_number, d.reach, d.secno);
    out_ << prefix_ << where << (where.empty() ? "" : ": ") << d.column << " "
         << text_of(d.old_text, d.letter) << " -> " << text_of(d.new_text, d.letter) << " ("
         << difference_words(d, units_) << "; lines " << d.old_line << ", " << d.new_line << ")\n";
  }
  void structure(const StructureDifference& d) override {
    if (quiet_) return;
    const std::string where = place(d.case_number, d.reach, "");
    out_ << prefix_ << where << (where.empty() ? "" : ": ") << d.text << "\n";
  }

 private:
  std::ostream& out_;
  bool verbose_, quiet_, units_;
  std::string prefix_;
};

std::string json_string(std::string_view s) {
  return "\"" + json_escape(s) + "\"";
}

std::string json_number(const std::optional<Decimal>& d) {
  return d ? json_decimal(*d) : "null";
}

template <typename T>
std::string json_number_or_null(T v) {
  return v > 0 ? std::to_string(v) : "null";
}

// The differences as the elements of a JSON array, written as they come.
class JsonListener final : public DiffListener {
 public:
  JsonListener(std::ostream& out, bool verbose, const char* indent)
      : out_(out), verbose_(verbose), indent_(indent) {}

  void value(const ValueDifference& d) override {
    if (d.within_tolerance && !verbose_) return;
    element();
    out_ << "{\"kind\": \"value\", \"case\": " << json_number_or_null(d.case_number)
         << ", \"reach\": " << json_number_or_null(d.reach)
         << ", \"secno\": " << (d.secno.empty() ? "null" : json_string(d.secno))
         << ", \"column\": " << json_string(d.column) << ", \"old\": " << json_string(d.old_text)
         << ", \"new\": " << json_string(d.new_text)
         << ", \"old_value\": " << json_number(d.old_value)
         << ", \"new_value\": " << json_number(d.new_value)
         << ", \"difference\": " << json_number(d.difference)
         << ", \"units\": " << (d.units ? std::to_string(*d.units) : "null")
         << ", \"within_tolerance\": " << (d.within_tolerance ? "true" : "false")
         << ", \"old_line\": " << d.old_line << ", \"new_line\": " << d.new_line << "}";
  }
  void structure(const StructureDifference& d) override {
    element();
    out_ << "{\"kind\": \"structure\", \"case\": " << json_number_or_null(d.case_number)
         << ", \"reach\": " << json_number_or_null(d.reach)
         << ", \"secno\": " << (d.secno.empty() ? "null" : json_string(d.secno))
         << ", \"text\": " << json_string(d.text)
         << ", \"old_line\": " << json_number_or_null(d.old_line)
         << ", \"new_line\": " << json_number_or_null(d.new_line) << "}";
  }
  // Closes the array.
  void end() { out_ << (count_ > 0 ? "\n" + std::string(indent_) : std::string()) << "]"; }

 private:
  void element() { out_ << (count_++ > 0 ? "," : "") << "\n" << indent_ << "  "; }

  std::ostream& out_;
  bool verbose_;
  const char* indent_;
  size_t count_ = 0;
};

void json_summary(std::ostream& out, const DiffSummary& s) {
  out << "{\"status\": " << json_string(s.identical() ? "identical" : "different")
      << ", \"fields_compared\": " << s.fields_compared
      << ", \"fields_differ\": " << s.fields_differ
      << ", \"fields_within_tolerance\": " << s.fields_within_tolerance
      << ", \"structure_differences\": " << s.structure_differences
      << ", \"other_lines\": " << s.other_lines << ", \"largest\": [";
  for (size_t k = 0; k < s.largest.size(); ++k) {
    const ColumnLargest& c = s.largest[k];
    out << (k > 0 ? ", " : "") << "{\"column\": " << json_string(c.column)
        << ", \"units\": " << (c.units ? std::to_string(*c.units) : "null")
        << ", \"text\": " << (c.text ? "true" : "false")
        << ", \"difference\": " << json_number(c.difference)
        << ", \"case\": " << json_number_or_null(c.case_number)
        << ", \"reach\": " << json_number_or_null(c.reach)
        << ", \"secno\": " << (c.secno.empty() ? "null" : json_string(c.secno))
        << ", \"old_line\": " << c.old_line << ", \"new_line\": " << c.new_line << "}";
  }
  out << "], \"old_complete\": " << (s.old_complete ? "true" : "false")
      << ", \"new_complete\": " << (s.new_complete ? "true" : "false") << "}";
}

struct PairResult {
  int status = 0;  // 0 identical, 1 different, 2 trouble
  DiffSummary summary;
  std::string trouble;
};

// The summary of a pair, or what kept it from being compared.
void json_result(std::ostream& out, const PairResult& r) {
  if (r.status == kTrouble) {
    out << "{\"status\": \"trouble\", \"error\": " << json_string(r.trouble) << "}";
  } else {
    json_summary(out, r.summary);
  }
}

std::string shown_name(const std::string& name) {
  return name == "-" ? "standard input" : name;
}

PairResult diff_pair(const std::string& old_name, const std::string& new_name,
                     const DiffOptions& options, DiffListener& listener) {
  PairResult r;
  try {
    const std::unique_ptr<DeckSource> a = DeckSource::open(old_name);
    const std::unique_ptr<DeckSource> b = DeckSource::open(new_name);
    ReportWalker old_report(*a, shown_name(old_name)), new_report(*b, shown_name(new_name));
    old_report.start();
    new_report.start();
    r.summary = diff_reports(old_report, new_report, options, listener);
    r.status = r.summary.identical() ? 0 : 1;
  } catch (const NotAReport& e) {
    r.status = kTrouble;
    r.trouble = e.what();
  } catch (const DeckReadError& e) {
    r.status = kTrouble;
    r.trouble = e.what();
  }
  return r;
}

std::string tolerance_json(const DiffOptions& o) {
  return o.tolerance ? std::to_string(*o.tolerance) : "null";
}

int diff_files(const std::string& old_name, const std::string& new_name, const DiffOptions& options,
               bool json, bool verbose, std::ostream& out, std::ostream& err) {
  PairResult r;
  if (json) {
    out << "{\n  \"old\": " << json_string(old_name) << ",\n  \"new\": " << json_string(new_name)
        << ",\n  \"tolerance\": " << tolerance_json(options) << ",\n  \"differences\": [";
    JsonListener listener(out, verbose, "  ");
    r = diff_pair(old_name, new_name, options, listener);
    listener.end();
    out << ",\n  \"summary\": ";
    json_result(out, r);
    out << "\n}\n";
  } else {
    TextListener listener(out, verbose, false, options.tolerance.has_value());
    r = diff_pair(old_name, new_name, options, listener);
    if (r.status != kTrouble) {
      const DiffSummary& s = r.summary;
      out << counts_text(s) << "\n";
      if (!s.largest.empty()) {
        out << "largest difference per column:\n  " << largest_text(s, "\n  ") << "\n";
      }
      if (!s.old_complete && !s.new_complete && s.old_last_case == s.new_last_case) {
        out << "note: both reports stop before the final separator, "
            << (s.old_last_case > 0 ? "in case " + std::to_string(s.old_last_case)
                                    : std::string("before the first case"))
            << ": the runs did not end normally\n";
      }
      if (s.other_lines > 0) {
        out << "note: "
            << plural(s.other_lines, "line is no report line", "lines are no report lines")
            << ", the same in both\n";
      }
    }
  }
  if (r.status == kTrouble) err << "levelprof-tools diff: " << r.trouble << "\n";
  return r.status;
}

// The files of a folder that a comparison pairs: regular files (or links to
// them) whose names do not begin with a dot, by name.
bool folder_files(const std::string& dir, std::set<std::string>& names, std::ostream& err) {
  std::vector<std::string> listed;
  std::string why;
  if (!platform::folder_files(dir, listed, why)) {
    err << "levelprof-tools diff: cannot read the folder " << dir << ": " << why << "\n";
    return false;
  }
  names.insert(listed.begin(), listed.end());
  return true;
}

int diff_folders(const std::string& old_dir, const std::string& new_dir, const DiffOptions& options,
                 bool json, bool verbose, std::ostream& out, std::ostream& err) {
  std::set<std::string> in_old, in_new;
  if (!folder_files(old_dir, in_old, err) || !folder_files(new_dir, in_new, err)) return kTrouble;
  std::set<std::string> names = in_old;
  names.insert(in_new.begin(), in_new.end());
  size_t identical = 0, different = 0, only_old = 0, only_new = 0, trouble = 0;
  int status = 0;
  if (json) {
    out << "{\n  \"old\": " << json_string(old_dir) << ",\n  \"new\": " << json_string(new_dir)
        << ",\n  \"tolerance\": " << tolerance_json(options) << ",\n  \"pairs\": [";
  }
  size_t k = 0;
  for (const std::string& name : names) {
    if (json) out << (k++ > 0 ? "," : "") << "\n    {\"name\": " << json_string(name) << ", ";
    if (in_old.count(name) == 0 || in_new.count(name) == 0) {
      const bool old_only = in_new.count(name) == 0;
      ++(old_only ? only_old : only_new);
      status = std::max(status, 1);
      if (json) {
        out << "\"status\": " << json_string(old_only ? "only in OLD" : "only in NEW") << "}";
      } else {
        out << name << ": only in " << (old_only ? old_dir : new_dir) << "\n";
      }
      continue;
    }
    const std::string a = platform::path_in(old_dir, name);
    const std::string b = platform::path_in(new_dir, name);
    PairResult r;
    if (json) {
      if (verbose) {
        out << "\"differences\": [";
        JsonListener listener(out, verbose, "    ");
        r = diff_pair(a, b, options, listener);
        listener.end();
        out << ", ";
      } else {
        TextListener quiet(out, false, true, false);
        r = diff_pair(a, b, options, quiet);
      }
      out << "\"status\": "
          << json_string(r.status == kTrouble ? "trouble"
                                              : (r.status == 0 ? "identical" : "different"))
          << ", \"summary\": ";
      json_result(out, r);
      out << "}";
    } else {
      TextListener listener(out, verbose, !verbose, options.tolerance.has_value(), name + ": ");
      r = diff_pair(a, b, options, listener);
      if (r.status == kTrouble) {
        out << name << ": trouble: " << r.trouble << "\n";
      } else {
        out << name << ": " << counts_text(r.summary);
        if (!r.summary.largest.empty()) {
          out << "; largest difference: " << largest_text(r.summary, ", ");
        }
        out << "\n";
      }
    }
    if (r.status == kTrouble) err << "levelprof-tools diff: " << r.trouble << "\n";
    ++(r.status == kTrouble ? trouble : (r.status == 0 ? identical : different));
    status = std::max(status, r.status);
  }
  if (json) {
    out << (names.empty() ? "" : "\n  ") << "],\n  \"identical\": " << identical
        << ",\n  \"different\": " << different << ",\n  \"only_in_old\": " << only_old
        << ",\n  \"only_in_new\": " << only_new << ",\n  \"trouble\": " << trouble << "\n}\n";
  } else {
    out << plural(names.size(), "file", "files") << ": " << identical << " identical, " << different
        << " different";
    if (only_old > 0) out << ", " << only_old << " only in " << old_dir;
    if (only_new > 0) out << ", " << only_new << " only in " << new_dir;
    if (trouble > 0) out << ", " << trouble << " with trouble";
    out << "\n";
  }
  return status;
}

// The quantities of --columns HL,DY: each a name the report gives a field.
bool columns_of(const std::string& list, std::vector<std::string>& columns, std::ostream& err) {
  std::vector<std::string> known;
  for (int k = 0; k <= static_cast<int>(RecordKind::kSeparator); ++k) {
    for (const ReportField& f : report_fields(static_cast<RecordKind>(k))) {
      const std::string q(quantity_of(f));
      if (std::find(known.begin(), known.end(), q) == known.end()) known.push_back(q);
    }
  }
  size_t from = 0;
  for (;;) {
    const size_t comma = std::min(list.find(',', from), list.size());
    const std::string name(unpadded(std::string_view(list).substr(from, comma - from)));
    const auto it = std::find_if(known.begin(), known.end(),
                                 [&](const std::string& k) { return same_name(k, name); });
    if (it == known.end()) {
      err << "levelprof-tools diff: --columns: " << (name.empty() ? "an empty name" : name)
          << " is no column of the report; the columns are " << listed(known, ", ") << "\n";
      return false;
    }
    columns.push_back(*it);
    if (comma == list.size()) return true;
    from = comma + 1;
  }
}

bool is_folder(const std::string& name) {
  return name != "-" && platform::file_facts(name).kind == platform::FileKind::kDirectory;
}

}  // namespace

int diff_command(const Args& a, std::ostream& out, std::ostream& err) {
  const char* const prefix = "levelprof-tools diff: ";
  if (a.decks.size() != 2) {
    err << prefix << "give two reports, OLD and NEW, or two folders of them\n";
    return kTrouble;
  }
  if (!option_is(a, "format", {"text", "json"}, err)) return kTrouble;
  DiffOptions options;
  if (a.has("tolerance")) {
    const std::string t = a.value("tolerance");
    const bool digits = !t.empty() && t.size() <= 18 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return is_digit(c); });
    if (!digits) {
      err << prefix << "--tolerance takes a whole number of units from 0, not " << t << "\n";
      return kTrouble;
    }
    options.tolerance = std::stoull(t);
  }
  for (const std::string& list : a.values("columns")) {
    if (!columns_of(list, options.columns, err)) return kTrouble;
  }
  const std::string& old_name = a.decks[0];
  const std::string& new_name = a.decks[1];
  const bool folders = is_folder(old_name);
  if (folders != is_folder(new_name)) {
    err << prefix << (folders ? old_name : new_name) << " is a folder and "
        << (folders ? new_name : old_name) << " is not: give two reports or two folders\n";
    return kTrouble;
  }
  Output o(a.value("output"), out, a.out_fd);
  if (!o.open(a.decks, err)) return kTrouble;
  const bool json = a.value("format") == "json";
  const int status =
      folders ? diff_folders(old_name, new_name, options, json, a.has("verbose"), o.stream(), err)
              : diff_files(old_name, new_name, options, json, a.has("verbose"), o.stream(), err);
  if (!o.commit(err)) return kTrouble;
  return status;
}

}  // namespace levelprof::tools
