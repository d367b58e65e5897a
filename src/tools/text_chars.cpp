/*
 * Decodes bytes one character at a time, trying UTF-8 first and falling back to a single byte
 * taken as its own code point. The counting, converting and JSON functions all loop over that one
 * decoder, so they agree on where characters begin. Each step moves forward at least one byte,
 * which ends the loops.
 */
#include "tools/text_chars.h"

#include <cstdio>

namespace levelprof::tools {

namespace {

// The length of the UTF-8 sequence that starts at `at`, 0 when the bytes
// there are none: overlong forms, surrogates and values past U+10FFFF are
// not UTF-8 either.
size_t utf8_length(std::string_view s, size_t at, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char b0 = byte(0);
  size_t n;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1Fu;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0Fu;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (byte(k) & 0x3Fu);
  }
  // Catches what the lead byte lets through: E0 80 AF decodes to 0x2F, below the 0x800 that three
  // bytes must reach.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t next_char(std::string_view s, size_t& at) {
  char32_t c = 0;
  const size_t n = utf8_length(s, at, c);
  // A failed decode may leave a partial value in c, so the byte itself is returned: E9 before a
  // blank gives U+00E9, and as_utf8 writes it as C3 A9.
  if (n == 0) return static_cast<unsigned char>(s[at++]);
  at += n;
  return c;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t at = 0; at < s.size(); ++n) next_char(s, at);
  return n;
}

std::string as_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) append_utf8(out, next_char(s, at));
  return out;
}

std::string json_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const char32_t c = next_char(s, at);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Six characters and the terminating zero fit in 8, since c is at most 0x7F here.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace levelprof::tools
