#include "recio/int_field.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "diag/failure.h"
#include "recio/real_in_quick.h"

namespace levelprof::recio {

bool render_int(char* out, int32_t v, int w, int m) {
  if (v == INT32_MIN) return false;
  char digits[16];
  int n = 0;
  uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int ndig = n > m ? n : m;
  int len = ndig + (v < 0 ? 1 : 0);
  if (len > w) {
    std::memset(out, '*', static_cast<size_t>(w));
    return true;
  }
  int pos = w - len;
  std::memset(out, ' ', static_cast<size_t>(pos));
  if (v < 0) out[pos++] = '-';
  for (int i = ndig; i > n; --i) out[pos++] = '0';
  while (n > 0) out[pos++] = digits[--n];
  return true;
}

bool read_plain_int(const char* cols, int w, int32_t& value) {
  // The I8 of every grain point and boundary record, of blanks and digits
  // only, in one word: eight digits stay below 10^8, within INTEGER, and a
  // blank is a zero wherever it stands, as below.
  if constexpr (std::endian::native == std::endian::little) {
    if (w == 8) {
      using detail::kEach;
      std::uint64_t word;
      std::memcpy(&word, cols, 8);
      const std::uint64_t blank = detail::zero_bytes(word ^ (' ' * kEach));
      std::uint64_t v = (word | (blank >> 3)) ^ ('0' * kEach);  // 0x20 | 0x10 is '0'
      // A byte is no digit when its low seven bits reach 10 or it had bit 7.
      if (((((v & (0x7F * kEach)) + 0x76 * kEach) | v) & (0x80 * kEach)) == 0) {
        v = v * 10 + (v >> 8);
        v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
            32;
        value = static_cast<int32_t>(v & 0xFFFFFFFF);
        return true;
      }
    }
  }
  if (w > 16) return false;
  int i = 0;
  while (i < w && (cols[i] == ' ' || cols[i] == '\t' || cols[i] == '0')) ++i;
  bool negative = false;
  if (i < w && (cols[i] == '+' || cols[i] == '-')) negative = cols[i++] == '-';
  int64_t v = 0;  // at most 16 digits
  for (; i < w; ++i) {
    const char c = cols[i] == ' ' || cols[i] == '\t' ? '0' : cols[i];
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  if (v > INT32_MAX) return false;
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

bool IntFieldText::add(char c) {
  if (len_ == 0 && c == '0') return true;
  if (len_ == 36) return false;
  text_[len_++] = c;
  return true;
}

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

IntResult IntFieldText::finish() const {
  IntResult bad{0, code::kIntField};
  int i = 0;
  bool negative = false;
  if (i < len_ && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
  int64_t radix = 10;
  int64_t value = 0;
  bool seen_hash = false;
  for (; i < len_; ++i) {
    char c = text_[i];
    if (c == '#') {
      if (seen_hash) return bad;
      seen_hash = true;
      // The digits before '#' name the radix; none (or only zeros) means 16.
      if (value == 0) value = 16;
      if (value < 2 || value > 36) return bad;
      radix = value;
      value = 0;
      continue;
    }
    int dv = digit_value(c);
    if (dv < 0 || dv >= radix) return bad;
    value = value * radix + dv;
    if (value > INT32_MAX) return bad;
  }
  return IntResult{static_cast<int32_t>(negative ? -value : value), 0};
}

}  // namespace levelprof::recio
