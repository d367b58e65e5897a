// REAL arithmetic: formulas are evaluated in long double (64-bit significand)
// and rounded to float only where a value is stored. Every fault that ends the
// run is detected here, so the formulas themselves read like the algebra.
#pragma once

#include <cmath>
#include <limits>

namespace levelprof::real {

static_assert(std::numeric_limits<long double>::digits == 64,
              "REAL formulas need a 64-bit-significand long double");

using Ext = long double;

// The faults, raised out of line so that the checks below stay small enough
// to inline: a long double argument of a call goes through memory.
[[noreturn, gnu::cold]] void raise_invalid();
[[noreturn, gnu::cold]] void raise_overflow();
[[noreturn, gnu::cold]] void raise_divide(Ext a);

// Rounds to the nearest float (ties to even). A magnitude that rounds beyond
// the largest float is the overflow fault; tiny values become subnormal or
// zero silently.
inline float store(Ext v) {
  if (std::isnan(v)) raise_invalid();
  const float f = static_cast<float>(v);
  if (std::isinf(f)) raise_overflow();
  return f;
}

// a / b with the zero-divide (b = 0, a != 0) and invalid-operation (0/0) faults.
inline Ext div(Ext a, Ext b) {
  if (b == 0) raise_divide(a);
  return a / b;
}

// S from DS: +0 for a zero DS, DS^1.5 rounded once to float otherwise; a
// negative DS is the power domain fault, a result not below 3.4028235e38 the
// power overflow fault.
float pow15(float ds);

}  // namespace levelprof::real
