#include "recio/real_out.h"

#include <bit>
#include <cstdint>
#include <cstring>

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

// The quick path: steps 1 and 2 straight from the binary value, and the text
// composed in two words, for the fields a report has (F with 1 to 7
// decimals, E with 4 to 7 digits and a two-digit exponent, at least 8
// columns) with the number of decimals a constant. It costs about half the
// exact path (175 to 200 instructions a field against 320 to 355), and none
// of the 8.5 million values of a 2,000-case report needs the exact path.

// |x| * 10^p for |x| = m * 2^q and 0 <= p <= 17, as its integer part and
// whether rounding half up raises it. The stated rounding goes through 16
// significant digits first, which moves the value by at most 0.5 * 10^-9
// when at most 7 digits stand before the point (the callers' limit); so the
// two agree whenever the fraction lies more than 2^-24 from one half. An
// exact half (n + 0.5 with n < 10^7 has at most 9 significant digits, which
// the 16 keep) rounds up either way. Returns false for a fraction nearer a
// half than that, and for values that need more than 64 bits, leaving them
// to the exact path.
[[gnu::always_inline]] inline bool round_scaled(std::uint32_t m, int q, int p,
                                                std::uint64_t& integer, bool& up) {
  const std::uint64_t v = m * kPow5[p];
  const int b = q + p;  // |x| * 10^p = v * 2^b
  if (b >= 0) {
    if (b >= 40 || (v >> (63 - b)) != 0) return false;  // far beyond 7 digits anyway
    integer = v << b;
    up = false;
    return true;
  }
  const int s = -b;
  if (s >= 64) return false;  // below 1; a report shows such values in E fields only
  const std::uint64_t fraction = v & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  const std::uint64_t distance = fraction >= half ? fraction - half : half - fraction;
  const std::uint64_t margin = s > 24 ? std::uint64_t{1} << (s - 24) : 1;
  if (distance != 0 && distance < margin) return false;
  integer = v >> s;
  up = fraction >= half;
  return true;
}

// The eight decimal digits of n < 10^8, leading zeros included, as the bytes
// of a word in text order: halves, quarters and digits split in all lanes at
// once, by multiplications in place of divisions (10486 / 2^20 and 103 / 2^10
// give the quotients by 100 and 10 exactly below 10^4 and 100).
std::uint64_t eight_digits(std::uint32_t n) {
  std::uint64_t x = (n / 10000) | (std::uint64_t{n % 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - 100 * hundreds) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  x = tens | ((x - 10 * tens) << 8);
  return x + 0x3030303030303030ull;
}

static_assert(std::endian::native == std::endian::little, "text is composed in word bytes");

constexpr std::uint64_t kBlanks8 = 0x2020202020202020ull;
constexpr std::uint64_t kMinusOverBlank = ' ' ^ '-';

// The bytes below `count` of a word, 0 <= count <= 7.
constexpr std::uint64_t low_bytes(int count) {
  return (std::uint64_t{1} << (8 * count)) - 1;
}

// Writes a field of w >= 8 columns whose last 16 columns are the bytes of
// `head` then `tail`: fixed stores, overlapping where w < 16, and blanks
// before the 16 in eight-byte stores (a library call cost more than the
// whole field).
void put_window(char* out, int w, std::uint64_t head, std::uint64_t tail) {
  if (w > 16) {
    for (int i = 0; i < w - 16; i += 8) std::memcpy(out + i, &kBlanks8, 8);
  }
  if (w >= 16) {
    std::memcpy(out + w - 16, &head, 8);
  } else if (w > 8) {
    const std::uint64_t first = (head >> (8 * (16 - w))) | (tail << (8 * (w - 8)));
    std::memcpy(out, &first, 8);
  }
  std::memcpy(out + w - 8, &tail, 8);
}

// The mantissa m and exponent q of |x| = m * 2^q.
struct Binary {
  std::uint32_t m;
  int q;
};
Binary binary(std::uint32_t bits) {
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000, static_cast<int>(biased) - 150};
}

// Fw.D, 1 <= D <= 7, w >= 8, for values below 10^7 - 1 units of 10^-D: then
// no cap on the shown digits applies and rounding at 10^-D is all there is.
template <int D>
bool render_fixed_quickly(char* out, std::uint32_t bits, int w) {
  static_assert(D >= 1 && D <= kMaxShown);
  const Binary x = binary(bits);
  std::uint32_t n = 0;  // |x| in units of 10^-D, rounded
  if (x.m != 0) {
    std::uint64_t integer;
    bool up;
    if (!round_scaled(x.m, x.q, D, integer, up) || integer >= kPow10[kMaxShown] - 1) return false;
    n = static_cast<std::uint32_t>(integer) + (up ? 1 : 0);
  }
  // Step 3: a value with no shown digit has no sign.
  const bool sign = (bits >> 31) != 0 && n != 0;
  const int int_len = n >= kPow10[D] ? detail::digit_count(n) - D : 0;
  if (int{sign} + int_len + 1 + D > w) {
    fill(out, w, '*');
    return true;
  }
  // The last 16 columns as two words: the 8 - D integer digits of the eight
  // end at column 14 - D, the point stands at 15 - D, the D fraction digits
  // end the field. So the first of the eight is the last byte of the head,
  // and the tail holds the others with the point put in. Before the first
  // integer digit shown stand blanks, or the sign and blanks.
  const std::uint64_t all = eight_digits(n);
  std::uint64_t tail = ((all >> 8) & low_bytes(7 - D)) | (std::uint64_t{'.'} << (8 * (7 - D))) |
                       (all & ~low_bytes(8 - D));
  std::uint64_t head = (kBlanks8 >> 8) | (all << 56);
  const int first = 15 - D - int_len;
  if (first >= 8) {
    head = kBlanks8;
    const std::uint64_t blank = low_bytes(first - 8);
    tail = (tail & ~blank) | (kBlanks8 & blank);
  }
  if (sign) {
    if (first >= 9) {
      tail ^= kMinusOverBlank << (8 * (first - 9));
    } else {
      head ^= kMinusOverBlank << (8 * (first - 1));
    }
  }
  put_window(out, w, head, tail);
  return true;
}

// Ew.DE2, 4 <= D <= 7, w >= 8, for 10^(D-17) <= |x| < 10^D: the D digits are
// |x| * 10^(D-exponent) rounded half up, exponent being the decimal exponent
// of |x| (one more after a carry).
template <int D>
bool render_exponent_quickly(char* out, std::uint32_t bits, int w) {
  static_assert(D >= 4 && D <= kMaxShown);
  const Binary x = binary(bits);
  std::uint32_t n = 0;  // the D digits
  int exponent = 0;
  if (x.m != 0) {
    // 2^b2 <= |x| < 2^(b2+1). 1233/4096 is log10(2) from below, so the guess
    // of the exponent is at most two too small and three rounds settle it.
    const int b2 = x.q + 31 - __builtin_clz(x.m);
    int e = ((b2 * 1233) >> 12) + 1;
    for (int round = 0;; ++round) {
      const int p = D - e;
      std::uint64_t integer;
      bool up;
      if (round == 3 || p < 0 || p > kMaxQuickPower || !round_scaled(x.m, x.q, p, integer, up)) {
        return false;
      }
      if (integer >= kPow10[D]) {
        ++e;
      } else if (integer < kPow10[D - 1]) {
        --e;
      } else {
        integer += up ? 1 : 0;
        if (integer == kPow10[D]) {
          integer = kPow10[D - 1];
          ++e;
        }
        n = static_cast<std::uint32_t>(integer);
        exponent = e;
        break;
      }
    }
  }
  const bool sign = (bits >> 31) != 0 && n != 0;
  if (int{sign} + 1 + D + 4 > w) {
    fill(out, w, '*');
    return true;
  }
  // The last 16 columns as two words: "E", the exponent sign and two digits
  // (|exponent| <= 17 here) in the last four, before them the point and the
  // D digits, of which the last four end the tail and the others, with the
  // point and the sign, end the head.
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  const std::uint64_t exponent_sign = exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'};
  const std::uint64_t exponent_text = 'E' | exponent_sign << 8 |
                                      std::uint64_t{'0' + magnitude / 10} << 16 |
                                      std::uint64_t{'0' + magnitude % 10} << 24;
  const std::uint64_t point_digits = '.' | ((eight_digits(n) >> (8 * (8 - D))) << 8);
  const std::uint64_t tail =
      ((point_digits >> (8 * (D - 3))) & 0xFFFFFFFFu) | (exponent_text << 32);
  std::uint64_t head = (kBlanks8 >> (8 * (D - 3))) | (point_digits << (8 * (11 - D)));
  if (sign) head ^= kMinusOverBlank << (8 * (10 - D));
  put_window(out, w, head, tail);
  return true;
}

// Renders by the quick path when the field is one it serves and the value
// sure to come out as by the exact path; false otherwise.
bool render_quickly(char* out, std::uint32_t bits, char letter, int w, int d, int e) {
  if (w < 8) return false;
  if (letter == 'F') {
    switch (d) {
      case 1:
        return render_fixed_quickly<1>(out, bits, w);
      case 2:
        return render_fixed_quickly<2>(out, bits, w);
      case 3:
        return render_fixed_quickly<3>(out, bits, w);
      case 4:
        return render_fixed_quickly<4>(out, bits, w);
      case 5:
        return render_fixed_quickly<5>(out, bits, w);
      case 6:
        return render_fixed_quickly<6>(out, bits, w);
      case 7:
        return render_fixed_quickly<7>(out, bits, w);
      default:
        return false;
    }
  }
  if (e != 2) return false;
  switch (d) {
    case 4:
      return render_exponent_quickly<4>(out, bits, w);
    case 5:
      return render_exponent_quickly<5>(out, bits, w);
    case 6:
      return render_exponent_quickly<6>(out, bits, w);
    case 7:
      return render_exponent_quickly<7>(out, bits, w);
    default:
      return false;
  }
}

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

}  // namespace

void render_real(char* out, float x, char letter, int w, int d, int e) {
  if (w <= 0) return;
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    render_special(out, bits, w);
    return;
  }
  if (render_quickly(out, bits, letter, w, d, e)) return;
  render_exactly(out, x, (bits >> 31) != 0, letter == 'F', w, d, e);
}

}  // namespace levelprof::recio
