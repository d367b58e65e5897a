// Derivations over the section table that run before the first reach is
// solved. Section, grain-point and boundary indices are within 1..300 (the
// run checks them as the records are read).
#pragma once

#include "profile/run_state.h"

namespace levelprof {

// DIST and AVELE of sections 1..N.
void derive_distances(RunState& st);
// DS, S, DB, BX at section IP(d) and DSP(d), from the raw values p1..p3 of
// the grain-point record just read.
void derive_grain_point(RunState& st, int d);
// IB1(b) = IB(b) + 1.
void prepare_boundary(RunState& st, int b);
// DS, S, DB, BX at the sections strictly between consecutive grain points.
void interpolate_grain_points(RunState& st);
// HALF(j) and BX0 at section IB(j) for j = 1..NE-1.
void prepare_reaches(RunState& st);

}  // namespace levelprof
