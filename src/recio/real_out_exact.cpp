// The exact path of REAL rendering, right for every REAL: the infinities
// and not-a-numbers, and every value the quick renderers leave. It takes the
// value's 16 significant digits from its exact binary value, rounds them to
// the digits the field shows and composes the text from those.
#include "recio/real_out_exact.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recio/real_digits.h"

namespace levelprof::recio::detail {

namespace {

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

// Two roundings in a row: 16 digits of the exact value, then at most k of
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

// Everything the quick renderers leave: infinities and not-a-numbers, then
// the exact path.
void render_general(char* out, float x, char letter, int w, int d, int e) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    render_special(out, bits, w);
    return;
  }
  render_exactly(out, x, (bits >> 31) != 0, letter == 'F', w, d, e);
}

}  // namespace levelprof::recio::detail
