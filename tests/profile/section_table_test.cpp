#include "profile/section_table.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "diag/failure.h"
#include "profile/reach.h"
#include "profile_fixtures.h"

namespace levelprof {
namespace {

using testing::bits;
using testing::eight_digit_float;
using testing::failure_code;
using testing::from_bits;
using testing::load_case;
using testing::RecordingSink;
using testing::SameBits;
using testing::sections_of;

// DS = x from a grain-point record (x * 1000, 1000, 1000), exact for the small
// whole numbers used here.
testing::GrainPointRow ds_at(int section, float x) {
  return {section, x * 1000.0f, 1000, 1000};
}

// --- Distances -------------------------------------------------------------

TEST(DeriveDistances, RunningTotalIsRoundedAfterEveryAddition) {
  // 1 + 2^-24 is a tie that rounds back to 1 each time; summing the two small
  // lengths first would give 1 + 2^-23.
  RunState st;
  st.n = 3;
  st.length[1] = 1.0f;
  st.length[2] = std::ldexp(1.0f, -24);
  st.length[3] = std::ldexp(1.0f, -24);
  derive_distances(st);
  EXPECT_PRED_FORMAT2(SameBits, st.dist[1], 1.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dist[2], 1.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dist[3], 1.0f);
}

TEST(DeriveDistances, NoSectionsWritesNothing) {
  RunState st;
  st.dist[1] = 7.0f;
  st.avele[1] = 8.0f;
  st.length[1] = 5.0f;
  st.n = 0;
  derive_distances(st);
  EXPECT_PRED_FORMAT2(SameBits, st.dist[1], 7.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.avele[1], 8.0f);
}

// AVELE(N) reads LENGTH(N+1), which belongs to no section of the case.
struct LeftOverCase {
  const char* name;
  std::function<void(RunState&)> earlier_cases;
  std::vector<float> lengths;
  float avele_n;
};

class LeftOverLength : public ::testing::TestWithParam<LeftOverCase> {};

TEST_P(LeftOverLength, AveleOfLastSection) {
  const LeftOverCase& c = GetParam();
  RunState st;
  c.earlier_cases(st);
  const std::vector<float> widths(c.lengths.size(), 1.0f);
  load_case(st, sections_of(c.lengths, widths), {}, {});
  EXPECT_PRED_FORMAT2(SameBits, st.avele[st.n], c.avele_n);
}

const LeftOverCase kLeftOverCases[] = {
    {"FirstCaseOfRunHalvesLastLength", [](RunState&) {}, {10, 20, 30, 40}, 20.0f},
    {"SmallerCaseReadsEarlierLength",
     [](RunState& st) {
       load_case(st, sections_of({10, 20, 30, 40, 50}, {1, 1, 1, 1, 1}), {}, {});
     },
     {1, 2, 3},
     21.5f},
    {"SectionThatBeganASolvedReachReadsZero",
     [](RunState& st) {
       load_case(st, sections_of({10, 20, 30, 40, 50}, {1, 1, 1, 1, 1}), {ds_at(1, 1), ds_at(5, 1)},
                 {{4, 0, 100}, {5, 100, 100}});
       RecordingSink sink;
       ASSERT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
     },
     {1, 2, 3},
     1.5f},
    // 3e38 + 3e38 is beyond the float range; only the halved sum is stored.
    {"SumWithLeftOverStaysUnrounded",
     [](RunState& st) {
       load_case(st, sections_of({-3e38f, 3e38f}, {1, 1}), {}, {});
     },
     {3e38f},
     3e38f},
};

INSTANTIATE_TEST_SUITE_P(DeriveDistances, LeftOverLength, ::testing::ValuesIn(kLeftOverCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DeriveDistances, FullTableReadsTheElementPastTheLastSectionAsZero) {
  RunState st;
  std::vector<float> lengths(kMaxSections, 2.0f);
  std::vector<float> widths(kMaxSections, 1.0f);
  load_case(st, sections_of(lengths, widths), {ds_at(kMaxSections, 4)},
            {{kMaxSections, 0, 0}, {kMaxSections, 0, 0}});
  EXPECT_PRED_FORMAT2(SameBits, st.avele[300], 1.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dist[300], 600.0f);
  EXPECT_EQ(st.ib1[1], 301);
  EXPECT_PRED_FORMAT2(SameBits, st.half[1], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx0[300], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.length[301], 0.0f);
}

// --- Grain points ----------------------------------------------------------

TEST(DeriveGrainPoint, ProductOfQuotientsStaysUnrounded) {
  // q1 * q2 rounded to float before the division would give 3876B94A.
  RunState st;
  load_case(st, sections_of({4}, {3}), {{1, 1.0f, 1.0f, 17.0f}}, {});
  EXPECT_PRED_FORMAT2(SameBits, st.ds[1], from_bits(0x3876B949));
  EXPECT_PRED_FORMAT2(SameBits, st.dsp[1], from_bits(0x3876B949));
}

struct GrainCase {
  const char* name;
  float p1, p2, p3;
  uint32_t ds, s;
};

class GrainPointColumns : public ::testing::TestWithParam<GrainCase> {};

// WIDTH 3 and AVELE 2 (one section of LENGTH 4), so DB = 3 S and BX = 6 S,
// both exact for the values below.
TEST_P(GrainPointColumns, DsAndItsPower) {
  const GrainCase& c = GetParam();
  RunState st;
  load_case(st, sections_of({4}, {3}), {{1, c.p1, c.p2, c.p3}}, {});
  EXPECT_PRED_FORMAT2(SameBits, st.ds[1], from_bits(c.ds));
  EXPECT_PRED_FORMAT2(SameBits, st.dsp[1], from_bits(c.ds));
  EXPECT_PRED_FORMAT2(SameBits, st.s[1], from_bits(c.s));
  EXPECT_PRED_FORMAT2(SameBits, st.db[1], 3.0f * from_bits(c.s));
  EXPECT_PRED_FORMAT2(SameBits, st.bx[1], 6.0f * from_bits(c.s));
}

const GrainCase kGrainCases[] = {
    {"One", 1000, 1000, 1000, 0x3F800000, 0x3F800000},
    {"Four", 2000, 2000, 1000, 0x40800000, 0x41000000},
    {"ZeroP1", 0, 500, 700, 0x00000000, 0x00000000},
    // -0.0 is zero: S is +0.0, not a power domain fault.
    {"NegativeZero", -0.0f, 500, 700, 0x80000000, 0x00000000},
    // DS^1.5 near 1e-45 becomes the smallest subnormal, silently.
    {"TinyDsGivesSubnormalS", 1e-27f, 1000, 1000, bits(1e-27f / 1000.0f), 0x00000001},
    {"TinierDsGivesZeroS", 1e-28f, 1000, 1000, bits(1e-28f / 1000.0f), 0x00000000},
};

INSTANTIATE_TEST_SUITE_P(DeriveGrainPoint, GrainPointColumns, ::testing::ValuesIn(kGrainCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DeriveGrainPoint, LargestDsWithFinitePower) {
  // DS^1.5 = 3.4028233e38 rounds one unit below FLT_MAX; the next DS up is the
  // power overflow fault (SmallestOverflowingPower below).
  RunState st;
  load_case(st, sections_of({2}, {1}), {{1, from_bits(0x6A214517) * 1000.0f, 1000, 1000}}, {});
  EXPECT_PRED_FORMAT2(SameBits, st.ds[1], from_bits(0x6A214517));
  EXPECT_PRED_FORMAT2(SameBits, st.s[1], from_bits(0x7F7FFFFE));
  EXPECT_PRED_FORMAT2(SameBits, st.bx[1], from_bits(0x7F7FFFFE));
}

TEST(DeriveGrainPoint, LaterGrainPointAtSameSectionStandsEachKeepsItsDsp) {
  RunState st;
  load_case(st, sections_of({4, 4}, {1, 1}), {ds_at(2, 4), ds_at(2, 1)}, {});
  EXPECT_PRED_FORMAT2(SameBits, st.ds[2], 1.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.s[2], 1.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dsp[1], 4.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dsp[2], 1.0f);
}

// --- Interpolation ---------------------------------------------------------

TEST(InterpolateGrainPoints, ExampleWithFourSections) {
  RunState st;
  load_case(st, sections_of({10, 20, 30, 40}, {1, 1, 1, 1}),
            {{1, 1000, 1000, 1000}, {4, 2000, 2000, 1000}}, {});
  const float dist[] = {10, 30, 60, 100};
  const float avele[] = {15, 25, 35, 20};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_PRED_FORMAT2(SameBits, st.dist[i], dist[i - 1]) << "section " << i;
    EXPECT_PRED_FORMAT2(SameBits, st.avele[i], avele[i - 1]) << "section " << i;
  }
  EXPECT_PRED_FORMAT2(SameBits, st.ds[2], from_bits(0x3FD55555));
  EXPECT_PRED_FORMAT2(SameBits, st.ds[3], from_bits(0x402AAAAB));
  EXPECT_PRED_FORMAT2(SameBits, st.s[2], eight_digit_float("2.1516573"));
  EXPECT_PRED_FORMAT2(SameBits, st.s[3], eight_digit_float("4.3546486"));
  EXPECT_PRED_FORMAT2(SameBits, st.db[2], st.s[2]);
  EXPECT_PRED_FORMAT2(SameBits, st.bx[2], eight_digit_float("53.791435"));
  EXPECT_PRED_FORMAT2(SameBits, st.bx[3], eight_digit_float("152.4127"));
}

struct InterpolationCase {
  const char* name;
  std::vector<testing::GrainPointRow> grain_points;
  std::vector<float> ds;  // expected DS of sections 1..5; 7 is the left-over marker
};

class Interpolation : public ::testing::TestWithParam<InterpolationCase> {};

// Five sections 10 apart; every DS starts at 7 as if an earlier case left it.
TEST_P(Interpolation, WhichSectionsAreWritten) {
  const InterpolationCase& c = GetParam();
  RunState st;
  for (int i = 1; i <= 5; ++i) st.ds[i] = 7.0f;
  load_case(st, sections_of({10, 10, 10, 10, 10}, {1, 1, 1, 1, 1}), c.grain_points, {});
  for (int i = 1; i <= 5; ++i) {
    EXPECT_PRED_FORMAT2(SameBits, st.ds[i], c.ds[i - 1]) << "section " << i;
  }
}

const InterpolationCase kInterpolationCases[] = {
    {"NoGrainPoint", {}, {7, 7, 7, 7, 7}},
    {"SingleGrainPoint", {ds_at(3, 2)}, {7, 7, 2, 7, 7}},
    {"AdjacentSections", {ds_at(2, 1), ds_at(3, 4)}, {7, 1, 4, 7, 7}},
    // Both ends come from DSP: section 2 lies between DSP 2 and 4 although
    // sections 1 and 3 end up holding the later grain points' 5 and 6;
    // section 4 lies between DSP 6 and 9.
    {"SameSectionTwice",
     {ds_at(1, 2), ds_at(3, 4), ds_at(3, 6), ds_at(5, 9), ds_at(1, 5)},
     {5, 3, 6, 7.5f, 9}},
    // Section 2 is grain point 3's own, yet lies between sections 1 and 4;
    // nothing lies between the decreasing pair 4 and 2.
    {"DecreasingSectionsAndOverwrittenGrainPoint",
     {ds_at(1, 1), ds_at(4, 4), ds_at(2, 9)},
     {1, 2, 3, 4, 7}},
};

INSTANTIATE_TEST_SUITE_P(InterpolateGrainPoints, Interpolation,
                         ::testing::ValuesIn(kInterpolationCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Reach preparation -----------------------------------------------------

TEST(PrepareReaches, HalfTheNextLengthAndStartBx) {
  RunState st;
  st.half[3] = 9.0f;
  st.bx0[4] = 9.0f;
  load_case(st, sections_of({10, 20, 30, 40}, {1, 1, 1, 1}), {ds_at(1, 1), ds_at(4, 4)},
            {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}});
  EXPECT_EQ(st.ib1[1], 2);
  EXPECT_EQ(st.ib1[2], 3);
  EXPECT_EQ(st.ib1[3], 5);
  EXPECT_PRED_FORMAT2(SameBits, st.half[1], 10.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.half[2], 15.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx0[1], 10.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx0[2], 15.0f * st.db[2]);
  // Only reaches 1..NE-1 are prepared: the last boundary has no HALF or BX0.
  EXPECT_PRED_FORMAT2(SameBits, st.half[3], 9.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx0[4], 9.0f);
}

// --- Faults ----------------------------------------------------------------

struct TableFault {
  const char* name;
  std::vector<float> lengths, widths;
  std::vector<testing::GrainPointRow> grain_points;
  std::vector<testing::BoundaryRow> boundaries;
  int code;
};

class SectionTableFault : public ::testing::TestWithParam<TableFault> {};

TEST_P(SectionTableFault, EndsTheRunWithItsCode) {
  const TableFault& c = GetParam();
  RunState st;
  EXPECT_EQ(failure_code([&] {
              load_case(st, sections_of(c.lengths, c.widths), c.grain_points, c.boundaries);
            }),
            c.code);
}

const TableFault kTableFaults[] = {
    {"P3Zero", {10}, {1}, {{1, 1000, 1000, 0}}, {}, code::kZeroDivide},
    {"P3RoundsToZero", {10}, {1}, {{1, 1000, 1000, 1e-44f}}, {}, code::kZeroDivide},
    {"AllZero", {10}, {1}, {{1, 0, 0, 0}}, {}, code::kInvalid},
    {"P1AndP3Zero", {10}, {1}, {{1, 0, 1000, 0}}, {}, code::kInvalid},
    {"NegativeDs", {10}, {1}, {{1, -1000, 1000, 1000}}, {}, code::kPowerDomain},
    {"NegativeSubnormalDs", {10}, {1}, {{1, -1e-35f, 1000, 1000}}, {}, code::kPowerDomain},
    {"SmallestOverflowingPower",
     {10},
     {1},
     {{1, from_bits(0x6A214518) * 1000.0f, 1000, 1000}},
     {},
     code::kPowerOverflow},
    {"DsBeyondRange", {10}, {1}, {{1, 1e30f, 1e30f, 1}}, {}, code::kOverflow},
    {"DistBeyondRange", {3e38f, 3e38f}, {1, 1}, {}, {}, code::kOverflow},
    {"DbBeyondRange", {10}, {1e30f}, {ds_at(1, 1e10f)}, {}, code::kOverflow},
    {"BxBeyondRange", {2e30f, 2e30f}, {1, 1}, {ds_at(1, 1e10f)}, {}, code::kOverflow},
    // AVELE(1) = 0 keeps BX(1) at 0; HALF(1) = 1e30 then overflows BX0(1).
    {"Bx0BeyondRange",
     {-2e30f, 2e30f},
     {1, 1},
     {ds_at(1, 1e10f)},
     {{1, 0, 0}, {2, 0, 0}},
     code::kOverflow},
    // DIST = 10, 15, 10: the grain points at sections 1 and 3 are no distance apart.
    {"InterpolationOverNoDistance",
     {10, 5, -5},
     {1, 1, 1},
     {ds_at(1, 1), ds_at(3, 4)},
     {},
     code::kZeroDivide},
    {"InterpolationOverNoDistanceEqualEnds",
     {10, 5, -5},
     {1, 1, 1},
     {ds_at(1, 2), ds_at(3, 2)},
     {},
     code::kInvalid},
    {"InterpolationOverNoDistanceAtStart",
     {10, 0, 0},
     {1, 1, 1},
     {ds_at(1, 1), ds_at(3, 4)},
     {},
     code::kInvalid},
};

INSTANTIATE_TEST_SUITE_P(SectionTable, SectionTableFault, ::testing::ValuesIn(kTableFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SectionTableFault, PowerFaultLeavesTheStoredDs) {
  // DS is stored before its power fails; S keeps what was there.
  RunState st;
  st.s[1] = 5.0f;
  EXPECT_EQ(failure_code([&] {
              load_case(st, sections_of({10}, {1}),
                        {{1, from_bits(0x6A214518) * 1000.0f, 1000, 1000}}, {});
            }),
            code::kPowerOverflow);
  EXPECT_PRED_FORMAT2(SameBits, st.ds[1], from_bits(0x6A214518));
  EXPECT_PRED_FORMAT2(SameBits, st.s[1], 5.0f);
}

}  // namespace
}  // namespace levelprof
