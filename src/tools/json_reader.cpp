/*
 * Parses JSON in a single pass straight from the stream, without a separate token stage. The
 * parser descends recursively through objects and arrays, and each step looks at the next byte
 * before taking it. Numbers are checked for form but kept as the text typed, so no digit is lost
 * here. The items of one chosen array of the outermost object can go to a callback as they are
 * read, which keeps a long file out of memory. The first fault ends the parse by an exception that
 * is caught at the top and turned into an empty result.
 */
#include "tools/json_reader.h"

#include <algorithm>
#include <charconv>

#include "tools/text_chars.h"

namespace levelprof::tools {

namespace {

// Serves for one document, since the line counters are not reset. It keeps references to the
// stream and the handler and a view of the streamed key, so all three must outlive it, and the key
// must not be null.
class JsonParser {
 public:
  JsonParser(TextStream& in, const char* streamed, const JsonItemHandler& on_item,
             JsonEscapes escapes)
      : in_(in), streamed_(streamed), on_item_(on_item), escapes_(escapes) {}

  // `lines` is set only on success and `fault` only on failure. Items handed on before a fault are
  // not taken back, and an exception of another type thrown by the handler passes through.
  std::optional<JsonValue> document(JsonFault& fault, uint64_t& lines) {
    try {
      JsonValue v = value(0);
      space();
      if (in_.has()) fail("text after the document");
      lines = line_;
      return v;
    } catch (const JsonFault& f) {
      fault = f;
      return std::nullopt;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    // With a line starting at offset 10, a fault at offset 14 is given column 5.
    throw JsonFault{line_, in_.offset() - line_start_ + 1, why};
  }
  char peek() { return in_.peek(); }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // Lines are counted only here. That is enough because a raw line break inside a string is a
  // fault, and CR LF counts once since only the LF is counted.
  void space() {
    for (; in_.has(); in_.skip()) {
      const char c = in_.at();
      if (c == '\n') {
        ++line_;
        line_start_ = in_.offset() + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
    }
  }
  bool take(char c) {
    space();
    if (peek() != c || !in_.has()) return false;
    in_.skip();
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("'") + c + "' expected");
  }

  // A value; the items of an array that is `streamed` are handed on one by
  // one instead of kept.
  JsonValue value(int depth, const JsonValue* streamed_in = nullptr) {
    // The document itself is depth 0, so 17 arrays within each other pass when the innermost is
    // empty, but a value inside that one fails. The limit bounds the recursion.
    if (depth > 16) fail("nested too deeply");
    space();
    if (!in_.has()) fail("the text ends where a value is expected");
    JsonValue v;
    v.line = line_;
    const char c = in_.at();
    if (c == '{') {
      in_.skip();
      v.type = JsonValue::Type::kObject;
      if (take('}')) return v;
      do {
        space();
        std::string key = string();
        if (v.member(key) != nullptr) fail("the key \"" + key + "\" stands twice");
        expect(':');
        // Only a member of the outermost object can be streamed. The handler receives `v` as it
        // stands, holding just the members before this one, and the array itself ends up with no
        // items. A value under this key that is not an array is kept as usual.
        v.values.push_back(value(depth + 1, depth == 0 && key == streamed_ ? &v : nullptr));
        // The key is stored after its value, as the comparison above still needs it; `keys` and
        // `values` run in parallel.
        v.keys.push_back(std::move(key));
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      in_.skip();
      v.type = JsonValue::Type::kArray;
      if (take(']')) return v;
      do {
        JsonValue item = value(depth + 1);
        if (streamed_in != nullptr) {
          on_item_(item, *streamed_in);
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
    // For "null" this asks for the byte at index 3, the word's last, before comparing. Nothing
    // after the word is checked here: in "nullx" the 'x' fails at whatever the caller expects
    // next.
    if (!in_.has(word.size() - 1) || in_.ahead().substr(0, word.size()) != word) return false;
    v.type = type;
    v.text = word;
    in_.skip(word.size());
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, each fault at its column.
  std::string number() {
    std::string out;
    const auto take_one = [&] {
      out += in_.at();
      in_.skip();
    };
    if (peek() == '-') take_one();
    if (!digit(peek())) fail("a digit expected after '-'");
    // "0" and "0.5" pass, "007" and "-01" do not.
    if (peek() == '0' && digit(in_.has(1) ? in_.at(1) : '\0')) {
      fail("a number does not begin with 0 followed by a digit");
    }
    while (digit(peek())) take_one();
    if (peek() == '.') {
      take_one();
      if (!digit(peek())) fail("a digit expected after the decimal point");
      while (digit(peek())) take_one();
    }
    if (peek() == 'e' || peek() == 'E') {
      take_one();
      if (peek() == '+' || peek() == '-') take_one();
      if (!digit(peek())) fail("a digit expected in the exponent");
      while (digit(peek())) take_one();
    }
    return out;
  }

  std::string string() {
    if (peek() != '"' || !in_.has()) fail("a string expected");
    in_.skip();
    std::string out;
    for (;;) {
      if (!in_.has()) fail("a string is not closed");
      const char c = in_.at();
      if (c == '"') {
        in_.skip();
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
      in_.skip();
      if (c != '\\') {
        out += c;
        continue;
      }
      static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
      const char e = peek();
      // The two tables match by position: 'n' is at index 5 of the first, and index 5 of the
      // second is the line feed.
      if (const size_t k = kEscaped.find(e); e != '\0' && k != std::string_view::npos) {
        out += kMeant[k];
        in_.skip();
        continue;
      }
      if (e != 'u') fail(std::string("unknown escape \\") + e);
      std::string hex;
      unsigned code = hex4(hex);
      if (escapes_ == JsonEscapes::kUnicode) {
        if (code >= 0xD800 && code < 0xDC00) {
          // The first half of a pair: its second must follow as \uDC00-\uDFFF.
          const std::string high = hex;
          if (!in_.has(1) || in_.at() != '\\' || in_.at(1) != 'u') {
            fail("a lone surrogate \\u" + high);
          }
          // Takes the backslash only, since hex4 must start on the 'u'.
          in_.skip();
          const unsigned low = hex4(hex);
          if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate \\u" + high);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          fail("a lone surrogate \\u" + hex);
        }
        append_utf8(out, code);
        continue;
      }
      // A deck holds bytes: \u0000-\u00FF stand for the byte of that value.
      if (code > 0xFF) fail("\\u" + hex + " is not a single byte");
      out += static_cast<char>(code);
    }
  }

  // The four hexadecimal digits after the 'u' that is the next byte, taken
  // with it; `hex` is set to them as typed.
  unsigned hex4(std::string& hex) {
    unsigned code = 0;
    in_.has(4);
    const std::string_view after_u = in_.ahead().substr(1, 4);
    hex.assign(after_u);
    const char* digits = after_u.data();
    const auto r = std::from_chars(digits, digits + after_u.size(), code, 16);
    // Fewer than four digits, whether through another character or the end of the text, stop the
    // conversion early, so this one test covers both.
    if (r.ptr != digits + 4) fail("\\u needs four hexadecimal digits");
    in_.skip(5);
    return code;
  }

  TextStream& in_;
  std::string_view streamed_;
  const JsonItemHandler& on_item_;
  JsonEscapes escapes_;
  uint64_t line_ = 1;
  uint64_t line_start_ = 0;
};

}  // namespace

std::optional<JsonValue> read_json(TextStream& in, const char* streamed,
                                   const JsonItemHandler& on_item, JsonFault& fault,
                                   uint64_t& lines, JsonEscapes escapes) {
  return JsonParser(in, streamed, on_item, escapes).document(fault, lines);
}

std::optional<JsonValue> read_json(std::string_view text, const char* streamed,
                                   const std::function<void(const JsonValue&)>& on_item,
                                   JsonFault& fault, JsonEscapes escapes) {
  TextStream in(text);
  uint64_t lines = 0;
  // The adapter drops the enclosing object, which this overload's callback does not take. It needs
  // a name because the parser keeps only a reference to it.
  const JsonItemHandler each = [&on_item](const JsonValue& item, const JsonValue&) {
    on_item(item);
  };
  return JsonParser(in, streamed, each, escapes).document(fault, lines);
}

}  // namespace levelprof::tools
