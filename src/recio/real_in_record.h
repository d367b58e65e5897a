// A deck line of eight-column REAL fields side by side, as a SECNO, LENGTH or
// WIDTH line lays out ten of them, converted in one pass over its columns in
// the compilers' generic vector types: the same source becomes SSE2 on
// x86-64, NEON on aarch64 and plain scalar code on any other target.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "recio/pow10.h"

namespace levelprof::recio::record_lanes {

// The fields of one deck line.
inline constexpr int kFields = 10;

using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Halves = std::uint16_t __attribute__((vector_size(16)));
using Words = std::uint32_t __attribute__((vector_size(16)));
using Longs = std::uint64_t __attribute__((vector_size(16)));

template <typename To, typename From>
inline To as(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}

using Ints = std::int32_t __attribute__((vector_size(16)));
using Reals = float __attribute__((vector_size(16)));

// Eight digit bytes of each 64-bit lane, column 1 in the lowest byte and the
// most significant, as two four-digit numbers in its two 32-bit halves:
// column pairs, then fours. Columns 1 to 4 make the low half.
inline Words four_digit_values(Longs digits) {
  const Halves h = as<Halves>(digits);
  // The low byte of h * 10 is that of the first column's digit times ten,
  // as 2560 is a multiple of 256; the pair, at most 99, is all of it.
  const Words w = as<Words>((h * 10 + (h >> 8)) & 0xFF);
  // Likewise in 16-bit lanes: 6553600 is a multiple of 65536.
  return (as<Words>(as<Halves>(w) * 100) + (w >> 16)) & 0xFFFF;
}

// Two fields of eight columns, one in each 64-bit lane.
struct FieldPair {
  Bytes plain;  // 0xFF for each column that is a blank, digit or point
  Words fours;  // the digits, the point taken out, as two four-digit halves
};

// The point bytes of a field pair, 0xFF in each, from the points of its two
// fields as points_of gives them.
inline Bytes point_bytes(std::uint64_t first, std::uint64_t second) {
  return as<Bytes>(Longs{first, second}) != 0;
}

// `point` holds 0xFF in the bytes of the fields' points, which the caller has
// found there, and `below` marks, in each lane, the bytes below the field's
// point (none without a point). The columns before the point move up one,
// into its place, so that the eight bytes read as the mantissa's digits.
inline FieldPair read_pair(const char* cols, Longs below, Bytes point) {
  Bytes x;
  std::memcpy(&x, cols, sizeof x);
  const Bytes v = x - '0';
  const Bytes digit = v < 10;  // 0xFF where it holds
  // A blank or the point adds nothing: its digit is 0.
  const Longs digits = as<Longs>(v & digit);
  return {digit | point | (x == ' '),
          four_digit_values(((digits & below) << 8) | (digits & ~below))};
}

// 1 in the byte of each point of an eight-column field.
inline std::uint64_t points_of(const char* cols) {
  std::uint64_t word;
  std::memcpy(&word, cols, 8);
  constexpr std::uint64_t kEach = 0x0101010101010101ull;
  const std::uint64_t v = word ^ ('.' * kEach);
  constexpr std::uint64_t kLow7 = 0x7F * kEach;
  return ~(((v & kLow7) + kLow7) | v | kLow7) >> 7;
}

// The bytes below a field's only point, none without a point.
inline std::uint64_t below_point(std::uint64_t one_point) {
  return one_point != 0 ? one_point - 1 : 0;
}

// The power of ten a field's value is its mantissa over: 10^(digits after
// its point), or 10^d without a point.
inline float divisor(std::uint64_t one_point, int d) {
  const int places = one_point != 0 ? 7 - std::countr_zero(one_point) / 8 : d;
  return kExactPow10f[static_cast<std::size_t>(places)];
}

// read_eights for a line whose fields do not all share the first one's
// point column or are not all plain: a pair of fields at a time, each with
// its own point, to the first field that is not plain. `cols` holds all ten
// fields.
[[gnu::noinline]] inline int read_eights_apart(const char* cols, int count, int d, float* values) {
  for (int done = 0; done < count; done += 2) {
    const char* const pair = cols + 8 * done;
    const std::uint64_t points[2] = {points_of(pair), points_of(pair + 8)};
    const FieldPair f = read_pair(pair, Longs{below_point(points[0]), below_point(points[1])},
                                  point_bytes(points[0], points[1]));
    const Longs plain = as<Longs>(f.plain);
    for (int lane = 0; lane < 2 && done + lane < count; ++lane) {
      const std::uint64_t p = points[lane];
      const std::uint32_t m = f.fours[2 * lane] * 10000 + f.fours[2 * lane + 1];
      if (plain[lane] != ~std::uint64_t{0} || (p & (p - 1)) != 0 || m >= (std::uint32_t{1} << 24)) {
        return done + lane;
      }
      // Adding +0 changes nothing here (no field has a sign) but keeps the
      // value the exact reader's for a zero field.
      values[done + lane] = static_cast<float>(m) / divisor(p, d) + 0.0f;
    }
  }
  return count;
}

// Converts the leading fields of `count` (at most kFields) eight-column
// fields that follow each other from `cols` with no column between, each
// with d implied decimals and blanks read as zeros. Returns how many leading
// fields it converted: it stops at the first field that is not blanks,
// digits and at most one point, or whose digits make 2^24 or more, and
// converts nothing on a big-endian target. A field it converts holds no CR
// and no Ctrl-Z, so lies wholly in its record when it starts there; the
// caller reads the field it stops at and the rest its own way, so whatever
// this leaves, faults included, is decided there. Where it converts, the
// value is the one the exact reader gives: the digits form the mantissa
// exactly, and one division by an exact power of ten, rounded once, is its
// correct rounding. Nothing past the fields it converts is written.
inline int read_eights(const char* cols, int count, int d, float* values) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  if (count <= 0 || count > kFields || static_cast<unsigned>(d) > kMaxExactPow10f) return 0;
  // A shorter run reads from a copy filled out with its first field again,
  // which converts as that one does: the lanes then always load whole
  // pairs of fields.
  char line[8 * kFields];
  if (count < kFields) {
    std::memcpy(line, cols, static_cast<std::size_t>(8 * count));
    for (int k = count; k < kFields; ++k) std::memcpy(line + 8 * k, cols, 8);
    cols = line;
  }
  // Four fields at a time in REAL lanes, on the terms that a line mostly
  // meets: every field plain, with its point in the first field's column
  // (or none in any, for d implied decimals), so that one divisor and one
  // move of the columns before the point serve them all; a line that does
  // not goes field by field.
  const std::uint64_t first_point = points_of(cols);
  if ((first_point & (first_point - 1)) != 0) return 0;  // two points or more
  const Longs below = {below_point(first_point), below_point(first_point)};
  const float shared = divisor(first_point, d);
  const Reals power = {shared, shared, shared, shared};
  // A line whose points stand in other columns than the first field's goes
  // pair by pair at once, before any conversion is spent on it (a third
  // less time for such a line). The lanes below then take the points as
  // found here.
  const Bytes pattern = point_bytes(first_point, first_point);
  Bytes moved = {};
  for (int k = 0; k < kFields / 2; ++k) {
    Bytes x;
    std::memcpy(&x, cols + 16 * k, sizeof x);
    moved |= (x == '.') ^ pattern;
  }
  if ((as<Longs>(moved)[0] | as<Longs>(moved)[1]) != 0) [[unlikely]] {
    return read_eights_apart(cols, count, d, values);
  }
  Bytes plain = ~Bytes{};
  Ints wide = {0, 0, 0, 0};
  float out[12];
  for (int k = 0; k < kFields / 2; k += 2) {
    const FieldPair a = read_pair(cols + 16 * k, below, pattern);
    const FieldPair b = k + 1 < kFields / 2 ? read_pair(cols + 16 * (k + 1), below, pattern) : a;
    plain &= a.plain & b.plain;
    // Each four-digit half is a REAL exactly, and so is the mantissa they
    // make below 2^24; from 2^24 on, every rounding of it stays at 2^24 or
    // more, which sends the line field by field.
    const Ints high = __builtin_shufflevector(as<Ints>(a.fours), as<Ints>(b.fours), 0, 2, 4, 6);
    const Ints low = __builtin_shufflevector(as<Ints>(a.fours), as<Ints>(b.fours), 1, 3, 5, 7);
    const Reals m =
        __builtin_convertvector(high, Reals) * 10000.0f + __builtin_convertvector(low, Reals);
    wide |= m >= 16777216.0f;
    // Adding +0 changes nothing here (no field has a sign) but keeps the
    // value the exact reader's for a zero field.
    const Reals value = m / power + 0.0f;
    std::memcpy(out + 2 * k, &value, sizeof value);
  }
  const Longs trouble = ~as<Longs>(plain) | as<Longs>(wide);
  if ((trouble[0] | trouble[1]) != 0) [[unlikely]] {
    return read_eights_apart(cols, count, d, values);
  }
  if (count == kFields) {
    std::memcpy(values, out, sizeof(float) * kFields);
  } else {
    std::memcpy(values, out, sizeof(float) * static_cast<std::size_t>(count));
  }
  return count;
}

}  // namespace levelprof::recio::record_lanes
