// Powers of ten for field conversion and rendering: one table, and the
// doubles the quick conversions scale by, derived from it.
#pragma once

#include <array>
#include <cstdint>

namespace levelprof::recio {

// 10^0 .. 10^19, every power that fits in 64 bits.
inline constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// 10^0 .. 10^22 as doubles, all exact: 5^22 < 2^53.
inline constexpr int kMaxExactPow10 = 22;
inline constexpr std::array<double, kMaxExactPow10 + 1> kExactPow10 = [] {
  std::array<double, kMaxExactPow10 + 1> t{};
  for (int k = 0; k <= kMaxExactPow10; ++k) {
    // Products of exact values that stay exact: every step is exact.
    t[static_cast<std::size_t>(k)] =
        k < 20 ? static_cast<double>(kPow10[static_cast<std::size_t>(k)])
               : static_cast<double>(kPow10[19]) *
                     static_cast<double>(kPow10[static_cast<std::size_t>(k - 19)]);
  }
  return t;
}();

// 10^0 .. 10^10 as REALs, all exact: 5^10 < 2^24.
inline constexpr int kMaxExactPow10f = 10;
inline constexpr std::array<float, kMaxExactPow10f + 1> kExactPow10f = [] {
  std::array<float, kMaxExactPow10f + 1> t{};
  for (int k = 0; k <= kMaxExactPow10f; ++k) {
    t[static_cast<std::size_t>(k)] = static_cast<float>(kPow10[static_cast<std::size_t>(k)]);
  }
  return t;
}();

}  // namespace levelprof::recio
