#include "tools/json_reader.h"

#include <algorithm>
#include <charconv>

namespace levelprof::tools {

namespace {

class JsonParser {
 public:
  JsonParser(std::string_view s, const char* streamed,
             const std::function<void(const JsonValue&)>& on_item, JsonEscapes escapes)
      : s_(s), streamed_(streamed), on_item_(on_item), escapes_(escapes) {}

  std::optional<JsonValue> document(JsonFault& fault) {
    try {
      JsonValue v = value(0);
      space();
      if (p_ != s_.size()) fail("text after the document");
      return v;
    } catch (const JsonFault& f) {
      fault = f;
      return std::nullopt;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw JsonFault{line_, p_ - line_start_ + 1, why};
  }
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  void space() {
    for (; p_ < s_.size() && std::string_view(" \t\r\n").find(s_[p_]) != std::string_view::npos;
         ++p_) {
      if (s_[p_] == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      }
    }
  }
  bool take(char c) {
    space();
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("'") + c + "' expected");
  }

  // A value; the items of an array that is `streamed` are handed on one by
  // one instead of kept.
  JsonValue value(int depth, bool streamed = false) {
    if (depth > 16) fail("nested too deeply");
    space();
    if (p_ >= s_.size()) fail("the text ends where a value is expected");
    JsonValue v;
    v.line = line_;
    const char c = s_[p_];
    if (c == '{') {
      ++p_;
      v.type = JsonValue::Type::kObject;
      if (take('}')) return v;
      do {
        space();
        std::string key = string();
        if (v.member(key) != nullptr) fail("the key \"" + key + "\" stands twice");
        expect(':');
        v.values.push_back(value(depth + 1, depth == 0 && key == streamed_));
        v.keys.push_back(std::move(key));
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++p_;
      v.type = JsonValue::Type::kArray;
      if (take(']')) return v;
      do {
        JsonValue item = value(depth + 1);
        if (streamed) {
          on_item_(item);
        } else {
          v.items.push_back(std::move(item));
        }
      } while (take(','));
      expect(']');
    } else if (c == '"') {
      v.type = JsonValue::Type::kString;
      v.text = string();
    } else if (c == '-' || digit(c)) {
      v.type = JsonValue::Type::kNumber;
      v.text = number();
    } else if (!literal("null", v, JsonValue::Type::kNull) &&
               !literal("true", v, JsonValue::Type::kBool) &&
               !literal("false", v, JsonValue::Type::kBool)) {
      fail(c == '+'   ? "a number is written without '+'"
           : c == '.' ? "a number begins with a digit: 0.5, not .5"
                      : std::string("a value expected, not '") + c + "'");
    }
    return v;
  }

  bool literal(std::string_view word, JsonValue& v, JsonValue::Type type) {
    if (s_.substr(p_, word.size()) != word) return false;
    v.type = type;
    v.text = word;
    p_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, each fault at its column.
  std::string number() {
    const size_t start = p_;
    if (peek() == '-') ++p_;
    if (!digit(peek())) fail("a digit expected after '-'");
    if (peek() == '0' && digit(p_ + 1 < s_.size() ? s_[p_ + 1] : '\0')) {
      fail("a number does not begin with 0 followed by a digit");
    }
    while (digit(peek())) ++p_;
    if (peek() == '.') {
      ++p_;
      if (!digit(peek())) fail("a digit expected after the decimal point");
      while (digit(peek())) ++p_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      if (!digit(peek())) fail("a digit expected in the exponent");
      while (digit(peek())) ++p_;
    }
    return std::string(s_.substr(start, p_ - start));
  }

  std::string string() {
    if (peek() != '"') fail("a string expected");
    ++p_;
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) fail("a string is not closed");
      const char c = s_[p_];
      if (c == '"') {
        ++p_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
      ++p_;
      if (c != '\\') {
        out += c;
        continue;
      }
      static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
      const char e = peek();
      if (const size_t k = kEscaped.find(e); e != '\0' && k != std::string_view::npos) {
        out += kMeant[k];
        ++p_;
        continue;
      }
      if (e != 'u') fail(std::string("unknown escape \\") + e);
      const char* hex = s_.data() + p_ + 1;
      unsigned code = hex4();
      if (escapes_ == JsonEscapes::kUnicode) {
        if (code >= 0xD800 && code < 0xDC00) {
          // The first half of a pair: its second must follow as \uDC00-\uDFFF.
          if (s_.substr(p_, 2) != "\\u") fail("a lone surrogate \\u" + std::string(hex, 4));
          ++p_;
          const unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate \\u" + std::string(hex, 4));
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          fail("a lone surrogate \\u" + std::string(hex, 4));
        }
        append_utf8(out, code);
        continue;
      }
      // A deck holds bytes: \u0000-\u00FF stand for the byte of that value.
      if (code > 0xFF) fail("\\u" + std::string(hex, 4) + " is not a single byte");
      out += static_cast<char>(code);
    }
  }

  // The four hexadecimal digits after the \u at p_, taken.
  unsigned hex4() {
    unsigned code = 0;
    const char* hex = s_.data() + p_ + 1;
    const auto r = std::from_chars(hex, s_.data() + std::min(p_ + 5, s_.size()), code, 16);
    if (r.ptr != hex + 4) fail("\\u needs four hexadecimal digits");
    p_ += 5;
    return code;
  }

  static void append_utf8(std::string& out, unsigned c) {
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

  std::string_view s_;
  std::string_view streamed_;
  const std::function<void(const JsonValue&)>& on_item_;
  JsonEscapes escapes_;
  size_t p_ = 0;
  uint64_t line_ = 1;
  size_t line_start_ = 0;
};

}  // namespace

std::optional<JsonValue> read_json(std::string_view text, const char* streamed,
                                   const std::function<void(const JsonValue&)>& on_item,
                                   JsonFault& fault, JsonEscapes escapes) {
  return JsonParser(text, streamed, on_item, escapes).document(fault);
}

}  // namespace levelprof::tools
