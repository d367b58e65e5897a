// The wording that check, fix and the other commands share: a message that
// quotes deck text must keep one shape however the text was typed, and a
// count must read as the number it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check_internal.h"
#include "tools/text_chars.h"
#include "tools/wording.h"

namespace levelprof::tools {
namespace {

// check names a byte outside printable ASCII; fix shows it as '?'. Either
// way at most 24 bytes are quoted.
TEST(Wording, QuotedTextShowsUnprintableBytesOneWayPerCommand) {
  const struct {
    std::string text;
    const char* named;
    const char* query;
  } cases[] = {
      {"  12.5", "  12.5", "  12.5"},
      {"1\t2", "1<TAB>2", "1?2"},
      {"a\rb\nc", "a<CR>b<LF>c", "a?b?c"},
      {std::string("x\x01\x7f\xe9", 4), "x<1><127><233>", "x???"},
      {std::string(24, 'n'), "nnnnnnnnnnnnnnnnnnnnnnnn", "nnnnnnnnnnnnnnnnnnnnnnnn"},
      {std::string(25, 'n'), "nnnnnnnnnnnnnnnnnnnnnnnn...", "nnnnnnnnnnnnnnnnnnnnnnnn..."},
      // The limit counts bytes typed, not the characters a name takes.
      {std::string(23, 'n') + "\t\t", "nnnnnnnnnnnnnnnnnnnnnnn<TAB>...",
       "nnnnnnnnnnnnnnnnnnnnnnn?..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.text), c.named) << c.text;
    EXPECT_EQ(shown(c.text, Unprintable::kQuery), c.query) << c.text;
  }
}

TEST(Wording, CountsAndListsReadAsTheyAre) {
  EXPECT_EQ(plural(0, "error", "errors"), "0 errors");
  EXPECT_EQ(plural(1u, "reach", "reaches"), "1 reach");
  EXPECT_EQ(plural(UINT64_MAX, "CR", "CRs"), "18446744073709551615 CRs");
  EXPECT_EQ(listed(std::vector<std::string>{}), "");
  EXPECT_EQ(listed({"text"}, " or "), "text");
  EXPECT_EQ(listed({"text", "json"}, " or "), "text or json");
  EXPECT_EQ(listed(std::vector<int>{3, 7, 9}), "3, 7 and 9");
  // A count beyond what an int holds reads in full.
  EXPECT_EQ(check_parts::others(1, "and so do ", "more line", "more lines"), "");
  EXPECT_EQ(check_parts::others(2, "and so do ", "more line", "more lines"),
            " (and so do 1 more line)");
  EXPECT_EQ(check_parts::others(uint64_t{1} << 32, "and so do ", "more line", "more lines"),
            " (and so do 4294967295 more lines)");
}

// Names and titles as characters: UTF-8 where the bytes are UTF-8, any
// other byte the Latin-1 character of its value, nothing lost either way.
TEST(TextChars, Utf8WhereValidAndLatin1ForEveryOtherByte) {
  const struct {
    std::string bytes;
    const char* utf8;  // as_utf8
    const char* json;  // json_text
    size_t chars;
  } cases[] = {
      {"plain.dat", "plain.dat", "plain.dat", 9},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 3},  // été
      {"caf\xe9", "caf\xc3\xa9", "caf\xc3\xa9", 4},                        // Latin-1 é
      {"\xe2\x82\xac \xf0\x9f\x8c\x8a", "\xe2\x82\xac \xf0\x9f\x8c\x8a",
       "\xe2\x82\xac \xf0\x9f\x8c\x8a", 3},
      // Overlong, a surrogate, past U+10FFFF, cut short: bytes, one by one.
      {"\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf", 2},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80", 3},
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80",
       4},
      {"\xc3", "\xc3\x83", "\xc3\x83", 1},
      {"q\"b\\\t\x7f", "q\"b\\\t\x7f", "q\\\"b\\\\\\u0009\\u007f", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(as_utf8(c.bytes), c.utf8);
    EXPECT_EQ(json_text(c.bytes), c.json);
    EXPECT_EQ(char_count(c.bytes), c.chars);
  }
}

}  // namespace
}  // namespace levelprof::tools
