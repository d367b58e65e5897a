#include "recio/real_out.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "recio/real_digits.h"

namespace levelprof::recio {

namespace {

using detail::kPow10;

// A REAL never shows more than 7 significant digits.
constexpr int kMaxShown = 7;

void fill(char* out, int n, char c) {
  if (n > 0) std::memset(out, c, static_cast<std::size_t>(n));
}

// The field for an infinity or a not-a-number: "*#INF", "*#IND" or "*#NAN",
// then asterisks up to w, cut to w when w is narrower.
void render_special(char* out, std::uint32_t bits, int w) {
  // 0xFFC00000 is the quiet not-a-number the arithmetic produces for an
  // invalid operation (sign set, top fraction bit only).
  const char* tag = (bits & 0x7FFFFF) == 0 ? "*#INF" : bits == 0xFFC00000u ? "*#IND" : "*#NAN";
  const int n = w < 5 ? w : 5;
  std::memcpy(out, tag, static_cast<std::size_t>(n));
  fill(out + n, w - n, '*');
}

// Rounds the 16 digits half up to k digits, 1 <= k <= 7, with constant
// divisors so that each case is a multiplication. Returns the k digits as an
// integer; a carry out of the first digit returns 10^k.
std::uint64_t round16_to(std::uint64_t d16, int k) {
  auto cut = [d16](std::uint64_t div) {
    const std::uint64_t q = d16 / div;
    return q + (d16 - q * div >= div / 2 ? 1 : 0);
  };
  switch (k) {
    case 1:
      return cut(kPow10[15]);
    case 2:
      return cut(kPow10[14]);
    case 3:
      return cut(kPow10[13]);
    case 4:
      return cut(kPow10[12]);
    case 5:
      return cut(kPow10[11]);
    case 6:
      return cut(kPow10[10]);
    default:
      return cut(kPow10[9]);
  }
}

// The digits a field shows: |x| rounded to ndigits significant digits, held
// as exactly ndigits digits (trailing zeros allowed), standing for
// 0.digits * 10^exponent. ndigits = 0 means none is shown, which covers zero.
struct Shown {
  std::uint64_t digits = 0;
  int ndigits = 0;
  int exponent = 0;
};

// Steps 1 and 2 as stated: 16 digits of the exact value, then at most k of
// them. Right for every REAL.
Shown shown_exactly(float x, bool f_field, int d) {
  const detail::Decimal16 dec = detail::decimal16(x);
  Shown s;
  s.exponent = dec.exponent;
  if (dec.digits != 0) {
    int k = f_field ? d + s.exponent : d;
    if (k == 0) {
      // Only the first digit decides: 5 or more gives "1" one place up.
      if (dec.digits >= 5 * kPow10[15]) {
        s.digits = 1;
        s.ndigits = 1;
        ++s.exponent;
      }
    } else if (k > 0) {
      if (k > kMaxShown) k = kMaxShown;
      s.digits = round16_to(dec.digits, k);
      s.ndigits = k;
      if (s.digits == kPow10[k]) {
        s.digits = kPow10[k - 1];
        ++s.exponent;
      }
    }
  }
  // Step 3: a value with no shown digit has exponent 0.
  if (s.ndigits == 0) s.exponent = 0;
  return s;
}

// 5^0 .. 5^17; m * 5^17 < 2^24 * 2^40 stays within 64 bits.
constexpr std::uint64_t kPow5[18] = {
    1ull,         5ull,          25ull,         125ull,         625ull,          3125ull,
    15625ull,     78125ull,      390625ull,     1953125ull,     9765625ull,      48828125ull,
    244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull,
};
constexpr int kMaxQuickPower = 17;

// The quick renderers: one per F and E descriptor shape that a report uses
// (F with 1 to 7 decimals, E with 1 to 7 digits and a two-digit exponent, at
// least 8 columns), the number of decimals a constant, the text composed in
// one 16-byte window and stored whole. A value outside their range (very
// large or very small, subnormal, infinite, not a number) goes to the exact
// path; none of the values of a benchmark report does.
//
// Both round |x| * 10^p half up to an integer straight from the binary value
// m * 2^q: v = m * 5^p is exact in 64 bits for p <= 17, and |x| * 10^p is
// v / 2^s with s = -(q + p). The stated rounding goes through 17 truncated
// and 16 rounded significant digits first, which moves a value of at most 7
// digits before the point by less than 0.6 * 10^-9 of a unit, and only
// upward past a half (a value at or above a half stays there). So the two
// agree unless the fraction lies below a half by less than that; with an
// integer numerator that needs s > 30. The guard below sends any fraction
// within 2^-24 of a unit below a half to the exact path.

using detail::u128;

struct Rounded {
  std::uint64_t n;  // the integer, rounded half up
  bool safe;        // false: too near a half to decide here
};

[[gnu::always_inline]] inline Rounded round_shifted(std::uint64_t v, int s) {
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  const std::uint64_t fraction = v & ((half << 1) - 1);
  Rounded r{(v >> s) + (fraction >= half ? 1 : 0), true};
  if (s > 30) {
    // half - fraction - 1 wraps for a fraction at or above the half.
    r.safe = half - fraction - 1 >= (std::uint64_t{1} << (s - 24)) - 1;
  }
  return r;
}

// The eight decimal digits of n < 10^8, leading zeros included, as the bytes
// of a word in text order: halves, quarters and digits split in all lanes at
// once, by multiplications in place of divisions (10486 / 2^20 and 103 / 2^10
// give the quotients by 100 and 10 exactly below 10^4 and 100).
[[gnu::always_inline]] inline std::uint64_t eight_digits(std::uint32_t n) {
  std::uint64_t x = (n / 10000) | (std::uint64_t{n % 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - 100 * hundreds) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  x = tens | ((x - 10 * tens) << 8);
  return x + 0x3030303030303030ull;
}

// The four decimal digits of n < 10^4 in the same way (5243 / 2^19 gives the
// quotient by 100 exactly below 10^4).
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
constexpr u128 kBlanks16 = (u128{kBlanks8} << 64) | kBlanks8;
constexpr std::uint64_t kMinusOverBlank = ' ' ^ '-';

// The bytes below `count` of a 16-byte window, 0 <= count <= 15.
constexpr u128 low_bytes(int count) {
  return (u128{1} << (8 * count)) - 1;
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

void render_general(char* out, float x, char letter, int w, int d, int e);

// Fw.D for |x| * 10^D below 10^7 after rounding: then at most 7 digits are
// shown and no cap on them applies.
template <int D, int W>
void render_fixed(char* out, float x, int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  std::uint32_t n = 0;  // |x| in units of 10^-D, rounded
  if ((bits & 0x7FFFFFFF) != 0) {
    // Below 2^-149 * 2^k the shift leaves nothing but a fraction under the
    // half, so a shift past 63 counts as 63. A normal value has s >= 1
    // whenever it can have at most 7 digits.
    int s = 150 - D - static_cast<int>(biased);
    if (biased == 0 || s < 1) return render_general(out, x, 'F', w, D, 2);
    if (s > 63) s = 63;
    const std::uint64_t v = ((bits & 0x7FFFFF) | 0x800000) * kPow5[D];
    const Rounded r = round_shifted(v, s);
    if (!r.safe || r.n >= kPow10[kMaxShown]) return render_general(out, x, 'F', w, D, 2);
    n = static_cast<std::uint32_t>(r.n);
  }
  // The text is the eight digits of n with the point before the last D; the
  // first digit is always 0 and stands in byte 7 of the window, the rest in
  // the high word. So the low word is blank but for a sign.
  constexpr int kPoint = 7 - D;  // the point's byte in the high word
  constexpr std::uint64_t kBelowPoint = (std::uint64_t{1} << (8 * kPoint)) - 1;
  const std::uint64_t all = eight_digits(n);
  std::uint64_t high = ((all >> 8) & kBelowPoint) | (std::uint64_t{'.'} << (8 * kPoint)) |
                       (all & ~((kBelowPoint << 8) | 0xFF));
  // Zeros leading the integer part become blanks: lead counts them, the
  // first digit included, up to the whole integer part.
  const std::uint64_t digit_values = all - 0x3030303030303030ull;
  const int lead = __builtin_ctzll(digit_values | (std::uint64_t{1} << (8 * (8 - D)))) / 8;
  const std::uint64_t blanked = (std::uint64_t{1} << (8 * (lead - 1))) - 1;
  high = (high & ~blanked) | (kBlanks8 & blanked);
  // Step 3: a value with no shown digit has no sign; the sign stands just
  // before the first digit shown, byte lead - 1 of the text that starts at
  // byte 7 of the window.
  const bool sign = (bits >> 31) != 0 && n != 0;
  std::uint64_t low = kBlanks8;
  if (sign) {
    const std::uint64_t minus = kMinusOverBlank << (8 * (lead - 1));
    low ^= minus << 56;
    high ^= minus >> 8;
  }
  if ((W == 0 ? w < 10 : W < 10) && int{sign} + 9 - lead > w) return fill(out, w, '*');
  put_window<W>(out, w, low, high);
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
constexpr int kHighBinade = 152;  // 2^25, above 10^7

constexpr u128 power_of(int base, int k) {
  u128 r = 1;
  for (int i = 0; i < k; ++i) r *= static_cast<unsigned>(base);
  return r;
}

// 10^a <= 2^c, exactly, for the small a and c of the table.
constexpr bool ten_to_at_most_two_to(int a, int c) {
  const u128 left = power_of(10, a > 0 ? a : 0) * power_of(2, c < 0 ? -c : 0);
  const u128 right = power_of(2, c > 0 ? c : 0) * power_of(10, a < 0 ? -a : 0);
  return left <= right;
}

constexpr std::array<Binade, 256> make_binades() {
  std::array<Binade, 256> t{};
  for (int b = kLowBinade; b <= kHighBinade; ++b) {
    const int c = b - 127;
    int e = -20;
    while (ten_to_at_most_two_to(e, c)) ++e;  // first 10^e above 2^c
    // Least mantissa M with M * 2^(b-150) >= 10^e.
    const int shift = b - 150;
    const u128 num = power_of(10, e > 0 ? e : 0) * power_of(2, shift < 0 ? -shift : 0);
    const u128 den = power_of(2, shift > 0 ? shift : 0) * power_of(10, e < 0 ? -e : 0);
    const u128 m = (num + den - 1) / den;
    t[static_cast<std::size_t>(b)].exponent = static_cast<std::int8_t>(e);
    t[static_cast<std::size_t>(b)].threshold =
        m < (u128{1} << 24)
            ? (static_cast<std::uint32_t>(b) << 23) | (static_cast<std::uint32_t>(m) & 0x7FFFFF)
            : 0xFFFFFFFFu;
  }
  return t;
}
constexpr std::array<Binade, 256> kBinades = make_binades();

// "E-17" .. "E+08" as the bytes of a word, indexed by exponent + 17.
constexpr int kLowExponent = -17;
constexpr std::array<std::uint32_t, 26> make_exponent_texts() {
  std::array<std::uint32_t, 26> t{};
  for (int e = kLowExponent; e <= 8; ++e) {
    const unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
    t[static_cast<std::size_t>(e - kLowExponent)] =
        'E' | (e < 0 ? unsigned{'-'} : unsigned{'+'}) << 8 | ('0' + magnitude / 10) << 16 |
        ('0' + magnitude % 10) << 24;
  }
  return t;
}
constexpr std::array<std::uint32_t, 26> kExponentTexts = make_exponent_texts();

// Ew.DE2 for 10^(D-18) <= |x| < 10^D: the D digits are |x| * 10^(D-E)
// rounded half up, E being the decimal exponent of |x| (one more after a
// carry).
template <int D, int W>
void render_exponent(char* out, float x, int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  std::uint32_t n = 0;  // the D digits
  int exponent = 0;
  if (magnitude != 0) {
    const int biased = static_cast<int>(magnitude >> 23);
    if (biased < kLowBinade || biased > kHighBinade) return render_general(out, x, 'E', w, D, 2);
    const Binade& binade = kBinades[static_cast<std::size_t>(biased)];
    exponent = binade.exponent + (magnitude >= binade.threshold ? 1 : 0);
    const int p = D - exponent;
    const int s = 150 - biased - p;
    if (p < 0 || p > kMaxQuickPower || s < 1 || s > 63) {
      return render_general(out, x, 'E', w, D, 2);
    }
    const std::uint64_t v = ((magnitude & 0x7FFFFF) | 0x800000) * kPow5[p];
    const Rounded r = round_shifted(v, s);
    if (!r.safe) return render_general(out, x, 'E', w, D, 2);
    n = static_cast<std::uint32_t>(r.n);
    if (n == kPow10[D]) {
      n = static_cast<std::uint32_t>(kPow10[D - 1]);
      ++exponent;
    }
  }
  const bool sign = (bits >> 31) != 0 && n != 0;
  if ((W == 0 ? w < D + 6 : W < D + 6) && int{sign} + D + 5 > w) return fill(out, w, '*');
  // The window ends with the point, the D digits and the exponent's four
  // characters; the sign stands before the point.
  constexpr u128 kText = low_bytes(D + 5) << (8 * (11 - D));
  const u128 digits = u128{digits_of<D>(n)} << (8 * (12 - D));
  const u128 exponent_text = u128{kExponentTexts[static_cast<std::size_t>(exponent - kLowExponent)]}
                             << 96;
  u128 window = (kBlanks16 & ~kText) | (u128{'.'} << (8 * (11 - D))) | digits | exponent_text;
  if (sign) window ^= u128{kMinusOverBlank} << (8 * (10 - D));
  put_window<W>(out, w, static_cast<std::uint64_t>(window),
                static_cast<std::uint64_t>(window >> 64));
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

// Writes the k digits of v (v < 10^k) at out[0..k).
void put_digits(char* out, std::uint64_t v, int k) {
  for (int i = k - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Steps 1 to 3 by the 16-digit path, and the text from the shown digits.
[[gnu::noinline]] void render_exactly(char* out, float x, bool negative, bool f_field, int w, int d,
                                      int e) {
  const Shown shown_digits = shown_exactly(x, f_field, d);
  const std::uint64_t shown = shown_digits.digits;
  const int ndigits = shown_digits.ndigits;
  const int exponent = shown_digits.exponent;
  const int sign = negative && ndigits != 0 ? 1 : 0;

  if (f_field) {
    // sign, integer part, ".", d fraction digits. For d = 0 an integer part
    // that would be empty is "0"; every shown digit then lies in it.
    const int int_len = exponent > 0 ? exponent : (d == 0 ? 1 : 0);
    const std::int64_t len = std::int64_t{sign} + int_len + 1 + d;
    if (len > w) {
      fill(out, w, '*');
      return;
    }
    const int pad = w - static_cast<int>(len);
    fill(out, pad, ' ');
    char* p = out + pad;
    if (sign) *p++ = '-';
    fill(p, int_len, '0');
    p[int_len] = '.';
    fill(p + int_len + 1, d, '0');
    // The first shown digit stands at 10^(exponent-1): first in the integer
    // part when exponent > 0, else -exponent places after the point. The
    // rounding bound k <= d + exponent keeps every shown digit inside the d
    // places.
    // Digits are split around the point by copying, not by dividing by a
    // variable power of ten (a hardware divide costs more than the rest).
    char digits[kMaxShown];
    put_digits(digits, shown, ndigits);
    const auto copy = [&digits](char* to, int from, int n) {
      if (n > 0) std::memcpy(to, digits + from, static_cast<std::size_t>(n));
    };
    if (exponent > 0) {
      const int in_int = ndigits < exponent ? ndigits : exponent;
      copy(p, 0, in_int);
      copy(p + int_len + 1, in_int, ndigits - in_int);
    } else {
      copy(p + int_len + 1 - exponent, 0, ndigits);
    }
    return;
  }

  // E field: sign, ".", d digits, "E", exponent sign, |exponent| in e digits.
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int exp_digits = magnitude >= 10 ? 2 : 1;  // |exponent| <= 44
  const std::int64_t len = std::int64_t{sign} + 1 + d + 2 + e;
  if (exp_digits > e || len > w) {
    fill(out, w, '*');
    return;
  }
  const int pad = w - static_cast<int>(len);
  fill(out, pad, ' ');
  char* p = out + pad;
  if (sign) *p++ = '-';
  *p++ = '.';
  fill(p, d, '0');
  // Ew.0 has no digit column: a first digit rounded up to "1" shows only in
  // the raised exponent.
  if (ndigits <= d) put_digits(p, shown, ndigits);
  p += d;
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  const int written = e >= 2 ? 2 : 1;  // e = 1 holds only |exponent| <= 9
  fill(p, e - written, '0');
  put_digits(p + (e - written), static_cast<std::uint64_t>(magnitude), written);
}

// Everything the quick renderers leave: infinities and not-a-numbers, then
// the exact path.
[[gnu::noinline]] void render_general(char* out, float x, char letter, int w, int d, int e) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    render_special(out, bits, w);
    return;
  }
  render_exactly(out, x, (bits >> 31) != 0, letter == 'F', w, d, e);
}

}  // namespace

RealRenderer quick_renderer(char letter, int w, int d, int e) {
  if (w < 8 || e != 2 || d < 1 || d > kMaxShown || (letter != 'F' && letter != 'E')) {
    return nullptr;
  }
  const auto& by_width = letter == 'F' ? kFixedRenderers : kExponentRenderers;
  return by_width[w == 8 ? 0 : w == 10 ? 1 : 2][static_cast<std::size_t>(d - 1)];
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
