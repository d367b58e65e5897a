// Shared helpers for the profile tests: float bit comparison, decimals that
// must name exactly one float, and a case loader that runs the section-table
// stages in the order the run calls them.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "diag/failure.h"
#include "profile/reach.h"
#include "profile/run_state.h"
#include "profile/section_table.h"

namespace levelprof::testing {

inline uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}
inline float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

inline std::string show(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g (%08X)", static_cast<double>(f), bits(f));
  return buf;
}

// EXPECT_PRED_FORMAT2(SameBits, actual, expected): equal bit patterns, so
// -0.0 and +0.0 differ and a one-unit rounding slip is caught.
inline ::testing::AssertionResult SameBits(const char* actual_expr, const char* expected_expr,
                                           float actual, float expected) {
  if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_expr << " is " << show(actual) << ", "
                                       << expected_expr << " is " << show(expected);
}

inline std::string eight_digits(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8g", static_cast<double>(f));
  return buf;
}

// The float that a value printed with eight significant digits stands for.
// Eight digits do not always separate neighbouring floats, so the decimal must
// print back exactly and neither neighbour may print the same.
inline float eight_digit_float(const char* decimal) {
  const float f = std::strtof(decimal, nullptr);
  EXPECT_EQ(eight_digits(f), decimal) << "decimal does not round-trip";
  EXPECT_NE(eight_digits(std::nextafter(f, -INFINITY)), decimal)
      << decimal << " also names the float below " << show(f);
  EXPECT_NE(eight_digits(std::nextafter(f, INFINITY)), decimal)
      << decimal << " also names the float above " << show(f);
  return f;
}

struct SectionRow {
  float secno, length, width;
};
struct GrainPointRow {
  int ip;
  float p1, p2, p3;
};
struct BoundaryRow {
  int ib;
  float h, hd;
};

// Loads one case into `st` as the run does: sections, derive distances, each
// grain point derived as it is read, each boundary prepared as it is read,
// then the interpolation and the reach preparation.
inline void load_case(RunState& st, const std::vector<SectionRow>& sections,
                      const std::vector<GrainPointRow>& grain_points,
                      const std::vector<BoundaryRow>& boundaries) {
  ++st.icase;
  st.n = static_cast<int32_t>(sections.size());
  st.nd = static_cast<int32_t>(grain_points.size());
  st.ne = static_cast<int32_t>(boundaries.size());
  for (int i = 1; i <= st.n; ++i) {
    st.secno[i] = sections[i - 1].secno;
    st.length[i] = sections[i - 1].length;
    st.width[i] = sections[i - 1].width;
  }
  derive_distances(st);
  for (int d = 1; d <= st.nd; ++d) {
    const GrainPointRow& g = grain_points[d - 1];
    st.ip[d] = g.ip;
    st.p1 = g.p1;
    st.p2 = g.p2;
    st.p3 = g.p3;
    derive_grain_point(st, d);
  }
  for (int b = 1; b <= st.ne; ++b) {
    const BoundaryRow& r = boundaries[b - 1];
    st.ib[b] = r.ib;
    st.h[b] = r.h;
    st.hd[b] = r.hd;
    prepare_boundary(st, b);
  }
  interpolate_grain_points(st);
  prepare_reaches(st);
}

// Sections with the given lengths and widths, numbered 10, 20, 30, ...
inline std::vector<SectionRow> sections_of(const std::vector<float>& lengths,
                                           const std::vector<float>& widths) {
  std::vector<SectionRow> rows;
  for (size_t i = 0; i < lengths.size(); ++i) {
    rows.push_back({10.0f * static_cast<float>(i + 1), lengths[i], widths[i]});
  }
  return rows;
}

class RecordingSink : public TraceSink {
 public:
  void trace_line(float secno, float diff) override { lines.emplace_back(secno, diff); }
  std::vector<std::pair<float, float>> lines;
};

// Runs `action` and returns the code of the Failure it throws, or 0.
inline int failure_code(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.code();
  }
  return 0;
}

}  // namespace levelprof::testing
