// The integer-only 64-bit-significand type against the x87 unit, operation by
// operation, on operands built to hit the cases where rounding goes wrong
// first: ties at bit 64, carries into a new binade, deep cancellation,
// subnormal REAL inputs, huge and tiny quotients, square roots of odd and
// even exponents, and stores at the edges of the REAL range.
//
// The sweeps are sized for CI. Configure with -DLEVELPROF_EXHAUSTIVE=ON for
// the long run (a hundred times the operands, and DS^1.5 for every positive
// REAL):
//   cmake -S . -B build-x -DCMAKE_BUILD_TYPE=Release -DLEVELPROF_EXHAUSTIVE=ON
//   cmake --build build-x --target soft_ext_test && build-x/tests/soft_ext_test
#include "profile/soft_ext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "diag/failure.h"
#include "profile/real_math.h"
#include "recio/wide_uint.h"

namespace levelprof::real {
namespace {

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;
constexpr uint64_t kTop = uint64_t{1} << 63;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}
float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

// Known answers: these hold on every machine, including those where the
// x87 comparison below cannot run.
TEST(SoftExtKnown, RoundsTiesAtBit64ToEven) {
  const SoftExt one = 1;
  const SoftExt half_ulp = SoftExt::from_parts(false, kTop, -64);        // 2^-64
  EXPECT_EQ(one + half_ulp, one);                                        // tie, 1 is even
  const SoftExt next = SoftExt::from_parts(false, kTop | 1u, 0);         // 1 + 2^-63
  EXPECT_EQ(next + half_ulp, SoftExt::from_parts(false, kTop | 2u, 0));  // tie, up to even
  // The same tie reached by subtraction: 1 - 2^-65 lies halfway below 1.
  const SoftExt quarter_ulp = SoftExt::from_parts(false, kTop, -65);
  EXPECT_EQ(one - quarter_ulp, one);
  // All ones plus half a unit carries into the next binade.
  const SoftExt ones = SoftExt::from_parts(false, ~uint64_t{0}, 0);
  EXPECT_EQ(ones + half_ulp, SoftExt(2));
}

TEST(SoftExtKnown, GrainPointQuotientKeepsTheProductUnrounded) {
  // 0.001 * 0.001 / 0.017 as REAL values: 3876B949, where a product rounded
  // to REAL first would give 3876B94A.
  const float q1 = to_real(SoftExt(1.0f) / 1000);
  const float q3 = to_real(SoftExt(17.0f) / 1000);
  EXPECT_EQ(bits(to_real(SoftExt(q1) * q1 / q3)), 0x3876B949u);
  // DS at sections 2 and 3 between grain points 1.0 at DIST 10 and 4.0 at
  // DIST 100, and S = DS^1.5 there.
  const float ds2 = to_real((SoftExt(4.0f) - 1.0f) * (SoftExt(30.0f) - 10.0f) / 90 + 1.0f);
  const float ds3 = to_real((SoftExt(4.0f) - 1.0f) * (SoftExt(60.0f) - 10.0f) / 90 + 1.0f);
  EXPECT_EQ(bits(ds2), 0x3FD55555u);
  EXPECT_EQ(bits(ds3), 0x402AAAABu);
  EXPECT_EQ(to_real(SoftExt(ds2) * sqrt(SoftExt(ds2))), 2.1516573f);
  EXPECT_EQ(to_real(SoftExt(ds3) * sqrt(SoftExt(ds3))), 4.3546486f);
}

TEST(SoftExtKnown, SquareRootsOfBothExponentParities) {
  EXPECT_EQ(sqrt(SoftExt(4)), SoftExt(2));
  EXPECT_EQ(sqrt(SoftExt(9)), SoftExt(3));         // exponent 3, odd
  EXPECT_EQ(sqrt(SoftExt(0.25f)), SoftExt(0.5f));  // exponent -2, even
  EXPECT_EQ(sqrt(SoftExt(1 << 30) * (1 << 30)), SoftExt(1 << 30));
  // sqrt(2) to 64 bits: B504F333F9DE6484 5979... rounds down.
  EXPECT_EQ(sqrt(SoftExt(2)), SoftExt::from_parts(false, 0xB504F333F9DE6484u, 0));
  EXPECT_TRUE(is_nan(sqrt(SoftExt(-1))));
  EXPECT_TRUE(sqrt(SoftExt(-0.0f)).negative());
}

TEST(SoftExtKnown, StoresAtTheEdgesOfTheRealRange) {
  struct Case {
    uint64_t sig;
    int exp;
    uint32_t want;
  };
  const Case cases[] = {
      {0xFFFFFF0000000000u, 127, 0x7F7FFFFFu},  // largest float
      {0xFFFFFF7FFFFFFFFFu, 127, 0x7F7FFFFFu},  // just below the overflow threshold
      {0xFFFFFF8000000000u, 127, 0x7F800000u},  // the threshold ties up to infinity
      {kTop, 128, 0x7F800000u},
      {kTop, -126, 0x00800000u},                 // smallest normal
      {0xFFFFFE0000000000u, -127, 0x007FFFFFu},  // largest subnormal
      {0xFFFFFF0000000000u, -127, 0x00800000u},  // tie above it: to the even smallest normal
      {0xFFFFFEFFFFFFFFFFu, -127, 0x007FFFFFu},  // just below that tie
      {kTop, -149, 0x00000001u},                 // smallest subnormal
      {0xC000000000000000u, -149, 0x00000002u},  // 1.5 units: tie to even, up
      {0xA000000000000000u, -148, 0x00000002u},  // 2.5 units: tie to even, down
      {kTop, -150, 0x00000000u},                 // half the smallest subnormal: tie to 0
      {kTop | 1u, -150, 0x00000001u},            // just above it
      {~uint64_t{0}, -151, 0x00000000u},         // below it
      {0x8000018000000000u, 0, 0x3F800002u},     // 1 + 1.5 units: tie, up to even
      {0x8000008000000000u, 0, 0x3F800000u},     // 1 + 0.5 units: tie, down to even
      {0x8000008000000001u, 0, 0x3F800001u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(to_real(SoftExt::from_parts(false, c.sig, c.exp))), c.want)
        << std::hex << c.sig << " exp " << std::dec << c.exp;
    EXPECT_EQ(bits(to_real(SoftExt::from_parts(true, c.sig, c.exp))), c.want | 0x80000000u);
  }
}

TEST(SoftExtKnown, ConversionsAreExact) {
  EXPECT_EQ(SoftExt(-2147483647 - 1), SoftExt::from_parts(true, kTop, 31));
  EXPECT_EQ(SoftExt(from_bits(1)), SoftExt::from_parts(false, kTop, -149));
  EXPECT_EQ(SoftExt(from_bits(0x007FFFFFu)), SoftExt::from_parts(false, 0xFFFFFE0000000000u, -127));
  EXPECT_EQ(SoftExt(0), SoftExt(-0.0f));
  EXPECT_TRUE(SoftExt(-0.0f).negative());
  EXPECT_FALSE(SoftExt(0.0f) < SoftExt(-0.0f));
  EXPECT_TRUE(SoftExt(-1) < SoftExt(-0.5f));
  EXPECT_TRUE(SoftExt(-1) < SoftExt(0));
  for (float f : {1.0f, -3.5f, 1e-40f, 3.4028235e38f, -1.1754944e-38f}) {
    EXPECT_EQ(bits(to_real(SoftExt(f))), bits(f)) << f;
  }
}

TEST(SoftExtKnown, DivisionByZeroAndInfinities) {
  EXPECT_TRUE((SoftExt(1) / 0).is_inf());
  EXPECT_TRUE((SoftExt(-1) / 0).negative());
  EXPECT_TRUE(is_nan(SoftExt(0) / 0));
  EXPECT_TRUE(is_nan(SoftExt(0.0f) * (SoftExt(1) / 0)));
  const SoftExt nan = SoftExt(0) / 0;
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < SoftExt(1) || nan > SoftExt(1) || nan <= SoftExt(1));
}

// ---------------------------------------------------------------------------
// Differential: the same operands through SoftExt and through the x87 unit.

#if LDBL_MANT_DIG == 64

long double to_ld(SoftExt v) {
  if (is_nan(v)) return std::numeric_limits<long double>::quiet_NaN();
  long double m;
  if (v.is_inf()) {
    m = std::numeric_limits<long double>::infinity();
  } else if (v.is_zero()) {
    m = 0.0L;
  } else {
    m = std::ldexp(static_cast<long double>(v.significand()), v.exponent() - 63);
  }
  return v.negative() ? -m : m;
}

// An operand in both forms.
struct Pair {
  SoftExt s;
  long double h;
};

Pair make(bool neg, uint64_t sig, int exp) {
  const SoftExt s = SoftExt::from_parts(neg, sig, exp);
  return {s, to_ld(s)};
}

bool same(SoftExt s, long double h) {
  if (std::isnan(h)) return is_nan(s);
  const long double t = to_ld(s);
  return t == h && std::signbit(t) == std::signbit(h);
}

std::string show(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

// Random operands, weighted toward the shapes that make rounding hard.
class Operands {
 public:
  explicit Operands(uint64_t seed) : rng_(seed) {}

  uint64_t word() { return rng_(); }
  int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  bool coin() { return (rng_() & 1u) != 0; }

  // A significand: random, or with a short run of low bits (like values
  // that came from REAL and INTEGER), or close to a power of two.
  uint64_t sig() {
    switch (below(5)) {
      case 0:
        return (word() << below(64)) | kTop;
      case 1:
        return ~uint64_t{0} - (word() >> below(64) >> 1);
      case 2:
        return kTop + (word() >> (below(63) + 1));
      default:
        return word() | kTop;
    }
  }

  Pair any(int exp_span = 300) {
    switch (below(4)) {
      case 0: {
        const float f = real_value();
        return {SoftExt(f), static_cast<long double>(f)};
      }
      case 1: {
        const auto i = static_cast<int32_t>(word());
        return {SoftExt(i), static_cast<long double>(i)};
      }
      default:
        return make(coin(), sig(), below(2 * exp_span + 1) - exp_span);
    }
  }

  // Any finite REAL, a quarter of them subnormal or zero.
  float real_value() {
    uint32_t b = static_cast<uint32_t>(word());
    if (below(4) == 0) b &= 0x807FFFFFu;
    if ((b & 0x7F800000u) == 0x7F800000u) b &= 0xBFFFFFFFu;
    return from_bits(b);
  }

  // A second addend lined up with `a` so that the bits beyond the 64th are
  // exactly half a unit, or one step either side of it.
  Pair tie_partner(const Pair& a) {
    const int d = 1 + below(66);
    const uint64_t high = word() | kTop;
    uint64_t s = high;
    if (d <= 64) {
      // Bits d-1..0 of the partner's significand fall beyond a's last place.
      const uint64_t mask = d == 64 ? ~uint64_t{0} : (uint64_t{1} << d) - 1;
      s = (high & ~mask) | (uint64_t{1} << (d - 1));
      if (d == 64) s = kTop;
      const int nudge = below(3) - 1;
      if (nudge != 0 && s != kTop) s += static_cast<uint64_t>(nudge);
    }
    const bool neg = coin() ? a.s.negative() : !a.s.negative();
    return make(neg, s, a.s.exponent() - d);
  }

  // Odd integers whose product has exactly 65 bits: the last one is then
  // half a unit. Near-ties come from products of 66 and 67 bits.
  std::pair<Pair, Pair> product_tie() {
    const int total = 65 + below(3);
    for (;;) {
      const int l1 = 2 + below(63);  // 2..64
      const int l2 = total - l1 + (coin() ? 1 : 0);
      if (l2 < 2 || l2 > 64) continue;
      const uint64_t x = ((word() >> (64 - l1)) | (uint64_t{1} << (l1 - 1))) | 1u;
      const uint64_t y = ((word() >> (64 - l2)) | (uint64_t{1} << (l2 - 1))) | 1u;
      const wide::U128 p = wide::mul(x, y);
      const int len = p.hi == 0 ? 64 - std::countl_zero(p.lo) : 128 - std::countl_zero(p.hi);
      if (len != total) continue;
      return {make(coin(), x << (64 - l1), below(200) - 100),
              make(coin(), y << (64 - l2), below(200) - 100)};
    }
  }

  // A dividend that is an exact multiple of the divisor, or one unit off,
  // so that the quotient sits on or next to a representable value.
  std::pair<Pair, Pair> quotient_near_exact() {
    const int l = 1 + below(32);
    const uint64_t b = (word() >> (64 - l)) | (uint64_t{1} << (l - 1));
    const int lq = 64 - l;
    const uint64_t q = lq == 0 ? 1 : ((word() >> (64 - lq)) | (uint64_t{1} << (lq - 1)));
    uint64_t a = b * q;
    a <<= std::countl_zero(a);
    a += static_cast<uint64_t>(below(3)) - 1;
    if (a < kTop) a = kTop;
    const int span = 1 + below(3000);
    return {make(coin(), a, below(2 * span + 1) - span),
            make(coin(), b << (64 - l), below(2 * span + 1) - span)};
  }

  // An Ext value whose bits beyond a REAL's 24 (or fewer, when subnormal)
  // are exactly half a unit or next to it, from far below the subnormals to
  // beyond the largest REAL.
  Pair near_real_rounding() {
    const int exp = below(300) - 170;
    const int keep = exp >= -126 ? 24 : std::max(0, 24 - (-126 - exp));
    uint64_t s = word() | kTop;
    if (keep == 0) {
      s = kTop;  // half the smallest subnormal at exp -150, less below it
    } else {
      const int drop = 64 - keep;
      s = (s >> drop << drop) | (uint64_t{1} << (drop - 1));
    }
    if (coin()) s += static_cast<uint64_t>(below(3)) - 1;
    if (below(8) == 0) s = ~uint64_t{0} - static_cast<uint64_t>(below(4));
    if (s < kTop) s = kTop;
    return make(coin(), s, exp);
  }

 private:
  std::mt19937_64 rng_;
};

// Counts disagreements; prints the first few.
class Tally {
 public:
  explicit Tally(const char* what) : what_(what) {}
  ~Tally() { EXPECT_EQ(bad_, 0) << what_ << ": " << bad_ << " of " << checked_ << " disagree"; }
  void check(bool ok, const std::function<std::string()>& describe) {
    ++checked_;
    if (ok) return;
    if (++bad_ <= 10) ADD_FAILURE() << what_ << ": " << describe();
  }

 private:
  const char* what_;
  long checked_ = 0;
  long bad_ = 0;
};

const long kSamples = kExhaustive ? 20'000'000 : 200'000;

void check_arith(Tally& t, const Pair& a, const Pair& b) {
  struct Op {
    char name;
    SoftExt s;
    long double h;
  };
  const Op ops[] = {
      {'+', a.s + b.s, a.h + b.h},
      {'-', a.s - b.s, a.h - b.h},
      {'*', a.s * b.s, a.h * b.h},
      {'/', a.s / b.s, a.h / b.h},
  };
  for (const Op& op : ops) {
    t.check(same(op.s, op.h), [&] {
      return show(a.h) + " " + op.name + " " + show(b.h) + ": soft " + show(to_ld(op.s)) +
             ", x87 " + show(op.h);
    });
  }
  const std::partial_ordering c = a.s <=> b.s;
  const bool agree = (c == std::partial_ordering::less) == (a.h < b.h) &&
                     (c == std::partial_ordering::greater) == (a.h > b.h) &&
                     (a.s == b.s) == (a.h == b.h);
  t.check(agree, [&] { return "comparing " + show(a.h) + " with " + show(b.h); });
}

TEST(SoftExtVsX87, ArithmeticOnRandomOperands) {
  Tally t("random operands");
  Operands g(1);
  for (long i = 0; i < kSamples; ++i) {
    check_arith(t, g.any(), g.any());
    // Far apart: huge and tiny quotients and products, sums that only round.
    check_arith(t, g.any(4000), g.any(4000));
  }
}

TEST(SoftExtVsX87, ArithmeticOnRealOperands) {
  // The formulas combine REAL values: every subnormal and every binade.
  Tally t("REAL operands");
  Operands g(2);
  for (long i = 0; i < kSamples; ++i) {
    const float x = g.real_value(), y = g.real_value();
    const Pair a{x, x}, b{y, y};
    check_arith(t, a, b);
    // A first result combined with a third REAL, as in (q1 * q2) / q3.
    const float z = g.real_value();
    const Pair c{z, z};
    check_arith(t, {a.s * b.s, a.h * b.h}, c);
    check_arith(t, {a.s + b.s, a.h + b.h}, c);
  }
}

TEST(SoftExtVsX87, SumsWithTiesAndCarries) {
  Tally t("ties at bit 64");
  Operands g(3);
  for (long i = 0; i < kSamples; ++i) {
    const Pair a = make(g.coin(), g.sig(), g.below(200) - 100);
    check_arith(t, a, g.tie_partner(a));
    // A power of two (or next to one) less a value just beyond its last
    // place: the difference loses its leading bit, and the bits shifted out
    // of the small operand decide between a tie and less than half.
    const Pair p = make(g.coin(), kTop + static_cast<uint64_t>(g.below(4)), g.below(200) - 100);
    const uint64_t small = g.coin() ? kTop + static_cast<uint64_t>(g.below(4)) : g.sig();
    check_arith(t, p, make(g.coin(), small, p.s.exponent() - 62 - g.below(8)));
  }
}

TEST(SoftExtVsX87, ProductsWithTies) {
  Tally t("product ties");
  Operands g(4);
  for (long i = 0; i < kSamples; ++i) {
    const auto [a, b] = g.product_tie();
    check_arith(t, a, b);
  }
}

TEST(SoftExtVsX87, QuotientsNextToExact) {
  Tally t("quotients");
  Operands g(5);
  for (long i = 0; i < kSamples; ++i) {
    const auto [a, b] = g.quotient_near_exact();
    check_arith(t, a, b);
  }
}

TEST(SoftExtVsX87, SquareRoots) {
  Tally t("square roots");
  Operands g(6);
  for (long i = 0; i < kSamples; ++i) {
    Pair a;
    switch (g.below(3)) {
      case 0: {  // a perfect square, or one unit either side of it
        const uint64_t r = g.word() >> (32 + g.below(32)) | 1u;
        uint64_t s = r * r;
        s += static_cast<uint64_t>(g.below(3)) - 1;
        if (s == 0) s = 1;
        const int lz = std::countl_zero(s);
        a = make(false, s << lz, 63 - lz + 2 * (g.below(400) - 200));
        break;
      }
      case 1: {
        const float f = std::fabs(g.real_value());
        a = {f, f};
        break;
      }
      default:
        a = make(false, g.sig(), g.below(8001) - 4000);  // odd and even exponents alike
    }
    const SoftExt s = sqrt(a.s);
    const long double h = std::sqrt(a.h);
    t.check(same(s, h),
            [&] { return "sqrt " + show(a.h) + ": soft " + show(to_ld(s)) + ", x87 " + show(h); });
  }
}

TEST(SoftExtVsX87, StoresToReal) {
  Tally t("stores");
  Operands g(7);
  for (long i = 0; i < kSamples; ++i) {
    const Pair a = g.coin() ? g.near_real_rounding() : g.any(160);
    const float s = to_real(a.s);
    const auto h = static_cast<float>(a.h);
    t.check(bits(s) == bits(h), [&] {
      char buf[96];
      std::snprintf(buf, sizeof buf, "store %s: soft %08X, x87 %08X", show(a.h).c_str(), bits(s),
                    bits(h));
      return std::string(buf);
    });
  }
}

TEST(SoftExtVsX87, PowerOfOneAndAHalf) {
  // DS^1.5 as the section table forms it: x * sqrt(x), rounded to REAL.
  Tally t("DS^1.5");
  auto one = [&](uint32_t b) {
    const float x = from_bits(b);
    const SoftExt sx = x;
    const float s = to_real(sx * sqrt(sx));
    const long double hx = x;
    const auto h = static_cast<float>(hx * std::sqrt(hx));
    t.check(bits(s) == bits(h), [&] {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%08X: soft %08X, x87 %08X", b, bits(s), bits(h));
      return std::string(buf);
    });
  };
  if (kExhaustive) {
    for (uint32_t b = 1; b < 0x7F800000u; ++b) one(b);
  } else {
    Operands g(8);
    for (long i = 0; i < kSamples; ++i) one(static_cast<uint32_t>(g.word() % 0x7F800000u));
  }
}

TEST(SoftExtVsX87, PowerAsTheSectionTableTakesIt) {
  // real::pow15 of whichever type this build evaluates with (a shortcut
  // through binary64 in the software build), against the x87 unit, with the
  // power overflow fault where the x87 result reaches the old limit.
  Tally t("pow15");
  auto one = [&](uint32_t b) {
    const float x = from_bits(b);
    const long double hx = x;
    const long double hp = hx * std::sqrt(hx);
    const bool fault = hp >= 3.4028235e38L;
    bool faulted = false;
    float s = 0;
    try {
      s = pow15(x);
    } catch (const Failure&) {
      faulted = true;
    }
    const bool ok = fault ? faulted : !faulted && bits(s) == bits(static_cast<float>(hp));
    t.check(ok, [&] {
      char buf[80];
      std::snprintf(buf, sizeof buf, "pow15(%08X): %08X%s, x87 %08X%s", b, bits(s),
                    faulted ? " fault" : "", bits(static_cast<float>(hp)), fault ? " fault" : "");
      return std::string(buf);
    });
  };
  if (kExhaustive) {
    // Every REAL up to past the overflow limit (4.874e25); above it every
    // value faults, and a fault costs a throw, so those are sampled.
    for (uint32_t b = 1; b < 0x6A400000u; ++b) one(b);
    for (uint32_t b = 0x6A400000u; b < 0x7F800000u; b += 4099) one(b);
  } else {
    Operands g(9);
    for (long i = 0; i < kSamples; ++i) one(static_cast<uint32_t>(g.word() % 0x7F800000u));
    // Around the overflow limit, and results near the REAL subnormals.
    for (uint32_t b = 0x6A200000u; b < 0x6A230000u; b += 3) one(b);
    for (uint32_t b = 0x15000000u; b < 0x16000000u; b += 97) one(b);
  }
}

TEST(SoftExtVsX87, ThePowerLimitIsTheOldLongDoubleConstant) {
  EXPECT_EQ(to_ld(SoftExt::from_parts(false, 0xFFFFFF2A6D7FC1BFu, 127)), 3.4028235e38L);
}

#endif  // LDBL_MANT_DIG == 64

}  // namespace
}  // namespace levelprof::real
