// The 16-significant-digit decimal of a REAL, taken from its exact value.
//
// A float is m * 2^q with m < 2^24 and -149 <= q <= 104, so its exact decimal
// expansion is finite (up to 112 significant digits) and its integer part has
// at most 39 digits. The first 17 significant digits are extracted exactly by
// fixed-point arithmetic: the integer part as a 64- or 128-bit integer, the
// fraction as a 192-bit binary fraction that yields decimal digits when
// multiplied by a power of ten (the overflow word is the next digits, the low
// words the exact remainder). Rounding half up to 16 digits then needs only
// the 17th digit: the digits after it cannot change a half-up decision.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recio/pow10.h"
#include "recio/wide_uint.h"

namespace levelprof::recio::detail {

using recio::kPow10;
using wide::U128;

// |x| = 0.digits * 10^exponent with 10^15 <= digits < 10^16, digits being the
// exact value rounded half up to 16 significant digits. Zero gives digits = 0
// and exponent = 0.
struct Decimal16 {
  std::uint64_t digits;
  int exponent;
};

// Number of decimal digits of v > 0.
inline int digit_count(std::uint64_t v) {
  // 1233/4096 is so near log10(2) that the guess is the number of digits or
  // one less, for every bit length up to 128.
  const int bits = 64 - std::countl_zero(v);
  const int guess = (bits * 1233) >> 12;
  return guess + (v >= kPow10[guess] ? 1 : 0);
}

// v / 10^n for 0 <= n <= 3 with constant divisors, which compile to
// multiplications; these are the only cuts the digit extraction needs from
// a 64-bit chunk.
inline std::uint64_t drop_digits(std::uint64_t v, int n) {
  switch (n) {
    case 0:
      return v;
    case 1:
      return v / 10;
    case 2:
      return v / 100;
    default:
      return v / 1000;
  }
}

// 10^0 .. 10^38, the powers of ten below 2^128.
consteval std::array<U128, 39> make_wide_pow10() {
  std::array<U128, 39> t{};
  t[0] = wide::of(1);
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
  return t;
}
inline constexpr std::array<U128, 39> kWidePow10 = make_wide_pow10();

// Number of decimal digits of v >= 2^64, as digit_count above.
inline int digit_count(U128 v) {
  const int bits = 128 - std::countl_zero(v.hi);
  const int guess = (bits * 1233) >> 12;
  return guess + (v >= kWidePow10[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// v / 10^k, truncated, for a quotient below 2^64: one division by the
// divisor shifted up to its top bit, v shifted alike (as v < 10^k * 2^64, it
// still fits and its high word stays below the divisor). When 10^k is
// beyond 64 bits, a cut by 10^(k-19) comes first.
inline std::uint64_t cut_digits(U128 v, int k) {
  if (k > 19) {
    v = wide::div_small(v, static_cast<std::uint32_t>(kPow10[k - 19]));
    k = 19;
  }
  const std::uint64_t d = kPow10[k];
  const int s = std::countl_zero(d);
  const U128 u = v << s;
  std::uint64_t rest;
  return wide::div(u.hi, u.lo, d << s, &rest);
}

// A binary fraction f / 2^192, f held in three 64-bit words (w[2] highest).
struct Fraction192 {
  std::uint64_t w[3];

  // Multiplies by c and returns the integer part of the product, keeping the
  // fractional part. Exact: the product of a 192-bit word by a 64-bit one
  // fits in 256 bits.
  std::uint64_t times(std::uint64_t c) {
    const U128 p0 = wide::mul(w[0], c);
    const U128 p1 = wide::mul(w[1], c) + p0.hi;
    const U128 p2 = wide::mul(w[2], c) + p1.hi;
    w[0] = p0.lo;
    w[1] = p1.lo;
    w[2] = p2.lo;
    return p2.hi;
  }
};

// First 17 significant digits (truncated) of |x| for finite nonzero x, with
// the exponent of the leading digit: |x| = 0.n17... * 10^exponent.
struct Truncated17 {
  std::uint64_t n17;  // 10^16 <= n17 < 10^17
  int exponent;
};

inline Truncated17 leading17(std::uint32_t m, int q) {
  if (q >= 0) {
    if (q <= 40) {
      // Integer below 2^64: it holds at most 20 digits.
      const std::uint64_t i = static_cast<std::uint64_t>(m) << q;
      const int n = digit_count(i);
      if (n >= 17) return {drop_digits(i, n - 17), n};
      return {i * kPow10[17 - n], n};
    }
    // Integer of up to 128 bits (x >= 2^64, 20 to 39 digits).
    const U128 i = wide::of(m) << q;
    const int n = digit_count(i);
    return {cut_digits(i, n - 17), n};
  }

  const int s = -q;  // fraction bits, 1..149
  if (s < 24 && (m >> s) != 0) {
    // Integer part below 2^24 (at most 8 digits) and a fraction of at most 23
    // bits, left-aligned in one word: 17 - n more digits come from it.
    const std::uint64_t i = m >> s;
    const std::uint64_t f = static_cast<std::uint64_t>(m & ((1u << s) - 1)) << (64 - s);
    const int n = digit_count(i);
    const int more = 17 - n;
    return {i * kPow10[more] + wide::mul(f, kPow10[more]).hi, n};
  }

  // |x| < 1: m * 2^(192 - s) is the fraction in 192-bit units (192 - s >= 43,
  // so m, below 2^24, never loses a bit).
  Fraction192 f{{0, 0, 0}};
  const int shift = 192 - s;
  const int word = shift / 64;
  const int bit = shift % 64;
  f.w[word] = static_cast<std::uint64_t>(m) << bit;
  if (bit > 40 && word < 2) f.w[word + 1] = static_cast<std::uint64_t>(m) >> (64 - bit);

  // Leading zeros come off 19 digits at a time: x >= 2^-149 > 10^-45, so
  // at most two chunks are all zero.
  int zeros = 0;
  std::uint64_t chunk;
  while ((chunk = f.times(kPow10[19])) == 0) zeros += 19;
  const int n = digit_count(chunk);  // significant digits in this chunk
  const int exponent = -(zeros + 19 - n);
  if (n >= 17) return {drop_digits(chunk, n - 17), exponent};
  const int more = 17 - n;
  return {chunk * kPow10[more] + f.times(kPow10[more]), exponent};
}

// Step one of rendering: the exact value rounded half up to 16 digits.
inline Decimal16 decimal16(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000);
  if (m == 0) return {0, 0};
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  const Truncated17 t = leading17(m, q);
  std::uint64_t d = t.n17 / 10 + (t.n17 % 10 >= 5 ? 1 : 0);
  int exponent = t.exponent;
  if (d == kPow10[16]) {
    d = kPow10[15];
    ++exponent;
  }
  return {d, exponent};
}

}  // namespace levelprof::recio::detail
