// The wording that check, fix and the other commands share: a message that
// quotes deck text must keep one shape however the text was typed, and a
// count must read as the number it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check_internal.h"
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

}  // namespace
}  // namespace levelprof::tools
