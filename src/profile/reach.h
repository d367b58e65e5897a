// Solving one reach: the coefficient K, the increments and the iterations
// that bring the level at the reach's end onto its target.
#pragma once

#include "profile/run_state.h"

namespace levelprof {

enum class Outcome { kConverged, kRejected };

// Receives the trace line of an iteration that did not converge.
class TraceSink {
 public:
  virtual void trace_line(float secno, float diff) = 0;

 protected:
  ~TraceSink() = default;
};

// A reach that has neither converged nor been rejected after this many
// iterations ends the run (code 2150).
inline constexpr int kMaxIterations = 100;

// Solves reach j of the current case (st.icase). Trace lines go to `trace`
// unless option is 1. Ends the run by throwing Failure on an arithmetic fault
// or when the iteration bound is reached. When `iterations` is given, it
// receives the number of iterations the outcome took.
Outcome solve_reach(RunState& st, int j, int option, TraceSink& trace, int* iterations = nullptr);

}  // namespace levelprof
