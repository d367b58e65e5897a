#include "profile/section_table.h"

#include <stdexcept>

#include "profile/real_math.h"

namespace levelprof {

namespace {

using real::Ext;

// The run checks counts and indices as the records are read; these guards only
// keep a broken caller from reaching past the arrays.
void require(bool ok, const char* what) {
  if (!ok) throw std::out_of_range(what);
}

bool is_section(int i) {
  return i >= 1 && i <= kMaxSections;
}

// S, DB and BX at section i from the DS just stored there. BX takes the AVELE
// of this case's derive distances.
void derive_from_ds(RunState& st, int i) {
  st.s[i] = real::pow15(st.ds[i]);
  st.db[i] = real::mul(st.width[i], st.s[i]);
  st.bx[i] = real::mul(st.avele[i], st.db[i]);
}

}  // namespace

void derive_distances(RunState& st) {
  const int n = st.n;
  require(n <= kMaxSections, "N beyond the section arrays");
  float total = 0.0f;
  for (int i = 1; i <= n; ++i) {
    total = real::add(st.length[i], total);
    st.dist[i] = total;
  }
  // For i = N this reads LENGTH(N+1): whatever an earlier, longer case left
  // there, and 0 (element 301) when N = 300.
  for (int i = 1; i <= n; ++i) {
    st.avele[i] = real::half_sum(st.length[i + 1], st.length[i]);
  }
}

void derive_grain_point(RunState& st, int d) {
  require(d >= 1 && d <= kMaxGrainPoints, "grain point beyond the arrays");
  const int i = st.ip[d];
  require(is_section(i), "grain-point section outside 1..300");
  const float q1 = real::store(real::div(st.p1, 1000));
  const float q2 = real::store(real::div(st.p2, 1000));
  const float q3 = real::store(real::div(st.p3, 1000));
  // The product stays unrounded: rounding it first moves DS by one unit in
  // the last place (1, 1, 17 gives 3876B94A instead of 3876B949).
  st.ds[i] = real::store(real::div(Ext{q1} * q2, q3));
  derive_from_ds(st, i);
  st.dsp[d] = st.ds[i];
}

void prepare_boundary(RunState& st, int b) {
  require(b >= 1 && b <= kMaxBoundaries, "boundary beyond the arrays");
  st.ib1[b] = st.ib[b] + 1;
}

void interpolate_grain_points(RunState& st) {
  const int nd = st.nd;
  require(nd <= kMaxGrainPoints, "ND beyond the grain-point arrays");
  for (int d = 1; d <= nd - 1; ++d) {
    const int a = st.ip[d];
    const int b = st.ip[d + 1];
    require(is_section(a) && is_section(b), "grain-point section outside 1..300");
    // The end values come from DSP, not from the DS now standing at a and b:
    // a later grain point at the same section may have replaced that.
    const Ext rise = Ext{st.dsp[d + 1]} - st.dsp[d];
    const Ext run = Ext{st.dist[b]} - st.dist[a];
    for (int i = a + 1; i <= b - 1; ++i) {
      const Ext along = Ext{st.dist[i]} - st.dist[a];
      st.ds[i] = real::store(real::div(rise * along, run) + st.dsp[d]);
      derive_from_ds(st, i);
    }
  }
}

void prepare_reaches(RunState& st) {
  const int ne = st.ne;
  require(ne <= kMaxBoundaries, "NE beyond the boundary arrays");
  for (int j = 1; j <= ne - 1; ++j) {
    const int first = st.ib[j];
    const int next = st.ib1[j];
    // IB1(j) is 301 when IB(j) = 300; LENGTH(301) exists and stays 0.
    require(is_section(first) && next >= 1 && next <= kMaxSections + 1,
            "boundary section outside 1..300");
    st.half[j] = real::quot(st.length[next], 2);
    st.bx0[first] = real::mul(st.half[j], st.db[first]);
  }
}

}  // namespace levelprof
