// The one-operation REAL helpers (add, sub, mul, quot, half_sum) against the
// 64-bit evaluation they replace in the run's loops, store(Ext{a} op b), bit
// for bit and fault for fault. On a hardware build Ext is the x87 unit, on a
// soft build the integer-only type: each build checks the helpers against
// its own 64-bit arithmetic.
//
// Operands come from three sources: the edges of the REAL range, random bit
// patterns over every binade (subnormals included), and pairs a binade or so
// apart, where sums cancel deeply and products and quotients land near the
// midpoints between REALs. LEVELPROF_EXHAUSTIVE=ON runs a hundred times as
// many.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diag/failure.h"
#include "profile/real_math.h"

namespace levelprof::real {
namespace {

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;
constexpr int kRandomPairs = kExhaustive ? 100'000'000 : 1'000'000;

float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

// The REAL a computation stores, as its bits, or the fault code it raises.
struct Result {
  bool fault = false;
  uint32_t value = 0;
  bool operator==(const Result&) const = default;
};

template <typename F>
Result outcome(F f) {
  try {
    return {false, std::bit_cast<uint32_t>(f())};
  } catch (const Failure& e) {
    return {true, static_cast<uint32_t>(e.code())};
  }
}

std::string show(float a, float b, Result r) {
  char text[96];
  std::snprintf(text, sizeof text, "%08X, %08X: %s %08X", std::bit_cast<uint32_t>(a),
                std::bit_cast<uint32_t>(b), r.fault ? "fault" : "REAL", r.value);
  return text;
}

// Every helper against its 64-bit form, for one pair of operands; returns the
// first disagreement as text, empty when they all agree.
std::string disagreement(float a, float b) {
  struct Op {
    const char* name;
    Result fast;
    Result ext;
  };
  const Op ops[] = {
      {"add", outcome([&] { return add(a, b); }), outcome([&] { return store(Ext{a} + b); })},
      {"sub", outcome([&] { return sub(a, b); }), outcome([&] { return store(Ext{a} - b); })},
      {"mul", outcome([&] { return mul(a, b); }), outcome([&] { return store(Ext{a} * b); })},
      {"quot", outcome([&] { return quot(a, b); }), outcome([&] { return store(div(a, b)); })},
      {"half_sum", outcome([&] { return half_sum(a, b); }),
       outcome([&] { return store(div(Ext{a} + b, 2)); })},
  };
  for (const Op& op : ops) {
    if (op.fast != op.ext) {
      return std::string(op.name) + " " + show(a, b, op.fast) + " against " + show(a, b, op.ext);
    }
  }
  return {};
}

TEST(RealOps, AgreeAtTheEdgesOfTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      2.0f,
      0.5f,
      3.0f,
      from_bits(0x00000001),  // smallest subnormal
      from_bits(0x80000001),
      from_bits(0x007FFFFF),  // largest subnormal
      from_bits(0x00800000),  // smallest normal
      from_bits(0x00800001),
      from_bits(0x7F7FFFFF),  // largest REAL
      from_bits(0xFF7FFFFF),
      from_bits(0x7F7FFFFE),
      from_bits(0x3F800001),  // 1 + 2^-23
      from_bits(0x3F7FFFFF),  // 1 - 2^-24
      from_bits(0x4B800000),  // 2^24
      from_bits(0x33800000),  // 2^-24, half a unit of 1
      from_bits(0x3A03126F),  // the reach's tolerance
      inf,
      -inf,
      std::numeric_limits<float>::quiet_NaN(),
  };
  for (float a : edges) {
    for (float b : edges) EXPECT_EQ(disagreement(a, b), "");
  }
}

TEST(RealOps, AgreeOnRandomPairs) {
  std::mt19937_64 gen(20261218);
  std::uniform_int_distribution<uint32_t> any_finite(0, 0x7F7FFFFF);
  std::uniform_int_distribution<int> near(-2 << 23, 2 << 23);  // a binade or two either way
  std::uniform_int_distribution<int> kind(0, 3);
  int failures = 0;
  for (int n = 0; n < kRandomPairs && failures < 10; ++n) {
    const uint32_t sign = (n & 1) != 0 ? 0x80000000u : 0;
    const uint32_t x = any_finite(gen);
    uint32_t y = 0;
    switch (kind(gen)) {
      case 0:  // anywhere
        y = any_finite(gen);
        break;
      case 1:  // close by: cancellation, quotients near 1
      case 2: {
        const int64_t z = int64_t{x} + near(gen);
        y = static_cast<uint32_t>(std::clamp<int64_t>(z, 0, 0x7F7FFFFF));
        break;
      }
      default:  // 25 to 40 binades apart: sums just exact and just not in binary64
        y = static_cast<uint32_t>(std::clamp<int64_t>(
            int64_t{x} - (int64_t{25 + static_cast<int>(x % 16)} << 23), 0, 0x7F7FFFFF));
        break;
    }
    const std::string d = disagreement(from_bits(x), from_bits(y | sign));
    if (!d.empty()) {
      ADD_FAILURE() << d;
      ++failures;
    }
  }
}

TEST(RealOps, FaultsAreThoseOfTheStore) {
  const float big = from_bits(0x7F7FFFFF);
  const Result overflow = outcome([] {
    throw Failure::overflow();
    return 0.0f;
  });
  const Result divide = outcome([] {
    throw Failure::zero_divide();
    return 0.0f;
  });
  const Result invalid = outcome([] {
    throw Failure::invalid();
    return 0.0f;
  });
  ASSERT_TRUE(overflow.fault && divide.fault && invalid.fault);
  EXPECT_EQ(outcome([&] { return add(big, big); }), overflow);
  EXPECT_EQ(outcome([&] { return half_sum(big, big); }), outcome([&] { return big; }));
  EXPECT_EQ(outcome([&] { return mul(big, 2.0f); }), overflow);
  EXPECT_EQ(outcome([] { return quot(1.0f, 0.0f); }), divide);
  EXPECT_EQ(outcome([] { return quot(0.0f, 0.0f); }), invalid);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(outcome([&] { return sub(inf, inf); }), invalid);
}

}  // namespace
}  // namespace levelprof::real
