#include "recio/real_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diag/codes.h"

namespace levelprof::recio {
namespace {

constexpr int kOk = 0;
constexpr int kNotANumber = code::kRealField;
constexpr int kTooLong = code::kFieldTooLong;

std::uint32_t bits_of(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Makes control characters of a field visible in failure messages.
std::string visible(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Stands in for the record reader on one record, under the default blank
// mode: a blank or TAB is fed as '0', a comma ends the field (and is
// consumed), and once the line has ended the missing columns are fill blanks,
// which numeric fields ignore, so nothing more is fed.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  RealResult real(int w, int d, int scale = 0) {
    RealFieldText text;
    for (int i = 0; i < w && pos_ < line_.size(); ++i) {
      const char c = line_[pos_++];
      if (c == ',') break;
      if (!text.add(c == ' ' || c == '\t' ? '0' : c)) return {0.0f, kTooLong};
    }
    return text.finish(d, scale);
  }

  void skip(int n) {
    pos_ += static_cast<std::size_t>(n);
    if (pos_ > line_.size()) pos_ = line_.size();
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

// One field of width w; cols shorter than w means the line ends inside it.
RealResult read_field(std::string_view cols, int w, int d, int scale = 0) {
  return LineReader(cols).real(w, d, scale);
}

struct FieldCase {
  const char* cols;
  int w;
  int d;
  int code;
  std::uint32_t bits;  // expected REAL when code is 0
};

void check_cases(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    const RealResult r = read_field(c.cols, c.w, c.d);
    SCOPED_TRACE(testing::Message() << "F" << c.w << "." << c.d << " " << visible(c.cols));
    EXPECT_EQ(r.code, c.code);
    if (c.code == kOk && r.code == kOk) {
      EXPECT_EQ(bits_of(r.value), c.bits) << r.value;
    }
  }
}

// Blanks are zeros, implied decimals apply without a point (even with an
// exponent), and a sign after digits starts an exponent.
TEST(RealField, DeckFieldExamples) {
  check_cases({
      {"   1.500", 8, 3, kOk, 0x3fc00000},           // 1.5
      {"    1500", 8, 3, kOk, 0x3fc00000},           // 1.5
      {"1.5     ", 8, 3, kOk, 0x3fc00000},           // trailing zeros after the point
      {"15      ", 8, 3, kOk, 0x466a6000},           // 15000
      {"   1.5-2", 8, 3, kOk, 0x3c75c28f},           // 0.015
      {"  1.5-2 ", 8, 3, kOk, 0x1e8dabc6},           // 1.5E-20: the blank is an exponent digit
      {"  1.5-2\t", 8, 3, kOk, 0x1e8dabc6},          // a TAB counts as a blank
      {"   1.5E2", 8, 3, kOk, 0x43160000},           // 150
      {"1.5E2   ", 8, 3, kNotANumber, 0},            // exponent 2000
      {"    1E40", 8, 3, kOk, 0x7cf0bdc2},           // 1E37
      {"   1.E39", 8, 3, kNotANumber, 0},            // beyond REAL
      {"        ", 8, 3, kOk, 0x00000000},           // all blank
      {"    125 ", 8, 1, kOk, 0x42fa0000},           // 125
      {"     125", 8, 1, kOk, 0x41480000},           // 12.5
      {"12345678", 8, 5, kOk, 0x42f6e9df},           // 123.45678
      {"1.2     ", 8, 5, kOk, 0x3f99999a},           // 1.2
      {"        12345.67", 16, 3, kOk, 0x4640e6ae},  // 12345.67
      {"12345           ", 16, 3, kOk, 0x538fb6f8},  // 1.2345E12
      {"1E40    ", 8, 3, kNotANumber, 0},            // exponent 400000
      {"   1E-50", 8, 3, kOk, 0x00000000},           // too small for REAL: zero, no error
      {"  1.5D0 ", 8, 3, kOk, 0x3fc00000},           // D exponent; the blank makes it D00: 1.5
      {"  1.5d+1", 8, 3, kOk, 0x41700000},           // 15
      {" 1.5e-01", 8, 3, kOk, 0x3e19999a},           // 0.15
      {"  -1.5E0", 8, 3, kOk, 0xbfc00000},           // -1.5
      {"    +125", 8, 1, kOk, 0x41480000},           // 12.5
  });
}

// The missing columns of a short line are ignored, so a number that ends the
// line reads as if right-aligned.
TEST(RealField, LineEndingInsideField) {
  check_cases({
      {"   1.5", 8, 3, kOk, 0x3fc00000},  // 1.5
      {"125", 8, 1, kOk, 0x41480000},     // 12.5, not 12500.0
      {"15", 8, 3, kOk, 0x3c75c28f},      // 0.015
      {"1.5-2", 8, 3, kOk, 0x3c75c28f},   // 0.015, not 1.5E-20
      {"", 8, 3, kOk, 0x00000000},
  });
}

// "(I8,3(8X,F8.5))" on a line of 20 characters: the first value is cut by the
// line end, the other two lie wholly beyond it.
TEST(RealField, ShortGrainPointRecord) {
  LineReader line("       5        1234");
  line.skip(8);  // IP, converted elsewhere
  line.skip(8);
  const RealResult p1 = line.real(8, 5);
  line.skip(8);
  const RealResult p2 = line.real(8, 5);
  line.skip(8);
  const RealResult p3 = line.real(8, 5);
  for (const RealResult& r : {p1, p2, p3}) EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(bits_of(p1.value), 0x3c4a2db6u);  // 0.01234
  EXPECT_EQ(bits_of(p2.value), 0x00000000u);
  EXPECT_EQ(bits_of(p3.value), 0x00000000u);
}

// A comma ends the field early; the closing 0 and implied decimals apply to
// what stands before it, and the next field starts after the comma.
TEST(RealField, CommaEndsField) {
  check_cases({
      {"1.5E0,99", 8, 3, kOk, 0x3fc00000},  // 1.5
      {",1234567", 8, 3, kOk, 0x00000000},
      {"12,45678", 8, 3, kOk, 0x3c449ba6},  // 0.012
      {"-,      ", 8, 3, kOk, 0x00000000},  // +0.0
      {"1.5-,   ", 8, 3, kOk, 0x3fc00000},  // 1.5E-0
  });

  LineReader line("1.5,2.5,3");
  const RealResult a = line.real(8, 3);
  const RealResult b = line.real(8, 3);
  const RealResult c = line.real(8, 3);
  for (const RealResult& r : {a, b, c}) EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(bits_of(a.value), 0x3fc00000u);  // 1.5
  EXPECT_EQ(bits_of(b.value), 0x40200000u);  // 2.5
  EXPECT_EQ(bits_of(c.value), 0x3b449ba6u);  // 0.003: "3" with three implied decimals
}

TEST(RealField, MalformedTextFails) {
  check_cases({
      {"1.2.3   ", 8, 3, kNotANumber, 0},
      {"1.5Q    ", 8, 3, kNotANumber, 0},
      {"--5     ", 8, 3, kNotANumber, 0},
      {"+-5     ", 8, 3, kNotANumber, 0},
      {"1E5.    ", 8, 3, kNotANumber, 0},  // point in the exponent
      {"1E5-3   ", 8, 3, kNotANumber, 0},  // sign after exponent digits
      {"1.5EE   ", 8, 3, kNotANumber, 0},
      {"1.5\n    ", 8, 3, kNotANumber, 0},  // a lone LF is a character of the record
      {"1.5\r    ", 8, 3, kNotANumber, 0},
      {"  1 5 x ", 8, 3, kNotANumber, 0},
  });
}

// A field with no digit of its own still reads as zero, always +0.0.
TEST(RealField, FieldsWithoutDigitsAreZero) {
  check_cases({
      {".       ", 8, 3, kOk, 0},
      {"       .", 8, 3, kOk, 0},
      {"-       ", 8, 3, kOk, 0},
      {"       -", 8, 3, kOk, 0},
      {"E5      ", 8, 3, kOk, 0},
      {"      E5", 8, 3, kOk, 0},
      {"-.E-    ", 8, 3, kOk, 0},
      {"-0000.00", 8, 3, kOk, 0},
      {"0E99999", 8, 3, kOk, 0},
  });
}

// The 40-character limit counts the text, not the columns: dropped zeros do
// not count, supplied zeros and exponent letters do.
TEST(RealField, TextLengthLimit) {
  const std::string ones39(39, '1');
  const std::string ones40(40, '1');
  const std::string zeros_then(60, '0');
  const std::string before_e = std::string(38, '1') + "E";
  const std::string sign_e = std::string(38, '1') + "-";

  RealResult r = read_field(ones39, 39, 0);  // text "0" and 39 ones: exactly 40
  EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(bits_of(r.value), 0x7ea72e71u);  // 111111111111111111E21: digits past 18 ignored
  EXPECT_EQ(read_field(ones40, 40, 0).code, kTooLong);
  r = read_field(zeros_then + "1.5", 63, 3);
  EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(bits_of(r.value), 0x3fc00000u);
  EXPECT_EQ(read_field(before_e, 39, 0).code, kTooLong);  // the closing 0 would be the 41st
  EXPECT_EQ(read_field(sign_e, 39, 0).code, kTooLong);    // E and the sign: 41 characters
}

// Only the first 18 significant digits count; the rest are cut, not rounded,
// and still move the point.
TEST(RealField, DigitsBeyondEighteenAreCut) {
  check_cases({
      {"3.402823567797336429999E38", 26, 0, kOk, 0x7f7fffff},  // rounding would overflow
      {"16777217.00000000189999", 23, 0, kOk, 0x4b800000},     // rounding would give 2^24+2
      {"11111111111111111199999", 23, 0, kOk, 0x64169569},     // 1.11E22: 5 digits move the point
      {".0000000000111111111111111111999", 32, 0, kOk, 0x2d4377ff},
  });
}

// The decimal is rounded to double first and that double to REAL: where the
// decimal lies within half a double step of a REAL halfway point, the REAL
// tie goes to even even though the decimal is off the halfway point.
TEST(RealField, RoundsThroughDouble) {
  check_cases({
      // 2^24 + 1 is halfway between two REALs.
      {"16777217.0000000001", 19, 0, kOk, 0x4b800000},
      {"16777217.0000000018", 19, 0, kOk, 0x4b800000},  // under half a double step above
      {"16777217.0000000019", 19, 0, kOk, 0x4b800001},  // over it
      // 2^60 + 2^36 + 128 is exactly halfway between two doubles; the even
      // one is 2^60 + 2^36, itself halfway between two REALs.
      {"115292157332632384E1", 20, 0, kOk, 0x5d800000},
      {"115292157332632383E1", 20, 0, kOk, 0x5d800000},
      {"115292157332632385E1", 20, 0, kOk, 0x5d800001},
      // 2^-150 is halfway between 0 and the smallest REAL.
      {"7.00649232162408536E-46", 23, 0, kOk, 0x00000000},
      {"7.0064923216240861E-46", 22, 0, kOk, 0x00000000},
      {"7.0064923216240862E-46", 22, 0, kOk, 0x00000001},
      // Above the double halfway point next to a REAL halfway point by less
      // than 2^-66 of the value: the double rounds up, off the REAL tie.
      {"9.25327373407972761E-30", 23, 0, kOk, 0x0f3badbf},
      {"7.60232135752937561E-20", 23, 0, kOk, 0x1fb38137},
  });
}

TEST(RealField, RangeLimits) {
  check_cases({
      // 2^128 - 2^103 - 2^75 is the largest double that rounds to a REAL.
      {"3.40282356779733642E38", 22, 0, kOk, 0x7f7fffff},
      {"-3.40282356779733642E38", 23, 0, kOk, 0xff7fffff},
      {"3.40282356779733643E38", 22, 0, kNotANumber, 0},
      {"-3.40282356779733643E38", 23, 0, kNotANumber, 0},
      {"1.17549421069244107E-38", 23, 0, kOk, 0x007fffff},  // largest subnormal REAL
      {"1.40129846432481707E-45", 23, 0, kOk, 0x00000001},  // smallest one
      {"-1E-50", 6, 0, kOk, 0x80000000},                    // underflow keeps the sign
      {"1E-23", 5, 0, kOk, 0x19416d9a},
      {"1E99999", 7, 0, kNotANumber, 0},  // exponent counts as 32767
      {"1E-99999", 8, 0, kOk, 0x00000000},
      {"1E999999999999999999999999", 26, 0, kNotANumber, 0},  // 26 exponent digits
      {"-1E-999999999999999999999999", 28, 0, kOk, 0x80000000},
      {"1E308", 5, 0, kNotANumber, 0},
      {"1E309", 5, 0, kNotANumber, 0},  // beyond double
      {"1E-400", 6, 0, kOk, 0x00000000},
  });
  // A huge implied-decimal count or scale factor only shifts the point.
  EXPECT_EQ(read_field("1", 1, std::numeric_limits<int>::max()).code, kOk);
  EXPECT_EQ(read_field("1", 1, std::numeric_limits<int>::min()).code, kNotANumber);
  EXPECT_EQ(read_field("1.5", 3, 0, std::numeric_limits<int>::min()).code, kNotANumber);
  EXPECT_EQ(bits_of(read_field("1.5E0", 5, 0, -40).value), 0x3fc00000u);  // exponent: no scale
}

// ---------------------------------------------------------------------------
// Reference conversion for the randomized comparison. It forms the field text
// as a string, keeps the digits as decimal text, and decides the double by
// comparing the exact value against the midpoints between adjacent doubles in
// base-10^9 integer arithmetic.

// Natural number in base 10^9, least significant limb first. 100 limbs hold
// 900 digits; the largest value formed, a 332-digit numerator times 2^1075,
// has under 660.
class Decimal {
 public:
  explicit Decimal(std::string_view digits) {
    for (std::size_t end = digits.size(); end > 0;) {
      const std::size_t begin = end > 9 ? end - 9 : 0;
      std::uint32_t limb = 0;
      for (std::size_t i = begin; i < end; ++i) {
        limb = limb * 10 + static_cast<std::uint32_t>(digits[i] - '0');
      }
      push(limb);
      end = begin;
    }
    trim();
  }

  void times(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t t = std::uint64_t{limbs_[i]} * m + carry;
      limbs_[i] = static_cast<std::uint32_t>(t % kBase);
      carry = t / kBase;
    }
    for (; carry != 0; carry /= kBase) push(static_cast<std::uint32_t>(carry % kBase));
  }

  void times_pow2(int k) {
    for (; k >= 30; k -= 30) times(1u << 30);
    if (k > 0) times(1u << k);
  }

  friend Decimal operator*(const Decimal& a, const Decimal& b) {
    Decimal out("");
    if (a.size_ == 0 || b.size_ == 0) return out;
    std::array<std::uint64_t, kLimbs> acc{};
    if (a.size_ + b.size_ > kLimbs) std::abort();
    for (std::size_t i = 0; i < a.size_; ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.size_; ++j) {
        const std::uint64_t t = acc[i + j] + std::uint64_t{a.limbs_[i]} * b.limbs_[j] + carry;
        acc[i + j] = t % kBase;
        carry = t / kBase;
      }
      acc[i + b.size_] = carry;  // that limb is still untouched by this row
    }
    for (std::size_t k = 0; k < a.size_ + b.size_; ++k)
      out.push(static_cast<std::uint32_t>(acc[k]));
    out.trim();
    return out;
  }

  friend int compare(const Decimal& a, const Decimal& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (std::size_t i = a.size_; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  static constexpr std::uint64_t kBase = 1000000000;
  static constexpr std::size_t kLimbs = 100;
  void push(std::uint32_t limb) {
    if (size_ == kLimbs) std::abort();
    limbs_[size_++] = limb;
  }
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }
  std::array<std::uint32_t, kLimbs> limbs_{};
  std::size_t size_ = 0;
};

// The exact value num / den of a field.
struct Exact {
  Decimal num;
  Decimal den;
};

// Compares the exact value with the point halfway between the non-negative
// double x and the next double up: with x = m * 2^e, that point is
// (2m + 1) * 2^(e - 1).
int compare_with_midpoint_above(const Exact& v, double x) {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>(b >> 52);
  std::uint64_t m = b & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  Decimal lhs = v.num;
  Decimal rhs = v.den * Decimal(std::to_string(2 * m + 1));
  if (e - 1 >= 0) {
    rhs.times_pow2(e - 1);
  } else {
    lhs.times_pow2(1 - e);
  }
  return compare(lhs, rhs);
}

bool is_even(double x) {
  return (std::bit_cast<std::uint64_t>(x) & 1) == 0;
}

// Walks from a starting guess to the double nearest to v (ties to even),
// proving it by both neighbouring midpoints.
double nearest_double(const Exact& v, double x) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int step = 0; step < 16; ++step) {
    const int above = compare_with_midpoint_above(v, x);
    if (above > 0 || (above == 0 && !is_even(x))) {
      x = std::nextafter(x, inf);
      continue;
    }
    if (x > 0) {
      const double below = std::nextafter(x, 0.0);
      const int c = compare_with_midpoint_above(v, below);
      if (c < 0 || (c == 0 && !is_even(x))) {
        x = below;
        continue;
      }
    }
    return x;
  }
  ADD_FAILURE() << "reference did not settle";
  return std::numeric_limits<double>::quiet_NaN();
}

struct Expected {
  int code;
  std::uint32_t bits;
};

Expected reference(std::string_view fed, int d, int scale) {
  // Field text.
  std::string text;
  bool start = true;
  bool exponent = false;
  bool point = false;
  for (char c : fed) {
    std::string piece;
    const bool sign = c == '+' || c == '-';
    const bool letter = c == 'D' || c == 'd' || c == 'E' || c == 'e';
    if (start && c == '0') continue;
    if (sign && start) {
      piece = {c};
    } else if (sign) {
      piece = {'E', c};
      exponent = true;
    } else if (letter) {
      piece = start ? std::string{'0', c} : std::string{c};
      exponent = true;
      start = true;
    } else {
      piece = start ? std::string{'0', c} : std::string{c};
      start = false;
      point = point || c == '.';
    }
    if (sign) start = true;
    for (char p : piece) {
      if (text.size() == 40) return {kTooLong, 0};
      text += p;
    }
  }
  if (start) {
    if (text.size() == 40) return {kTooLong, 0};
    text += '0';
  }

  // Syntax: sign, digits with at most one point, then D or E, sign, digits.
  const Expected bad{kNotANumber, 0};
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::string whole;
  std::string fraction;
  bool seen_point = false;
  for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      if (seen_point) return bad;
      seen_point = true;
    } else {
      (seen_point ? fraction : whole) += text[i];
    }
  }
  if (whole.empty() && fraction.empty()) return bad;
  long long power10 = 0;
  if (i < text.size() && std::string_view("DdEe").find(text[i]) != std::string_view::npos) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    std::string digits;
    std::size_t count = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++count) {
      if (!digits.empty() || text[i] != '0') digits += text[i];
    }
    if (count == 0) return bad;
    const long long value = digits.size() > 5 ? 32767 : digits.empty() ? 0 : std::stoll(digits);
    power10 = std::min(value, 32767LL) * (minus ? -1 : 1);
  }
  if (i != text.size()) return bad;

  // Value of the first 18 significant digits.
  const std::string all = whole + fraction;
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return {kOk, 0};
  const std::string sig = all.substr(first, 18);
  long long power = static_cast<long long>(whole.size()) - static_cast<long long>(first) -
                    static_cast<long long>(sig.size()) + power10;
  if (!exponent) power -= scale;
  if (!point) power -= d;
  power = std::clamp(power, -346LL, 314LL);

  Exact v{Decimal(sig + std::string(static_cast<std::size_t>(std::max(power, 0LL)), '0')),
          Decimal("1" + std::string(static_cast<std::size_t>(std::max(-power, 0LL)), '0'))};
  // The doubles from 2^128 - 2^103 - 2^74 up, the midpoint above the last
  // double that rounds to a REAL, are beyond REAL.
  Decimal limit(std::to_string((std::uint64_t{1} << 54) - (std::uint64_t{1} << 29) - 1));
  limit.times_pow2(74);
  if (compare(v.num, v.den * limit) >= 0) return bad;

  // Any nearby start will do: the walk proves the result by exact comparison.
  const std::string guess = sig + "e" + std::to_string(power);
  const double x = nearest_double(v, std::strtod(guess.c_str(), nullptr));
  const float f = static_cast<float>(x);
  return {kOk, bits_of(negative ? -f : f)};
}

// Characters the record reader hands to the field (see LineReader).
std::string fed_characters(std::string_view cols, int w) {
  std::string fed;
  for (int i = 0; i < w && static_cast<std::size_t>(i) < cols.size(); ++i) {
    const char c = cols[static_cast<std::size_t>(i)];
    if (c == ',') break;
    fed += c == ' ' || c == '\t' ? '0' : c;
  }
  return fed;
}

TEST(RealFieldReference, AgreesOnHandPickedCases) {
  // The reference itself must reproduce the cases whose results are known.
  const std::string forty_ones(40, '1');
  const struct {
    std::string_view fed;
    int d;
    Expected want;
  } cases[] = {
      {"0001.500", 3, {kOk, 0x3fc00000}},
      {"16777217.0000000018", 0, {kOk, 0x4b800000}},
      {"16777217.0000000019", 0, {kOk, 0x4b800001}},
      {"115292157332632384E1", 0, {kOk, 0x5d800000}},
      {"7.0064923216240862E-46", 0, {kOk, 0x00000001}},
      {"3.40282356779733643E38", 0, {kNotANumber, 0}},
      {"1.5E2000", 3, {kNotANumber, 0}},
      {"--5", 3, {kNotANumber, 0}},
      {forty_ones, 0, {kTooLong, 0}},
  };
  for (const auto& c : cases) {
    const Expected got = reference(c.fed, c.d, 0);
    EXPECT_EQ(got.code, c.want.code) << c.fed;
    EXPECT_EQ(got.bits, c.want.bits) << c.fed;
  }
}

struct Field {
  std::string cols;
  int w;
  int d;
  int scale;
};

// Random fields: numbers as a deck might hold them, text near REAL halfway
// points and near the range limits, and arbitrary characters.
class FieldMaker {
 public:
  explicit FieldMaker(std::uint64_t seed) : rng_(seed) {}

  Field next() {
    const int kind = uniform(0, 99);
    Field f = kind < 35   ? number()
              : kind < 60 ? near_halfway()
              : kind < 80 ? near_double_halfway()
              : kind < 92 ? near_limits()
                          : junk();
    f.d = uniform(0, 9);
    f.scale = chance(0.1) ? uniform(-5, 5) : 0;
    return f;
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::string digits(int n) {
    std::string s;
    const int style = uniform(0, 9);  // mostly random, sometimes runs of 0 or 9
    for (int i = 0; i < n; ++i) {
      s += style == 0 ? '0' : style == 1 ? '9' : static_cast<char>('0' + uniform(0, 9));
    }
    return s;
  }

  // Cuts the line inside the field, or narrows the field, now and then.
  Field place(std::string s) {
    for (char& c : s) {
      if (chance(0.02)) c = chance(0.8) ? ' ' : '\t';
    }
    Field f{s, static_cast<int>(s.size()), 0, 0};
    if (!s.empty() && chance(0.2)) {
      f.cols.resize(static_cast<std::size_t>(uniform(0, f.w)));
    } else if (f.w > 1 && chance(0.1)) {
      f.w = uniform(1, f.w);
    } else if (chance(0.1)) {
      f.w += uniform(1, 4);  // line ends after the text
    }
    return f;
  }

  Field number() {
    std::string s(static_cast<std::size_t>(uniform(0, 3)), ' ');
    if (chance(0.3)) s += chance(0.5) ? '-' : '+';
    s += digits(uniform(0, chance(0.2) ? 24 : 8));
    if (chance(0.6)) s += "." + digits(uniform(0, chance(0.2) ? 24 : 6));
    if (chance(0.35)) {
      const int form = uniform(0, 4);
      if (form < 4) {
        s += "EeDd"[form];
        if (chance(0.5)) s += chance(0.5) ? '-' : '+';
      } else {
        s += chance(0.5) ? '-' : '+';
      }
      s += digits(uniform(1, chance(0.1) ? 6 : 2));
    }
    s += std::string(static_cast<std::size_t>(uniform(0, 3)), ' ');
    return place(s);
  }

  // A decimal within a few units of its last digit of the point halfway
  // between two adjacent REALs (subnormals included), with 8 to 25
  // significant digits, so that both the cut at 18 digits and the rounding
  // through double decide the result.
  Field near_halfway() {
    const auto low = std::bit_cast<float>(
        static_cast<std::uint32_t>(rng_() % 0x7f7fffffu));  // below the largest REAL
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    const double mid = (static_cast<double>(low) + static_cast<double>(high)) / 2;  // exact
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.*e", chance(0.3) ? "-" : "", uniform(7, 24), mid);
    return place(buf);
  }

  // A decimal near the point halfway between a REAL halfway point and its
  // double neighbour, where the first rounding decides on which side of the
  // REAL tie the double falls.
  Field near_double_halfway() {
    const auto low = std::bit_cast<float>(static_cast<std::uint32_t>(rng_() % 0x7f7fffffu));
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    const double mid = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    const long double half_step = std::ldexp(1.0L, std::ilogb(mid) - 53);
    const long double target = mid + (chance(0.5) ? half_step : -half_step);  // exact
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.*Le", chance(0.3) ? "-" : "", uniform(14, 20), target);
    return place(buf);
  }

  // Near the largest REAL, its last halfway point, the smallest REAL, and
  // powers of ten far outside the range.
  Field near_limits() {
    char buf[64];
    const int pick = uniform(0, 4);
    if (pick == 0) {
      // 2^128 - 2^103 - 2^74, the midpoint above the last double that is a REAL.
      const long double edge = std::ldexp(
          static_cast<long double>((std::uint64_t{1} << 54) - (std::uint64_t{1} << 29) - 1), 74);
      std::snprintf(buf, sizeof buf, "%.*Le", uniform(14, 24), edge);
    } else if (pick == 1) {
      std::snprintf(buf, sizeof buf, "%.*e", uniform(5, 24),
                    std::ldexp(1.0 + uniform(-4, 4) * 0x1p-24, 128 - uniform(0, 1)));
    } else if (pick == 2) {
      std::snprintf(buf, sizeof buf, "%.*e", uniform(5, 24),
                    std::ldexp(static_cast<double>(uniform(1, 8)), -uniform(148, 152)));
    } else {
      const int exps[] = {38, 39, 40, -44, -45, -46, -47, 308, 309, -323, -324, -330, 32767};
      const int e = exps[uniform(0, 12)] * (pick == 3 ? 1 : -1);
      std::snprintf(buf, sizeof buf, "%s.%sE%d", digits(uniform(0, 2)).c_str(),
                    digits(uniform(1, 20)).c_str(), e);
    }
    return place(buf);
  }

  Field junk() {
    static constexpr std::string_view kAlphabet = "0123456789+-.EeDd \t,Qx\n\r";
    std::string s;
    for (int n = uniform(0, 12); n > 0; --n) {
      s += kAlphabet[static_cast<std::size_t>(uniform(0, kAlphabet.size() - 1))];
    }
    return place(s);
  }

  std::mt19937_64 rng_;
};

#if LEVELPROF_EXHAUSTIVE
constexpr int kRandomFields = 20'000'000;
#else
constexpr int kRandomFields = 250'000;
#endif

// Long run: configure with -DLEVELPROF_EXHAUSTIVE=ON and run real_in_test.
TEST(RealFieldReference, RandomFieldsMatchExactReference) {
  FieldMaker maker(20240611);
  int counts[3] = {0, 0, 0};  // converted, not a number, too long
  int plain = 0;              // also taken by read_plain_real
  int mismatches = 0;
  for (int n = 0; n < kRandomFields && mismatches < 10; ++n) {
    const Field f = maker.next();
    const std::string fed = fed_characters(f.cols, f.w);
    const Expected want = reference(fed, f.d, f.scale);
    const RealResult got = read_field(f.cols, f.w, f.d, f.scale);
    counts[want.code == kOk ? 0 : want.code == kNotANumber ? 1 : 2]++;
    if (got.code != want.code || (want.code == kOk && bits_of(got.value) != want.bits)) {
      ++mismatches;
      ADD_FAILURE() << "F" << f.w << "." << f.d << " scale " << f.scale << " " << visible(f.cols)
                    << ": got code " << got.code << " bits " << std::hex << bits_of(got.value)
                    << ", want code " << std::dec << want.code << " bits " << std::hex << want.bits;
    }
    // The record reader offers the quick conversion a field that lies wholly
    // in its record, without a scale factor.
    float quick = 0.0f;
    if (f.scale == 0 && f.cols.size() >= static_cast<std::size_t>(f.w) &&
        f.cols.find('\r') >= static_cast<std::size_t>(f.w) &&
        read_plain_real(f.cols.data(), f.w, f.d, quick)) {
      ++plain;
      if (want.code != kOk || bits_of(quick) != want.bits) {
        ++mismatches;
        ADD_FAILURE() << "plain F" << f.w << "." << f.d << " " << visible(f.cols) << ": got bits "
                      << std::hex << bits_of(quick) << ", want code " << std::dec << want.code
                      << " bits " << std::hex << want.bits;
      }
    }
  }
  // Every outcome must be well represented, or the comparison proves little.
  EXPECT_GT(counts[0], kRandomFields / 2);
  EXPECT_GT(counts[1], kRandomFields / 20);
  EXPECT_GT(counts[2], 0);
  EXPECT_GT(plain, kRandomFields / 10);
}

}  // namespace
}  // namespace levelprof::recio
