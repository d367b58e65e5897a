// The codes of findings: one table, shown in text and JSON, listed in the
// manual word for word.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tools/check.h"
#include "tools/finding_codes.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using tools::FindingCode;

// Holds the table of finding codes to its rules and to the places that repeat it. One test walks
// the table itself, one rebuilds the same list from the manual's source and compares the two, and
// one checks a faulty deck and looks for the codes in what the printer writes. The tests share no
// state, so each can fail on its own.
TEST(FindingCodes, NumbersAndNamesAreUniqueAndSorted) {
  std::set<std::string> names;
  int last = 0;
  for (const tools::FindingCodeInfo& i : tools::finding_codes()) {
    const int n = static_cast<int>(i.code);
    // Strictly greater, from 0 up: a repeated number fails here just as one out of order does.
    EXPECT_GT(n, last) << i.name;
    EXPECT_TRUE(n >= 100 && n <= 599) << i.name;
    EXPECT_TRUE(names.insert(i.name).second) << "twice: " << i.name;
    EXPECT_TRUE(std::regex_match(i.name, std::regex("[a-z0-9]+(-[a-z0-9]+)*"))) << i.name;
    EXPECT_NE(std::string(i.meaning), "") << i.name;
    last = n;
  }
  EXPECT_EQ(tools::code_label(FindingCode::kLeftTypedValue), "LP103 left-typed-value");
}

// The manual lists every code, in order, with the table's own meaning.
TEST(FindingCodes, ManualListsTheTable) {
  std::istringstream man(read_file(fs::path(LEVELPROF_SOURCE_DIR) / "man/levelprof-tools.1"));
  std::vector<std::string> listed;
  std::string line, entry;
  bool in_list = false;
  while (std::getline(man, line)) {
    // Every .SH line sets the flag anew, so the next section heading ends the list.
    if (line.rfind(".SH", 0) == 0) in_list = line == ".SH FINDING CODES";
    if (!in_list) continue;
    if (line.rfind(".B LP", 0) == 0) {
      // Dropping ".B " leaves "LP103 left-typed-value", the form code_label gives.
      entry = line.substr(3);
    } else if (!entry.empty()) {
      // Only the line right after the .B line counts as the meaning, so one wrapped over two lines
      // in the manual would fail the comparison.
      listed.push_back(entry + ": " + line);
      entry.clear();
    }
  }
  std::vector<std::string> table;
  for (const tools::FindingCodeInfo& i : tools::finding_codes()) {
    table.push_back(tools::code_label(i.code) + ": " + i.meaning);
  }
  EXPECT_EQ(listed, table);
}

TEST(FindingCodes, TextAndJsonCarryTheCode) {
  const tools::CheckResult r =
      tools::check_deck(crlf({"T", "1       ", "C", "       1       0       0       0", "     1.0",
                              "     1.0", "     1.0"}));
  ASSERT_EQ(r.diagnostics.size(), 3u);
  std::ostringstream text, json;
  tools::CheckPrinter(text, false, false, false).deck("d", r);
  tools::CheckPrinter p(json, true, false, false);
  p.deck("d", r);
  p.finish();
  EXPECT_NE(text.str().find("writes no guess into a count) [LP103 left-typed-value]\n"),
            std::string::npos)
      << text.str();
  // One unbroken string, so the order and spacing of these keys are held too.
  EXPECT_NE(json.str().find("\"severity\": \"warning\", \"code\": \"LP103\", \"name\": "
                            "\"left-typed-value\", \"message\": \"the case-count record: "),
            std::string::npos)
      << json.str();
  EXPECT_NE(text.str().find("(Operation error) [LP201 deck-ends-early]\n"), std::string::npos)
      << text.str();
  EXPECT_NE(json.str().find("\"severity\": \"error\", \"code\": \"LP201\", \"name\": "
                            "\"deck-ends-early\""),
            std::string::npos)
      << json.str();
}

}  // namespace
}  // namespace levelprof::testing
