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
  if (a == 0 || std::isnan(a)) throw Failure::invalid();
  throw Failure::zero_divide();
}

float pow15(float ds) {
  if (ds == 0) return 0.0f;
  // A negative subnormal is as negative as any other value: there is no real
  // power of it, so it takes the same fault.
  if (ds < 0) throw Failure::arith(code::kPowerDomain, "negative REAL to REAL power ");
  Ext x = ds;
  Ext p = x * std::sqrt(x);
  if (p >= static_cast<Ext>(3.4028235e38L)) {
    throw Failure::arith(code::kPowerOverflow, "EXP argument range ");
  }
  return static_cast<float>(p);
}

}  // namespace levelprof::real
