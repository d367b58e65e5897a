// The case arrays of one run. They start at zero and are never cleared: a case
// sees whatever earlier cases left in the elements it does not write.
#pragma once

#include <array>
#include <cstdint>

#include "recio/word4.h"

namespace levelprof {

inline constexpr int kMaxSections = 300;
inline constexpr int kMaxGrainPoints = 300;
inline constexpr int kMaxBoundaries = 90;
inline constexpr int kTitleWords = 20;

using Title = std::array<Word4, kTitleWords>;

// Arrays indexed from 1 as in the deck; element 0 is never used. Section
// arrays have one element more than the capacity: LENGTH(301) is read (for
// AVELE(300) and HALF(j) with IB(j) = 300) and must read as 0, so nothing
// ever writes element 301.
template <typename T, int kCapacity, int kExtra = 0>
using Array1 = std::array<T, kCapacity + 1 + kExtra>;

struct RunState {
  // Header values.
  Title title{};
  Title case_title{};
  int32_t ncase = 0;
  int32_t icase = 0;
  int32_t n = 0;
  int32_t nd = 0;
  int32_t ne = 0;
  int32_t option = 0;

  // Per section.
  Array1<float, kMaxSections, 1> secno{}, length{}, width{}, dist{}, avele{}, ds{}, s{}, db{}, bx{},
      bx0{}, po{}, pa{}, dy{}, hl{};
  // Per grain point; the raw values of the latest grain-point record.
  Array1<int32_t, kMaxGrainPoints> ip{};
  Array1<float, kMaxGrainPoints> dsp{};
  float p1 = 0, p2 = 0, p3 = 0;
  // Per boundary.
  Array1<int32_t, kMaxBoundaries> ib{};
  Array1<int32_t, kMaxSections> ib1{};
  Array1<float, kMaxBoundaries> h{}, hd{};
  // Per reach.
  Array1<float, kMaxBoundaries> k{};
  Array1<float, kMaxSections> half{};
};

}  // namespace levelprof
