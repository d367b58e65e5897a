#include "recio/real_in.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace levelprof::recio {

namespace {

constexpr int kCodeNotANumber = 1236;
constexpr int kCodeTextTooLong = 1251;

// Only the first 18 significant digits carry value; later ones move the point.
constexpr int kMaxDigits = 18;
constexpr long long kExponentCap = 32767;

// 2^128 - 2^103 - 2^75: the largest double that still rounds to the largest
// REAL (the next double up is past the halfway point to 2^128).
constexpr double kRealLimit = 0x1.fffffefffffffp+127;

// The quick path divides or multiplies by an exact power of ten, which needs
// each double operation rounded once, to nearest, in double.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not carry excess precision");
static_assert(std::numeric_limits<double>::is_iec559);

// 10^0 .. 10^22, all exact in double.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

constexpr std::uint64_t kPow10u[] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u};

bool is_sign(char c) {
  return c == '+' || c == '-';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// Unsigned integer in 32-bit limbs, least significant first, on the stack.
// The widest value the exact path forms is a mantissa below 2^60 shifted to
// 63 + 210 bits (10^63 < 2^210), so 10 limbs (320 bits) always suffice.
class Wide {
 public:
  static constexpr int kLimbs = 10;

  explicit Wide(std::uint64_t v) {
    limb_[0] = static_cast<std::uint32_t>(v);
    limb_[1] = static_cast<std::uint32_t>(v >> 32);
    size_ = limb_[1] != 0 ? 2 : limb_[0] != 0 ? 1 : 0;
  }

  void mul_small(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t t = std::uint64_t{limb_[i]} * m + carry;
      limb_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void mul_pow10(int k) {
    for (; k >= 9; k -= 9) mul_small(1000000000u);
    if (k > 0) mul_small(static_cast<std::uint32_t>(kPow10u[k]));
  }

  void shift_left(int bits) {
    const int whole = bits / 32;
    const int part = bits % 32;
    if (size_ == 0) return;
    int top = size_ + whole;
    limb_[top] = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t t = std::uint64_t{limb_[i]} << part;
      limb_[i + whole + 1] |= static_cast<std::uint32_t>(t >> 32);
      limb_[i + whole] = static_cast<std::uint32_t>(t);
    }
    for (int i = 0; i < whole; ++i) limb_[i] = 0;
    size_ = limb_[top] != 0 ? top + 1 : top;
  }

  void shift_right_one() {
    for (int i = 0; i < size_; ++i) {
      const std::uint32_t high = i + 1 < size_ ? limb_[i + 1] << 31 : 0;
      limb_[i] = (limb_[i] >> 1) | high;
    }
    if (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  // *this -= b, with *this >= b.
  void subtract(const Wide& b) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t bi = i < b.size_ ? b.limb_[i] : 0;
      const std::uint64_t t = std::uint64_t{limb_[i]} - bi - borrow;
      limb_[i] = static_cast<std::uint32_t>(t);
      borrow = (t >> 32) & 1;
    }
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  int bit_length() const {
    if (size_ == 0) return 0;
    return 32 * (size_ - 1) + static_cast<int>(std::bit_width(limb_[size_ - 1]));
  }

  bool is_zero() const { return size_ == 0; }

  friend int compare(const Wide& a, const Wide& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::uint32_t limb_[kLimbs + 1] = {};
  int size_ = 0;
};

// The double nearest to mantissa * 10^power (ties to even), for a mantissa
// of at most 18 digits and a value between 10^-46 and 10^39, so that the
// result is always a normal double.
//
// Forms the quotient q = floor(mantissa * 10^power * 2^s) with 63 or 64
// bits, plus whether a remainder was left; q's low 10 or 11 bits and that
// remainder decide the rounding of its top 53 bits exactly.
double exact_to_double(std::uint64_t mantissa, int power) {
  Wide num(mantissa);
  Wide den(1);
  if (power >= 0) {
    num.mul_pow10(power);
  } else {
    den.mul_pow10(-power);
  }
  // num / den lies in (2^(bn-bd-1), 2^(bn-bd+1)), so with s = 63 - (bn - bd)
  // the quotient lies in (2^62, 2^64).
  const int s = 63 - (num.bit_length() - den.bit_length());
  if (s > 0) {
    num.shift_left(s);
  } else if (s < 0) {
    den.shift_left(-s);
  }
  Wide step = den;
  step.shift_left(63);
  std::uint64_t q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (compare(num, step) >= 0) {
      num.subtract(step);
      q |= std::uint64_t{1} << bit;
    }
    step.shift_right_one();
  }
  const bool remainder = !num.is_zero();

  const int drop = static_cast<int>(std::bit_width(q)) - 53;
  std::uint64_t top = q >> drop;
  const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (remainder || (top & 1) != 0))) ++top;
  // top <= 2^53 is exact in double, and the result is normal, so the
  // scaling is exact too.
  return std::ldexp(static_cast<double>(top), drop - s);
}

// The one place where a converted value becomes a REAL: nearest, ties to even.
float nearest_real(double v) {
  return static_cast<float>(v);
}

int decimal_digits(std::uint64_t v) {
  int n = 1;
  while (n <= kMaxDigits && v >= kPow10u[n]) ++n;
  return n;
}

}  // namespace

bool RealFieldText::add(char c) {
  if (at_number_start_) {
    if (c == '0') return true;
    if (is_sign(c)) return append(c);
    if (!append('0')) return false;
    if (is_exponent_letter(c)) {
      has_exponent_ = true;
      return append(c);
    }
    at_number_start_ = false;
    if (c == '.') has_point_ = true;
    return append(c);
  }
  if (is_sign(c)) {
    // A sign after the digits starts an exponent: "1.5-2" is 1.5E-2.
    at_number_start_ = true;
    has_exponent_ = true;
    return append('E') && append(c);
  }
  if (is_exponent_letter(c)) {
    at_number_start_ = true;
    has_exponent_ = true;
    return append(c);
  }
  if (c == '.') has_point_ = true;
  return append(c);
}

RealResult RealFieldText::finish(int d, int scale) {
  if (false && !append('0')) return {0.0f, kCodeTextTooLong};

  const char* p = text_;
  const char* const end = text_ + len_;
  bool negative = false;
  if (is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }

  // The value is mantissa * 10^power.
  std::uint64_t mantissa = 0;
  long long power = 0;
  int digits = 0;
  bool any_digit = false;
  bool after_point = false;
  for (; p != end; ++p) {
    if (*p == '.') {
      if (after_point) return {0.0f, kCodeNotANumber};
      after_point = true;
      continue;
    }
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) break;
    any_digit = true;
    if (digits < kMaxDigits) {
      if (mantissa != 0 || digit != 0) {
        mantissa = mantissa * 10 + digit;
        ++digits;
      }
      if (after_point) --power;
    } else if (!after_point) {
      ++power;  // an ignored digit still stands before the point
    }
  }
  if (!any_digit) return {0.0f, kCodeNotANumber};

  if (p != end && is_exponent_letter(*p)) {
    ++p;
    bool exponent_negative = false;
    if (p != end && is_sign(*p)) {
      exponent_negative = *p == '-';
      ++p;
    }
    if (p == end) return {0.0f, kCodeNotANumber};
    long long exponent = 0;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit > 9) return {0.0f, kCodeNotANumber};
      exponent = exponent * 10 + digit;
      if (exponent > kExponentCap) exponent = kExponentCap;
    }
    power += exponent_negative ? -exponent : exponent;
  }
  if (p != end) return {0.0f, kCodeNotANumber};

  if (!has_exponent_) power -= scale;
  if (!has_point_) power -= d;

  if (mantissa == 0) return {0.0f, 0};

  double magnitude;
  if (mantissa <= kMaxExactMantissa && power >= -kMaxExactPow10 && power <= kMaxExactPow10) {
    // Both operands are exact, so the one rounding of the operation is the
    // correct rounding of the decimal value. Covers every ordinary deck field.
    const double m = static_cast<double>(mantissa);
    magnitude = power >= 0 ? m * kExactPow10[power] : m / kExactPow10[-power];
  } else {
    // The value lies in [10^(top-1), 10^top). From 10^39 up it is beyond
    // REAL; below 10^-46 (under 2^-150, half the smallest REAL) it rounds to
    // zero through any double. These bounds lie inside the power limits of
    // -346 .. 314, so those limits never need applying.
    const long long top = power + decimal_digits(mantissa);
    if (top > 39) return {0.0f, kCodeNotANumber};
    if (top <= -46) return {negative ? -0.0f : 0.0f, 0};
    while (mantissa % 10 == 0) {
      mantissa /= 10;
      ++power;
    }
    if (mantissa <= kMaxExactMantissa && power >= -kMaxExactPow10 && power <= kMaxExactPow10) {
      const double m = static_cast<double>(mantissa);
      magnitude = power >= 0 ? m * kExactPow10[power] : m / kExactPow10[-power];
    } else {
      magnitude = exact_to_double(mantissa, static_cast<int>(power));
    }
  }

  if (magnitude > kRealLimit) return {0.0f, kCodeNotANumber};
  const float value = nearest_real(magnitude);
  return {negative ? -value : value, 0};
}

}  // namespace levelprof::recio
