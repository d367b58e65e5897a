// Vector lanes for rendering several REALs of one field shape at once, in
// the compilers' generic vector types: the same source becomes SSE2 on
// x86-64, NEON on aarch64 and plain scalar code on any other target.
#pragma once

#include <cstdint>

namespace levelprof::recio::lanes {

// Eight lanes: eight rows of a column (or eight fields of a line) per step,
// taken as pairs of doubles while the values are scaled and rounded, and as
// one vector of 16-bit lanes, a column of eight digits, while their text is
// composed. No vector that is worked on is wider than the baseline 128-bit
// registers, which some compilers would otherwise split one lane at a time;
// Doubles4 is only the result of converting four REALs, which a pair of
// vectors of two doubles cannot take in one conversion on every compiler.
inline constexpr int kLanes = 8;

using Doubles = double __attribute__((vector_size(16)));
// Four REALs converted at once, split into two Doubles straight after.
using Doubles4 = double __attribute__((vector_size(32)));
// What comparing Doubles gives: all ones in a lane where it holds.
using Longs = std::int64_t __attribute__((vector_size(16)));
using Words = std::uint64_t __attribute__((vector_size(16)));
using Reals = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
// Sixteen-bit lanes: a digit or a character of eight fields at once.
using Halves = std::uint16_t __attribute__((vector_size(16)));
using Shorts = std::int16_t __attribute__((vector_size(16)));
// Operations between a vector and a scalar apply the scalar to every lane.

// v, its lanes unknown to the compiler from here on. gcc turns a product by
// a constant into a chain of shifts and additions, and spreads a constant
// double over the lanes anew at every use when registers run short; a
// constant passed through here is loaded once and multiplied in one
// instruction.
template <typename V>
[[gnu::always_inline]] inline V opaque(V v) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__("" : "+x"(v));
#elif defined(__aarch64__)
  __asm__("" : "+w"(v));
#endif
  return v;
}
//
// A second build of the lane renderers for AVX2, chosen at run time, was
// tried: 7% fewer instructions for the report's blocks, but no less time
// (1-4% more per field), so there is none.

}  // namespace levelprof::recio::lanes
