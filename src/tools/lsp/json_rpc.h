// The messages of the editor's protocol: JSON texts framed by a
// Content-Length header, taken apart from a byte stream and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace levelprof::tools::lsp {

// A JSON text built piece by piece; the commas between members and items
// are put in as they come.
class JsonOut {
 public:
  JsonOut& begin_object() { return open('{'); }
  JsonOut& end_object() { return close('}'); }
  JsonOut& begin_array() { return open('['); }
  JsonOut& end_array() { return close(']'); }
  JsonOut& key(std::string_view k);
  JsonOut& string(std::string_view s);
  JsonOut& number(int64_t v);
  JsonOut& boolean(bool b);
  JsonOut& null();
  // A value already written as JSON.
  JsonOut& raw(std::string_view json);

  const std::string& text() const { return s_; }

 private:
  JsonOut& open(char c);
  JsonOut& close(char c);
  void comma();
  std::string s_;
};

// `s` as a JSON string. The protocol's texts are UTF-8: a byte that starts
// no well-formed character (a deck's byte quoted in a message, say) stands
// as U+FFFD, so that the client can always read the message.
std::string json_string(std::string_view s);

// "Content-Length: N\r\n\r\n" and the body.
std::string frame(std::string_view body);

// The bodies of the messages in a byte stream, in order. A header block that
// cannot be read is a fault: its bytes are passed over up to the blank line
// that ends it, and the messages after it are read as usual.
class FrameReader {
 public:
  // Bodies longer than this are passed over unread, as a fault.
  static constexpr uint64_t kMaxBody = uint64_t{1} << 30;
  // A header block longer than this is no header block.
  static constexpr size_t kMaxHeader = 64 * 1024;

  void add(const char* p, size_t n);
  enum class Next { kNone, kMessage, kFault };
  // The next body, or the fault in the framing; kNone until more bytes come.
  Next next(std::string& body, std::string& fault);
  // Whether bytes of a message not yet complete are held.
  bool holds_bytes() const { return pos_ < buf_.size() || skip_ > 0; }

 private:
  void compact();
  std::string buf_;
  size_t pos_ = 0;
  uint64_t skip_ = 0;  // bytes of an over-long body still to pass over
};

}  // namespace levelprof::tools::lsp
