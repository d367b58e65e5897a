// Unsigned 128-bit numbers as two 64-bit words, for the steps of REAL
// rendering and of the 64-bit-significand arithmetic that go beyond 64 bits.
//
// Two steps cost far more word by word than the machine's own 64x64->128
// multiply and 128/64 divide: the full product of two words and the quotient
// of a 128-bit number by a word. They use the compiler's unsigned __int128
// where it has one (g++ and clang on 64-bit targets, MinGW-w64 among them)
// and the word-by-word versions, plain C++, everywhere else. Those are always
// compiled, so that the tests compare them with the compiler's, and
// LEVELPROF_WIDE_WORDS=1 makes the whole program use them. Every other step
// is plain C++ on every compiler.
#pragma once

#include <compare>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !LEVELPROF_WIDE_WORDS
#define LEVELPROF_WIDE_NATIVE 1
#else
#define LEVELPROF_WIDE_NATIVE 0
#endif

namespace levelprof::wide {

struct U128 {
  uint64_t hi;
  uint64_t lo;
  // hi is declared first, so the member-wise order is the numeric order.
  friend constexpr auto operator<=>(const U128&, const U128&) = default;
};

constexpr U128 of(uint64_t v) {
  return {0, v};
}

constexpr U128 operator+(U128 a, U128 b) {
  const uint64_t lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}
constexpr U128 operator+(U128 a, uint64_t b) {
  const uint64_t lo = a.lo + b;
  return {a.hi + (lo < b ? 1u : 0u), lo};
}
constexpr U128 operator-(U128 a, U128 b) {
  return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}
constexpr U128 operator|(U128 a, U128 b) {
  return {a.hi | b.hi, a.lo | b.lo};
}
constexpr U128 operator&(U128 a, U128 b) {
  return {a.hi & b.hi, a.lo & b.lo};
}
constexpr U128 operator^(U128 a, U128 b) {
  return {a.hi ^ b.hi, a.lo ^ b.lo};
}
constexpr U128 operator~(U128 a) {
  return {~a.hi, ~a.lo};
}
// Shifts by 0 <= n < 128.
constexpr U128 operator<<(U128 a, int n) {
  if (n == 0) return a;
  if (n >= 64) return {a.lo << (n - 64), 0};
  return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}
constexpr U128 operator>>(U128 a, int n) {
  if (n == 0) return a;
  if (n >= 64) return {0, a.hi >> (n - 64)};
  return {a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
}

// Four 32x32->64 partial products.
constexpr U128 mul_words(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // At most 3 * (2^32 - 1): no carry is lost.
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

// (hi:lo) / d for a divisor with its top bit set and hi < d, so that the
// quotient fits in 64 bits: long division in 32-bit digits, each estimated
// from the divisor's top digit and corrected at most twice.
constexpr uint64_t div_words(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
  constexpr uint64_t b = uint64_t{1} << 32;
  const uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFFu;
  const uint64_t u1 = lo >> 32, u0 = lo & 0xFFFFFFFFu;
  uint64_t q1 = hi / d1;
  uint64_t rhat = hi - q1 * d1;
  while (q1 >= b || q1 * d0 > b * rhat + u1) {
    --q1;
    rhat += d1;
    if (rhat >= b) break;
  }
  const uint64_t mid = hi * b + u1 - q1 * d;  // exact modulo 2^64, and below d
  uint64_t q0 = mid / d1;
  rhat = mid - q0 * d1;
  while (q0 >= b || q0 * d0 > b * rhat + u0) {
    --q0;
    rhat += d1;
    if (rhat >= b) break;
  }
  *rem = mid * b + u0 - q0 * d;
  return q1 * b + q0;
}

// v / d for a divisor below 2^32, by 32-bit digits: each partial remainder
// and digit fit one 64-bit division.
constexpr U128 div_small(U128 v, uint32_t d) {
  const uint64_t digits[4] = {v.hi >> 32, v.hi & 0xFFFFFFFFu, v.lo >> 32, v.lo & 0xFFFFFFFFu};
  uint64_t q[4] = {};
  uint64_t r = 0;
  for (int k = 0; k < 4; ++k) {
    const uint64_t n = (r << 32) | digits[k];
    q[k] = n / d;
    r = n % d;
  }
  return {(q[0] << 32) | q[1], (q[2] << 32) | q[3]};
}

#if LEVELPROF_WIDE_NATIVE
__extension__ typedef unsigned __int128 u128;

constexpr U128 mul(uint64_t a, uint64_t b) {
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}

inline uint64_t div(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
  // One instruction; the library's 128-bit division would test the operand
  // sizes first. hi < d, so the quotient cannot overflow.
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
  *rem = r;
  return q;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  *rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}
#else
constexpr U128 mul(uint64_t a, uint64_t b) {
  return mul_words(a, b);
}

inline uint64_t div(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
  return div_words(hi, lo, d, rem);
}
#endif

// The low 128 bits of a * b.
constexpr U128 operator*(U128 a, uint64_t b) {
  U128 p = mul(a.lo, b);
  p.hi += a.hi * b;
  return p;
}

}  // namespace levelprof::wide
