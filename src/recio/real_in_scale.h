// What the quick and the exact paths of REAL input share: the character
// classes of a field and the scaling of a decimal mantissa by an exact power
// of ten.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>

#include "recio/pow10.h"

namespace levelprof::recio::detail {

// The quick scaling divides or multiplies by an exact power of ten, which
// needs each double operation rounded once, to nearest, in double.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not carry excess precision");
static_assert(std::numeric_limits<double>::is_iec559);

inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

inline bool is_sign(char c) {
  return c == '+' || c == '-';
}
inline unsigned digit_of(char c) {
  return static_cast<unsigned char>(c) - unsigned{'0'};
}
inline bool is_digit(char c) {
  return digit_of(c) <= 9;
}

// The mantissa and 10^|power| are both exact doubles, so the one rounding
// of their product or quotient is the correct rounding of the decimal value
// to double; and rounding that to REAL is the correct rounding of the
// decimal value to REAL too, as no double within half a double unit of it
// can be a REAL tie that the value itself is not (its distance from one is
// at least 10^power, which is more than a double unit for a mantissa below
// 2^53). Covers every ordinary deck field.
inline bool within_exact_powers(std::uint64_t mantissa, long long power) {
  return mantissa <= kMaxExactMantissa && power >= -kMaxExactPow10 && power <= kMaxExactPow10;
}

inline double scaled_exactly(std::uint64_t mantissa, int power) {
  const double m = static_cast<double>(mantissa);
  return power >= 0 ? m * kExactPow10[static_cast<std::size_t>(power)]
                    : m / kExactPow10[static_cast<std::size_t>(-power)];
}

// The one place where a converted value becomes a REAL: nearest, ties to even.
inline float nearest_real(double v) {
  return static_cast<float>(v);
}

}  // namespace levelprof::recio::detail
