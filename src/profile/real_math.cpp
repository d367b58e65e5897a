#include "profile/real_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "diag/failure.h"

namespace levelprof::real {

void raise_invalid() {
  throw Failure::invalid();
}

void raise_overflow() {
  throw Failure::overflow();
}

void raise_divide(Ext a) {
  if (a == 0 || is_nan(a)) throw Failure::invalid();
  throw Failure::zero_divide();
}

#if LEVELPROF_EXT_IS_SOFT
namespace {

// DS^1.5 through binary64, where that provably gives the REAL that the 64-bit
// evaluation gives; the integer square root costs four times as much. The
// double sqrt and product are each correctly rounded, so the double lies
// within 2^-52 of the exact power, and the 64-bit value within 2^-63: about
// two units of the double's last place apart at most. Unless a midpoint
// between two REALs lies within 8 units, both round to the same REAL. Near a
// midpoint, and outside the normal REAL range (subnormal results, the
// overflow limit), it declines and the 64-bit evaluation decides.
bool pow15_by_double(float ds, float* s) {
  const double x = ds;
  const double p = x * std::sqrt(x);
  const uint64_t bits = std::bit_cast<uint64_t>(p);
  const uint64_t field = bits >> 52;  // p > 0
  if (field < 1023 - 126 || field > 1023 + 126) return false;
  // The 29 bits below a REAL's 24; a midpoint has exactly the top one set.
  const uint64_t below = bits & ((uint64_t{1} << 29) - 1);
  if (below - ((uint64_t{1} << 28) - 8) <= 16) return false;
  *s = static_cast<float>(p);
  return true;
}

}  // namespace
#endif

float pow15(float ds) {
  if (ds == 0) return 0.0f;
  // A negative subnormal is as negative as any other value: there is no real
  // power of it, so it takes the same fault.
  if (ds < 0) throw Failure::arith(code::kPowerDomain, "negative REAL to REAL power ");
#if LEVELPROF_EXT_IS_SOFT
  if (float s; pow15_by_double(ds, &s)) return s;
#endif
  const Ext x = ds;
  const Ext p = x * sqrt(x);
  // 3.4028235e38 with a 64-bit significand, a little above the largest float.
  static const Ext limit = make_ext(0xFFFFFF2A6D7FC1BFu, 127);
  if (p >= limit) {
    throw Failure::arith(code::kPowerOverflow, "EXP argument range ");
  }
  return to_real(p);
}

}  // namespace levelprof::real
