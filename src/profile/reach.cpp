#include "profile/reach.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "diag/failure.h"
#include "profile/real_math.h"

namespace levelprof {

namespace {

using real::Ext;

// The float nearest to 0.0005, slightly above it (0.0005000000237487257).
const float kTolerance = std::bit_cast<float>(uint32_t{0x3A03126F});

bool is_section(int i) {
  return i >= 1 && i <= kMaxSections;
}

Failure no_convergence(int j, int icase) {
  return Failure("Reach " + std::to_string(j) + " of case " + std::to_string(icase) +
                     " did not converge in " + std::to_string(kMaxIterations) + " iterations",
                 code::kNoConvergence, 0);
}

}  // namespace

Outcome solve_reach(RunState& st, int j, int option, TraceSink& trace, int* iterations) {
  // The run checks counts and indices as the records are read; this only keeps
  // a broken caller from reaching past the arrays.
  if (j < 1 || j + 1 > kMaxBoundaries || !is_section(st.ib[j]) || !is_section(st.ib[j + 1])) {
    throw std::out_of_range("reach outside the boundary arrays");
  }

  // Setting up. The order matters when I1 = I2: AVELE(I2) reads LENGTH(I2)
  // before it is cleared, and BX(I1) = BX0 replaces BX(I2).
  const int i2 = st.ib[j + 1];
  float sum = 0.0f;
  const int i1 = st.ib[j];
  st.avele[i1] = st.half[j];
  st.avele[i2] = real::quot(st.length[i2], 2);
  st.bx[i2] = real::mul(st.avele[i2], st.db[i2]);
  st.bx[i1] = st.bx0[i1];
  st.length[i1] = 0.0f;

  // Coefficient and increments.
  for (int i = i1; i <= i2; ++i) sum = real::add(st.bx[i], sum);
  const float k = real::store(real::div(Ext{st.h[j + 1]} - st.hd[j], sum));
  st.k[j] = k;
  for (int i = i1 + 1; i <= i2; ++i) st.po[i] = real::mul(k, st.db[i]);
  st.po[i1] = real::mul(k, st.db[i1]);
  st.pa[i1] = 0.0f;
  for (int i = i1 + 1; i <= i2; ++i) {
    st.pa[i] = real::half_sum(st.po[i], st.po[i - 1]);
  }
  for (int i = i1; i <= i2; ++i) st.dy[i] = real::mul(st.length[i], st.pa[i]);

  // Iterations. With levels in the thousands the rounding of the running level
  // can keep |DIFF| at or above the tolerance for ever (6000 -> 6001 over six
  // sections cycles with period five), so the count is bounded.
  for (int iteration = 1;; ++iteration) {
    float level = st.hd[j];
    for (int i = i1; i <= i2; ++i) {
      level = real::add(st.dy[i], level);
      st.hl[i] = level;
    }
    const float diff = real::sub(st.hl[i2], st.h[j + 1]);
    const float abs_diff = std::fabs(diff);
    // The rounded difference has the sign of the exact one, so this holds
    // exactly when |DIFF| is below the tolerance.
    const float test = real::sub(abs_diff, kTolerance);
    if (iterations != nullptr) *iterations = iteration;
    if (test < 0.0f) return Outcome::kConverged;

    // A one-section reach divides by zero here, before any trace line.
    float corr = real::quot(abs_diff, static_cast<float>(i2 - i1));
    // The trace shows DIFF before the correction's sign is set from it.
    if (option != 1) trace.trace_line(st.secno[i2], diff);
    if (diff > 0.0f) corr = -corr;
    // K does not change between iterations, so a negative K rejects the reach
    // in its first iteration that does not converge; -0.0 is not negative.
    if (k < 0.0f) return Outcome::kRejected;
    if (iteration == kMaxIterations) throw no_convergence(j, st.icase);

    for (int i = i1 + 1; i <= i2; ++i) st.dy[i] = real::add(st.dy[i], corr);
  }
}

}  // namespace levelprof
