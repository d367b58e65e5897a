// 128-bit numbers in two words: the word-by-word product and quotient that
// serve compilers without a 128-bit integer, and the steps that every
// compiler takes word by word, each against the compiler's own 128-bit
// integer where it has one.
//
// A build with -DLEVELPROF_WIDE_WORDS=ON (the soft-ext preset) runs the
// whole program on the word-by-word product and quotient, so that every
// other test and reference deck covers them as well.
#include "recio/wide_uint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace levelprof::wide {
namespace {

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;
constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr uint64_t kOnes = ~uint64_t{0};

// Answers that hold for every compiler, with or without a 128-bit integer.
TEST(WideWords, KnownAnswers) {
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
  EXPECT_EQ(mul_words(kOnes, kOnes), (U128{kOnes - 1, 1}));
  EXPECT_EQ(mul(kOnes, kOnes), (U128{kOnes - 1, 1}));
  EXPECT_EQ(mul_words(uint64_t{1} << 32, uint64_t{1} << 32), (U128{1, 0}));
  // (2^127 + 5) / (2^64 - 1) = 2^63, remainder 2^63 + 5
  uint64_t r = 0;
  EXPECT_EQ(div_words(kTop, 5, kOnes, &r), kTop);
  EXPECT_EQ(r, kTop + 5);
  // Carries and borrows across the words.
  EXPECT_EQ((U128{0, kOnes} + uint64_t{1}), (U128{1, 0}));
  EXPECT_EQ((U128{0, kOnes} + U128{0, 1}), (U128{1, 0}));
  EXPECT_EQ((U128{1, 0} - U128{0, 1}), (U128{0, kOnes}));
  EXPECT_EQ((U128{0, 1} << 127), (U128{kTop, 0}));
  EXPECT_EQ((U128{kTop, 0} >> 127), (U128{0, 1}));
  EXPECT_EQ((U128{0, kOnes} << 64), (U128{kOnes, 0}));
  // 10^38 = 0x4B3B4CA85A86C47A098A224000000000, by ten and back.
  U128 p = of(1);
  for (int k = 0; k < 38; ++k) p = p * 10;
  EXPECT_EQ(p, (U128{0x4B3B4CA85A86C47Aull, 0x098A224000000000ull}));
  for (int k = 0; k < 38; ++k) p = div_small(p, 10);
  EXPECT_EQ(p, of(1));
  // The numeric order is the order of hi, then of lo.
  EXPECT_LT((U128{0, kOnes}), (U128{1, 0}));
  EXPECT_LT((U128{1, 0}), (U128{1, 1}));
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Ref;

Ref ref(U128 v) {
  return (static_cast<Ref>(v.hi) << 64) | v.lo;
}
U128 from_ref(Ref v) {
  return {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)};
}

// The operands hit runs of ones and the divisors nearest 2^64, where a
// lost carry or a wrong quotient digit shows first.
TEST(WideWords, ProductAndQuotientMatchTheCompilers) {
  std::mt19937_64 rng(12);
  const long n = kExhaustive ? 100'000'000 : 1'000'000;
  for (long i = 0; i < n; ++i) {
    uint64_t a = rng(), b = rng();
    if ((i & 3) == 1) a |= kOnes << (rng() % 64);  // runs of ones
    if ((i & 3) == 2) b = kOnes - (rng() % 4);
    const U128 want = from_ref(static_cast<Ref>(a) * b);
    ASSERT_EQ(mul_words(a, b), want) << std::hex << a << " * " << b;
    ASSERT_EQ(mul(a, b), want) << std::hex << a << " * " << b;
    const uint64_t d = b | kTop;
    const uint64_t hi = a % d;
    const Ref num = (static_cast<Ref>(hi) << 64) | b;
    const auto q = static_cast<uint64_t>(num / d), r = static_cast<uint64_t>(num % d);
    uint64_t r1 = 0, r2 = 0;
    ASSERT_EQ(div_words(hi, b, d, &r1), q) << std::hex << hi << ":" << b << " / " << d;
    ASSERT_EQ(r1, r) << std::hex << hi << ":" << b << " / " << d;
    ASSERT_EQ(div(hi, b, d, &r2), q) << std::hex << hi << ":" << b << " / " << d;
    ASSERT_EQ(r2, r) << std::hex << hi << ":" << b << " / " << d;
  }
}

// Sums, differences, shifts, products by a word, quotients by a divisor
// below 2^32 and comparisons, on operands with runs of zeros and ones in
// either word.
TEST(WideWords, WordStepsMatchTheCompilers) {
  std::mt19937_64 rng(128);
  const auto operand = [&rng] {
    U128 v{rng(), rng()};
    switch (rng() % 4) {
      case 0:
        v.hi >>= rng() % 64;
        break;
      case 1:
        v.lo |= kOnes << (rng() % 64);
        break;
      case 2:
        v = {0, v.lo};
        break;
      default:
        break;
    }
    return v;
  };
  const long n = kExhaustive ? 10'000'000 : 200'000;
  for (long i = 0; i < n; ++i) {
    const U128 a = operand(), b = operand();
    const uint64_t w = rng() >> (rng() % 64);
    const int s = static_cast<int>(rng() % 128);
    const auto d = static_cast<uint32_t>(i % 3 == 0   ? 1 + rng() % 0xFFFFFFFFu
                                         : i % 3 == 1 ? 0xFFFFFFFFu - rng() % 4
                                                      : 1 + rng() % 1000000000u);
    const Ref ra = ref(a), rb = ref(b);
    ASSERT_EQ(a + b, from_ref(ra + rb));
    ASSERT_EQ(a + w, from_ref(ra + w));
    ASSERT_EQ(a - b, from_ref(ra - rb));
    ASSERT_EQ(a << s, from_ref(ra << s)) << s;
    ASSERT_EQ(a >> s, from_ref(ra >> s)) << s;
    ASSERT_EQ(a * w, from_ref(ra * w));
    ASSERT_EQ(div_small(a, d), from_ref(ra / d)) << d;
    ASSERT_EQ(a < b, ra < rb);
    ASSERT_EQ(a == b, ra == rb);
  }
}
#endif

}  // namespace
}  // namespace levelprof::wide
