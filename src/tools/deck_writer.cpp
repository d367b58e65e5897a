#include "tools/deck_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <sstream>
#include <stdexcept>
#include <variant>
#include <vector>

#include "recio/field_columns.h"
#include "recio/int_field.h"
#include "recio/real_in.h"
#include "run/deck_grammar.h"

namespace levelprof::tools {

namespace {

// The field as the run reads it from a record that goes on past it: a blank
// is the digit 0, nothing ends the field early (the texts written here hold
// no comma and no TAB).
std::optional<float> read_back_real(const std::string& field, int d) {
  recio::RealFieldText text;
  for (char c : field) {
    if (!text.add(c == ' ' ? '0' : c)) return std::nullopt;
  }
  const recio::RealResult r = text.finish(d);
  if (r.code != 0) return std::nullopt;
  return r.value;
}

std::optional<int32_t> read_back_int(const std::string& field) {
  recio::IntFieldText text;
  for (char c : field) {
    if (!text.add(c == ' ' ? '0' : c)) return std::nullopt;
  }
  const recio::IntResult r = text.finish();
  if (r.code != 0) return std::nullopt;
  return r.value;
}

std::string right_aligned(const std::string& s, int w) {
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// "1.5e-07" as the deck writes it: a point in the mantissa, no "+" and no
// leading zeros in the exponent: "1.5E-7".
std::string deck_exponent_form(const std::string& sci) {
  const size_t e = sci.find_first_of("eE");
  std::string mant = sci.substr(0, e);
  if (mant.find('.') == std::string::npos) mant += '.';
  if (e == std::string::npos) return mant;
  int exp = std::stoi(sci.substr(e + 1));
  return mant + "E" + std::to_string(exp);
}

// A fixed text with a point: "150" becomes "150.", "0.25" may lose its "0".
void add_fixed(std::vector<std::string>& out, std::string s) {
  if (s.find_first_of("eE") != std::string::npos) return;
  if (s.find('.') == std::string::npos) s += '.';
  out.push_back(s);
  const bool neg = s[0] == '-';
  if (s.compare(neg ? 1 : 0, 2, "0.") == 0 && s.size() > (neg ? 3u : 2u)) {
    out.push_back((neg ? "-" : "") + s.substr(neg ? 2 : 1));
  }
}

std::string to_text(float v, std::chars_format f, int precision = -1) {
  char buf[80];
  const auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, f)
                               : std::to_chars(buf, buf + sizeof buf, v, f, precision);
  return std::string(buf, r.ptr);
}

// v in fixed form with d decimals, as to_chars writes it: a float times
// 10^d (d <= 7) is exact in a double, 24 + 17 bits, so rounding it to an
// integer (to even, as to_chars does at a tie) gives the same digits. Null
// where that does not hold; to_chars then writes it.
std::optional<std::string> quick_fixed(float v, int d) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  if (d < 0 || d > 7) return std::nullopt;
  const double x = std::fabs(static_cast<double>(v)) * kPow10[d];
  if (!(x < 9e15)) return std::nullopt;
  auto n = static_cast<uint64_t>(std::nearbyint(x));
  char digits[32];
  char* const end = digits + sizeof digits;
  char* p = end;
  for (int k = 0; k < d; ++k, n /= 10) *--p = static_cast<char>('0' + n % 10);
  if (d > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (std::signbit(v)) *--p = '-';
  return std::string(p, end);
}

// Calls `take` with candidate texts, best first, until it accepts one: the
// field's own d decimals (how a deck is usually typed), then the shortest
// digits that identify the float in fixed and in exponent form, then longer
// digit strings, which the run's rounding through double may need where the
// shortest lies close to a halfway point. Made one at a time: the first
// usually fits.
template <typename Take>
bool each_candidate(float v, int d, Take take) {
  std::vector<std::string> fixed;
  const std::optional<std::string> quick = quick_fixed(v, d);
  add_fixed(fixed, quick ? *quick : to_text(v, std::chars_format::fixed, d));
  for (const std::string& s : fixed) {
    if (take(s)) return true;
  }
  fixed.clear();
  add_fixed(fixed, to_text(v, std::chars_format::fixed));
  for (const std::string& s : fixed) {
    if (take(s)) return true;
  }
  if (take(deck_exponent_form(to_text(v, std::chars_format::scientific)))) return true;
  for (int p = 1; p <= 9; ++p) {
    if (take(deck_exponent_form(to_text(v, std::chars_format::scientific, p)))) return true;
  }
  return false;
}

// The digits of v with d decimals and no point, which the field reads with
// its d implied decimals: 10001.295 under F8.3 as 10001295. The last resort,
// for a value whose digits fill the whole field, so that no point fits.
std::string implied_decimal_form(float v, int d) {
  std::string s = to_text(v, std::chars_format::fixed, d);
  s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
  const bool neg = s[0] == '-';
  const size_t first = s.find_first_not_of('0', neg ? 1 : 0);
  s.erase(neg ? 1 : 0, (first == std::string::npos ? s.size() - 1 : first) - (neg ? 1 : 0));
  return s;
}

// The first candidate, the value with the field's d decimals and a blank
// before it, tried without the strings of the general search: nearly every
// value of a deck is written so. Null when it does not do.
std::optional<std::string> usual_field_text(float v, int w, int d) {
  std::optional<std::string> text = quick_fixed(v, d);
  if (!text) return std::nullopt;
  if (d == 0) *text += '.';
  if (text->size() > static_cast<size_t>(w) - 1) return std::nullopt;
  text->insert(0, static_cast<size_t>(w) - text->size(), ' ');
  recio::RealFieldText read;
  for (const char c : *text) {
    if (!read.add(c == ' ' ? '0' : c)) return std::nullopt;
  }
  const recio::RealResult r = read.finish(d);
  if (r.code != 0 || std::bit_cast<uint32_t>(r.value) != std::bit_cast<uint32_t>(v)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> real_field_text(float v, int w, int d) {
  if (!std::isfinite(v)) return std::nullopt;
  // The reading gives +0 for every zero mantissa: -0 cannot be written.
  if (v == 0 && std::signbit(v)) return std::nullopt;
  if (std::optional<std::string> usual = usual_field_text(v, w, d)) return usual;
  std::optional<std::string> found;
  auto fits = [&](const std::string& s, size_t room) {
    if (s.size() > room) return false;
    std::string field = right_aligned(s, w);
    const std::optional<float> back = read_back_real(field, d);
    if (!back || std::bit_cast<uint32_t>(*back) != std::bit_cast<uint32_t>(v)) return false;
    found = std::move(field);
    return true;
  };
  // First a text that leaves a blank before it, so that the fields of a line
  // stay apart to the eye; then one that fills the field.
  const auto w1 = static_cast<size_t>(w);
  if (each_candidate(v, d, [&](const std::string& s) { return fits(s, w1 - 1); }) ||
      each_candidate(v, d, [&](const std::string& s) { return fits(s, w1); }) ||
      fits(implied_decimal_form(v, d), w1)) {
    return found;
  }
  return std::nullopt;
}

std::optional<std::string> int_field_text(int32_t v, int w) {
  std::vector<std::string> c = {std::to_string(v)};
  if (v != INT32_MIN) {
    char hex[16];
    const int64_t mag = v < 0 ? -static_cast<int64_t>(v) : v;
    std::snprintf(hex, sizeof hex, "%s#%llX", v < 0 ? "-" : "",
                  static_cast<unsigned long long>(mag));
    c.push_back(hex);
  }
  for (const std::string& s : c) {
    if (s.size() > static_cast<size_t>(w)) continue;
    const std::string field = right_aligned(s, w);
    if (read_back_int(field) == v) return field;
  }
  return std::nullopt;
}

std::string title_problem(const std::string& title) {
  static const auto kTitleColumns =
      static_cast<size_t>(deck::fields_of(deck::Record{deck::RecordKind::kRunTitle}).front().width);
  if (title.size() > kTitleColumns) {
    return "is " + std::to_string(title.size()) + " characters long, more than the " +
           std::to_string(kTitleColumns) + " columns of a title";
  }
  if (title.find("\r\n") != std::string::npos) return "holds a CR LF, which would end its record";
  if (title.find('\x1a') != std::string::npos) return "holds a Ctrl-Z, which ends the deck";
  return {};
}

namespace {

std::string must(std::optional<std::string> s) {
  if (!s) throw std::logic_error("deck writer given a value its field cannot hold");
  return *s;
}

// A title padded to the columns of its field.
void write_title(std::string& out, const std::string& title) {
  static const auto kColumns =
      static_cast<size_t>(deck::last_column(deck::Record{deck::RecordKind::kRunTitle}));
  const size_t n = std::min(title.size(), kColumns);
  out.append(title, 0, n);
  out.append(kColumns - n, ' ');
  out += "\r\n";
}

// One record of numbers laid out by its template: value k of `value(k)` in
// the next data field, skipped columns blank, the line ended after the last
// value.
template <typename ValueOf>
void write_numbers(std::string& out, const deck::Record& r, size_t count, ValueOf value) {
  size_t next = 0;
  for (const deck::Field& f : deck::layout_of(r)) {
    if (next == count) break;
    if (f.letter == 'X') {
      out.append(static_cast<size_t>(f.width), ' ');
    } else if (f.letter == 'I') {
      out += must(int_field_text(std::get<int32_t>(value(next++)), f.width));
    } else {
      out += must(real_field_text(std::get<float>(value(next++)), f.width, f.decimals));
    }
  }
  out += "\r\n";
}

using Number = std::variant<int32_t, float>;

// A record of a case, its values taken from the case.
void write_case_record(std::string& out, const deck::Record& r, const CaseInput& c) {
  switch (r.kind) {
    case deck::RecordKind::kCaseTitle:
      write_title(out, c.title);
      return;
    case deck::RecordKind::kCaseSize: {
      const Number v[] = {c.n, c.nd, c.ne, c.option};
      write_numbers(out, r, std::size(v), [&](size_t k) { return v[k]; });
      return;
    }
    case deck::RecordKind::kGroupLine:
      write_numbers(out, r, static_cast<size_t>(std::max(r.count, 0)), [&](size_t k) {
        return Number(c.sections.at(static_cast<size_t>(r.first - 1) + k).of(r.group));
      });
      return;
    case deck::RecordKind::kGrainPoint: {
      const GrainPointInput& p = c.grain_points.at(static_cast<size_t>(r.index - 1));
      const Number v[] = {p.ip, p.p1, p.p2, p.p3};
      write_numbers(out, r, std::size(v), [&](size_t k) { return v[k]; });
      return;
    }
    case deck::RecordKind::kBoundary: {
      const BoundaryInput& b = c.boundaries.at(static_cast<size_t>(r.index - 1));
      const Number v[] = {b.ib, b.h, b.hd};
      write_numbers(out, r, std::size(v), [&](size_t k) { return v[k]; });
      return;
    }
    default:
      return;
  }
}

}  // namespace

void DeckWriter::header(const std::string& title, int32_t ncase) {
  // The counts come from the values given: the records follow from them as
  // the run reads them.
  order_.set_case_count(ncase);
  for (int k = 0; k < 2; ++k) {
    const std::optional<deck::Read> r = order_.next();
    if (r->kind == deck::RecordKind::kRunTitle) {
      write_title(text_, title);
    } else {
      write_numbers(text_, r->line(0), 1, [&](size_t) { return Number(ncase); });
    }
  }
  flush();
}

void DeckWriter::case_read(int32_t, const CaseInput& c) {
  while (const std::optional<deck::Read> r = order_.next()) {
    if (r->kind == deck::RecordKind::kCaseSize) order_.set_case_size(c.n, c.nd, c.ne);
    for (int32_t k = 0; k < r->lines(); ++k) write_case_record(text_, r->line(k), c);
    if (r->ends_case) break;
  }
  flush();
}

void DeckWriter::flush() {
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

std::string write_deck(const DeckInputs& d) {
  std::ostringstream out;
  DeckWriter w(out);
  w.header(d.title, d.ncase);
  for (int32_t k = 0; k < d.ncase; ++k) w.case_read(k + 1, d.cases.at(static_cast<size_t>(k)));
  return out.str();
}

}  // namespace levelprof::tools
