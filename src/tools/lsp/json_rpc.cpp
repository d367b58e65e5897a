/*
 * Writes JSON text and carries it in messages framed by a Content-Length header. JsonOut appends
 * to one string and works out the commas from its last character, with json_string quoting keys
 * and strings. FrameReader goes the other way: add() collects bytes as they arrive, and next() is
 * called until it gives kNone, yielding one message or one fault at a time. After a fault the
 * reader has moved past the refused bytes, so reading can go on.
 */
#include "tools/lsp/json_rpc.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

namespace levelprof::tools::lsp {

void JsonOut::comma() {
  // The last character tells whether a value stands before this one. A finished string ends in its
  // quote, so a brace or colon inside it does not mislead: after {"a":1 a new key gets a comma,
  // after {"a": a value gets none.
  if (s_.empty()) return;
  const char last = s_.back();
  if (last != '{' && last != '[' && last != ':') s_ += ',';
}

JsonOut& JsonOut::open(char c) {
  comma();
  s_ += c;
  return *this;
}

JsonOut& JsonOut::close(char c) {
  // No comma is added, and nothing checks that `c` matches the bracket last opened; that is up to
  // the caller.
  s_ += c;
  return *this;
}

JsonOut& JsonOut::key(std::string_view k) {
  comma();
  s_ += json_string(k);
  s_ += ':';
  return *this;
}

JsonOut& JsonOut::string(std::string_view s) {
  comma();
  s_ += json_string(s);
  return *this;
}

JsonOut& JsonOut::number(int64_t v) {
  comma();
  s_ += std::to_string(v);
  return *this;
}

JsonOut& JsonOut::boolean(bool b) {
  comma();
  s_ += b ? "true" : "false";
  return *this;
}

JsonOut& JsonOut::null() {
  comma();
  s_ += "null";
  return *this;
}

// The text goes in unchecked, so it must be one complete JSON value.
JsonOut& JsonOut::raw(std::string_view json) {
  comma();
  s_ += json;
  return *this;
}

namespace {

// The length of the well-formed UTF-8 character at s[i], 0 for none
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8_length(std::string_view s, size_t i) {
  // Reads without a bounds check, so cont(k) has to hold before b(k) is looked at for a later
  // byte.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c = b(0);
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c == '\r') {
      out += "\\r";
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (const size_t n = utf8_length(s, i); n > 0) {
      out.append(s.data() + i, n);
      i += n;
    } else {
      // Replaces one bad byte with U+FFFD and moves on by that byte alone, so a good character
      // after it survives: C3 28 becomes U+FFFD and "(".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
  return out;
}

std::string frame(std::string_view body) {
  std::string m = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  m += body;
  return m;
}

void FrameReader::add(const char* p, size_t n) {
  // Drops what is left of a refused body before it reaches the buffer. With 10 bytes to skip, a
  // chunk of 4 is dropped whole and 6 remain.
  if (skip_ > 0) {
    const size_t passed = skip_ < n ? static_cast<size_t>(skip_) : n;
    skip_ -= passed;
    p += passed;
    n -= passed;
  }
  buf_.append(p, n);
}

void FrameReader::compact() {
  // Bytes taken are dropped once they are most of the buffer, so that a
  // stream of small messages does not move the rest of the buffer each time.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

FrameReader::Next FrameReader::next(std::string& body, std::string& fault) {
  if (skip_ > 0) return Next::kNone;
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  const size_t end = rest.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (rest.size() <= kMaxHeader) return Next::kNone;
    // No header ends within reach: what is held cannot be a message.
    buf_.clear();
    pos_ = 0;
    fault = "a header block longer than " + std::to_string(kMaxHeader) + " bytes";
    return Next::kFault;
  }
  const std::string_view headers = rest.substr(0, end);
  std::optional<uint64_t> length;
  std::string why;
  size_t at = 0;
  // With `<=` an empty header block still gets one pass and is refused as a line without a colon.
  while (at <= headers.size() && why.empty()) {
    size_t eol = headers.find("\r\n", at);
    if (eol == std::string_view::npos) eol = headers.size();
    const std::string_view line = headers.substr(at, eol - at);
    at = eol + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      why = "a header line without a colon";
      break;
    }
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name != "content-length") continue;
    uint64_t n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole value: "12x", "-1" and a number too large for 64 bits are all
    // refused.
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) {
      why = "Content-Length is not a number of bytes";
    } else {
      length = n;
    }
  }
  if (why.empty() && !length) why = "a header block without Content-Length";
  if (!why.empty()) {
    // Only the header block is dropped, as the length of what follows it is unknown.
    pos_ += end + 4;
    compact();
    fault = why;
    return Next::kFault;
  }
  if (*length > kMaxBody) {
    pos_ += end + 4;
    // The part of the body already held is passed over here, and add() drops the rest as it comes
    // in.
    const uint64_t held = buf_.size() - pos_;
    const uint64_t passed = held < *length ? held : *length;
    pos_ += static_cast<size_t>(passed);
    skip_ = *length - passed;
    compact();
    fault = "a message of " + std::to_string(*length) + " bytes, more than " +
            std::to_string(kMaxBody) + " taken";
    return Next::kFault;
  }
  // The body is not all there yet. Nothing has been taken, so the next call parses the same header
  // again.
  if (rest.size() - end - 4 < *length) return Next::kNone;
  // Copied out before compact(), which may move the bytes that `rest` points to.
  body.assign(rest.substr(end + 4, static_cast<size_t>(*length)));
  pos_ += end + 4 + static_cast<size_t>(*length);
  compact();
  return Next::kMessage;
}

}  // namespace levelprof::tools::lsp
