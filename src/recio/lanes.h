// Vector lanes for rendering several REALs of one field shape at once, in
// the compilers' generic vector types: the same source becomes SSE2 on
// x86-64, NEON on aarch64 and plain scalar code on any other target.
#pragma once

#include <cstdint>

namespace levelprof::recio::lanes {

// Four lanes, taken as two pairs: a pair of doubles fills one 128-bit
// register, and wider vectors than the baseline registers are split into
// one lane at a time by some compilers.
inline constexpr int kLanes = 4;

using RealPair = float __attribute__((vector_size(8)));
using IntPair = std::int32_t __attribute__((vector_size(8)));
using Doubles = double __attribute__((vector_size(16)));
// What comparing Doubles gives: all ones in a lane where it holds.
using Longs = std::int64_t __attribute__((vector_size(16)));
// Operations between a vector and a scalar apply the scalar to every lane.

}  // namespace levelprof::recio::lanes
