// The quick path of REAL input: the commonest deck field, blanks, an
// optional sign, digits and at most one point, converted from its columns in
// one step. Every other field goes the exact way (real_in_exact.cpp).
#include "recio/real_in_quick.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "recio/pow10.h"
#include "recio/real_in.h"
#include "recio/real_in_scale.h"

namespace levelprof::recio {

using detail::digit_of;
using detail::is_digit;
using detail::is_sign;
using detail::kEach;
using detail::nearest_real;
using detail::plain_value;
using detail::scaled_exactly;
using detail::within_exact_powers;
using detail::zero_bytes;

namespace {

// The bytes below byte `count` of a word, 0 <= count <= 8.
std::uint64_t low_bytes(int count) {
  return count == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * count);
}

// True when every byte of x is a digit, '0' 0x30 to '9' 0x39: each byte's
// high nibble must be 3, and adding 6 must not carry into it (0x39 + 6 is
// 0x3F, 0x3A + 6 is 0x40). For the columns "12.4" the '.' 0x2E fails the
// first test; for "12:4" the ':' 0x3A fails the second.
bool all_digits(std::uint64_t x) {
  constexpr std::uint64_t kHigh = 0xF0 * kEach;
  return ((x & kHigh) | (((x + 0x06 * kEach) & kHigh) >> 4)) == 0x33 * kEach;
}

// The value of eight digits, column 1 in the lowest byte: combined lane by
// lane, pairs, then fours, then the whole. For "12345678" the bytes less
// '0' are 1 2 3 4 5 6 7 8; v * 10 + (v >> 8) leaves 12 in byte 0, 34 in byte
// 2, 56 in byte 4 and 78 in byte 6 (the odd bytes are discarded); the two
// multiplications make 1234 and 5678 in the high half, which the shift by 32
// brings down: 1234 * 10^4 + 5678.
std::uint64_t eight_digit_value(std::uint64_t x) {
  std::uint64_t v = x - '0' * kEach;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return v & 0xFFFFFFFF;
}

// Takes a single point out of x: the columns before it move up one and a
// zero comes in first. Returns the digits after it, -1 without a point, or
// -2 for more than one point. For "0048.500" (bytes 0 to 7) the point is in
// byte 4; bytes 0-3 "0048" move up to bytes 1-4, bytes 5-7 "500" stay, and
// a '0' comes into byte 0: "00048500", three digits after the point.
int take_point(std::uint64_t& x) {
  const std::uint64_t point = zero_bytes(x ^ ('.' * kEach));
  if (point == 0) return -1;
  if ((point & (point - 1)) != 0) return -2;
  const int at = std::countr_zero(point) / 8;
  const std::uint64_t before = (std::uint64_t{1} << (8 * at)) - 1;  // at <= 7
  x = ((x & before) << 8) | (x & ((~std::uint64_t{0} << (8 * at)) << 8)) | '0';
  return 7 - at;
}

// An eight-column field in one word, column 1 in the lowest byte: blanks and
// TABs become zeros, a sign after nothing but zeros and a single point come
// out, and the eight digits left make the mantissa. False for any other
// field. The common field, blanks, digits and a point, is tried first with
// no look for a sign or a TAB. For "  48.500": the blanks, 0x20, gain 0x10
// and read "0048.500"; take_point makes it "00048500" with 3 decimals, and
// the value is 48500 / 10^3. For "   -1.5 " the sign after zeros becomes a
// '0' (the field is negative) and so does the last blank; take_point makes
// "00000150" with 2 decimals, 150 / 10^2.
}  // namespace

namespace detail {

bool read_eight_other(const char* cols, int d, float& value) {
  std::uint64_t word;
  std::memcpy(&word, cols, 8);
  const std::uint64_t blanked =
      word + (zero_bytes(word ^ (' ' * kEach)) >> 3);  // ' ' + 0x10 is '0'
  std::uint64_t x = blanked;
  int decimals = take_point(x);
  if (decimals >= -1 && all_digits(x)) {
    return plain_value(false, eight_digit_value(x), decimals, d, value);
  }
  x = blanked + (zero_bytes(word ^ ('\t' * kEach)) >> 7) * 0x27;  // TAB + 0x27 is '0'
  bool negative = false;
  if (const std::uint64_t sign = zero_bytes(x ^ ('-' * kEach)) | zero_bytes(x ^ ('+' * kEach))) {
    const int at = std::countr_zero(sign) / 8;
    const std::uint64_t before = low_bytes(at);
    if ((sign & (sign - 1)) != 0 || (x & before) != ('0' * kEach & before)) return false;
    negative = ((x >> (8 * at)) & 0xFF) == '-';
    x += (std::uint64_t{'0'} - ((x >> (8 * at)) & 0xFF)) << (8 * at);
  }
  decimals = take_point(x);
  if (decimals < -1 || !all_digits(x)) return false;
  return plain_value(negative, eight_digit_value(x), decimals, d, value);
}

bool plain_value_wide(bool negative, std::uint64_t mantissa, int places, float& value) {
  const long long power = -static_cast<long long>(places);
  if (!within_exact_powers(mantissa, power)) return false;
  if (mantissa == 0) {
    value = 0.0f;  // +0.0 whatever the sign
    return true;
  }
  const float magnitude = nearest_real(scaled_exactly(mantissa, static_cast<int>(power)));
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace detail

bool read_plain_real(const char* cols, int w, int d, float& value) {
  if (w == 8 && detail::read_eight(cols, d, value)) return true;
  // A sixteen-column field set to the right, as a deck's boundary levels
  // are: its first eight blanks read as zeros that add nothing, so the last
  // eight columns alone give its value.
  if (w == 16) {
    std::uint64_t first;
    std::memcpy(&first, cols, 8);
    if (first == ' ' * kEach && detail::read_eight(cols + 8, d, value)) return true;
  }
  if (w > kPlainRealWidth) return false;
  int i = 0;
  // Leading blanks read as zeros, and zeros at a number start are dropped.
  while (i < w && (cols[i] == ' ' || cols[i] == '0' || cols[i] == '\t')) ++i;
  bool negative = false;
  if (i < w && is_sign(cols[i])) negative = cols[i++] == '-';
  // At most 16 digits: no cut at 18 applies.
  std::uint64_t mantissa = 0;
  int decimals = -1;  // digits after the point; -1 without a point
  for (; i < w; ++i) {
    const char c = cols[i] == ' ' || cols[i] == '\t' ? '0' : cols[i];
    if (is_digit(c)) {
      mantissa = mantissa * 10 + digit_of(c);
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  return plain_value(negative, mantissa, decimals, d, value);
}

}  // namespace levelprof::recio
