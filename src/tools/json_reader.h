// JSON read strictly: a text that is not JSON is refused at its first fault,
// by line and column, rather than read as some other value than its author
// saw (01, 1., .5 and +1 are no numbers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/text_stream.h"

namespace levelprof::tools {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  std::string text;  // number text or string
  std::vector<JsonValue> items;
  // An object's members in order: keys[k] names values[k].
  std::vector<std::string> keys;
  std::vector<JsonValue> values;
  uint64_t line = 0;

  const JsonValue* member(std::string_view key) const {
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? nullptr : &values[static_cast<size_t>(it - keys.begin())];
  }
};

struct JsonFault {
  uint64_t line = 0, column = 0;  // from 1; the column counts bytes
  std::string why;
};

// What a \uXXXX escape stands for: a byte of the deck (0000-00FF only), or
// any character, written in UTF-8 (a surrogate pair as one), as the
// messages of an editor's protocol mean it.
enum class JsonEscapes { kBytes, kUnicode };

// Hears each item of the streamed array, with the document's members given
// before that array.
using JsonItemHandler = std::function<void(const JsonValue& item, const JsonValue& before)>;

// One document. The items of the array that the top-level member `streamed`
// holds go to `on_item` as soon as each is parsed and are not kept, so that
// a document of any length is held one item at a time. Null after a fault;
// else `lines` is the number of lines of the text.
std::optional<JsonValue> read_json(TextStream& in, const char* streamed,
                                   const JsonItemHandler& on_item, JsonFault& fault,
                                   uint64_t& lines, JsonEscapes escapes = JsonEscapes::kBytes);

// The same over a document held in memory (an editor's message).
std::optional<JsonValue> read_json(std::string_view text, const char* streamed,
                                   const std::function<void(const JsonValue&)>& on_item,
                                   JsonFault& fault, JsonEscapes escapes = JsonEscapes::kBytes);

}  // namespace levelprof::tools
