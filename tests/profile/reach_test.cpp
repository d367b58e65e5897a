/*
 * Checks solve_reach against exact float bit patterns, so a changed order of operations or an
 * extra rounding shows up as a failure. Each test loads a small deck into a RunState with
 * load_case, solves one reach or two in turn, then reads the columns, K and the recorded trace
 * lines from the same state. In a boundary row, h is the level that the reach ending there must
 * hit and hd the level from which the next reach starts. The cases cover convergence at once,
 * convergence after corrections, rejection, the iteration limit and arithmetic faults.
 */
#include "profile/reach.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "diag/failure.h"
#include "profile/run_state.h"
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

// The float nearest 0.0005. A miss must be strictly smaller than this to converge.
const float kTolerance = from_bits(0x3A03126F);
// Floats between 4096 and 8192 lie 0.00048828125 apart, so a level near 5000 or 6000 may miss by
// one step and still converge. This is two steps, the smallest miss that fails there.
const float kDiffA = from_bits(0x3A800000);  // 0.0009765625
// Three of those steps.
const float kDiffB = from_bits(0x3AC00000);  // 0.00146484375

using Column = decltype(&RunState::hl);

// The column is a pointer to a RunState array indexed from 1, so expected[0] is compared with
// element `first`. The comparison is by bits: an expected 0 does not match -0.0.
void expect_column(const RunState& st, const char* name, Column column,
                   const std::vector<float>& expected, int first = 1) {
  for (size_t n = 0; n < expected.size(); ++n) {
    const int i = first + static_cast<int>(n);
    EXPECT_PRED_FORMAT2(SameBits, (st.*column)[i], expected[n]) << name << "(" << i << ")";
  }
}

// Deck A: four sections, DS 1 at section 1 and 4 at section 4, one reach
// 1..4, normally from 100 to 101.
void load_deck_a(RunState& st, float hd = 100, float h = 101) {
  // DS grows linearly with distance between the two grain points. Section 2 lies 20 of 90 along,
  // so DS = 1 + 3 * 20 / 90 = 1.6667 and S = DS^1.5 = 2.1517.
  load_case(st, sections_of({10, 20, 30, 40}, {1, 1, 1, 1}),
            {{1, 1000, 1000, 1000}, {4, 2000, 2000, 1000}}, {{1, 0, hd}, {4, h, 0}});
}

TEST(SolveReach, DeckAConvergesAtOnce) {
  RunState st;
  load_deck_a(st);
  RecordingSink sink;
  EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  EXPECT_TRUE(sink.lines.empty());

  // The first section of a reach has nothing before it, so its LENGTH of 10 becomes 0.
  expect_column(st, "LENGTH", &RunState::length, {0, 20, 30, 40});
  // Half the LENGTH on either side of a section, within the reach: (20 + 30) / 2 = 25 at section
  // 2, but only 40 / 2 = 20 at the last.
  expect_column(st, "AVELE", &RunState::avele, {10, 25, 35, 20});
  // AVELE times width times S: 25 * 1 * 2.1517 = 53.79 at section 2, and 20 * 1 * 8 = 160 at
  // section 4.
  expect_column(st, "BX", &RunState::bx,
                {10, eight_digit_float("53.791435"), eight_digit_float("152.4127"), 160});
  // The reach adds the BX column above in section order, rounding each time.
  float sum = 0.0f;
  for (int i = 1; i <= 4; ++i) sum += st.bx[i];
  EXPECT_PRED_FORMAT2(SameBits, sum, eight_digit_float("376.20413"));
  // K is the rise over the sum, (101 - 100) / 376.20413. It is checked as bits and again as a
  // decimal, which ties the printed value to the same float.
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], from_bits(0x3B2E340B));
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], eight_digit_float("0.0026581313"));
  // PO is K times S times width, PA the mean of a section's PO and the one before it, and DY is PA
  // times LENGTH. Section 2 gives (0.0026581 + 0.0057194) / 2 * 20 = 0.083775.
  expect_column(st, "PO", &RunState::po,
                {eight_digit_float("0.0026581313"), eight_digit_float("0.0057193879"),
                 eight_digit_float("0.011575228"), eight_digit_float("0.02126505")});
  expect_column(st, "PA", &RunState::pa,
                {0, eight_digit_float("0.0041887597"), eight_digit_float("0.0086473078"),
                 eight_digit_float("0.016420139")});
  expect_column(st, "DY", &RunState::dy,
                {0, eight_digit_float("0.083775192"), eight_digit_float("0.25941923"),
                 eight_digit_float("0.65680557")});
  // HL starts at HD and adds each DY in turn. The last level overshoots 101 by about 0.00001, well
  // within the tolerance, so no correction follows.
  expect_column(st, "HL", &RunState::hl,
                {100, eight_digit_float("100.08378"), eight_digit_float("100.3432"),
                 eight_digit_float("101.00001")});
}

TEST(SolveReach, CoefficientDividesTheUnroundedLevelDifference) {
  // 50.7 - 1.1 rounded to float first would give K = 3E0701F0.
  RunState st;
  // The default levels differ by exactly 1, which floats hold without rounding, so this check
  // needs levels whose difference does not fit a float.
  load_deck_a(st, 1.1f, 50.7f);
  RecordingSink sink;
  EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], from_bits(0x3E0701EF));
  EXPECT_PRED_FORMAT2(SameBits, st.hl[4], 50.7f);
}

// Deck B: six sections with DS 2 throughout (S = 2.8284271), one reach 1..6.
void load_deck_b(RunState& st, float hd, float h) {
  // BX sums to about 7212.489 over the six sections, so K = (h - hd) / 7212.489 in each test that
  // uses this deck as it stands.
  load_case(st, sections_of({10, 100, 100, 20, 10, 50}, {5, 10, 5, 10, 20, 10}),
            {{1, 2000, 1000, 1000}, {6, 2000, 1000, 1000}}, {{1, 0, hd}, {6, h, 0}});
}

TEST(SolveReach, DeckBNegativeCoefficientAcceptedWhenFirstIterationConverges) {
  RunState st;
  // A falling level makes K negative. HL(6) ends at 98.999992, within the tolerance of 99, and
  // convergence is accepted whatever the sign of K.
  load_deck_b(st, 100, 99);
  RecordingSink sink;
  EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_PRED_FORMAT2(SameBits, st.s[3], eight_digit_float("2.8284271"));
  expect_column(st, "BX", &RunState::bx,
                {eight_digit_float("707.10681"), eight_digit_float("2828.4272"),
                 eight_digit_float("848.52814"), eight_digit_float("424.26407"),
                 eight_digit_float("1697.0563"), eight_digit_float("707.10681")});
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], eight_digit_float("-0.00013864838"));
  expect_column(st, "HL", &RunState::hl,
                {100, eight_digit_float("99.705879"), eight_digit_float("99.411758"),
                 eight_digit_float("99.352936"), eight_digit_float("99.294113"),
                 eight_digit_float("98.999992")});
}

// The parameter is the option passed to solve_reach. Only the value 1 suppresses the trace line;
// the outcome is the same for all four.
class NegativeCoefficientRejected : public ::testing::TestWithParam<int> {};

// 6001 -> 6000 misses by one unit of 6000 on the first iteration, and a
// negative K gives no second one.
TEST_P(NegativeCoefficientRejected, AfterOneTraceLineUnlessOptionIsOne) {
  const int option = GetParam();
  RunState st;
  load_deck_b(st, 6001, 6000);
  RecordingSink sink;
  // Rejection is a return value, not a Failure, so the state can still be examined afterwards.
  EXPECT_EQ(solve_reach(st, 1, option, sink), Outcome::kRejected);
  EXPECT_LT(st.k[1], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.hl[6], eight_digit_float("6000.001"));
  if (option == 1) {
    EXPECT_TRUE(sink.lines.empty());
  } else {
    ASSERT_EQ(sink.lines.size(), 1u);
    // A trace line carries the SECNO of the reach's last section, here the sixth, numbered 60, and
    // DIFF as computed level minus target: 6000.0009765625 - 6000.
    EXPECT_PRED_FORMAT2(SameBits, sink.lines[0].first, 60.0f);
    EXPECT_PRED_FORMAT2(SameBits, sink.lines[0].second, kDiffA);
  }
}

INSTANTIATE_TEST_SUITE_P(SolveReach, NegativeCoefficientRejected, ::testing::Values(0, 1, 2, 3));

TEST(SolveReach, CorrectionsBringTheLevelWithinTolerance) {
  // 5000 -> 5007 needs three corrections, each of -DIFF / 5 per interval; the
  // trace shows DIFF with its own sign.
  RunState st;
  load_deck_b(st, 5000, 5007);
  RecordingSink sink;
  EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  // One line for each iteration that missed; the fourth converges and writes none.
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_PRED_FORMAT2(SameBits, sink.lines[0].second, -kDiffA);
  EXPECT_PRED_FORMAT2(SameBits, sink.lines[1].second, kDiffB);
  EXPECT_PRED_FORMAT2(SameBits, sink.lines[2].second, -kDiffA);
  // The last level is one float step above 5007, a miss of 0.00048828125, which is just under the
  // tolerance.
  expect_column(st, "HL", &RunState::hl,
                {from_bits(0x459C4000), from_bits(0x459C5079), from_bits(0x459C60F2),
                 from_bits(0x459C643D), from_bits(0x459C6788), from_bits(0x459C7801)});
  // The three corrections add up to (A - B + A) / 5 = 0.00009765625 in each interval, taking
  // 2.05882 to 2.05892 and 0.41176 to 0.41186. Section 1 has no interval before it, so its DY
  // stays 0.
  expect_column(st, "DY", &RunState::dy,
                {0, from_bits(0x4003C55C), from_bits(0x4003C55C), from_bits(0x3ED2DFA0),
                 from_bits(0x3ED2DFA0), from_bits(0x4003C55C)});
}

class IterationBound : public ::testing::TestWithParam<int> {};

// 6000 -> 6001 cycles for ever with period five; the hundredth iteration ends
// the run after its trace line.
TEST_P(IterationBound, EndsTheRunAfterOneHundredIterations) {
  const int option = GetParam();
  RunState st;
  // load_case adds one to icase, which is why the message below names case 5.
  st.icase = 4;
  load_deck_b(st, 6000, 6001);
  RecordingSink sink;
  // The exception is caught here rather than through failure_code because the text and status are
  // checked as well as the code.
  try {
    solve_reach(st, 1, option, sink);
    ADD_FAILURE() << "the reach did not end the run";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), code::kNoConvergence);
    EXPECT_EQ(f.text(), "Reach 1 of case 5 did not converge in 100 iterations");
    EXPECT_EQ(f.status(), 0);
  }
  if (option == 1) {
    EXPECT_TRUE(sink.lines.empty());
    return;
  }
  // Over one period the misses cancel: three of -0.0009765625 against two of 0.00146484375 sum to
  // zero. The corrections therefore bring the increments back to where they began, and the pattern
  // repeats.
  const std::array<float, 5> cycle = {-kDiffA, kDiffB, -kDiffA, kDiffB, -kDiffA};
  ASSERT_EQ(sink.lines.size(), static_cast<size_t>(kMaxIterations));
  for (size_t t = 0; t < sink.lines.size(); ++t) {
    EXPECT_PRED_FORMAT2(SameBits, sink.lines[t].first, 60.0f) << "line " << t;
    EXPECT_PRED_FORMAT2(SameBits, sink.lines[t].second, cycle[t % 5]) << "line " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(SolveReach, IterationBound, ::testing::Values(0, 1));

// A zero rise over a nonzero sum is no fault: K is +0.0, and every section takes the starting
// level.
TEST(SolveReach, EqualLevelsGiveZeroIncrements) {
  RunState st;
  load_deck_b(st, 250, 250);
  RecordingSink sink;
  EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], 0.0f);
  expect_column(st, "PO", &RunState::po, {0, 0, 0, 0, 0, 0});
  expect_column(st, "PA", &RunState::pa, {0, 0, 0, 0, 0, 0});
  expect_column(st, "DY", &RunState::dy, {0, 0, 0, 0, 0, 0});
  expect_column(st, "HL", &RunState::hl, {250, 250, 250, 250, 250, 250});
}

TEST(SolveReach, NextReachRewritesTheSharedSection) {
  // Deck B cut at section 3: 100 -> 103 over 1..3, then 103.5 -> 105 over 3..6.
  RunState st;
  // The middle boundary has two levels: reach 1 must arrive at 103, while reach 2 sets out from
  // 103.5.
  load_case(st, sections_of({10, 100, 100, 20, 10, 50}, {5, 10, 5, 10, 20, 10}),
            {{1, 2000, 1000, 1000}, {6, 2000, 1000, 1000}},
            {{1, 0, 100}, {3, 103, 103.5f}, {6, 105, 0}});
  // The two reaches share one set of columns, so section 3 must be read for reach 1 before reach 2
  // is solved and overwrites it.
  RecordingSink sink;
  ASSERT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged);
  // As reach 1's table shows section 3: LENGTH as read, half of it, the
  // converged level.
  EXPECT_PRED_FORMAT2(SameBits, st.k[1], from_bits(0x3A395D21));
  EXPECT_PRED_FORMAT2(SameBits, st.length[3], 100.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.avele[3], 50.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx[3], eight_digit_float("707.10681"));
  EXPECT_PRED_FORMAT2(SameBits, st.hl[3], 103.0f);

  ASSERT_EQ(solve_reach(st, 2, 0, sink), Outcome::kConverged);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_PRED_FORMAT2(SameBits, st.k[2], from_bits(0x3A046718));
  // Section 3 now starts reach 2: HALF(2) = LENGTH(4) / 2, BX0, HD(2).
  EXPECT_PRED_FORMAT2(SameBits, st.length[3], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.avele[3], 10.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx[3], st.bx0[3]);
  EXPECT_PRED_FORMAT2(SameBits, st.bx[3], eight_digit_float("141.42136"));
  EXPECT_PRED_FORMAT2(SameBits, st.po[3], from_bits(0x3BEA0EA0));
  EXPECT_PRED_FORMAT2(SameBits, st.pa[3], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.dy[3], 0.0f);
  // Sections 1 and 2 keep the levels of reach 1; from section 3 on, the levels belong to reach 2.
  expect_column(st, "HL", &RunState::hl,
                {100, 101.5f, 103.5f, from_bits(0x42CF6DB7), from_bits(0x42CFDB6E), 105});
}

// One-section reach 1..1 with SUM = BX0(1) = 10 and target 0: HL = HD, and a
// miss divides by I2 - I1 = 0 before any trace line or the test of K.
struct SingleSectionCase {
  const char* name;
  // With a target of 0 and no interval to add, this starting level is also DIFF.
  float hd;
  int code;  // 0: converged
};

class SingleSectionReach : public ::testing::TestWithParam<SingleSectionCase> {};

TEST_P(SingleSectionReach, ConvergesOnlyBelowTheTolerance) {
  const SingleSectionCase& c = GetParam();
  RunState st;
  load_case(st, sections_of({10, 20}, {1, 1}), {{1, 1000, 1000, 1000}, {2, 1000, 1000, 1000}},
            {{1, 0, c.hd}, {1, 0, 0}});
  RecordingSink sink;
  // The inner check runs only if solve_reach returns. If it throws, failure_code hands back the
  // code, and a normal return gives 0.
  EXPECT_EQ(failure_code([&] { EXPECT_EQ(solve_reach(st, 1, 0, sink), Outcome::kConverged); }),
            c.code);
  EXPECT_TRUE(sink.lines.empty());
  // These values are in place even when the call ends in a Failure.
  EXPECT_PRED_FORMAT2(SameBits, st.hl[1], c.hd);
  EXPECT_PRED_FORMAT2(SameBits, st.length[1], 0.0f);
  EXPECT_PRED_FORMAT2(SameBits, st.bx[1], 10.0f);
}

// The rows sit on either side of the limit by one float step, in both signs, so a change from
// less-than to less-or-equal, or a lost absolute value, would be noticed.
const SingleSectionCase kSingleSectionCases[] = {
    {"OnTarget", 0.0f, 0},
    {"JustBelowTolerance", std::nextafter(kTolerance, 0.0f), 0},
    {"JustBelowToleranceUnder", -std::nextafter(kTolerance, 0.0f), 0},
    {"AtTolerance", kTolerance, code::kZeroDivide},
    {"AtToleranceUnder", -kTolerance, code::kZeroDivide},
};

INSTANTIATE_TEST_SUITE_P(SolveReach, SingleSectionReach, ::testing::ValuesIn(kSingleSectionCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct ReachFault {
  const char* name;
  // sections_of reads one width for each of the three lengths, so a row needs at least three.
  std::vector<float> widths;
  std::vector<testing::BoundaryRow> boundaries;
  int code;
};

class ReachFaults : public ::testing::TestWithParam<ReachFault> {};

// Three sections of LENGTH 10 with DS 1 throughout (none when every width is 0).
TEST_P(ReachFaults, EndTheRunWithTheirCode) {
  const ReachFault& c = GetParam();
  RunState st;
  // Loading stays outside failure_code, so the expected code can come only from solve_reach.
  load_case(st, sections_of({10, 10, 10}, c.widths), {{1, 1000, 1000, 1000}, {3, 1000, 1000, 1000}},
            c.boundaries);
  RecordingSink sink;
  EXPECT_EQ(failure_code([&] { solve_reach(st, 1, 0, sink); }), c.code);
  EXPECT_TRUE(sink.lines.empty());
}

// With a zero sum, a level difference gives x / 0 and equal levels give 0 / 0, hence the two
// codes; boundaries running from 3 back to 1 behave the same way. In the range cases, 1e10 / 2e-29
// = 5e38 exceeds the float maximum of about 3.4e38. In the last row K is only -6e38 / 5 = -1.2e38,
// which fits, so the overflow comes from DIFF.
const ReachFault kReachFaults[] = {
    {"NoBxLevelsDiffer", {0, 0, 0}, {{1, 0, 100}, {3, 101, 0}}, code::kZeroDivide},
    {"NoBxLevelsEqual", {0, 0, 0}, {{1, 0, 100}, {3, 100, 0}}, code::kInvalid},
    {"BoundariesDecreasing", {1, 1, 1}, {{3, 0, 100}, {1, 101, 0}}, code::kZeroDivide},
    {"BoundariesDecreasingLevelsEqual", {1, 1, 1}, {{3, 0, 100}, {1, 100, 0}}, code::kInvalid},
    // SUM = 2e-29 against a rise of 1e10.
    {"CoefficientBeyondRange",
     {1e-30f, 1e-30f, 1e-30f},
     {{1, 0, 0}, {3, 1e10f, 0}},
     code::kOverflow},
    // A one-section reach keeps HL = 3e38; 3e38 - (-3e38) is beyond range.
    {"DiffBeyondRange", {1, 1, 1}, {{1, 0, 3e38f}, {1, -3e38f, 0}}, code::kOverflow},
};

INSTANTIATE_TEST_SUITE_P(SolveReach, ReachFaults, ::testing::ValuesIn(kReachFaults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace levelprof
