// The quick path of REAL input, inline so that a run of fields converts
// without a call per field: the commonest deck field of eight columns,
// blanks, digits and at most one point.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "recio/pow10.h"

namespace levelprof::recio::detail {

inline constexpr std::uint64_t kEach = 0x0101010101010101ull;

// The SWAR routines hold a field's columns in one word, column 1 in byte 0
// (the lowest), as a little-endian load of the columns gives them.
//
// 0x80 in each byte of v that is zero, nothing elsewhere. The low seven bits
// of each byte plus 0x7F carry into bit 7 unless they are all zero; OR-ing v
// itself in covers a byte whose own bit 7 is set. For v = 00 41 80 00 (bytes
// 0 to 3): (v & 7F..) + 7F.. = 7F C0 7F 7F, | v | 7F.. = 7F FF FF 7F, and
// its complement is 80 00 00 80.
inline std::uint64_t zero_bytes(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F * kEach;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// The value of a field of up to 16 digits with `places` digits after its
// point, when the quick conversion covers it.
bool plain_value_wide(bool negative, std::uint64_t mantissa, int places, float& value);

// The value of a plain field: its sign, its digits as an integer, and the
// digits after its point (-1 without a point, when d decimals are implied).
// False when the quick conversion does not cover it.
inline bool plain_value(bool negative, std::uint64_t mantissa, int decimals, int d, float& value) {
  const int places = decimals >= 0 ? decimals : d;
  if (mantissa < (std::uint64_t{1} << 24) && static_cast<unsigned>(places) <= kMaxExactPow10f)
      [[likely]] {
    // Both the mantissa and 10^places are REALs exactly: one division, rounded
    // once to nearest, is the correct rounding of the decimal value. Adding
    // +0 turns the -0 of a negative zero field into +0 and changes nothing
    // else.
    const float magnitude = static_cast<float>(static_cast<std::uint32_t>(mantissa)) /
                            kExactPow10f[static_cast<std::size_t>(places)];
    value = (negative ? -magnitude : magnitude) + 0.0f;
    return true;
  }
  return plain_value_wide(negative, mantissa, places, value);
}

// Eight columns that are not blanks, digits and at most one point: a sign
// after blanks, a TAB, or any other field (false).
bool read_eight_other(const char* cols, int d, float& value);

// An eight-column field of blanks, digits and at most one point.
//
// The columns less '0' in each byte make digits 0 to 9, a blank 0x10 and the
// point 0x1E. A byte is no digit when its low seven bits plus 0x76 reach bit
// 7 (0x0A + 0x76 is 0x80) or it had bit 7 itself; the field is of the common
// form when exactly its blanks and point are no digits. For "  48.500":
//   columns      20 20 34 38 2E 35 30 30
//   ^ 0x30       10 10 04 08 1E 05 00 00
//   no digit     80 80 00 00 80 00 00 00   (blanks 80 80 .., point .. 80 ..)
//   blanks out   00 00 04 08 1E 05 00 00
//   point out    00 00 00 04 08 05 00 00   the bytes below the point move up
// and the eight digits 00048500 with 3 decimals make 48500 / 10^3: bytes
// combine in pairs (v * 10 + v >> 8: 0, 4, 85, 0 in bytes 0, 2, 4, 6), the
// pairs in fours (4 and 8500 in the high halves of the two products) and
// the fours into 48500.
inline bool read_eight(const char* cols, int d, float& value) {
  std::uint64_t word;
  std::memcpy(&word, cols, 8);
  std::uint64_t v = word ^ (0x30 * kEach);
  const std::uint64_t blank = zero_bytes(v ^ (0x10 * kEach));
  const std::uint64_t point = zero_bytes(v ^ (0x1E * kEach));
  const std::uint64_t other = (((v & (0x7F * kEach)) + 0x76 * kEach) | v) & (0x80 * kEach);
  if (other != (blank | point) || (point & (point - 1)) != 0) [[unlikely]] {
    return read_eight_other(cols, d, value);
  }
  v ^= blank >> 3;  // a blank's 0x10 goes
  int decimals = -1;
  if (point != 0) {
    const int at = std::countr_zero(point) / 8;  // 0 <= at <= 7
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    v = ((v & below) << 8) | (v & ((~std::uint64_t{0} << (8 * at)) << 8));
    decimals = 7 - at;
  }
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return plain_value(false, v & 0xFFFFFFFF, decimals, d, value);
}

}  // namespace levelprof::recio::detail
