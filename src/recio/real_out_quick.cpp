// The quick path of REAL rendering: one renderer per F and E descriptor
// shape that a report uses, each composing its field's text in one or two
// words and storing it whole. Values outside their range go to the exact
// path (real_out_exact.cpp).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "recio/lanes.h"
#include "recio/pow10.h"
#include "recio/real_digits.h"
#include "recio/real_out.h"
#include "recio/real_out_exact.h"
#include "recio/wide_uint.h"

namespace levelprof::recio {

namespace {

using detail::render_general;

// A REAL never shows more than 7 significant digits.
constexpr int kMaxShown = 7;

void fill(char* out, int n, char c) {
  if (n > 0) std::memset(out, c, static_cast<std::size_t>(n));
}

using wide::U128;

// 5^0 .. 5^17; m * 5^17 < 2^24 * 2^40 stays within 64 bits.
constexpr std::uint64_t kPow5[18] = {
    1ull,         5ull,          25ull,         125ull,         625ull,          3125ull,
    15625ull,     78125ull,      390625ull,     1953125ull,     9765625ull,      48828125ull,
    244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull,
};

// The quick renderers: one per F and E descriptor shape that a report uses
// (F with 1 to 7 decimals, E with 1 to 7 digits and a two-digit exponent, at
// least 8 columns), the number of decimals a constant, the text composed in
// one 16-byte window and stored whole. A value outside their range (very
// large or very small, subnormal, infinite, not a number) goes to the exact
// path; none of the values of a benchmark report does.
//
// F fields round |x| * 10^p half up to an integer straight from the binary
// value m * 2^q (E fields by a product in double, see exponent_digits):
// v = m * 5^p is exact in 64 bits for p <= 17, and |x| * 10^p is
// v / 2^s with s = -(q + p). The report's rounding goes through 17 truncated
// and 16 rounded significant digits first, which moves a value of at most 7
// digits before the point by less than 0.6 * 10^-9 of a unit, and only
// upward past a half (a value at or above a half stays there). So the two
// agree unless the fraction lies below a half by less than that; with an
// integer numerator that needs s > 30. The guard below sends any fraction
// within 2^-24 of a unit below a half to the exact path.

// |x| * 10^p = v / 2^s rounded half up, or false when the fraction lies
// within 2^-24 of a unit below a half (see above): adding the half rounds,
// and adding 2^(s-24) more must not reach the next unit.
[[gnu::always_inline]] inline bool round_shifted(std::uint64_t v, int s, std::uint64_t& n) {
  const std::uint64_t up = v + (std::uint64_t{1} << (s - 1));
  n = up >> s;
  return ((up + ((std::uint64_t{1} << s) >> 24)) >> s) == n;
}

// The eight decimal digits of n < 10^8, leading zeros included, as the bytes
// of a word in text order: halves, quarters and digits split in all lanes at
// once, by multiplications in place of divisions (10486 / 2^20 and 103 / 2^10
// give the quotients by 100 and 10 exactly below 10^4 and 100).
//
// Worked for n = 12345678, the word written as its bytes from byte 0 up:
//   halves      x = 1234 in bytes 0-3, 5678 in bytes 4-7
//   hundreds    12 | 34 << 16 in bytes 0-3, 56 | 78 << 16 in bytes 4-7:
//               lanes of 16 bits, 12 34 56 78 (each a number below 100)
//   tens        1 2 3 4 5 6 7 8, one digit a byte, the first digit lowest
//   + '0'       "12345678" when the word is stored.
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint32_t n) {
  std::uint64_t x = (n / 10000) | (std::uint64_t{n % 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - 100 * hundreds) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  x = tens | ((x - 10 * tens) << 8);
  return x + 0x3030303030303030ull;
}

// The four decimal digits of n < 10^4 in the same way (5243 / 2^19 gives the
// quotient by 100 exactly below 10^4). For n = 1234: hundreds give the 16-bit
// lanes 12 and 34, tens the bytes 1 2 3 4, and '0' added "1234".
[[gnu::always_inline]] inline std::uint32_t four_digits(std::uint32_t n) {
  const std::uint32_t hundreds = (n * 5243) >> 19;
  std::uint32_t x = hundreds | ((n - 100 * hundreds) << 16);
  const std::uint32_t tens = ((x * 103) >> 10) & 0x000F000Fu;
  x = tens | ((x - 10 * tens) << 8);
  return x + 0x30303030u;
}

// The D digits of n < 10^D in the low D bytes of a word, in text order.
template <int D>
[[gnu::always_inline]] inline std::uint64_t digits_of(std::uint32_t n) {
  if constexpr (D <= 4) return four_digits(n) >> (8 * (4 - D));
  return eight_digits(n) >> (8 * (8 - D));
}

static_assert(std::endian::native == std::endian::little, "text is composed in word bytes");

constexpr std::uint64_t kBlanks8 = 0x2020202020202020ull;
constexpr U128 kBlanks16 = {kBlanks8, kBlanks8};
constexpr std::uint64_t kMinusOverBlank = ' ' ^ '-';

// The bytes below `count` of a 16-byte window, 0 <= count <= 15.
constexpr U128 low_bytes(int count) {
  return (wide::of(1) << (8 * count)) - wide::of(1);
}

// Writes a field of w >= 8 columns whose last 16 columns are the window
// (low word first): blanks before them, two overlapping words when w < 16.
// W is w when the renderer was made for one width, else 0.
template <int W>
[[gnu::always_inline]] inline void put_window(char* out, int w, std::uint64_t low,
                                              std::uint64_t high) {
  if constexpr (W == 8) {
    std::memcpy(out, &high, 8);
  } else if constexpr (W == 10) {
    const auto first = static_cast<std::uint16_t>(low >> 48);
    std::memcpy(out, &first, 2);
    std::memcpy(out + 2, &high, 8);
  } else {
    if (w >= 16) {
      fill(out, w - 16, ' ');
      std::memcpy(out + w - 16, &low, 8);
    } else {
      const std::uint64_t first = (low >> (8 * (16 - w))) | (high << (8 * (w - 8)));
      std::memcpy(out, &first, 8);
    }
    std::memcpy(out + w - 8, &high, 8);
  }
}

// The characters of a fixed field's high word, for lead zeros before the
// first digit shown (1 <= lead <= 8 - D) and a sign, at index sign * 8 +
// lead: blanks before that digit, '-' just before it, '.' at the point and
// '0' for every digit, to be added to the digits' values.
template <int D>
constexpr std::array<std::uint64_t, 16> make_fixed_text() {
  std::array<std::uint64_t, 16> t{};
  for (int sign = 0; sign <= 1; ++sign) {
    for (int lead = 1; lead <= 8 - D; ++lead) {
      std::uint64_t word = 0;
      for (int b = 0; b < 8; ++b) {
        unsigned c = b < lead - 1 ? unsigned{' '} : b == 7 - D ? unsigned{'.'} : unsigned{'0'};
        if (sign == 1 && b == lead - 2) c = '-';
        word |= std::uint64_t{c} << (8 * b);
      }
      t[static_cast<std::size_t>(sign * 8 + lead)] = word;
    }
  }
  return t;
}
template <int D>
constexpr std::array<std::uint64_t, 16> kFixedText = make_fixed_text<D>();

// The field of Fw.D for n = |x| * 10^D rounded, n < 10^7, with a sign when
// the value is negative and n is not 0 (a value with no shown digit has no
// sign).
template <int D, int W>
[[gnu::always_inline]] inline void compose_fixed(char* out, int w, std::uint32_t n, bool sign) {
  // The text is the eight digits of n with the point before the last D; the
  // first digit is always 0 and stands in byte 7 of the window, the rest in
  // the high word. So the low word is blank but for a sign. The digits are
  // placed as values, and one table word then adds the characters: '0' to
  // each digit shown, '.' at the point, blanks and the sign before the first
  // digit shown. Worked for -48.5 under F8.3, n = 48500, the high word's
  // bytes from byte 0:
  //   eight digits        0 0 0 4 8 5 0 0
  //   point in byte 4     0 0 4 8 0 5 0 0   (bytes below it move down one)
  //   lead = 3, sign:   + _ - 0 0 . 0 0 0   (kFixedText<3>[8 + 3])
  //                       _ - 4 8 . 5 0 0   stored as the field " -48.500"
  constexpr int kPoint = 7 - D;  // the point's byte in the high word
  constexpr std::uint64_t kBelowPoint = (std::uint64_t{1} << (8 * kPoint)) - 1;
  const std::uint64_t all = eight_digits(n) - 0x3030303030303030ull;
  const std::uint64_t moved = ((all >> 8) & kBelowPoint) | (all & ~((kBelowPoint << 8) | 0xFF));
  // Zeros leading the integer part become blanks: lead counts them, the
  // first digit included, up to the whole integer part.
  const int lead = std::countr_zero(all | (std::uint64_t{1} << (8 * (8 - D)))) / 8;
  // The sign stands just before the first digit shown, in byte 7 of the low
  // word when that is the high word's first.
  const std::uint64_t high = moved + kFixedText<D>[static_cast<std::size_t>(int{sign} * 8 + lead)];
  std::uint64_t low = kBlanks8;
  if (sign && lead == 1) low ^= kMinusOverBlank << 56;
  if ((W == 0 ? w < 10 : W < 10) && int{sign} + 9 - lead > w) return fill(out, w, '*');
  put_window<W>(out, w, low, high);
}

// Fw.D for |x| * 10^D below 10^7 after rounding: then at most 7 digits are
// shown and no cap on them applies.
template <int D, int W>
void render_fixed(char* out, float x, int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  std::uint32_t n = 0;  // |x| in units of 10^-D, rounded
  if (magnitude != 0) {
    // A normal value has s >= 1 whenever it can have at most 7 digits;
    // beyond s = 63 it is far below a unit, and subnormals have s > 63:
    // both go the exact way.
    const int s = 150 - D - static_cast<int>(magnitude >> 23);
    if (static_cast<unsigned>(s - 1) > 62u) return render_general(out, x, 'F', w, D, 2);
    const std::uint64_t v = ((magnitude & 0x7FFFFF) | 0x800000) * kPow5[D];
    std::uint64_t r;
    if (!round_shifted(v, s, r) || r >= kPow10[kMaxShown]) {
      return render_general(out, x, 'F', w, D, 2);
    }
    n = static_cast<std::uint32_t>(r);
  }
  compose_fixed<D, W>(out, w, n, (bits >> 31) != 0 && n != 0);
}

// The bits of 1.0 in both lanes: a comparison's mask and these give 1.0
// where it holds and 0.0 elsewhere.
constexpr lanes::Longs kOne = {0x3FF0000000000000, 0x3FF0000000000000};

// Adding it to a double of 0 to 2^51 rounds it to an integer, to even at a
// half, and leaves that integer in the low bits of the sum's significand.
constexpr double kRoundBelow = 0x1.8p52;

// The low 16 bits of the whole number that kRoundBelow left in each of the
// four pairs, in lane order: two shuffles of words and one of halves.
[[gnu::always_inline]] inline lanes::Halves low_halves(const lanes::Doubles (&v)[4]) {
  using lanes::Halves;
  using lanes::Ints;
  const Ints first = __builtin_shufflevector((Ints)v[0], (Ints)v[1], 0, 2, 4, 6);
  const Ints second = __builtin_shufflevector((Ints)v[2], (Ints)v[3], 0, 2, 4, 6);
  return __builtin_shufflevector((Halves)first, (Halves)second, 0, 2, 4, 6, 8, 10, 12, 14);
}

// The two digits of each lane's v < 100, the tens in the low byte and the
// units in the high: with t the tens (v * 103 / 2^10), 256 * v - 2559 * t
// is t + 256 * (v - 10 * t), one multiplication in place of two.
[[gnu::always_inline]] inline lanes::Halves tens_and_units(lanes::Halves v) {
  const lanes::Halves tens = (v * 103) >> 10;
  return (v << 8) - tens * lanes::opaque(lanes::Halves{} + 2559);
}

// The eight lanes' texts of eight columns, two columns to a 16-bit lane
// (column 2j in its low byte), turned into eight words of text, one per
// lane, in two rounds of interleaving.
[[gnu::always_inline]] inline void lane_words(const lanes::Halves (&pairs)[4],
                                              lanes::Words (&text)[4]) {
  using lanes::Halves;
  using lanes::Ints;
  using lanes::Words;
  const auto a0 = (Ints)__builtin_shufflevector(pairs[0], pairs[1], 0, 8, 1, 9, 2, 10, 3, 11);
  const auto a1 = (Ints)__builtin_shufflevector(pairs[0], pairs[1], 4, 12, 5, 13, 6, 14, 7, 15);
  const auto b0 = (Ints)__builtin_shufflevector(pairs[2], pairs[3], 0, 8, 1, 9, 2, 10, 3, 11);
  const auto b1 = (Ints)__builtin_shufflevector(pairs[2], pairs[3], 4, 12, 5, 13, 6, 14, 7, 15);
  text[0] = (Words)__builtin_shufflevector(a0, b0, 0, 4, 1, 5);
  text[1] = (Words)__builtin_shufflevector(a0, b0, 2, 6, 3, 7);
  text[2] = (Words)__builtin_shufflevector(a1, b1, 0, 4, 1, 5);
  text[3] = (Words)__builtin_shufflevector(a1, b1, 2, 6, 3, 7);
}

// Fw.D for kLanes values at once, column by column: every operation after
// the rounding works one digit position of all eight values in 16-bit
// lanes, and only the last interleaving turns columns into fields.
//
// In double, |x| * 10^D is exact (24 significant bits times 5^D < 2^17, and
// the power of two), and so is its distance to the integer that adding
// kRoundBelow leaves; rounding half up is that integer, one more at an
// exact half (which the addition rounds to even). A fraction within 2^-24
// below a half is left to the exact path, as round_shifted leaves it, and
// so is anything at or above 10^7 - 0.5 after scaling (more than 7 digits,
// infinities, not-a-numbers) and a field of asterisks.
//
// The rounded n < 10^7 is cut in double into n / 10^4, with the sign in bit
// 15 beside it, and n % 10^4 is then n - 10^4 * (n / 10^4) in 16 bits. The
// digits come from them by multiplications and shifts, the lead blanks
// from an "a digit seen" carried from the first column on, and the sign
// stands on the last lead blank.
template <int D, int W>
[[gnu::always_inline]] inline void fixed_step(char* out, std::ptrdiff_t stride, const float* x,
                                              int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  using lanes::Doubles;
  using lanes::Halves;
  using lanes::Longs;
  using lanes::Words;
  constexpr int kLanes = lanes::kLanes;
  // Bits of 2^15 and 2^14, added to a whole number below 2^14 in the low
  // bits of a double of kRoundBelow's binade: they set its bits 15 and 14,
  // which carry the sign and "undecided" along with the number.
  constexpr Longs kSignBit = {0x40E0000000000000, 0x40E0000000000000};
  constexpr Longs kUndecidedBit = {0x40D0000000000000, 0x40D0000000000000};
  Doubles rounded[kLanes / 2];
  Doubles upper[kLanes / 2];
  for (int k = 0; k < kLanes / 2; ++k) {
    // Four values converted at once: a pair of vectors of four doubles.
    if (k % 2 == 0) {
      lanes::Reals four;
      std::memcpy(&four, x + 2 * k, sizeof four);
      const auto wide = __builtin_convertvector(four, lanes::Doubles4);
      rounded[k] = __builtin_shufflevector(wide, wide, 0, 1);
      rounded[k + 1] = __builtin_shufflevector(wide, wide, 2, 3);
    }
    const Doubles scaled = rounded[k] * kExactPow10[static_cast<std::size_t>(D)];
    // A negative value shows a sign when it shows a digit: when it rounds to
    // one unit or more.
    const Longs negative = scaled <= -0.5;
    const auto y = (Doubles)((Longs)scaled & INT64_MAX);
    const Longs in_range = y < static_cast<double>(kPow10[kMaxShown]) - 0.5;
    // Out-of-range lanes are zeroed, so that the rounding below holds.
    const auto kept = (Doubles)((Longs)y & in_range);
    Doubles sum = kept + kRoundBelow;
    Doubles whole = sum - kRoundBelow;
    const Doubles fraction = kept - whole;  // -0.5 to 0.5, exact
    const auto half = (Doubles)((fraction == 0.5) & kOne);
    sum += half;
    whole += half;
    // Undecided from 2^-23 below a half up to it (the 2^-24 that
    // round_shifted leaves, and more); the difference is exact near a half.
    const Longs near_half = (Doubles)((Longs)(fraction - (0.5 - 0x1p-24)) & INT64_MAX) < 0x1p-24;
    rounded[k] = sum;
    // n / 10^4 lies 0 to 0.9999 above an integer; less 0.49995 it rounds
    // to that integer, the product's error being far below 0.00005.
    // Bit 14 is set, then taken off again in range (a lane out of range has
    // no fraction near a half). Each mask goes into the sum on its own: two
    // masks joined, some compilers turn into a flag per lane.
    upper[k] =
        ((((whole - 4999.5) * 1e-4 + (kRoundBelow + 0x1p14)) + (Doubles)(negative & kSignBit)) +
         (Doubles)(near_half & kUndecidedBit)) -
        (Doubles)(in_range & kUndecidedBit);
  }
  const Halves n = low_halves(rounded);  // n mod 2^16
  Halves high = low_halves(upper);
  const auto minus = (Halves)((lanes::Shorts)high >> 15) & std::uint16_t{'-' ^ ' '};
  Halves undecided = high & 0x4000;
  high &= 0x3FFF;
  const Halves ten = lanes::opaque(Halves{} + 10);
  const Halves hundred = lanes::opaque(Halves{} + 100);
  const Halves low = n - high * lanes::opaque(Halves{} + 10000);

  // The eight digits of n, the first always 0: 41 / 2^12 gives the quotient
  // by 100 below 1000 exactly, 103 / 2^10 the quotient by 10 below 100.
  Halves digit[8];
  digit[0] = Halves{};
  digit[1] = (high * 41) >> 12;
  const Halves tens_units = high - digit[1] * hundred;
  digit[2] = (tens_units * 103) >> 10;
  digit[3] = tens_units - digit[2] * ten;
  const Halves hundreds = low / 100;
  const Halves rest = low - hundreds * hundred;
  digit[4] = (hundreds * 103) >> 10;
  digit[5] = hundreds - digit[4] * ten;
  digit[6] = (rest * 103) >> 10;
  digit[7] = rest - digit[6] * ten;

  // Each column as its character less '0' (taken off by exclusive or): a
  // digit is its value, a blank 0x10, the sign 0x1D, the point 0x1E. The
  // integer part is columns 0 to 6 - D, digits 1 to 7 - D; a column is
  // blank until a digit other than 0 is seen.
  constexpr int kPoint = 7 - D;
  Halves column[8];
  Halves seen = digit[1];
  Halves blank = (Halves)(seen == 0);
  // Before the window: the sign stands there when column 0 shows a digit,
  // or when there is no integer column.
  const Halves outside = kPoint == 0 ? minus : minus & ~blank;
  for (int c = 0; c < kPoint; ++c) {
    const Halves next = c + 1 < kPoint ? (Halves)((seen | digit[c + 2]) == 0) : Halves{};
    column[c] = digit[c + 1] | (blank & 0x10) | ((blank ^ next) & minus);
    if (c + 1 < kPoint) seen |= digit[c + 2];
    blank = next;
  }
  column[kPoint] = Halves{} + std::uint16_t{'.' ^ '0'};
  for (int c = kPoint + 1; c < 8; ++c) column[c] = digit[c];
  const Halves pairs[4] = {
      (column[0] | column[1] << 8) ^ 0x3030, (column[2] | column[3] << 8) ^ 0x3030,
      (column[4] | column[5] << 8) ^ 0x3030, (column[6] | column[7] << 8) ^ 0x3030};
  Words text[4];
  lane_words(pairs, text);
  // The columns before the window: blanks, the sign in the last.
  const Halves heads = (Halves{} + 0x2020) ^ (outside << 8);
  for (int k = 0; k < kLanes; ++k) {
    char* const field = out + k * stride;
    if constexpr (W == 10) {
      const std::uint16_t head = heads[k];
      std::memcpy(field, &head, 2);
    } else if constexpr (W != 8) {
      // w >= 9 here: the renderers of 8 columns are made for that width.
      fill(field, w - 9, ' ');
      field[w - 9] = static_cast<char>(heads[k] >> 8);
    }
    const std::uint64_t t = text[k / 2][k % 2];
    std::memcpy(field + w - 8, &t, 8);
  }
  // No room for the sign in 8 columns: asterisks, the exact path's.
  if constexpr (W == 8) undecided |= outside;
  // A lane the vectors cannot decide sends the whole step to the renderer
  // of one value, which takes the exact path where it must: rare, and it
  // keeps the lanes free of a branch per value.
  const auto any = (Words)undecided;
  if ((any[0] | any[1]) != 0) [[unlikely]] {
    for (int k = 0; k < kLanes; ++k) render_fixed<D, W>(out + k * stride, x[k], w);
  }
}

// The decimal exponent of 2^(b-127) and the bits of the least REAL at or
// above 10^that exponent within the binade of biased exponent b (all ones
// when 10^exponent lies beyond it): |x| >= that threshold raises the
// exponent by one. Built for the binades the quick E path serves.
struct Binade {
  std::int8_t exponent;
  std::uint32_t threshold;
};
constexpr int kLowBinade = 70;    // 2^-57, below 10^-17
constexpr int kHighBinade = 189;  // 2^62, so that m * 2^q stays below 2^63

// Every number the table is built from is below 2^104 (10^7 * 2^80 at most).
consteval U128 ten_to(int k) {
  U128 r = wide::of(1);
  for (int i = 0; i < k; ++i) r = r * 10;
  return r;
}

// n / d, bit by bit: slow, but only the table below uses it, while it is
// built at compile time.
consteval U128 quotient(U128 n, U128 d) {
  U128 q{0, 0}, r{0, 0};
  for (int i = 127; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & wide::of(1));
    q = q << 1;
    if (r >= d) {
      r = r - d;
      q = q | wide::of(1);
    }
  }
  return q;
}

// 10^a <= 2^c, exactly, for the small a and c of the table.
consteval bool ten_to_at_most_two_to(int a, int c) {
  if (a <= 0 && c >= 0) return true;
  const U128 left = ten_to(a > 0 ? a : 0) << (c < 0 ? -c : 0);
  const U128 right = ten_to(a < 0 ? -a : 0) << (c > 0 ? c : 0);
  return left <= right;
}

consteval std::array<Binade, 256> make_binades() {
  std::array<Binade, 256> t{};
  for (int b = kLowBinade; b <= kHighBinade; ++b) {
    const int c = b - 127;
    int e = -20;
    while (ten_to_at_most_two_to(e, c)) ++e;  // first 10^e above 2^c
    // Least mantissa M with M * 2^(b-150) >= 10^e.
    const int shift = b - 150;
    const U128 num = ten_to(e > 0 ? e : 0) << (shift < 0 ? -shift : 0);
    const U128 den = ten_to(e < 0 ? -e : 0) << (shift > 0 ? shift : 0);
    const U128 m = quotient(num + den - wide::of(1), den);
    t[static_cast<std::size_t>(b)].exponent = static_cast<std::int8_t>(e);
    t[static_cast<std::size_t>(b)].threshold =
        m < wide::of(1u << 24)
            ? (static_cast<std::uint32_t>(b) << 23) | (static_cast<std::uint32_t>(m.lo) & 0x7FFFFF)
            : 0xFFFFFFFFu;
  }
  return t;
}
constexpr std::array<Binade, 256> kBinades = make_binades();

// "E-17" .. "E+19" as the bytes of a word, indexed by exponent + 17.
constexpr int kLowExponent = -17;
constexpr int kHighExponent = 19;
constexpr std::size_t kExponents = kHighExponent - kLowExponent + 1;
constexpr std::array<std::uint32_t, kExponents> make_exponent_texts() {
  std::array<std::uint32_t, kExponents> t{};
  for (int e = kLowExponent; e <= kHighExponent; ++e) {
    const unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
    t[static_cast<std::size_t>(e - kLowExponent)] =
        'E' | (e < 0 ? unsigned{'-'} : unsigned{'+'}) << 8 | ('0' + magnitude / 10) << 16 |
        ('0' + magnitude % 10) << 24;
  }
  return t;
}
constexpr std::array<std::uint32_t, kExponents> kExponentTexts = make_exponent_texts();

// The field of Ew.DE2 for the D digits n (10^(D-1) <= n < 10^D, or 0) and
// the decimal exponent, with a sign when the value is negative and shows a
// digit.
template <int D, int W>
[[gnu::always_inline]] inline void compose_exponent(char* out, int w, std::uint32_t n, int exponent,
                                                    bool sign) {
  const std::uint32_t exponent_text =
      kExponentTexts[static_cast<std::size_t>(exponent - kLowExponent)];
  if constexpr (W == D + 6 && D == 4) {
    // The report's E10.4 fills its field exactly: the sign's column and the
    // point, then the four digits and the exponent in one word.
    const auto head = static_cast<std::uint16_t>((sign ? '-' : ' ') | ('.' << 8));
    const std::uint64_t rest = digits_of<D>(n) | (std::uint64_t{exponent_text} << 32);
    std::memcpy(out, &head, 2);
    std::memcpy(out + 2, &rest, 8);
    return;
  }
  if ((W == 0 ? w < D + 6 : W < D + 6) && int{sign} + D + 5 > w) return fill(out, w, '*');
  // The window ends with the point, the D digits and the exponent's four
  // characters; the sign stands before the point. Worked for -12.34 under
  // E10.4 (n = 1234, exponent 2), the 16 window bytes from byte 0: blanks in
  // bytes 0-5, '-' in 6, '.' in 7, "1234" in 8-11 and "E+02" in 12-15, of
  // which E10.4 stores bytes 6-15, "-.1234E+02".
  constexpr U128 kText = low_bytes(D + 5) << (8 * (11 - D));
  const U128 digits = wide::of(digits_of<D>(n)) << (8 * (12 - D));
  const U128 exponent_word = {std::uint64_t{exponent_text} << 32, 0};
  U128 window = (kBlanks16 & ~kText) | (wide::of('.') << (8 * (11 - D))) | digits | exponent_word;
  window = window ^ (wide::of(sign ? kMinusOverBlank : 0) << (8 * (10 - D)));
  put_window<W>(out, w, window.lo, window.hi);
}

// 10^(D-E) for every decimal exponent E of the binades the quick E path
// serves, indexed by E - kLowExponent: exact up to 10^22, one rounding
// beyond (a power above 10^22, or the quotient of an exact one for a
// negative power).
template <int D>
constexpr std::array<double, kExponents> make_exponent_scales() {
  std::array<double, kExponents> t{};
  for (int e = kLowExponent; e <= kHighExponent; ++e) {
    const int p = D - e;
    t[static_cast<std::size_t>(e - kLowExponent)] =
        p > kMaxExactPow10 ? kExactPow10[kMaxExactPow10] *
                                 kExactPow10[static_cast<std::size_t>(p - kMaxExactPow10)]
        : p >= 0 ? kExactPow10[static_cast<std::size_t>(p)]
                 : 1.0 / kExactPow10[static_cast<std::size_t>(-p)];
  }
  return t;
}
template <int D>
constexpr std::array<double, kExponents> kExponentScales = make_exponent_scales<D>();

// |x| * 10^(D-E) in double carries at most two roundings of 2^-53 each,
// below 3 * 10^-9 of a unit for D <= 7 digits: a fraction 2^-26 above a
// half is truly above it, and one more than 2^-26 below the band that
// round_shifted leaves to the exact path is truly below that band.
constexpr double kAboveHalf = 0.5 + 0x1p-26;
constexpr double kBelowHalf = 0.5 - 0x1p-24 - 0x1p-26;

// The D digits of |x| (10^(D-1) <= n < 10^D after a carry) and its decimal
// exponent, or false when the value lies outside the binades served or its
// rounding is too close to a half to decide here.
template <int D>
[[gnu::always_inline]] inline bool exponent_digits(std::uint32_t magnitude, std::uint32_t& n,
                                                   int& exponent) {
  const int biased = static_cast<int>(magnitude >> 23);
  if (biased < kLowBinade || biased > kHighBinade) return false;
  const Binade& binade = kBinades[static_cast<std::size_t>(biased)];
  exponent = binade.exponent + (magnitude >= binade.threshold ? 1 : 0);
  const double y = static_cast<double>(std::bit_cast<float>(magnitude)) *
                   kExponentScales<D>[static_cast<std::size_t>(exponent - kLowExponent)];
  const auto whole = static_cast<std::uint32_t>(y);
  const double fraction = y - static_cast<double>(whole);
  if (fraction >= kAboveHalf) {
    n = whole + 1;
  } else if (fraction < kBelowHalf) {
    n = whole;
  } else {
    return false;
  }
  if (n == kPow10[D]) {
    n = static_cast<std::uint32_t>(kPow10[D - 1]);
    ++exponent;
  }
  return true;
}

// Ew.DE2 for 10^-17 <= |x| < 2^63: the D digits are |x| * 10^(D-E) rounded
// half up, E being the decimal exponent of |x| (one more after a carry).
template <int D, int W>
void render_exponent(char* out, float x, int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  std::uint32_t n = 0;  // the D digits
  int exponent = 0;
  if (magnitude != 0 && !exponent_digits<D>(magnitude, n, exponent)) {
    return render_general(out, x, 'E', w, D, 2);
  }
  compose_exponent<D, W>(out, w, n, exponent, (bits >> 31) != 0 && n != 0);
}

// The decimal exponent of 2^(b-127) for every biased exponent b, as
// kBinades gives it for the binades the quick E path serves, by a product
// that fits 16-bit lanes: (b - 127) * 77 / 2^8, floored, plus one.
constexpr int lane_exponent(int biased) {
  return (((biased - 127) * 77) >> 8) + 1;
}
constexpr bool lane_exponents_hold() {
  for (int b = kLowBinade; b <= kHighBinade; ++b) {
    if (lane_exponent(b) != kBinades[static_cast<std::size_t>(b)].exponent) return false;
  }
  return true;
}
static_assert(lane_exponents_hold());
constexpr int kLowLaneExponent = lane_exponent(0);
constexpr int kHighLaneExponent = lane_exponent(255);

// 10^(4-E) for every E that lane_exponent gives, indexed by E -
// kLowLaneExponent: for the binades served, the factors of
// kExponentScales<4>; for the rest, any finite factor that keeps a nonzero
// value nonzero (they go the exact way).
constexpr std::array<double, kHighLaneExponent - kLowLaneExponent + 1> make_lane_scales() {
  std::array<double, kHighLaneExponent - kLowLaneExponent + 1> t{};
  for (int e = kLowLaneExponent; e <= kHighLaneExponent; ++e) {
    double v;
    if (e >= kLowExponent && e <= kHighExponent) {
      v = kExponentScales<4>[static_cast<std::size_t>(e - kLowExponent)];
    } else {
      v = 1.0;
      for (int p = 4 - e; p > 0; --p) v *= 10.0;
      for (int p = 4 - e; p < 0; ++p) v /= 10.0;
    }
    t[static_cast<std::size_t>(e - kLowLaneExponent)] = v;
  }
  return t;
}
constexpr auto kLaneScales = make_lane_scales();

// E10.4, the report's E field, for kLanes values at once, column by column
// as render_fixed_lanes works. The decimal exponent E comes from the binary
// one (lane_exponent) in 16-bit lanes, and |x| * 10^(4-E), with the power
// taken from a table lane by lane, lies from 1000 to below 2 * 10^4; at or
// above 10^4 it takes one more factor of 0.1 and E one more. Either way
// the digits are that product rounded half up, as exponent_digits rounds
// it, with a carry into a fifth digit (from 9999.5 up to 10^4) making them
// 1000 and E one more again.
//
// The product carries at most five roundings of 2^-53 each (the power, the
// product, 1 - 0.9 for 0.1 (two) and the second product): below 10^-11 of
// a unit, far within the band that exponent_digits leaves to the exact
// path, which is taken here too (both sides of a half, kBelowHalf from
// it). A value outside the binades served (zero aside) or in that band
// sends the step to the renderer of one value, which takes the exact path.
[[gnu::always_inline]] inline void exponent_step(char* out, std::ptrdiff_t stride, const float* x) {
  constexpr int D = 4;
  using lanes::Doubles;
  using lanes::Halves;
  using lanes::Longs;
  using lanes::Reals;
  using lanes::Shorts;
  using lanes::Words;
  constexpr int kLanes = lanes::kLanes;
  Reals first, second;
  std::memcpy(&first, x, sizeof first);
  std::memcpy(&second, x + 4, sizeof second);
  // The high and low halves of the eight REALs: sign, biased exponent and
  // the fraction's first 7 bits; the fraction's last 16.
  const Halves top =
      __builtin_shufflevector((Halves)first, (Halves)second, 1, 3, 5, 7, 9, 11, 13, 15);
  const Halves bottom =
      __builtin_shufflevector((Halves)first, (Halves)second, 0, 2, 4, 6, 8, 10, 12, 14);
  const Halves biased = (top >> 7) & 0xFF;
  const auto zero = (Halves)(((top & 0x7FFF) | bottom) == 0);
  const auto served = (Halves)(biased - kLowBinade <= std::uint16_t{kHighBinade - kLowBinade});
  // The table index of each lane's exponent, unsigned so that taking it
  // out of its lane needs no widening of a sign.
  const auto index =
      (Halves)((((Shorts)biased - 127) * 77) >> 8) + std::uint16_t{1 - kLowLaneExponent};
  const Shorts estimate = (Shorts)index + kLowLaneExponent;
  // Bits of 2^14 and 2^15 added to a whole number below 2^14 in the low
  // bits of a double of kRoundBelow's binade, as in render_fixed_lanes:
  // "one more factor of 0.1" and "undecided".
  constexpr Longs kTenthBit = {0x40D0000000000000, 0x40D0000000000000};
  constexpr Longs kUndecidedBit = {0x40E0000000000000, 0x40E0000000000000};
  // 1 - 0.9 is 0.1 within 2^-52 of itself.
  constexpr Longs kNineTenths = {0x3FECCCCCCCCCCCCD, 0x3FECCCCCCCCCCCCD};
  const Doubles ten_thousand = lanes::opaque(Doubles{} + 1e4);
  const Doubles one = lanes::opaque(Doubles{} + 1.0);
  Doubles rounded[kLanes / 2];
  for (int k = 0; k < kLanes / 2; ++k) {
    if (k % 2 == 0) {
      const auto wide = __builtin_convertvector(k == 0 ? first : second, lanes::Doubles4);
      rounded[k] = __builtin_shufflevector(wide, wide, 0, 1);
      rounded[k + 1] = __builtin_shufflevector(wide, wide, 2, 3);
    }
    const Doubles factor = {kLaneScales[index[2 * k]], kLaneScales[index[2 * k + 1]]};
    Doubles y = (Doubles)((Longs)rounded[k] & INT64_MAX) * factor;
    const Longs tenth = y >= ten_thousand;
    y *= one - (Doubles)(tenth & kNineTenths);
    const Doubles sum = y + kRoundBelow;
    const Doubles fraction = y - (sum - kRoundBelow);  // -0.5 to 0.5
    const Longs near_half = (Doubles)((Longs)fraction & INT64_MAX) >= kBelowHalf;
    rounded[k] = (sum + (Doubles)(tenth & kTenthBit)) + (Doubles)(near_half & kUndecidedBit);
  }
  const Halves packed = low_halves(rounded);
  Halves n = packed & 0x3FFF;
  const Halves carry = (Halves)(n == 10000);
  n -= carry & 9000;
  // Zero shows as .0000E+00.
  const Shorts exponent = (estimate + (Shorts)((packed >> 14) & 1) - (Shorts)carry) & ~(Shorts)zero;
  const Halves undecided = (packed & 0x8000) | ~(served | zero);

  const Halves hundreds = n / 100;
  const Halves rest = n - hundreds * lanes::opaque(Halves{} + 100);
  const auto negative_exponent = (Halves)(exponent < 0);
  const auto magnitude =
      (Halves)((exponent ^ (Shorts)negative_exponent) - (Shorts)negative_exponent);
  // Every value but zero shows a digit, so a negative one its sign; -0
  // shows none.
  const Halves minus = (Halves)((Shorts)top >> 15) & ~zero;
  const Halves pairs[4] = {
      (Halves{} + std::uint16_t{' ' | '.' << 8}) | (minus & std::uint16_t{'-' ^ ' '}),
      tens_and_units(hundreds) + 0x3030, tens_and_units(rest) + 0x3030,
      (Halves{} + std::uint16_t{'E' | '+' << 8}) +
          (negative_exponent & std::uint16_t{('-' - '+') << 8})};
  const Halves last = tens_and_units(magnitude) + 0x3030;
  Words text[4];
  lane_words(pairs, text);
  for (int k = 0; k < kLanes; ++k) {
    char* const field = out + k * stride;
    const std::uint64_t t = text[k / 2][k % 2];
    std::memcpy(field, &t, 8);
    const std::uint16_t end = last[k];
    std::memcpy(field + 8, &end, 2);
  }
  const auto any = (Words)undecided;
  if ((any[0] | any[1]) != 0) [[unlikely]] {
    for (int k = 0; k < kLanes; ++k) render_exponent<D, D + 6>(out + k * stride, x[k], D + 6);
  }
}

// A run of count >= lanes::kLanes values, value k at out + k * stride, in
// steps of kLanes values: whole steps, then the few values left one by one,
// or more of them as one more step that ends at the run's last value,
// rendering some values twice over. The step is worked inside the loop, so
// that its constants are set up once a run.
template <typename Step, typename One>
[[gnu::always_inline]] inline void lane_run(char* out, std::ptrdiff_t stride, const float* x,
                                            std::size_t count, Step step, One one) {
  constexpr auto kLanes = static_cast<std::size_t>(lanes::kLanes);
  std::size_t k = 0;
  for (;;) {
    step(out + static_cast<std::ptrdiff_t>(k) * stride, x + k);
    k += kLanes;
    if (k + kLanes <= count) continue;
    if (k == count || count - k <= kLanes / 4) break;
    k = count - kLanes;
  }
  for (; k < count; ++k) one(out + static_cast<std::ptrdiff_t>(k) * stride, x[k]);
}

template <int D, int W>
void render_fixed_lanes(char* out, std::ptrdiff_t stride, const float* x, std::size_t count,
                        int w) {
  lane_run(
      out, stride, x, count, [ stride, w ](char* o, const float* v) __attribute__((always_inline)) {
        fixed_step<D, W>(o, stride, v, w);
      },
      [w](char* o, float v) { render_fixed<D, W>(o, v, w); });
}

void render_exponent_lanes(char* out, std::ptrdiff_t stride, const float* x, std::size_t count,
                           int /*w*/) {
  lane_run(
      out, stride, x, count,
      [stride](char* o, const float* v)
          __attribute__((always_inline)) { exponent_step(o, stride, v); },
      [](char* o, float v) { render_exponent<4, 10>(o, v, 10); });
}

// The renderers for 1 to 7 decimals or digits: made for 8 and 10 columns,
// the report's widths, and for any other width of at least 8.
template <int W, int... D>
constexpr std::array<RealRenderer, kMaxShown> fixed_renderers(std::integer_sequence<int, D...>) {
  return {&render_fixed<D + 1, W>...};
}
template <int W, int... D>
constexpr std::array<RealRenderer, kMaxShown> exponent_renderers(std::integer_sequence<int, D...>) {
  return {&render_exponent<D + 1, W>...};
}
constexpr auto kShown = std::make_integer_sequence<int, kMaxShown>{};
constexpr std::array<std::array<RealRenderer, kMaxShown>, 3> kFixedRenderers = {
    fixed_renderers<8>(kShown), fixed_renderers<10>(kShown), fixed_renderers<0>(kShown)};
constexpr std::array<std::array<RealRenderer, kMaxShown>, 3> kExponentRenderers = {
    exponent_renderers<8>(kShown), exponent_renderers<10>(kShown), exponent_renderers<0>(kShown)};
template <int W, int... D>
constexpr std::array<LaneRenderer, kMaxShown> fixed_lane_renderers(
    std::integer_sequence<int, D...>) {
  return {&render_fixed_lanes<D + 1, W>...};
}
constexpr std::array<std::array<LaneRenderer, kMaxShown>, 3> kFixedLaneRenderers = {
    fixed_lane_renderers<8>(kShown), fixed_lane_renderers<10>(kShown),
    fixed_lane_renderers<0>(kShown)};
}  // namespace

RealRenderer quick_renderer(char letter, int w, int d, int e) {
  if (w < 8 || e != 2 || d < 1 || d > kMaxShown || (letter != 'F' && letter != 'E')) {
    return nullptr;
  }
  const auto& by_width = letter == 'F' ? kFixedRenderers : kExponentRenderers;
  return by_width[w == 8 ? 0 : w == 10 ? 1 : 2][static_cast<std::size_t>(d - 1)];
}

LaneRenderer lane_renderer(char letter, int w, int d, int e) {
  if (w < 8 || e != 2 || d < 1 || d > kMaxShown) return nullptr;
  if (letter == 'E') {
    // Only the report's E10.4: the other E shapes stay with their own
    // renderers, one value at a time.
    return w == 10 && d == 4 ? &render_exponent_lanes : nullptr;
  }
  if (letter != 'F') return nullptr;
  return kFixedLaneRenderers[w == 8 ? 0 : w == 10 ? 1 : 2][static_cast<std::size_t>(d - 1)];
}

void render_real(char* out, float x, char letter, int w, int d, int e) {
  if (w <= 0) return;
  if (RealRenderer r = quick_renderer(letter, w, d, e)) {
    r(out, x, w);
    return;
  }
  render_general(out, x, letter, w, d, e);
}

}  // namespace levelprof::recio
