#include "profile/real_math.h"

#include <cmath>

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

float pow15(float ds) {
  if (ds == 0) return 0.0f;
  // A negative subnormal is as negative as any other value: there is no real
  // power of it, so it takes the same fault.
  if (ds < 0) throw Failure::arith(code::kPowerDomain, "negative REAL to REAL power ");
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
