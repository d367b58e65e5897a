// Single fields: a template from a small grammar (or a raw text for the
// parser), random record text read through ReadTransfer into INTEGER, REAL
// and four-character items, and the items written back through
// WriteTransfer on a file or a device unit. Then one I, F or E field is
// written and read back, which ties the renderers and the converters
// together: a rendered field must read back as the value it shows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diag/failure.h"
#include "fuzz_io.h"
#include "recio/input.h"
#include "recio/output.h"
#include "recio/template.h"

namespace {

using levelprof::Failure;
using levelprof::Word4;
using levelprof::fuzz::ChunkedReader;
using levelprof::fuzz::StringSink;
using levelprof::recio::InputUnit;
using levelprof::recio::OutputUnit;
using levelprof::recio::ReadTransfer;
using levelprof::recio::Template;
using levelprof::recio::Token;
using levelprof::recio::TokenKind;
using levelprof::recio::WriteTransfer;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "field_fuzz: %s\n", what.c_str());
  std::abort();
}

// The codes a transfer may raise; anything else escaping is a bug.
void check_code(const Failure& f, const std::string& tmpl) {
  if (!levelprof::code::raised_by_transfer(f.code())) {
    fail("unexpected code " + std::to_string(f.code()) + " for template " + tmpl);
  }
}

std::string number(FuzzedDataProvider& f, int lo, int hi) {
  return std::to_string(f.ConsumeIntegralInRange(lo, hi));
}

void elements(FuzzedDataProvider& f, std::string& s, int depth);

void element(FuzzedDataProvider& f, std::string& s, int depth) {
  if (f.ConsumeIntegralInRange(0, 15) == 0) s += ' ';
  switch (f.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      if (f.ConsumeBool()) s += number(f, 0, 4);
      static constexpr char kLetters[] = "IFEAifea";
      const char letter = kLetters[f.ConsumeIntegralInRange(0, 7)];
      s += letter;
      const char up = static_cast<char>(letter & ~0x20);
      // Mostly widths the program uses; now and then a zero or a wide one.
      const int kind = f.ConsumeIntegralInRange(0, 15);
      if (up != 'A' || f.ConsumeBool()) {
        s += kind == 0 ? "0" : kind == 1 ? number(f, 21, 300) : number(f, 1, 20);
      }
      if ((up == 'F' || up == 'E') && f.ConsumeIntegralInRange(0, 15) != 0) {
        s += '.' + number(f, 0, 12);
        if (up == 'E' && f.ConsumeBool()) s += 'E' + number(f, 0, 3);
      }
      if (up == 'I' && f.ConsumeBool()) s += '.' + number(f, 0, 12);
      break;
    }
    case 5:
      if (f.ConsumeBool()) s += number(f, 0, 20);
      s += 'X';
      break;
    case 6:
      s += f.ConsumeBool() ? "'ab'" : "'it''s'";
      break;
    case 7:
      s += '/';
      break;
    case 8:
      if (depth < 3) {
        if (f.ConsumeBool()) s += number(f, 0, 3);
        s += '(';
        elements(f, s, depth + 1);
        s += ')';
      }
      break;
    default:
      s += ',';
      break;
  }
}

void elements(FuzzedDataProvider& f, std::string& s, int depth) {
  const int n = f.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n; ++i) element(f, s, depth);
}

// A raw template may ask for 32767 repeats of 32767 repeats; the program's
// own templates never do, so such a walk is not run, only parsed. The bound
// is on the whole walk: every element visit counts, so that many elements in
// one large group (slashes writing 10^5 records) are bounded too.
bool bounded(const Template& t) {
  double product = 1;
  double total = 0;
  std::vector<double> stack;
  for (const Token& tok : t.tokens()) {
    if (tok.kind == TokenKind::kOpen) {
      stack.push_back(product);
      product *= tok.repeat;
    } else if (tok.kind == TokenKind::kClose && !stack.empty()) {
      product = stack.back();
      stack.pop_back();
    }
    const double cols = tok.kind == TokenKind::kBlanks ? tok.count
                        : tok.kind == TokenKind::kData
                            ? double(tok.repeat) * (tok.w + tok.m + tok.d + tok.e)
                            : 1;
    total += product * cols;
    if (total > 1e5) return false;
  }
  return true;
}

struct Item {
  int kind;  // 0 INTEGER, 1 REAL, 2 four-character word
  int32_t i = 0;
  float r = 0;
  Word4 w{{' ', ' ', ' ', ' '}};
};

std::string write_one(const std::string& tmpl, const Item& item, bool& failed, int& code) {
  const Template t(tmpl);
  StringSink sink;
  OutputUnit unit(sink, false, "REPORT");
  failed = false;
  try {
    WriteTransfer w(unit, t);
    if (item.kind == 0) w.put(item.i);
    if (item.kind == 1) w.put(item.r);
    w.end();
  } catch (const Failure& f) {
    failed = true;
    code = f.code();
  }
  return sink.bytes;
}

template <typename T>
T read_one(const std::string& tmpl, const std::string& record) {
  const Template t(tmpl);
  ChunkedReader reader(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  InputUnit unit(reader, "DECK");
  T v{};
  ReadTransfer r(unit, t);
  r.get(v);
  r.end();
  return v;
}

// An integer written under Iw.m has exactly w columns, is asterisks exactly
// when its digits (at least m) and sign do not fit, and otherwise reads back.
void int_round_trip(int32_t v, int w, int m) {
  const std::string tmpl = "(I" + std::to_string(w) + "." + std::to_string(m) + ")";
  bool failed;
  int code = 0;
  const std::string rec = write_one(tmpl, Item{0, v}, failed, code);
  if (v == INT32_MIN) {
    if (!failed || code != levelprof::code::kIntNotRenderable || !rec.empty())
      fail("-2147483648 rendered under " + tmpl);
    return;
  }
  if (failed) fail("integer refused under " + tmpl);
  if (rec.size() != static_cast<size_t>(w) + 2) fail("I field of the wrong width: " + rec);
  const std::string field = rec.substr(0, static_cast<size_t>(w));
  const std::string digits = std::to_string(v < 0 ? -static_cast<int64_t>(v) : v);
  const size_t need = std::max(digits.size(), static_cast<size_t>(m)) + (v < 0 ? 1 : 0);
  const bool stars = field == std::string(static_cast<size_t>(w), '*');
  if (stars != (need > static_cast<size_t>(w))) fail("asterisks rule broken: " + field);
  if (stars) return;
  const int32_t back = read_one<int32_t>("(I" + std::to_string(w) + ")", field + "\r\n");
  if (back != v) fail("I field " + field + " reads back as " + std::to_string(back));
}

// A finite REAL written under Fw.d or Ew.d (d >= 1) has exactly w columns
// and, unless they are asterisks, reads back within half a unit of its last
// shown digit (at most 7 significant digits are shown), plus the rounding to
// REAL.
void real_round_trip(float x, char letter, int w, int d) {
  const std::string desc = std::string(1, letter) + std::to_string(w) + "." + std::to_string(d);
  bool failed;
  int code = 0;
  Item item{1};
  item.r = x;
  const std::string rec = write_one("(" + desc + ")", item, failed, code);
  if (failed) fail("REAL refused under " + desc);
  if (rec.size() != static_cast<size_t>(w) + 2) fail("REAL field of the wrong width: " + rec);
  const std::string field = rec.substr(0, static_cast<size_t>(w));
  // An infinity or not-a-number shows a tag of its own, never digits.
  if (!std::isfinite(x)) {
    if (field[0] != '*') fail(desc + " of a non-finite value shows '" + field + "'");
    return;
  }
  if (field.find_first_not_of('*') == std::string::npos) return;
  float back;
  try {
    back = read_one<float>("(" + desc + ")", field + "\r\n");
  } catch (const Failure& f) {
    // The field text gains a 0 before the first digit and may gain one
    // before an exponent digit; a text holds at most 40 characters, so a
    // wider field of significant characters cannot read back (code 1251).
    if (f.code() == levelprof::code::kFieldTooLong && w >= 39) return;
    // Rounding to the shown digits may carry past the largest REAL
    // (3.4028235e38 shows as .3403E+39), which is beyond the REAL range.
    if (f.code() == levelprof::code::kRealField &&
        std::fabs(std::strtold(field.c_str(), nullptr)) > 3.4028235677973362e38L) {
      return;
    }
    fail(desc + " field '" + field + "' does not read back: code " + std::to_string(f.code()));
  }
  const long double ax = std::fabs(static_cast<long double>(x));
  // Decimal exponent of the leading digit: ax = 0.d... * 10^e10.
  const int e10 = ax == 0 ? 0 : static_cast<int>(std::floor(std::log10(ax))) + 1;
  long double step;  // place value of the last digit shown
  if (letter == 'F') {
    step = std::pow(10.0L, -d);
    if (e10 - 7 > -d) step = std::pow(10.0L, e10 - 7);
  } else {
    step = std::pow(10.0L, e10 - std::min(d, 7));
  }
  const long double ulp = std::max<long double>(
      std::nextafter(std::max(std::fabs(back), static_cast<float>(ax)), INFINITY) -
          std::max(std::fabs(back), static_cast<float>(ax)),
      1e-45L);
  // log10 near a power of ten may be one off: allow for the larger step.
  const long double tolerance = step * 0.5L * 10.0L + ulp;
  const long double err = std::fabs(static_cast<long double>(back) - static_cast<long double>(x));
  if (err > tolerance) {
    char msg[200];
    std::snprintf(msg, sizeof msg, "%s of %.9g shows '%s', reads back as %.9g", desc.c_str(), x,
                  field.c_str(), back);
    fail(msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider f(data, size);

  // The round trips take their values first, so the rest can be the records.
  const int32_t iv = f.ConsumeIntegral<int32_t>();
  const int iw = f.ConsumeIntegralInRange(1, 20);
  int_round_trip(iv, iw, f.ConsumeIntegralInRange(0, iw));
  const uint32_t bits = f.ConsumeIntegral<uint32_t>();
  float rv;
  std::memcpy(&rv, &bits, sizeof rv);
  const char letter = f.ConsumeBool() ? 'F' : 'E';
  real_round_trip(rv, letter, f.ConsumeIntegralInRange(1, 40),
                  f.ConsumeIntegralInRange(letter == 'E' ? 1 : 0, 12));

  std::string tmpl;
  if (f.ConsumeIntegralInRange(0, 7) == 0) {
    tmpl = f.ConsumeRandomLengthString(40);
  } else {
    tmpl = "(";
    elements(f, tmpl, 1);
    tmpl += ')';
  }
  const int max_length = f.ConsumeIntegralInRange(0, 15) == 0
                             ? f.ConsumeIntegralInRange(0, static_cast<int>(tmpl.size()))
                             : 32767;
  const Template t(tmpl, max_length);
  if (!bounded(t)) return 0;

  std::vector<Item> items(f.ConsumeIntegralInRange<size_t>(0, 24));
  for (Item& it : items) it.kind = f.ConsumeIntegralInRange(0, 2);
  const bool device = f.ConsumeBool();
  const std::string records = f.ConsumeRemainingBytesAsString();

  // Three reads in a row on one unit: record advance, end of data and the
  // end-of-file mark are met between transfers as well as within them.
  ChunkedReader reader(reinterpret_cast<const uint8_t*>(records.data()), records.size());
  InputUnit in(reader, "DECK");
  for (int pass = 0; pass < 3; ++pass) {
    try {
      ReadTransfer r(in, t);
      for (Item& it : items) {
        if (it.kind == 0) r.get(it.i);
        if (it.kind == 1) r.get(it.r);
        if (it.kind == 2) r.get(it.w);
      }
      r.end();
    } catch (const Failure& e) {
      check_code(e, tmpl);
      break;
    }
  }

  StringSink sink;
  OutputUnit out(sink, device, "REPORT");
  try {
    WriteTransfer w(out, t);
    for (const Item& it : items) {
      if (it.kind == 0) w.put(it.i);
      if (it.kind == 1) w.put(it.r);
      if (it.kind == 2) w.put(it.w);
    }
    w.end();
  } catch (const Failure& e) {
    check_code(e, tmpl);
  }
  out.close();
  return 0;
}
