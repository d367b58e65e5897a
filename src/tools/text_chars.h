// Text of unknown encoding as characters: deck titles and file names are
// bytes, written by editors and systems of every age. Where the bytes are
// UTF-8 they are read as UTF-8; any other byte is the Latin-1 character of
// its value, so that an old title in Latin-1 still reads as it was typed and
// no byte is lost. A page, a picture or a JSON document, which are UTF-8,
// show such text through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace levelprof::tools {

// The character at `at`, which moves past it. `at` must be before the end.
char32_t next_char(std::string_view s, size_t& at);

// `c` appended to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// How many characters `s` holds (a column's width in a table of names).
size_t char_count(std::string_view s);

// `s` in UTF-8: unchanged when it is UTF-8 already.
std::string as_utf8(std::string_view s);

// `s` as the text of a JSON string, without its quotes: characters as UTF-8,
// the quote, the backslash and the control characters escaped.
std::string json_text(std::string_view s);

}  // namespace levelprof::tools
