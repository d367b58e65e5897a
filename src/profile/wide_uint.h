// The two 128-bit steps that a 64-bit significand needs: the full product of
// two 64-bit words and the quotient of a 128-bit number by a 64-bit one. The
// compiler's unsigned __int128 does them where it has one; the word-by-word
// versions are always compiled so that they can be checked against it on a
// machine that has both.
#pragma once

#include <cstdint>

namespace levelprof::real::wide {

struct U128 {
  uint64_t hi;
  uint64_t lo;
};

inline bool operator<(U128 a, U128 b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

// a - b for a >= b.
inline U128 minus(U128 a, U128 b) {
  return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

// Four 32x32->64 partial products.
inline U128 mul_words(uint64_t a, uint64_t b) {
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
inline uint64_t div_words(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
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

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 u128;

inline U128 mul(uint64_t a, uint64_t b) {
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
inline U128 mul(uint64_t a, uint64_t b) {
  return mul_words(a, b);
}

inline uint64_t div(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
  return div_words(hi, lo, d, rem);
}
#endif

}  // namespace levelprof::real::wide
