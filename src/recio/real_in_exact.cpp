// The exact path of REAL input: the field text built character by
// character under the blank and comma rules, read as a number, and rounded
// to REAL exactly whatever its digits and exponent.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "diag/codes.h"
#include "recio/pow10.h"
#include "recio/real_in.h"
#include "recio/real_in_scale.h"

namespace levelprof::recio {

using detail::digit_of;
using detail::is_digit;
using detail::is_sign;
using detail::nearest_real;
using detail::scaled_exactly;
using detail::within_exact_powers;

namespace {

// Only the first 18 significant digits carry value; later ones move the point.
constexpr int kMaxDigits = 18;
constexpr std::int32_t kExponentCap = 32767;

// 2^128 - 2^103 - 2^75: the largest double that still rounds to the largest
// REAL (the next double up is past the halfway point to 2^128).
constexpr double kRealLimit = 0x1.fffffefffffffp+127;

bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// After a sign or an exponent letter the text is at a number start again.
bool starts_number(char c) {
  return is_sign(c) || is_exponent_letter(c);
}

// Characters supplied before c: a 0 before anything but a sign at a number
// start, an E before a sign anywhere else.
int supplied_before(char c, bool at_number_start) {
  return at_number_start != is_sign(c) ? 1 : 0;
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
    if (k > 0) mul_small(static_cast<std::uint32_t>(kPow10[k]));
  }

  void shift_left(int bits) {
    if (size_ == 0) return;
    const int whole = bits / 32;
    const int part = bits % 32;
    const int top = size_ + whole;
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
// bits, and whether a remainder was left; q's low 10 or 11 bits and that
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

int decimal_digits(std::uint64_t v) {
  int n = 1;
  while (n <= kMaxDigits && v >= kPow10[n]) ++n;
  return n;
}

// The double nearest to mantissa * 10^power, or infinity for a value that is
// beyond REAL anyway. Kept out of line so that the quick case needs no stack
// frame.
[[gnu::noinline]] double rounded_magnitude(std::uint64_t mantissa, long long power) {
  // The value lies in [10^(top-1), 10^top). From 10^39 up it is beyond
  // REAL; below 10^-46 (under 2^-150, half the smallest REAL) it rounds to
  // zero through any double. Both bounds lie inside the power limits of
  // -346 .. 314, so those limits never need applying.
  const long long top = power + decimal_digits(mantissa);
  if (top > 39) return std::numeric_limits<double>::infinity();
  if (top <= -46) return 0.0;
  while (mantissa % 10 == 0) {
    mantissa /= 10;
    ++power;
  }
  return within_exact_powers(mantissa, power) ? scaled_exactly(mantissa, static_cast<int>(power))
                                              : exact_to_double(mantissa, static_cast<int>(power));
}

}  // namespace

bool RealFieldText::add_near_limit(char c) {
  bool start = true;
  const int length = compact(start);
  if (start && c == '0') return true;  // dropped
  if (length + 1 + supplied_before(c, start) > kCapacity) return false;
  fed_[fed_count_++] = c;
  return true;
}

int RealFieldText::compact(bool& at_number_start) {
  int kept = 0;
  int length = 0;
  bool start = true;
  for (int i = 0; i < fed_count_; ++i) {
    const char c = fed_[i];
    if (start && c == '0') continue;
    length += 1 + supplied_before(c, start);
    start = starts_number(c);
    fed_[kept++] = c;
  }
  fed_count_ = kept;
  at_number_start = start;
  return length;
}

RealResult RealFieldText::finish(int d, int scale) {
  // The closing 0 of a text that ends at a number start.
  if (fed_count_ >= kCapacity / 2) {
    bool start = true;
    if (compact(start) == kCapacity && start) return {0.0f, code::kFieldTooLong};
  }

  // The text must read as an optional sign, digits with at most one point,
  // then optionally an exponent letter, an optional sign and digits. It is
  // read from the fed characters, skipping the zeros that it drops at number
  // starts. The zeros it supplies there and the closing 0 are leading zeros
  // that add nothing to the value, and they give the mantissa and the
  // exponent the digit each needs; so a run of digits read before the point
  // starts with a nonzero digit.
  const RealResult malformed{0.0f, code::kRealField};
  const char* p = fed_;
  const char* const end = fed_ + fed_count_;
  const auto skip_dropped_zeros = [&p, end] {
    while (p != end && *p == '0') ++p;
  };
  skip_dropped_zeros();
  bool negative = false;
  if (p != end && is_sign(*p)) {
    negative = *p == '-';
    ++p;
    skip_dropped_zeros();
  }
  const char* const mantissa_begin = p;

  // The value is mantissa * 10^power.
  std::uint64_t mantissa = 0;
  long long power = 0;
  int digits = 0;
  for (; p != end && is_digit(*p); ++p) {
    if (digits < kMaxDigits) {
      mantissa = mantissa * 10 + digit_of(*p);
      ++digits;
    } else {
      ++power;  // an ignored digit still stands before the point
    }
  }
  bool point = false;
  if (p != end && *p == '.') {
    point = true;
    for (++p; p != end && is_digit(*p); ++p) {
      if (digits < kMaxDigits) {
        // Zeros that lead the mantissa are not significant.
        mantissa = mantissa * 10 + digit_of(*p);
        if (mantissa != 0) ++digits;
        --power;
      }
    }
  }

  bool exponent_present = false;
  if (p != end) {
    exponent_present = true;
    bool exponent_negative = false;
    // Zeros dropped after the exponent's sign would read the same as
    // leading exponent digits, so only those before it need skipping.
    if (is_exponent_letter(*p)) {
      ++p;
      skip_dropped_zeros();
      if (p != end && is_sign(*p)) {
        exponent_negative = *p == '-';
        ++p;
      }
    } else if (is_sign(*p) && p != mantissa_begin) {
      // A sign after digits or a point had an E supplied before it.
      exponent_negative = *p == '-';
      ++p;
    } else {
      return malformed;  // a second sign or point, or a stray character
    }
    std::int32_t exponent = 0;
    for (; p != end && is_digit(*p); ++p) {
      exponent = exponent * 10 + static_cast<std::int32_t>(digit_of(*p));
      if (exponent > kExponentCap) exponent = kExponentCap;
    }
    if (p != end) return malformed;  // anything after the exponent digits
    power += exponent_negative ? -exponent : exponent;
  }

  // Decimal shift: the scale factor applies only without an exponent, the
  // implied decimals only without a point of the field's own.
  if (!exponent_present) power -= scale;
  if (!point) power -= d;

  if (mantissa == 0) return {0.0f, 0};  // +0.0 whatever the sign

  const double magnitude = within_exact_powers(mantissa, power)
                               ? scaled_exactly(mantissa, static_cast<int>(power))
                               : rounded_magnitude(mantissa, power);
  if (magnitude > kRealLimit) return {0.0f, code::kRealField};
  const float value = nearest_real(magnitude);
  return {negative ? -value : value, 0};
}

}  // namespace levelprof::recio
