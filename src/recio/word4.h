// Four characters exactly as an A4 field read them, written back unchanged.
#pragma once

#include <array>

namespace levelprof {

using Word4 = std::array<char, 4>;

}  // namespace levelprof
