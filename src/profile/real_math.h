// REAL arithmetic: formulas are evaluated with a 64-bit significand and
// rounded to float only where a value is stored. Every fault that ends the
// run is detected here, so the formulas themselves read like the algebra.
//
// The evaluation type is the hardware long double where that is the x87
// 64-bit-significand format, and the integer-only SoftExt elsewhere (or
// everywhere when the build defines LEVELPROF_SOFT_EXT); both round every
// operation the same way, so a deck gives the same bytes on every machine.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(LEVELPROF_SOFT_EXT) || LDBL_MANT_DIG != 64
#define LEVELPROF_EXT_IS_SOFT 1
#include "profile/soft_ext.h"
#else
#define LEVELPROF_EXT_IS_SOFT 0
#endif

namespace levelprof::real {

#if LEVELPROF_EXT_IS_SOFT
using Ext = SoftExt;

// sig * 2^(exp - 63), for a significand with its top bit set.
inline Ext make_ext(uint64_t sig, int exp) {
  return SoftExt::from_parts(false, sig, exp);
}
#else
using Ext = long double;

inline bool is_nan(Ext v) {
  return std::isnan(v);
}
inline Ext sqrt(Ext v) {
  return std::sqrt(v);
}
// Ties to even under the default rounding mode; subnormals as the unit makes them.
inline float to_real(Ext v) {
  return static_cast<float>(v);
}
inline Ext make_ext(uint64_t sig, int exp) {
  return std::ldexp(static_cast<Ext>(sig), exp - 63);
}
#endif

// The faults, raised out of line so that the checks below stay small enough
// to inline: a long double argument of a call goes through memory.
[[noreturn, gnu::cold]] void raise_invalid();
[[noreturn, gnu::cold]] void raise_overflow();
[[noreturn, gnu::cold]] void raise_divide(Ext a);

// Rounds to the nearest float (ties to even). A magnitude that rounds beyond
// the largest float is the overflow fault; tiny values become subnormal or
// zero silently.
inline float store(Ext v) {
  if (is_nan(v)) raise_invalid();
  const float f = to_real(v);
  if (std::isinf(f)) raise_overflow();
  return f;
}

// a / b with the zero-divide (b = 0, a != 0) and invalid-operation (0/0) faults.
inline Ext div(Ext a, Ext b) {
  if (b == 0) raise_divide(a);
  return a / b;
}

// One addition, subtraction, multiplication or division of two REALs, stored:
// the 64-bit evaluation rounds the exact result to 64 bits and then to 24,
// and for one operation on 24-bit operands that double rounding always gives
// the exact result rounded once (a first rounding to q >= 2 * 24 + 2 bits is
// harmless), which is what the unit's REAL arithmetic gives directly. The
// REAL operation is a few cycles where the 64-bit one goes through memory to
// round, or through integer code in the soft build. The faults are store's
// and div's: a NaN is the invalid operation, an infinity the overflow.
inline float stored(float f) {
  if (std::isnan(f)) raise_invalid();
  if (std::isinf(f)) raise_overflow();
  return f;
}
inline float add(float a, float b) {
  return stored(a + b);
}
inline float sub(float a, float b) {
  return stored(a - b);
}
inline float mul(float a, float b) {
  return stored(a * b);
}
inline float quot(float a, float b) {
  if (b == 0) raise_divide(a);
  return stored(a / b);
}

// (a + b) / 2, the sum unrounded. Through binary64 the sum is rounded to 53
// bits instead of 64; both give the same REAL. A sum that binary64 cannot
// hold exactly has operands more than 29 binades apart, so it and its half
// lie far above the subnormal REALs, where halving commutes with rounding
// and the two roundings are harmless as above; every other sum is exact in
// both. The product by 0.5 is exact.
inline float half_sum(float a, float b) {
  return stored(static_cast<float>((static_cast<double>(a) + b) * 0.5));
}

// S from DS: +0 for a zero DS, DS^1.5 rounded once to float otherwise; a
// negative DS is the power domain fault, a result not below 3.4028235e38 the
// power overflow fault.
float pow15(float ds);

}  // namespace levelprof::real
