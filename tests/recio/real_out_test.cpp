// REAL rendering in F and E fields: fixed cases, then a comparison of every
// swept float against an exact decimal computed here by digit-string
// arithmetic, a method that shares nothing with the renderer's fixed-point
// extraction.
//
// The sweeps are sized for CI. Configure with -DLEVELPROF_EXHAUSTIVE=ON for
// the long run (whole binades and millions of random patterns, threaded):
//   cmake -S . -B build-x -DCMAKE_BUILD_TYPE=Release -DLEVELPROF_EXHAUSTIVE=ON
//   cmake --build build-x --target real_out_test && ./build-x/tests/real_out_test

#include "recio/real_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recio/real_digits.h"

namespace levelprof::recio {
namespace {

float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t to_bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

struct Field {
  char letter;
  int w, d, e;
};

std::string field_name(Field f) {
  std::string s = f.letter + std::to_string(f.w) + "." + std::to_string(f.d);
  if (f.letter == 'E' && f.e != 2) s += "E" + std::to_string(f.e);
  return s;
}

constexpr char kGuard = '\x7f';
constexpr int kGuardLength = 16;

// Renders into a guarded buffer; anything outside the w columns, or a column
// left unwritten, shows up in the returned text as a DEL character.
std::string render(std::uint32_t bits, Field f) {
  std::string buf(static_cast<std::size_t>(f.w + kGuardLength), kGuard);
  render_real(buf.data(), from_bits(bits), f.letter, f.w, f.d, f.e);
  const bool guard_intact =
      std::all_of(buf.begin() + f.w, buf.end(), [](char c) { return c == kGuard; });
  buf.resize(static_cast<std::size_t>(f.w));
  if (!guard_intact) buf += "<wrote past w>";
  return buf;
}

// ---------------------------------------------------------------------------
// Fixed cases. '~' stands for a blank so that the columns stay visible.

struct Case {
  std::uint32_t bits;
  Field field;
  const char* expected;
  const char* why;
};

std::string blanks_from_tildes(const char* s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '~', ' ');
  return out;
}

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.bits, c.field), blanks_from_tildes(c.expected))
        << "bits 0x" << std::hex << c.bits << " in " << field_name(c.field) << ": " << c.why;
  }
}

constexpr Field F8_1{'F', 8, 1, 2};
constexpr Field F8_3{'F', 8, 3, 2};
constexpr Field F8_6{'F', 8, 6, 2};
constexpr Field F10_3{'F', 10, 3, 2};
constexpr Field E10_4{'E', 10, 4, 2};

TEST(RealOutFixed, ExamplesOfTheRules) {
  expect_cases({
      {0x3F000000, F8_3, "~~~~.500", "0.5: no digit before the point"},
      {0xBF000000, F8_3, "~~~-.500", "-0.5"},
      {0x3FC00000, F8_3, "~~~1.500", "1.5"},
      {0x00000000, F8_3, "~~~~.000", "+0"},
      {0x80000000, F8_3, "~~~~.000", "-0 has no sign"},
      {0xB9D1B717, F8_3, "~~~~.000", "-0.0004 rounds to zero: no sign"},
      {0x3D800000, F8_3, "~~~~.063", "0.0625 exact tie, away from zero"},
      {0x43164000, F8_1, "~~~150.3", "150.25 exact tie, away from zero"},
      {0x461C3FFF, F8_3, "9999.999", "9999.999"},
      {0x461C4000, F8_3, "********", "9999.9996 is 10000: nine characters"},
      {0xC479FFF0, F8_3, "-999.999", "-999.999"},
      {0xC47A0000, F8_3, "********", "-1000"},
      {0x4640E6B6, F10_3, "~12345.680", "12345.678: seven digits, then zero"},
      {0x47F12065, F10_3, "123456.800", "123456.789"},
      {0x3F9E0651, F8_6, "1.234568", "1.2345678"},
      {0x3F7FFFF9, F8_6, "1.000000", "0.9999996: the carry adds the integer digit"},
      {0xBF99999A, F8_6, "********", "-1.2 needs nine characters"},
      {0xBAA1CEF2, F8_6, "-.001234", "-0.0012345 (just below the tie)"},
      {0x414570A4, E10_4, "~.1234E+02", "12.34"},
      {0xC14570A4, E10_4, "-.1234E+02", "-12.34"},
      {0x00000000, E10_4, "~.0000E+00", "0"},
      {0x80000000, E10_4, "~.0000E+00", "-0"},
      {0x3F800000, E10_4, "~.1000E+01", "1.0"},
      {0x3E200000, E10_4, "~.1563E+00", "0.15625 exact tie, away from zero"},
      {0x2EDBE6FF, E10_4, "~.1000E-09", "1.0E-10"},
      {0xB8D1B70A, E10_4, "-.1000E-03", "-9.99999E-5: the carry raises the exponent"},
  });
}

TEST(RealOutFixed, ReportFieldLimits) {
  expect_cases({
      // F8.3 holds positive values below 9999.9995, negative above -999.9995.
      {0x461C3FFF, F8_3, "9999.999", "9999.9994"},
      {0xC479FFF6, F8_3, "-999.999", "-999.9994"},
      {0xC479FFF8, F8_3, "********", "-999.99951 rounds to -1000.000"},
      {0x461C4000, F10_3, "~10000.000", "10000 fits F10.3"},
      {0x7F7FFFFF, F10_3, "**********", "largest float"},
      // F8.6 holds positive values below 9.9999995, negative above -0.9999995.
      {0x411FFFFF, F8_6, "9.999999", "9.9999994"},
      {0x41200000, F8_6, "********", "10.0"},
      {0xBF7FFFF6, F8_6, "-.999999", "-0.9999994"},
      {0xBF7FFFF8, F8_6, "********", "-0.99999952 rounds to -1.000000"},
      {0xBAA137F4, F8_6, "-.001230", "trace DIFF -0.00123"},
      {0x3C4A4533, F8_6, "~.012346", "trace DIFF 0.0123456"},
      {0x41480000, F8_3, "~~12.500", "trace SECNO 12.5"},
      {0x449A5225, F8_3, "1234.567", "trace SECNO 1234.567"},
      {0xB90173F8, E10_4, "-.1235E-03", "K -0.000123456"},
      // One table row.
      {0x42C80000, F8_1, "~~~100.0", "LENGTH 100"},
      {0x41F00000, F8_1, "~~~~30.0", "WIDTH 30"},
      {0x3C4985F0, E10_4, "~.1230E-01", "DS 0.0123"},
      {0x3AB24207, E10_4, "~.1360E-02", "S 0.00136"},
      {0x3D2786C2, E10_4, "~.4090E-01", "DB 0.0409"},
      {0x40C47AE1, E10_4, "~.6140E+01", "BX 6.14"},
      {0x374F07E5, E10_4, "~.1234E-04", "PO 0.00001234"},
      {0x3726182D, E10_4, "~.9900E-05", "PA 0.0000099"},
      {0x3D4CCCCD, F8_3, "~~~~.050", "DY 0.05"},
      {0x42CAC000, F8_3, "~101.375", "HL 101.375"},
      // E carry: 0.99995 lies between two floats.
      {0x3F7FFCB9, E10_4, "~.9999E+00", "0.99994999 stays below the carry"},
      {0x3F7FFCBA, E10_4, "~.1000E+01", "0.99995005 carries into the exponent"},
      {0x7F7FFFFF, E10_4, "~.3403E+39", "largest float"},
      {0x00000001, E10_4, "~.1401E-44", "smallest subnormal"},
      {0xFF7FFFFF, E10_4, "-.3403E+39", "E10.4 always fits"},
  });
}

TEST(RealOutFixed, FewDigitsShownAndZeroDecimals) {
  constexpr Field F4_0{'F', 4, 0, 2};
  constexpr Field F1_0{'F', 1, 0, 2};
  constexpr Field F8_2{'F', 8, 2, 2};
  constexpr Field E6_0{'E', 6, 0, 2};
  expect_cases({
      // k = d + E = 0: the first digit alone decides.
      {0x3A03126F, F8_3, "~~~~.001", "0.00050000002: k = 0, first digit 5"},
      {0xBA03126F, F8_3, "~~~-.001", "-0.00050000002"},
      {0x3A03126E, F8_3, "~~~~.000", "0.00049999997: k = 0, first digit 4"},
      // k < 0: nothing shown, no sign.
      {0xB8D1B70A, F8_3, "~~~~.000", "-0.0000999999: k = -1"},
      {0x80000001, F8_3, "~~~~.000", "smallest negative subnormal"},
      // d = 0: an otherwise empty integer part is "0".
      {0x3F000000, F4_0, "~~1.", "0.5 rounds away from zero"},
      {0xBF000000, F4_0, "~-1.", "-0.5"},
      {0x3ECCCCCD, F4_0, "~~0.", "0.4"},
      {0xBECCCCCD, F4_0, "~~0.", "-0.4 rounds to zero: no sign"},
      {0x00000000, F4_0, "~~0.", "0"},
      {0x40200000, F4_0, "~~3.", "2.5 exact tie"},
      {0x4479E000, F4_0, "****", "999.5 rounds to 1000."},
      {0x00000000, F1_0, "*", "\"0.\" needs two columns"},
      {0x3E000000, F8_2, "~~~~~.13", "0.125 exact tie"},
      {0x47C34FFF, F10_3, "~99999.990", "99999.992: seven digits"},
      {0x4B18967F, F10_3, "**********", "9999999 needs eleven columns"},
      {0x4B189680, {'F', 12, 1, 2}, "~~10000000.0", "1e7 fits F12.1"},
      // Ew.0: no digit column; only the exponent shows the rounding.
      {0x3F333333, E6_0, "~.E+01", "0.7 rounds to .1E+01 with no digit shown"},
      {0x3E99999A, E6_0, "~.E+00", "0.3 rounds to nothing shown"},
  });
}

TEST(RealOutFixed, WideFieldsFillWithZerosBeyondSevenDigits) {
  expect_cases({
      {0x7F7FFFFF,
       {'F', 44, 2, 2},
       "~~340282300000000000000000000000000000000.00",
       "largest float, 39 integer digits"},
      {0x5F800000, {'F', 24, 1, 2}, "~~18446740000000000000.0", "2^64"},
      {0x3E4CCCCD, {'F', 16, 12, 2}, "~~~.200000000000", "0.2 shows 7 digits, then zeros"},
      {0x00000001,
       {'F', 50, 48, 2},
       "~.000000000000000000000000000000000000000000001401",
       "smallest subnormal"},
  });
}

TEST(RealOutFixed, ExponentDigits) {
  constexpr Field E8_4E1{'E', 8, 4, 1};
  constexpr Field E11_4E3{'E', 11, 4, 3};
  expect_cases({
      {0x414570A4, E8_4E1, ".1234E+2", "one exponent digit"},
      {0x2EDBE6FF, E8_4E1, ".1000E-9", "1e-10"},
      {0x2D2FE9BF, E8_4E1, "********", "9.9995004e-12 carries to .1000E-10"},
      {0x501502F9, E8_4E1, "********", "1e10 needs two exponent digits"},
      {0x414570A4, E11_4E3, "~.1234E+002", "three exponent digits"},
      {0x00000001, E11_4E3, "~.1401E-044", "smallest subnormal"},
      {0x00000000, {'E', 7, 4, 0}, "*******", "no exponent digit holds even 0"},
      {0x414570A4, {'E', 8, 4, 2}, "********", "too narrow for .1234E+02"},
  });
}

TEST(RealOutFixed, InfinityAndNotANumber) {
  expect_cases({
      {0x7F800000, F8_3, "*#INF***", "+infinity"},
      {0xFF800000, E10_4, "*#INF*****", "-infinity, no sign"},
      {0xFFC00000, F8_3, "*#IND***", "the default NaN of the arithmetic"},
      {0x7FC00000, F8_3, "*#NAN***", "quiet NaN with the sign clear"},
      {0xFFC00001, F8_3, "*#NAN***", "other payload"},
      {0x7F800001, F8_3, "*#NAN***", "signaling NaN"},
      {0x7F800000, {'F', 5, 1, 2}, "*#INF", "exactly five columns"},
      {0xFFC00000, {'F', 3, 1, 2}, "*#I", "cut to w"},
      {0x7FC00000, {'E', 1, 0, 2}, "*", "cut to one column"},
  });
}

// Exact values that come closest to a rounding tie at the shown digit (the
// 16-digit decimal is 4999999... after it). An approximate conversion would
// round them up.
TEST(RealOutFixed, NearTiesRoundDown) {
  expect_cases({
      // 5.23791049999999981e-6
      {0x36AFC14F, {'E', 12, 7, 2}, ".5237910E-05", "17 digits ...104999999981"},
      // 2.37395449999999989e20
      {0x614DE861, {'E', 12, 7, 2}, ".2373954E+21", "17 digits ...544999999989"},
      // 3.9414999999996210e-34
      {0x065190EB, E10_4, "~.3941E-34", "17 digits ...14999999996210"},
      // 0.10040049999952316
      {0x3DCD9EC7, F8_6, "~.100400", "17 digits ...0049999952316"},
  });
}

// Step one on its own: exact value to 16 digits, half up at the 17th.
TEST(RealDigits, SixteenDigitsRoundHalfUpFromTheExactValue) {
  struct DigitCase {
    std::uint32_t bits;
    std::uint64_t digits;
    int exponent;
    const char* why;
  };
  const DigitCase cases[] = {
      // 2^-23 = 1.1920928955078125e-07: seventeen digits ending in an exact 5.
      {0x34000000, 1192092895507813, -6, "exact tie at the 17th digit rounds up"},
      // 2^-24 = 5.9604644775390625e-08
      {0x33800000, 5960464477539063, -7, "exact tie at the 17th digit rounds up"},
      // 2^64 = 18446744073709551616
      {0x5F800000, 1844674407370955, 20, "17th digit 1"},
      // 340282346638528859811704183484516925440
      {0x7F7FFFFF, 3402823466385289, 39, "largest float, 17th digit 5"},
      // 1.40129846432481707...e-45
      {0x00000001, 1401298464324817, -44, "smallest subnormal"},
      // 0.99999994039535522461
      {0x3F7FFFFF, 9999999403953552, 0, "largest float below 1"},
      {0x3F800000, 1000000000000000, 1, "1"},
      {0x00000000, 0, 0, "zero"},
      {0x80000000, 0, 0, "negative zero"},
  };
  for (const DigitCase& c : cases) {
    const detail::Decimal16 got = detail::decimal16(from_bits(c.bits));
    EXPECT_EQ(got.digits, c.digits) << std::hex << c.bits << ": " << c.why;
    EXPECT_EQ(got.exponent, c.exponent) << std::hex << c.bits << ": " << c.why;
  }
}

// ---------------------------------------------------------------------------
// Independent reference: exact decimal by digit strings, then the rendering
// steps written out on strings.

class ExactDecimal {
 public:
  ExactDecimal() {
    pow2_.push_back({1});
    for (int i = 1; i <= 104; ++i) pow2_.push_back(times(pow2_.back(), 2));
    pow5_.push_back({1});
    for (int i = 1; i <= 149; ++i) pow5_.push_back(times(pow5_.back(), 5));
  }

  // |x| = 0.digits * 10^exponent, digits without leading zeros; zero gives
  // "0" and 0. For finite x.
  void of(std::uint32_t bits, std::string& digits, int& exponent) const {
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000);
    if (m == 0) {
      digits = "0";
      exponent = 0;
      return;
    }
    const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    // m * 2^q = m * 2^q exactly when q >= 0, else (m * 5^-q) / 10^-q.
    const std::vector<std::uint8_t> n = times(q >= 0 ? pow2_[q] : pow5_[-q], m);
    digits.assign(n.rbegin(), n.rend());
    for (char& c : digits) c = static_cast<char>('0' + c);
    exponent = static_cast<int>(digits.size()) - (q >= 0 ? 0 : -q);
    while (digits.back() == '0') digits.pop_back();
  }

 private:
  // Little-endian decimal digits times a small factor.
  static std::vector<std::uint8_t> times(const std::vector<std::uint8_t>& v, std::uint64_t f) {
    std::vector<std::uint8_t> out;
    out.reserve(v.size() + 9);
    std::uint64_t carry = 0;
    for (std::uint8_t digit : v) {
      const std::uint64_t t = digit * f + carry;
      out.push_back(static_cast<std::uint8_t>(t % 10));
      carry = t / 10;
    }
    for (; carry != 0; carry /= 10) out.push_back(static_cast<std::uint8_t>(carry % 10));
    return out;
  }

  std::vector<std::vector<std::uint8_t>> pow2_, pow5_;
};

const ExactDecimal& exact_decimal() {
  static const ExactDecimal instance;
  return instance;
}

// Rounds D half up to k digits (k >= 0): a carry out of the first digit, or
// a first digit of 5 or more when k = 0, gives "1" and raises E. Trailing
// zeros are dropped.
void round_digits(std::string& D, int k, int& E) {
  if (static_cast<int>(D.size()) <= k) return;
  const bool up = D[static_cast<std::size_t>(k)] >= '5';
  D.resize(static_cast<std::size_t>(k));
  if (up) {
    int i = k - 1;
    while (i >= 0 && D[static_cast<std::size_t>(i)] == '9') D[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      D = "1";
      ++E;
    } else {
      ++D[static_cast<std::size_t>(i)];
    }
  }
  while (!D.empty() && D.back() == '0') D.pop_back();
}

std::string stars(int w) {
  return std::string(static_cast<std::size_t>(w), '*');
}

std::string reference_field(std::uint32_t bits, const std::string& exact, int exact_exponent,
                            Field f) {
  if (((bits >> 23) & 0xFF) == 0xFF) {
    const char* tag = (bits & 0x7FFFFF) == 0 ? "#INF" : bits == 0xFFC00000 ? "#IND" : "#NAN";
    std::string s = std::string("*") + tag;
    s.resize(static_cast<std::size_t>(std::max(f.w, 5)), '*');
    return s.substr(0, static_cast<std::size_t>(f.w));
  }
  // Step 1.
  std::string D = exact;
  int E = exact_exponent;
  if (D != "0") round_digits(D, 16, E);
  // Step 2.
  int k = f.letter == 'F' ? f.d + E : f.d;
  if (k < 0) {
    D.clear();
  } else if (D != "0" || k == 0) {
    round_digits(D, std::min(k, 7), E);
  }
  // Step 3.
  const bool shown = !D.empty() && D != "0";
  const std::string sign = (bits >> 31) != 0 && shown ? "-" : "";
  if (!shown) E = 0;
  std::string text;
  if (f.letter == 'F') {
    // Step 4.
    std::string int_part, frac;
    if (E > 0) {
      std::string padded = D;
      if (static_cast<int>(padded.size()) < E) padded.resize(static_cast<std::size_t>(E), '0');
      int_part = padded.substr(0, static_cast<std::size_t>(E));
      frac = padded.substr(static_cast<std::size_t>(E));
    } else {
      int_part = f.d == 0 ? "0" : "";
      frac = std::string(static_cast<std::size_t>(-E), '0') + D;
    }
    if (static_cast<int>(frac.size()) > f.d) return "<fraction longer than d: " + frac + ">";
    frac.resize(static_cast<std::size_t>(f.d), '0');
    text = int_part + "." + frac;
  } else {
    // Step 5.
    std::string digits = D;
    digits.resize(static_cast<std::size_t>(f.d), '0');
    const std::string magnitude = std::to_string(E < 0 ? -E : E);
    if (static_cast<int>(magnitude.size()) > f.e) return stars(f.w);
    text = "." + digits + "E" + (E >= 0 ? "+" : "-") +
           std::string(static_cast<std::size_t>(f.e) - magnitude.size(), '0') + magnitude;
  }
  // Step 6.
  const std::string all = sign + text;
  if (static_cast<int>(all.size()) > f.w) return stars(f.w);
  return std::string(static_cast<std::size_t>(f.w) - all.size(), ' ') + all;
}

// The report's fields, a zero-decimal field, a one-digit exponent and a field
// wide enough to show every integer digit of the largest float; then fields
// at the edges of the quick path (1 to 7 decimals, 4 to 7 E digits, 8, 16
// and more columns).
const Field kSweepFields[] = {
    {'F', 8, 3, 2},  {'F', 8, 1, 2},  {'F', 10, 3, 2}, {'F', 8, 6, 2},  {'E', 10, 4, 2},
    {'F', 4, 0, 2},  {'E', 8, 2, 1},  {'F', 50, 8, 2}, {'F', 9, 2, 2},  {'F', 16, 7, 2},
    {'F', 21, 5, 2}, {'F', 12, 4, 2}, {'E', 8, 4, 2},  {'E', 16, 7, 2}, {'E', 23, 5, 2},
    {'E', 12, 6, 2}, {'E', 10, 2, 2}, {'E', 8, 1, 2},  {'F', 10, 7, 2}, {'F', 8, 7, 2},
};

struct SweepResult {
  std::uint64_t checked = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> first_failures;

  void fail(std::string what) {
    ++failed;
    if (first_failures.size() < 10) first_failures.push_back(std::move(what));
  }
  void merge(SweepResult&& other) {
    checked += other.checked;
    failed += other.failed;
    for (std::string& s : other.first_failures) {
      if (first_failures.size() < 10) first_failures.push_back(std::move(s));
    }
  }
};

std::string hex(std::uint32_t bits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", bits);
  return buf;
}

// Checks one magnitude with both signs in every sweep field, and the 16-digit
// step against the reference's.
void check_magnitude(std::uint32_t magnitude_bits, SweepResult& r) {
  std::string exact;
  int exponent = 0;
  const bool finite = ((magnitude_bits >> 23) & 0xFF) != 0xFF;
  if (finite) {
    exact_decimal().of(magnitude_bits, exact, exponent);
    std::string D = exact;
    int E = exponent;
    if (D != "0") round_digits(D, 16, E);
    const detail::Decimal16 got = detail::decimal16(from_bits(magnitude_bits));
    std::string got_digits = got.digits == 0 ? "0" : std::to_string(got.digits);
    while (got_digits.size() > 1 && got_digits.back() == '0') got_digits.pop_back();
    if (got_digits != D || (D != "0" && got.exponent != E)) {
      r.fail(hex(magnitude_bits) + " 16 digits: got 0." + got_digits + "e" +
             std::to_string(got.exponent) + ", want 0." + D + "e" + std::to_string(E));
    }
  }
  for (std::uint32_t sign : {0u, 0x80000000u}) {
    const std::uint32_t bits = magnitude_bits | sign;
    for (const Field& f : kSweepFields) {
      const std::string got = render(bits, f);
      const std::string want = reference_field(bits, exact, exponent, f);
      ++r.checked;
      if (got != want)
        r.fail(hex(bits) + " " + field_name(f) + ": got '" + got + "', want '" + want + "'");
    }
  }
}

// Runs check_magnitude over bits_at(0..count-1) on all cores.
SweepResult sweep(std::uint64_t count, const std::function<std::uint32_t(std::uint64_t)>& bits_at) {
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<SweepResult> parts(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint64_t i = t; i < count; i += threads) {
        check_magnitude(bits_at(i) & 0x7FFFFFFF, parts[t]);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  SweepResult all;
  for (SweepResult& p : parts) all.merge(std::move(p));
  return all;
}

void expect_clean(const SweepResult& r, std::uint64_t min_checked) {
  EXPECT_GE(r.checked, min_checked);
  EXPECT_EQ(r.failed, 0u) << "first of " << r.failed << " mismatches:";
  for (const std::string& s : r.first_failures) ADD_FAILURE() << s;
}

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;

// Whole binades when exhaustive, else every 641st float of each (an odd
// stride, so the low bits of the significand take every pattern).
TEST(RealOutAgreesWithExactDecimal, ChosenBinades) {
  const std::uint32_t binades[] = {
      0,    // subnormals
      69,   // [2^-58, 2^-57): the last binade below the quick E path
      70,   // [2^-57, 2^-56): its first, 7 E digits scaled by 10^24
      113,  // [2^-14, 2^-13): 9.9995e-5 carries the E exponent
      126,  // [0.5, 1): near 1, 0.9999995 and 0.99995
      127,  // [1, 2)
      130,  // [8, 16): 9.9999995, the F8.6 limit
      140,  // [8192, 16384): 9999.9995, the F8.3 limit
      141,  // [16384, 32768): E fields of values above 10^4, by division
      160,  // [2^33, 2^34): 10^10 inside, a carry into E+11
      189,  // [2^62, 2^63): the last binade the quick E path takes
      190,  // [2^63, 2^64): the first beyond it
  };
  const std::uint64_t stride = kExhaustive ? 1 : 641;
  const std::uint64_t per_binade = ((1u << 23) + stride - 1) / stride;
  const SweepResult r = sweep(per_binade * std::size(binades), [&](std::uint64_t i) {
    const std::uint32_t biased = binades[i / per_binade];
    return (biased << 23) | static_cast<std::uint32_t>((i % per_binade) * stride);
  });
  expect_clean(r, per_binade * std::size(binades) * 2 * std::size(kSweepFields));
}

// Every float within a window around each point where a field's text
// changes length or a carry reaches the exponent; then E digits scaled by
// the powers of ten furthest from 1, and a half that a float holds exactly
// (.1235E+06 under E10.4).
TEST(RealOutAgreesWithExactDecimal, WindowsAroundCarryPoints) {
  const float centres[] = {
      9999.9995f,    999.9995f,      99999.995f,     9999999.5f,      9.9999995f, 0.9999995f,
      0.99995f,      9.9995e-5f,     9.9995e-20f,    9.9995e20f,      0.0005f,    0.05f,
      0.5f,          150.25f,        1e-10f,         1.17549435e-38f, 99995.0f,   9.9995e9f,
      9.2233715e18f, 9.9999995e-17f, 1.2345675e-15f, 1.2345675e18f,   123450.0f,
  };
  const std::uint32_t half = kExhaustive ? 1u << 16 : 1u << 9;
  const SweepResult r = sweep(std::size(centres) * 2 * half, [&](std::uint64_t i) {
    const std::uint32_t centre = to_bits(centres[i / (2 * half)]);
    return centre - half + static_cast<std::uint32_t>(i % (2 * half));
  });
  expect_clean(r, std::size(centres) * 2 * half * 2 * std::size(kSweepFields));
}

// Every float within a window around each power of ten from 10^19 to 10^38,
// where the integer part beyond 64 bits gains a digit; from 10^37 on, its
// first 17 digits are cut in two divisions.
TEST(RealOutAgreesWithExactDecimal, WindowsAroundPowersOfTenBeyond64Bits) {
  const float powers[] = {1e19f, 1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f, 1e26f, 1e27f, 1e28f,
                          1e29f, 1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f, 1e38f};
  const std::uint32_t half = kExhaustive ? 1u << 12 : 1u << 6;
  const SweepResult r = sweep(std::size(powers) * 2 * half, [&](std::uint64_t i) {
    const std::uint32_t centre = to_bits(powers[i / (2 * half)]);
    return centre - half + static_cast<std::uint32_t>(i % (2 * half));
  });
  expect_clean(r, std::size(powers) * 2 * half * 2 * std::size(kSweepFields));
}

TEST(RealOutAgreesWithExactDecimal, RandomBitPatterns) {
  const std::uint64_t count = kExhaustive ? 4'000'000 : 20'000;
  const SweepResult r = sweep(count, [](std::uint64_t i) {
    std::mt19937 gen(static_cast<std::uint32_t>(i) * 2654435761u + 12345u);
    return static_cast<std::uint32_t>(gen());
  });
  expect_clean(r, count * 2 * std::size(kSweepFields));
}

// Magnitudes a report actually prints, 2^-27 to 2^27.
TEST(RealOutAgreesWithExactDecimal, RandomReportMagnitudes) {
  const std::uint64_t count = kExhaustive ? 4'000'000 : 20'000;
  const SweepResult r = sweep(count, [](std::uint64_t i) {
    std::mt19937 gen(static_cast<std::uint32_t>(i) * 2246822519u + 777u);
    const auto biased = static_cast<std::uint32_t>(100 + gen() % 55);
    return (biased << 23) | static_cast<std::uint32_t>(gen() & 0x7FFFFF);
  });
  expect_clean(r, count * 2 * std::size(kSweepFields));
}

}  // namespace
}  // namespace levelprof::recio
