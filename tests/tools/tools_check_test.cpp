// levelprof-tools check: one deck per message, each asserting the exact line
// and column; then the checker on the example deck and on every end-to-end
// deck, against what a careful reader of those decks expects.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tools/check.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using tools::Severity;

// Deck A with line `line` (from 1) replaced; an empty replacement removes it.
std::vector<std::string> with(std::vector<std::string> d,
                              std::vector<std::pair<int, std::string>> changes) {
  // Apply from the bottom so that removals do not move later line numbers.
  std::sort(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& [line, text] : changes) {
    if (text == "<remove>") {
      // Line numbers count from 1, hence the minus 1. The text must be exactly the remove marker
      // to land here; an empty string goes to the last branch and leaves an empty line in the
      // deck.
      d.erase(d.begin() + (line - 1));
    } else if (text.rfind("<insert>", 0) == 0) {
      d.insert(d.begin() + (line - 1), text.substr(8));
    } else {
      // There is no bounds check here, so the line must exist in the deck; use the insert marker
      // to add one at the end.
      d[static_cast<size_t>(line - 1)] = text;
    }
  }
  return d;
}

// The line numbers that nearly all the tables below rely on are those of deck A: 2 holds NCASE, 4
// the counts, 5 to 7 SECNO, LENGTH and WIDTH, 8 and 9 the grain points, 10 and 11 the boundaries.
// Changing the layout of deck_a() moves the expected positions of all these rows.
std::string a_with(std::vector<std::pair<int, std::string>> changes) {
  return crlf(with(deck_a(), std::move(changes)));
}

// Deck B: six sections at levels around 6000, where the rounding of the
// running level matters.
std::string deck_b(const std::string& hd1, const std::string& h2) {
  return crlf({"LEVEL PROFILE DECKS", "       1", "DECK B", "       6       2       2       0",
               "     1.0     2.0     3.0     4.0     5.0     6.0",
               "    10.0   100.0   100.0    20.0    10.0    50.0",
               "     5.0    10.0     5.0    10.0    20.0    10.0",
               "       1          2000.0          1000.0          1000.0",
               "       6          2000.0          1000.0          1000.0",
               "       1             0.0" + hd1, "       6" + h2 + "             0.0"});
}

// One row of the two tables below: a deck, and the finding expected in it. The row is located by a
// part of the message, then its position, severity and the deck's total are compared.
struct CheckCase {
  // Also becomes the test's name through test_name, and GoogleTest wants names unique within a
  // suite, so two rows of one table must not share the same text.
  const char* what;
  std::string deck;
  // Both count from 1. The column is where the blamed field or character begins, so P3 in columns
  // 49-56 is expected at 49.
  uint64_t line, column;
  Severity severity;
  std::string says;  // a part of the message
  size_t total;      // diagnostics the deck gives in all
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. Without it a failing row would be shown as a dump of the struct's bytes instead of
// its description.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.what;
}

// The fixture carries no state; it exists so that the Errors and Warnings tables can both feed the
// one test body below.
class CheckMessage : public ::testing::TestWithParam<CheckCase> {};

// Runs the checker on the row's deck, picks the finding by its text and compares the rest.
// Searching by text first means a wrong position is reported as a wrong position, not as a missing
// finding.
TEST_P(CheckMessage, PointsAtTheLineAndColumn) {
  const CheckCase& c = GetParam();
  const tools::CheckResult r = tools::check_deck(c.deck);
  // The full report is rendered up front only to be attached to failures, so that a failing row
  // shows everything the checker said about the deck.
  std::ostringstream all;
  tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
  const tools::Diagnostic* found = nullptr;
  for (const tools::Diagnostic& d : r.diagnostics) {
    // There is no break, so if several messages contain the text the last one is compared. Choose
    // a part of the message that occurs in one finding only.
    if (d.message.find(c.says) != std::string::npos) found = &d;
  }
  // This has to be an ASSERT: the lines after it dereference the pointer.
  ASSERT_NE(found, nullptr) << c.what << ": no message saying \"" << c.says << "\"\n" << all.str();
  EXPECT_EQ(found->pos.line, c.line) << all.str();
  EXPECT_EQ(found->pos.column, c.column) << all.str();
  EXPECT_EQ(found->severity, c.severity) << all.str();
  // Guards against extra findings. A change that adds a second message about the same mistake
  // fails here even though the expected message is still right.
  EXPECT_EQ(r.diagnostics.size(), c.total) << all.str();
  // The status is 2 as soon as there is one error and 1 when there are only warnings. The third
  // value, 0, belongs to a deck without findings and cannot be right here, since a finding was
  // just matched.
  EXPECT_EQ(r.status(), r.errors > 0 ? 2 : 1);
}

constexpr Severity E = Severity::kError;
constexpr Severity W = Severity::kWarning;

// Three 16-column values that follow an 8-column IP, filling columns 9-56 of a grain point record.
// The numbers end up in columns 17-24, 33-40 and 49-56, and DS comes to
// (1000/1000)*(1000/1000)/(1000/1000) = 1, so a row using this text tests only its IP or what it
// adds.
const std::string kGrain = "          1000.0          1000.0          1000.0";

// The extreme values are picked for REAL's range. P3 = 1e-44 is itself nonzero, but 1e-47 after
// the division by 1000 is below the smallest REAL and becomes zero. P1 = 1e30 gives DS = 1e27*2/1
// = 2e27, which fits, while DS^1.5 is about 9e40 and does not. Lengths of 3e38 and 3e38 add up to
// 6e38 at section 2. Lengths 10, 5, -5 give distances 10, 15, 10, so sections 1 and 3 coincide.
INSTANTIATE_TEST_SUITE_P(
    Errors, CheckMessage,
    ::testing::Values(
        CheckCase{"integer field that will not convert", a_with({{2, "      1A"}}), 2, 1, E,
                  "NCASE in columns 1-8 holds '      1A', which is not a whole number the run "
                  "can read; the run stops here with error code 1274",
                  1},
        CheckCase{"real field that will not convert",
                  a_with({{5, "     1.0     2.0   3.0.0     4.0"}}), 5, 17, E,
                  "SECNO of section 3 in columns 17-24 holds '   3.0.0'", 1},
        CheckCase{"deck ends before a boundary", a_with({{11, "<remove>"}}), 11, 1, E,
                  "the deck ends before case 1, boundary 2", 1},
        CheckCase{"deck ends before a case", a_with({{2, "       2"}}), 12, 1, E,
                  "the deck ends before case 2: NCASE = 2 asks for more cases", 1},
        CheckCase{"sections over capacity", a_with({{4, "     301       2       2       0"}}), 4, 1,
                  E, "N = 301 sections is more than the 300 the program holds", 1},
        CheckCase{"every count over capacity is named",
                  a_with({{4, "       4     301      91       0"}}), 4, 17, E,
                  "NE = 91 boundaries is more than the 90", 2},
        CheckCase{"grain point index outside 1..300", a_with({{8, "       0" + kGrain}}), 8, 1, E,
                  "IP = 0 names no section", 1},
        CheckCase{"boundary index outside 1..300",
                  a_with({{11, "     301           101.0             0.0"}}), 11, 1, E,
                  "IB = 301 names no section", 1},
        CheckCase{"one-section reach",
                  a_with({{4, "       4       2       3       0"},
                          {11, "       4           101.0           101.0"},
                          {12, "<insert>       4           101.0             0.0"}}),
                  12, 1, E, "IB = 4 equals IB of boundary 2, so reach 2 has a single section", 1},
        CheckCase{"reach running backwards, with the fault it causes",
                  a_with({{4, "       4       2       3       0"},
                          {11, "       4           101.0           101.0"},
                          {12, "<insert>       2           101.0             0.0"}}),
                  12, 1, E,
                  "IB = 2 is below IB = 4 of boundary 2, so reach 2 would run backwards; boundary "
                  "sections must increase; the run stops here with error code 2136",
                  1},
        // Each message states DS as the grain point derives it.
        CheckCase{"P3 = 0",
                  a_with({{9, "       4          2000.0          2000.0             0.0"}}), 9, 49,
                  E,
                  "P3 = 0, and DS = (P1/1000)*(P2/1000)/(P3/1000) divides by it; the run stops "
                  "here with error code 2100 (REAL divide by zero)",
                  1},
        // The record ends before P3's columns: the fault is still on its own line.
        CheckCase{"P3 missing from a short record",
                  a_with({{9, "       4          2000.0          2000.0"}}), 9, 49, E,
                  "P3 = 0, and DS = (P1/1000)*(P2/1000)/(P3/1000) divides by it",
                  2},  // and the blank field that causes it
        CheckCase{"P3 so small that P3/1000 is zero",
                  a_with({{9, "       4          2000.0          2000.0         1.0E-44"}}), 9, 49,
                  E,
                  "case 1, grain point 2: P3 = 1e-44 is so small that P3/1000 is zero, and DS = "
                  "(P1/1000)*(P2/1000)/(P3/1000) divides by it; the run stops here with error "
                  "code 2100",
                  1},
        CheckCase{"P1, P2 and P3 zero",
                  a_with({{9, "       4             0.0             0.0             0.0"}}), 9, 49,
                  E,
                  "P3 = 0, and (P1/1000)*(P2/1000) is zero too, so DS = "
                  "(P1/1000)*(P2/1000)/(P3/1000) is 0/0; the run stops here with error code 2136",
                  1},
        CheckCase{"P1 zero and P3 so small that P3/1000 is zero",
                  a_with({{9, "       4             0.0          2000.0         1.0E-44"}}), 9, 49,
                  E,
                  "case 1, grain point 2: P3 = 1e-44 is so small that P3/1000 is zero, and "
                  "(P1/1000)*(P2/1000) is zero too, so DS = (P1/1000)*(P2/1000)/(P3/1000) is 0/0; "
                  "the run stops here",
                  1},
        CheckCase{"negative DS",
                  a_with({{9, "       4         -2000.0          2000.0          1000.0"}}), 9, 17,
                  E, "DS = (P1/1000)*(P2/1000)/(P3/1000) is negative", 1},
        CheckCase{"DS too large for its power",
                  a_with({{9, "       4          1.0E30          2000.0          1000.0"}}), 9, 17,
                  E,
                  "DS = (P1/1000)*(P2/1000)/(P3/1000) (P1 = 1e+30, P2 = 2000, P3 = 1000) is too "
                  "large: DS, S = DS^1.5, DB or BX goes beyond the largest REAL; the run stops "
                  "here with error code 2103",
                  1},
        CheckCase{"no width anywhere: the sum of BX is zero",
                  a_with({{7, "     0.0     0.0     0.0     0.0"}}), 11, 1, E,
                  "has BX = 0 at every section", 1},
        CheckCase{"K beyond the REAL range",
                  a_with({{8, "       1         1.0E-23          1000.0          1000.0"},
                          {9, "       4         1.0E-23          1000.0          1000.0"},
                          {11, "       4         10000.0             0.0"}}),
                  11, 9, E, "gives K or a level beyond the largest REAL", 1},
        CheckCase{"interpolation over no distance",
                  a_with({{6, "    10.0     5.0    -5.0    40.0"},
                          {9, "       3          2000.0          2000.0          1000.0"},
                          {11, "       3           101.0             0.0"}}),
                  9, 1, E,
                  "both sections lie at the same cumulative distance DIST = 10, with sections "
                  "between them; the run stops here with error code 2100",
                  1},
        CheckCase{"interpolation to a negative DS",
                  a_with({{6, "    10.0   -50.0    20.0    40.0"}}), 9, 1, E,
                  "gives a negative DS at a section between them", 1},
        CheckCase{"cumulative distance beyond the REAL range",
                  a_with({{6, "   3.E38   3.E38    30.0    40.0"}}), 6, 9, E,
                  "at section 2 the cumulative distance DIST", 1},
        CheckCase{"BX0 beyond the REAL range",
                  a_with({{6, "  -1000.   1000.    30.0    40.0"},
                          {7, "    10.0     0.0     0.0     1.0"},
                          {8, "       1          1.0E28          1000.0          1000.0"}}),
                  10, 1, E, "preparing reach 1", 1},
        CheckCase{"reach that never settles", deck_b("          6000.0", "          6001.0"), 11, 9,
                  E, "never comes within 0.0005 of its target H = 6001", 1}),
    [](const ::testing::TestParamInfo<CheckCase>& c) { return test_name(c.param.what); });

// Blanks after a digit read as zeros, which explains the odd values here. A '1' in column 25 with
// seven blanks reads 10000000. A '5' in column 9 of the 16-column H field is followed by fifteen
// blanks, so it reads as 5e15 before the three implied decimals make it 5e12; right-aligned, the
// same digit would give 0.005. All rows are warnings, so the decks must not contain anything that
// stops the run.
INSTANTIATE_TEST_SUITE_P(
    Warnings, CheckMessage,
    ::testing::Values(
        CheckCase{"integer typed to the left", a_with({{4, "       4       2       21       "}}), 4,
                  25, W,
                  "OPTION in columns 25-32 holds '1' typed to the left, and the blanks after "
                  "it count as zeros: it reads 10000000, probably meant 1",
                  1},
        CheckCase{"real typed to the left",
                  a_with({{10, "       15                          100.0"}}), 10, 9, W,
                  "it reads 5e+12, probably meant 0.005, or 5 if meant as '5.'", 1},
        CheckCase{
            "grain point above N",
            a_with({{4, "       4       3       2       0"}, {10, "<insert>       5" + kGrain}}),
            10, 1, W, "IP = 5 is above N = 4", 1},
        CheckCase{
            "grain point out of order",
            a_with({{4, "       4       3       2       0"}, {10, "<insert>       2" + kGrain}}),
            10, 1, W, "IP = 2 comes before section 4 of grain point 2", 1},
        CheckCase{
            "grain point on the same section",
            a_with({{4, "       4       3       2       0"}, {10, "<insert>       4" + kGrain}}),
            10, 1, W, "IP = 4 repeats the section of grain point 2", 1},
        CheckCase{"grain points not reaching the last boundary",
                  a_with({{9, "       3          2000.0          2000.0          1000.0"}}), 9, 1,
                  W,
                  "the last grain point is at section 3, before the last boundary at section 4, "
                  "so DS, S, DB and BX of section 4, inside the reaches, are zero",
                  1},
        CheckCase{"a case without grain points uses the earlier case's", crlf([] {
                    // Builds a deck of two cases: the whole of deck A with NCASE raised to 2, then
                    // a second case put together from pieces of deck A. The first case is needed
                    // so that there are earlier values for the second one to inherit.
                    std::vector<std::string> d = with(deck_a(), {{2, "       2"}});
                    std::vector<std::string> a = deck_a();
                    a[3] = "       4       0       2       0";
                    d.insert(d.end(), a.begin() + 2, a.begin() + 7);
                    d.insert(d.end(), a.begin() + 9, a.end());
                    return d;
                  }()),
                  13, 9, W,
                  "the case has no grain point (ND = 0), so DS, S, DB and BX of sections 1-4, "
                  "inside the reaches, are left from an earlier case",
                  1},
        CheckCase{"summary shows levels of sections outside every reach",
                  a_with({{4, "       5       2       2       0"},
                          {5, "     1.0     2.0     3.0     4.0     5.0"},
                          {6, "    10.0    20.0    30.0    40.0    50.0"},
                          {7, "     1.0     1.0     1.0     1.0     1.0"}}),
                  11, 1, W,
                  "the summary prints HL of section 5, outside every reach: those levels are zero",
                  1},
        CheckCase{"reach that will be rejected", deck_b("          6001.0", "          6000.0"), 11,
                  9, W, "will not converge", 1},
        CheckCase{"line ending with LF alone",
                  [] {
                    std::string d = crlf(deck_a());
                    // The deck ends in CRLF, so size() - 2 is the CR of the last line; removing
                    // that one character leaves the LF. The last record fills 40 columns, which
                    // puts the lone LF in column 41.
                    d.erase(d.size() - 2, 1);
                    return d;
                  }(),
                  11, 41, W, "line 11 ends with LF alone", 1},
        CheckCase{"CR without LF", a_with({{1, "LEVEL\rPROFILE DECKS"}}), 1, 6, W,
                  "a CR without LF in column 6 does not end a record", 1},
        CheckCase{"Ctrl-Z inside a line",
                  a_with({{11, "       4           101.0             0.0  \x1a NOTE"}}), 11, 43, W,
                  "ends the deck: the run reads nothing after it, not even the rest of this line",
                  1},
        CheckCase{"Ctrl-Z before a record the deck needs",
                  a_with({{11, "\x1a       4           101.0             0.0"}}), 11, 1, W,
                  "a Ctrl-Z in column 1 ends the deck", 2},
        CheckCase{"text after the last field", a_with({{8, "       1" + kGrain + "  GRAVEL"}}), 8,
                  59, W, "characters after column 56 are not read: 'GRAVEL'", 1},
        CheckCase{"text in skipped columns",
                  a_with({{8, "       1  GRAVEL  1000.0          1000.0          1000.0"}}), 8, 11,
                  W, "columns 9-16 hold 'GRAVEL', which the reading skips", 1},
        CheckCase{"TAB", a_with({{4, "      \t4       2       2       0"}}), 4, 7, W,
                  "a TAB in column 7 counts as one column", 1},
        CheckCase{"comma", a_with({{10, "       1             0.0       100.0,   "}}), 10, 37, W,
                  "a comma in column 37 ends the start level HD early", 1},
        CheckCase{"lines after the last case", a_with({{12, "<insert>LEFT OVER"}}), 12, 1, W,
                  "the deck goes on after the last record of case 1 (NCASE = 1): line 12 is never "
                  "read",
                  1}),
    [](const ::testing::TestParamInfo<CheckCase>& c) { return test_name(c.param.what); });

// A finding marks the columns of the value it blames, as the deck's records
// lay them out: the whole field, or a caret where no one field is to blame.
struct MarkCase {
  // Used as the test's name, with the same need to be unique as in CheckCase.
  const char* what;
  std::string deck;
  std::string says;  // a part of the message
  // Columns from 1, with both ends included. Rows where first equals last expect a single caret
  // instead of an underlined field.
  uint64_t line, first, last;
};

// Needed for this type as well, and in this namespace, for a failing row to print as its
// description.
void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << c.what;
}

class CheckMark : public ::testing::TestWithParam<MarkCase> {};

// Complements CheckMessage, which compares only the starting column: here the extent of the mark
// matters too, while severity and the number of findings are left to the other tables.
TEST_P(CheckMark, UnderlinesTheColumnsOfTheValue) {
  const MarkCase& c = GetParam();
  const tools::CheckResult r = tools::check_deck(c.deck);
  std::ostringstream all;
  tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
  // Takes the first finding with the text, unlike CheckMessage, which keeps the last one. The two
  // agree as long as the text occurs in one message.
  const auto found = std::find_if(r.diagnostics.begin(), r.diagnostics.end(), [&](const auto& d) {
    return d.message.find(c.says) != std::string::npos;
  });
  ASSERT_NE(found, r.diagnostics.end()) << "no message saying \"" << c.says << "\"\n" << all.str();
  EXPECT_EQ(found->pos.line, c.line) << all.str();
  EXPECT_EQ(found->pos.column, c.first) << all.str();
  // The checker stores a start and a width, the table a first and a last column. P3 starts at 49
  // with width 8, so it ends at 49 + 8 - 1 = 56; a caret has width 1 and ends where it starts.
  EXPECT_EQ(found->pos.column + found->width - 1, c.last) << all.str();
}

// The widths follow the record layouts: 8 columns for counts, indexes, P1 to P3 and the group
// values, but 16 for the H and HD of a boundary, hence 9-24 for a target level. The row with P2
// negative checks that the mark goes to columns 33-40, the factor that makes DS negative, and not
// to P1, where the field list begins.
INSTANTIATE_TEST_SUITE_P(
    Fields, CheckMark,
    ::testing::Values(
        MarkCase{"count beyond capacity", a_with({{4, "       4     301       2       0"}}),
                 "ND = 301", 4, 9, 16},
        MarkCase{"boundary index beyond capacity",
                 a_with({{11, "     301           101.0             0.0"}}), "IB = 301", 11, 1, 8},
        MarkCase{"divisor",
                 a_with({{9, "       4          2000.0          2000.0             0.0"}}),
                 "P3 = 0", 9, 49, 56},
        MarkCase{"the negative one of P1, P2 and P3",
                 a_with({{9, "       4          2000.0         -2000.0          1000.0"}}),
                 "is negative", 9, 33, 40},
        MarkCase{"target level of a reach that never settles",
                 deck_b("          6000.0", "          6001.0"), "never comes within", 11, 9, 24},
        MarkCase{"target level of a rejected reach", deck_b("          6001.0", "          6000.0"),
                 "will not converge", 11, 9, 24},
        MarkCase{"unreadable field, from where the reading stopped",
                 a_with({{5, "     1.0     2.0   3.0.0     4.0"}}), "'   3.0.0'", 5, 17, 24},
        // A comma in IP moves P1 into the columns skipped before it.
        MarkCase{"unreadable field begun in skipped columns",
                 a_with({{8, "1,        A1000.0          1000.0          1000.0"}}),
                 "column 11 holds 'A1000.0'", 8, 11, 11},
        MarkCase{"cumulative distance: the section where it gives out",
                 a_with({{6, "   3.E38   3.E38    30.0    40.0"}}), "at section 2", 6, 9, 9},
        MarkCase{"zero sum over a reach: its record",
                 a_with({{7, "     0.0     0.0     0.0     0.0"}}), "has BX = 0", 11, 1, 1}),
    [](const ::testing::TestParamInfo<MarkCase>& c) { return test_name(c.param.what); });

// The baseline for all rows built on deck A: as the unchanged deck gives no findings, whatever a
// row reports comes from its change.
TEST(Check, CleanDeckGivesNothingButTheSummary) {
  const tools::CheckResult r = tools::check_deck(crlf(deck_a()));
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_EQ(r.status(), 0);
  // The whole text is compared, including the singular forms for one case and one reach.
  EXPECT_EQ(r.summary, "0 errors, 0 warnings (1 case, 1 reach solved; the run ends normally)");
}

// However many findings a long deck gives, the first thousand in line order
// are kept and all are counted.
TEST(Check, ManyFindingsKeepTheFirstThousand) {
  std::vector<std::string> d = deck_a();
  const std::vector<std::string> one(d.begin() + 2, d.end());
  // Must agree with the number of copies made below, and fill the 8 columns of the NCASE field.
  d[1] = "    1200";
  // Starts at 1 because the deck already holds the first case. The result has 2 + 1200*9 = 10802
  // lines.
  for (int k = 1; k < 1200; ++k) d.insert(d.end(), one.begin(), one.end());
  for (size_t l = 9; l < d.size(); l += one.size()) d[l] += "  GRAVEL";  // first boundary
  const tools::CheckResult r = tools::check_deck(crlf(d));
  // The counter covers all findings, also those that are no longer kept in the list.
  EXPECT_EQ(r.warnings, 1200);
  ASSERT_EQ(r.diagnostics.size(), 1000u);
  EXPECT_EQ(r.diagnostics.front().pos.line, 10u);
  // The thousandth finding is in case 1000, so its line is 10 + 999*9 = 9001. This proves that the
  // earliest findings survive and not the latest.
  EXPECT_EQ(r.diagnostics.back().pos.line, 10u + 999u * one.size());
  EXPECT_EQ(r.summary,
            "0 errors, 1200 warnings (1200 cases, 1200 reaches solved; the run ends normally; the "
            "first 1000 are shown)");
}

TEST(Check, LinesAndColumnsFollowTheEditorWhenRecordsSpanLines) {
  // The first line ends in LF alone, so the run's first record is two editor
  // lines long; the error in the case-count record must still be found on
  // the editor's line 3, where the text stands.
  std::string d = crlf(deck_a());
  // Only the first CRLF is replaced; the rest of the deck keeps its line ends.
  d.replace(d.find("\r\n"), 2, "\n");
  const tools::CheckResult r = tools::check_deck(d);
  // The rest of that record, the case title, stands after the count's field.
  ASSERT_EQ(r.diagnostics.size(), 3u);
  EXPECT_EQ(r.diagnostics[0].pos.line, 1u);
  // The first line has 19 characters, so its LF stands in column 20.
  EXPECT_EQ(r.diagnostics[0].pos.column, 20u);
  EXPECT_EQ(r.diagnostics[1].pos.line, 3u);
  // The count is read from columns 1-8 of the title text, which is no number, so the error marks
  // the start of that field.
  EXPECT_EQ(r.diagnostics[1].pos.column, 1u);
  EXPECT_NE(r.diagnostics[1].message.find("error code 1274"), std::string::npos);
  EXPECT_EQ(r.diagnostics[2].pos.line, 3u);
  // The count field ends at column 8, and what is left of the title from column 9 on is reported
  // as text that is not read. It follows the error because it stands further right on the same
  // line.
  EXPECT_EQ(r.diagnostics[2].pos.column, 9u);
}

// ---------------------------------------------------------------------------
// The example and the end-to-end decks.

struct DeckExpectation {
  // Turned into a file path by deck_path, so a new entry must begin with examples/, golden/ or
  // decks/.
  const char* deck;  // folder label, or the example's path
  // Every diagnostic, as "LINE:COL: error" or "LINE:COL: warning".
  std::vector<std::string> findings;
};

// Reduces a result to position and severity, for example "11:9: error". Message texts are left out
// on purpose of the comparison, so they can be reworded without touching the table of decks, while
// an added, lost or moved finding still shows.
std::vector<std::string> findings(const tools::CheckResult& r) {
  std::vector<std::string> f;
  for (const tools::Diagnostic& d : r.diagnostics) {
    f.push_back(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column) +
                (d.severity == Severity::kError ? ": error" : ": warning"));
  }
  return f;
}

// What a careful reader of each deck expects the checker to point at.
const std::vector<DeckExpectation> kExpected = {
    {"examples/river-wend.dat", {}},
    {"decks/01-deck-a", {}},
    {"decks/02-deck-b-negative-k", {}},
    {"decks/03-deck-b-rejected", {"11:9: warning"}},          // negative K, first iteration misses
    {"decks/04-deck-b-iteration-bound", {"11:9: error"}},     // cycles until the bound
    {"decks/05-option-1", {"12:1: error", "21:9: warning"}},  // IB backwards; rejected reach
    {"decks/06-option-2", {}},
    {"decks/07-option-other", {}},
    {"decks/08-left-over-values",
     {"17:1: warning", "20:1: warning", "27:1: warning", "29:1: warning"}},
    {"decks/09-summaries",
     {"17:1: warning", "18:1: warning", "19:1: warning", "21:17: warning", "27:17: warning",
      "32:17: warning"}},
    {"decks/10-fault-divisor-zero", {"9:49: error"}},
    // P2 left blank: all three raw values are zero on purpose, and check says so.
    {"decks/11-fault-all-zero", {"9:33: warning", "9:49: error"}},
    {"decks/12-fault-negative-ds", {"18:17: error"}},
    {"decks/13-fault-huge-ds", {"9:17: error"}},
    {"decks/14-fault-k-overflow", {"11:9: error"}},
    {"decks/15-fault-sum-zero", {"11:1: error"}},
    {"decks/16-fault-sum-zero-indefinite", {"11:1: error"}},
    {"decks/17-fault-same-boundary", {"12:1: error", "13:1: error"}},
    {"decks/18-fault-interpolation-divide", {"9:1: error"}},
    {"decks/19-fault-interpolation-indefinite", {"9:1: error"}},
    {"decks/20-capacity-n", {"4:1: error"}},
    {"decks/21-capacity-nd", {"13:9: error"}},
    {"decks/22-capacity-ne", {"4:17: error"}},
    {"decks/23-capacity-ip", {"9:1: error"}},
    {"decks/24-capacity-ib", {"11:1: error"}},
    {"decks/25-report-on-console", {}},
    {"decks/26-rounding-in-report", {}},
    // Section numbers of 10,000 and more and levels of 10,000 do not fit the table.
    {"decks/27-wide-fields", {"5:1: warning", "11:9: warning"}},
    {"golden/01-valid-file", {"21:1: warning"}},  // summary levels before the first boundary
    {"golden/02-valid-file", {"21:17: warning", "35:17: warning"}},
    {"golden/03-valid-prompt", {"5:65: warning", "21:17: warning"}},
    {"golden/04-negk-file", {}},
    {"golden/05-negk-file", {"24:1: warning"}},  // two grain points on section 1
    {"golden/06-negk-file", {"84:9: warning"}},
    {"golden/07-nonconv-file", {"29:9: error"}},
    {"golden/08-nonconv-file", {"5:65: warning", "12:1: warning"}},
    {"golden/09-nonconv-con", {}},
    {"golden/13-edges-file", {}},
    {"golden/14-edges-file", {}},
    {"golden/15-edges-file", {}},
    {"golden/16-faults-file", {"26:17: error"}},
    {"golden/17-faults-file", {"19:1: warning", "34:17: error"}},
    {"golden/18-faults-con", {"11:1: warning", "28:1: error"}},
    {"golden/19-ioerr-file", {"25:1: warning", "26:1: warning"}},  // Ctrl-Z, then GARBAGE
    {"golden/20-ioerr-file", {"15:1: error"}},
    {"golden/21-ioerr-prompt", {"1:1: error"}},
};

// Resolves a label from the table to a file. An examples/ label is already the path of the file
// below the source directory, while the other two kinds name a folder that holds a deck.dat.
fs::path deck_path(const std::string& label) {
  if (label.rfind("examples/", 0) == 0) return fs::path(LEVELPROF_SOURCE_DIR) / label;
  const bool golden = label.rfind("golden/", 0) == 0;
  // The part up to the first slash only selects the root and is cut off: "decks/01-deck-a" becomes
  // decks/01-deck-a/deck.dat below the test directory, and a golden/ label is looked up in
  // reference_decks_dir().
  return (golden ? reference_decks_dir() : fs::path(LEVELPROF_TEST_DIR) / "decks") /
         label.substr(label.find('/') + 1) / "deck.dat";
}

TEST(CheckDecks, PointsAtWhatACarefulReaderWouldExpect) {
  for (const DeckExpectation& e : kExpected) {
    const fs::path p = deck_path(e.deck);
    // A deck named in the table has to exist. The ASSERT ends the whole test, so the entries after
    // a missing one are not compared in that run.
    ASSERT_TRUE(fs::exists(p)) << p;
    const tools::CheckResult r = tools::check_deck(read_file(p));
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck(e.deck, r);
    // Compares the lists as wholes, so the order of the findings counts as well as their number.
    EXPECT_EQ(findings(r), e.findings) << all.str();
  }
}

// The fields decks hold TABs, commas and stray text on purpose: the checker
// must flag each such line and still find no error, as the run ends normally.
TEST(CheckDecks, FieldTortureDecksGiveWarningsOnly) {
  for (const char* name : {"10-fields-file", "11-fields-file", "12-fields-prompt"}) {
    const fs::path p = deck_path(std::string("golden/") + name);
    // An absent deck is passed over here, in contrast to the table above, where it is a failure.
    if (!fs::exists(p)) continue;
    const tools::CheckResult r = tools::check_deck(read_file(p));
    EXPECT_EQ(r.errors, 0) << name;
    // A lower bound, not an exact count, so that finer or additional warnings on these decks do
    // not break the test.
    EXPECT_GE(r.warnings, 30) << name;
  }
}

// Whatever stops levelprof on a deck, the checker reports as an error with
// the same code; a deck that levelprof runs to its end stops nothing.
TEST(CheckDecks, ErrorCodesAgreeWithTheRun) {
  // Goes through the end-to-end folders themselves and not through kExpected, so a newly added
  // deck is covered without an entry in the table. Each folder must hold deck.dat and the output
  // expected from the run, expect.stdout.
  for (const fs::path& dir : e2e_deck_dirs()) {
    const std::string stdout_bytes = read_file(dir / "expect.stdout");
    const size_t at = stdout_bytes.find("Error Code");
    const tools::CheckResult r = tools::check_deck(read_file(dir / "deck.dat"));
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck(deck_label(dir), r);
    if (at == std::string::npos) {
      // No error code in the expected output means that the run reached its end, so the checker's
      // summary must not claim a stop. Warnings are still allowed.
      EXPECT_EQ(r.summary.find("the run stops"), std::string::npos) << all.str();
      continue;
    }
    // The code is taken from the five characters after the ten of "Error Code"; std::stoi skips
    // leading blanks and throws if no digit follows, which would fail the test.
    const int code = std::stoi(stdout_bytes.substr(at + 10, 5));
    if (code >= 1027 && code <= 1036) continue;  // a unit that did not open: not the deck's doing
    EXPECT_EQ(r.status(), 2) << all.str();
    // Looks through the whole printed report and not at one chosen finding, because a deck may
    // give several findings and only the code of the stop has to agree with the run.
    EXPECT_NE(all.str().find("error code " + std::to_string(code)), std::string::npos)
        << deck_label(dir) << " stops with " << code << "\n"
        << all.str();
  }
}

// ---------------------------------------------------------------------------
// A record missing or one too many: the finding stands on the first line that
// reads as another record, names the record the line looks like, and comes
// before whatever the run makes of it further on.

std::vector<std::string> example_lines() {
  // Splits the example deck into its lines, without line ends, so that with() can edit it and
  // crlf() can put it together again.
  const std::string bytes = read_file(fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat");
  std::vector<std::string> lines;
  // Moves on by two characters past each CRLF. It relies on the file ending in CRLF: the search
  // must succeed for the last line as well.
  for (size_t b = 0, e; b < bytes.size(); b = e + 2) {
    e = bytes.find("\r\n", b);
    lines.push_back(bytes.substr(b, e - b));
  }
  return lines;
}

TEST(CheckOutOfStep, BlamesTheFirstLineThatReadsAsAnotherRecord) {
  const std::vector<std::string> ex = example_lines();
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> changes;
    // Numbered in the edited deck, not in the example. It is the first line whose shape does not
    // match what the run expects there, which can be several lines after the edit.
    uint64_t line;
    std::string says;
  } cases[] = {
      {"second LENGTH line deleted",
       {{9, "<remove>"}},
       13,
       "case 1, WIDTH group (sections 21-30): the line has the shape of a grain point record (4 "
       "values: a whole number in columns 1-8 and REALs in columns 17-24, 33-40 and 49-56), not "
       "of the record the run reads it as; probably a line is missing before it, among the "
       "SECNO, LENGTH or WIDTH lines on lines 8-12"},
      {"a grain point line deleted",
       {{15, "<remove>"}},
       17,
       "case 1, grain point 4: the line has the shape of a boundary record (3 values: a whole "
       "number in columns 1-8 and REALs in columns 9-24 and 25-40), not of the record the run "
       "reads it as; probably a line is missing before it, among the grain point records on "
       "lines 14-16"},
      {"a grain point line too many",
       {{15, "<insert>" + ex[14]}},
       18,
       "case 1, boundary 1: the line has the shape of a grain point record (4 values: a whole "
       "number in columns 1-8 and REALs in columns 17-24, 33-40 and 49-56), not of the record "
       "the run reads it as; probably one of the grain point records on lines 14-18 is one too "
       "many"},
      {"a LENGTH line too many",
       {{9, "<insert>" + ex[8]}},
       14,
       "case 1, grain point 1: the line has the shape of a SECNO, LENGTH or WIDTH line (10 "
       "values: REALs in columns 1-80)"},
      {"the case title missing",
       {{3, "<remove>"}},
       4,
       "case 1, case-size record: the line has the shape of a SECNO, LENGTH or WIDTH line (10 "
       "values: REALs in columns 1-80), not of the record the run reads it as; probably a line "
       "is missing before it, so"},
  };
  for (const auto& c : cases) {
    const tools::CheckResult r = tools::check_deck(crlf(with(ex, c.changes)));
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
    const auto d = std::find_if(
        r.diagnostics.begin(), r.diagnostics.end(),
        [](const tools::Diagnostic& x) { return x.message.find("shape of") != std::string::npos; });
    ASSERT_NE(d, r.diagnostics.end()) << c.what << "\n" << all.str();
    // The cause comes first: no error before it.
    EXPECT_TRUE(std::none_of(r.diagnostics.begin(), d, [](const tools::Diagnostic& x) {
      return x.severity == Severity::kError;
    })) << c.what;
    EXPECT_EQ(d->pos.line, c.line) << c.what << "\n" << all.str();
    EXPECT_EQ(d->pos.column, 1u) << c.what;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Rows may therefore stop in the middle of a message, as the one for the missing title does.
    EXPECT_EQ(d->message.rfind(c.says, 0), 0u) << c.what << "\n" << all.str();
    // The misplaced line is an explanation on top of the fault: the deck must still end with the
    // error status.
    EXPECT_EQ(r.status(), 2) << c.what << ": the run still stops\n" << all.str();
  }
}

// Values typed where the record's fields are, with decimals of their own or
// implied, are not taken for a record out of step.
TEST(CheckOutOfStep, TypingHabitsAreNotTakenForAnotherRecord) {
  // Three habits that resemble another record's shape without being one: group values without
  // decimal points, grain point values with one decimal, and boundary values with three. Each
  // stays within the columns of its own record.
  const tools::CheckResult r = tools::check_deck(a_with({
      {5, "       1       2       3       4"},  // SECNO with implied decimals
      {8, "       1             1.0             1.0             1.0"},
      {10, "       1           0.000          10.000"},
  }));
  std::ostringstream all;
  tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
  // Only the out-of-step finding is excluded; other findings on this deck would not fail the test.
  EXPECT_EQ(all.str().find("shape of"), std::string::npos) << all.str();
}

// ---------------------------------------------------------------------------
// Findings ordered by cause, and the lines the run never reaches said plainly.

TEST(CheckOrder, HowALineReadsComesBeforeTheFaultItCauses) {
  // IP is typed in column 1, so its seven trailing blanks read as zeros and 4 becomes 40000000.
  // That value names no section, which gives two findings on one line and the same column, where
  // position alone cannot decide their order.
  const tools::CheckResult r = tools::check_deck(a_with({{9, "4       " + kGrain}}));
  std::ostringstream all;
  tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
  ASSERT_EQ(r.diagnostics.size(), 2u) << all.str();
  // The explanation has to come first: read alone, the error would quote a number that appears
  // nowhere in the deck.
  EXPECT_NE(r.diagnostics[0].message.find("probably meant 4"), std::string::npos);
  EXPECT_EQ(r.diagnostics[1].severity, Severity::kError);
  EXPECT_NE(r.diagnostics[1].message.find("IP = 40000000 names no section"), std::string::npos);
}

// Checks the closing line of the report, which must separate three things: the line the fault is
// placed on, the last line the run has read, and the lines it never gets to.
TEST(CheckOrder, SummaryNamesTheLinesTheRunNeverReaches) {
  const struct {
    const char* what;
    std::string deck;
    std::string summary;
  } cases[] = {
      {"a read fails: nothing after it is read", a_with({{5, "     1.0     2.0   3.0.0"}}),
       "1 error, 0 warnings (the run stops at line 5 with error code 1236; it never reaches "
       "lines 6-11, which are not checked)"},
      // The fault is placed on grain point 2, yet the run has read the
      // boundaries after it, and the text after the last field of one of them.
      {"a fault placed before the last line read",
       crlf({"FAULT DECKS", "       1", "GRAIN POINTS AT THE SAME DISTANCE",
             "       3       2       2       0", "     1.0     2.0     3.0",
             "    10.0     5.0    -5.0", "     1.0     1.0     1.0",
             "       1          1000.0          1000.0          1000.0",
             "       3          2000.0          2000.0          1000.0",
             "       1             0.0            10.0",
             "       3            11.0             0.0   X", "LEFT OVER", ""}),
       "1 error, 1 warning (the run stops at line 9 with error code 2100, after reading through "
       "line 11; it never reaches line 12, which is not checked)"},
      {"the deck ends before a record", a_with({{11, "<remove>"}}),
       "1 error, 0 warnings (the run stops at line 11 with error code 1298; it reads every line "
       "of the deck)"},
  };
  for (const auto& c : cases) {
    const tools::CheckResult r = tools::check_deck(c.deck);
    // An exact comparison, so the counts, the plural forms and the line ranges are all fixed by
    // the table.
    EXPECT_EQ(r.summary, c.summary) << c.what;
  }
}

}  // namespace
}  // namespace levelprof::testing

namespace levelprof::testing {
namespace {

// ---------------------------------------------------------------------------
// Typing faults the run reads without complaint: each has its code, marks
// the columns to blame and says what the run reads and what was meant.

TEST(CheckTyping, EachFaultHasItsCodeCaretAndMeaning) {
  // Shifting one column moves the last character of each value into the next field. In the LENGTH
  // row, columns 9-16 hold "0   148." and read 148, while columns 17-24 hold "5    30." and read
  // 5000030. In the case-size row, column 8 is blank, so N reads 0, and the 4 in column 9 followed
  // by seven blanks makes ND 40000000.
  const struct {
    const char* what;
    std::string deck;
    tools::FindingCode code;
    // Column and width give the marked range. The shifted LENGTH line has its first character in
    // column 6 and its last in 33, hence width 28; a whole grain point record is 1 with width 56,
    // and a whole boundary record 1 with width 40.
    uint64_t line, column, width;
    std::string says;
  } cases[] = {
      {"a LENGTH deleted, the rest slid left", a_with({{6, "    10.0    40.0    50.0"}}),
       tools::FindingCode::kValueProbablyMissing, 6, 9, 8,
       "3 values for 4 sections, while the SECNO and WIDTH lines of sections 1-4 hold 4: a "
       "LENGTH value is probably missing, probably that of section 2: section 2 reads the value "
       "typed for section 3, each section after it its neighbour's, and section 4 reads 0"},
      {"a WIDTH left blank", a_with({{7, "     1.0             1.0     1.0"}}),
       tools::FindingCode::kBlankField, 7, 9, 8,
       "WIDTH of section 2 in columns 9-16 is blank, and the run reads a blank field as 0"},
      {"a REAL without its point", a_with({{7, "     1.0     1.0      20     1.0"}}),
       tools::FindingCode::kRealWithoutPoint, 7, 17, 8,
       "WIDTH of section 3 in columns 17-24 holds '20' without a decimal point: with the field's 1 "
       "implied decimal it reads 2, probably meant 20"},
      {"a group line shifted one column", a_with({{6, "     10.0   148.5    30.0    40.0"}}),
       tools::FindingCode::kShiftedLine, 6, 6, 28,
       "its values all stand 1 column right of their fields (the line is shifted 1 column): it "
       "reads LENGTH(2) = 148, LENGTH(3) = 5000030, probably meant LENGTH(2) = 148.5, LENGTH(3) = "
       "30 (levelprof-tools fix --shift-back"},
      {"the case-size line shifted one column", a_with({{4, "        4       2       2       0"}}),
       tools::FindingCode::kShiftedLine, 4, 9, 25,
       "it reads N = 0, ND = 40000000, NE = 20000000, OPTION = 20000000, probably meant N = 4, "
       "ND = 2, NE = 2, OPTION = 0"},
      {"ND one more than the grain point lines",
       crlf(with(example_lines(), {{4, "      30       5       4       0"}})),
       tools::FindingCode::kCountDisagrees, 18, 1, 40,
       "probably a line is missing before it, among the grain point records on lines 14-17, or "
       "ND = 5 on line 4 is 1 more than the 4 grain point lines found"},
      {"ND one less than the grain point lines", a_with({{4, "       4       1       2       0"}}),
       tools::FindingCode::kCountDisagrees, 9, 1, 56,
       "or ND = 1 on line 4 is less than the 2 grain point lines found"},
      {"N one less than the group lines hold", a_with({{4, "       3       2       2       0"}}),
       tools::FindingCode::kCountDisagrees, 5, 25, 8,
       "N = 3 on line 4 gives this line 3 sections, while the SECNO, LENGTH and WIDTH lines of "
       "these sections hold 4 values each: probably N is 1 too small"},
      {"a grain point in consecutive 8-column fields",
       a_with({{8, "       1  1000.0  1000.0  1000.0"}}), tools::FindingCode::kPackedFields, 8, 8,
       25,
       "its values stand in consecutive 8-column fields (columns 1-8, 9-16, 17-24 and 25-32), "
       "while this record reads IP in 1-8, P1 in 17-24, P2 in 33-40 and P3 in 49-56 and skips "
       "columns 9-16, 25-32 and 41-48: it reads IP = 1, P1 = 1000, P2 = 0, P3 = 0, probably meant "
       "IP = 1, P1 = 1000, P2 = 1000, P3 = 1000"},
      {"a boundary in consecutive 8-column fields", a_with({{10, "       1     0.0   100.0"}}),
       tools::FindingCode::kPackedFields, 10, 8, 17, "probably meant IB = 1, H = 0, HD = 100"},
  };
  for (const auto& c : cases) {
    // The messages below print only the checker's report, so this trace is what tells which row
    // failed.
    SCOPED_TRACE(c.what);
    const tools::CheckResult r = tools::check_deck(c.deck);
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
    // Selects by code instead of by text, so a missing code and a changed wording fail in
    // different places.
    const auto d = std::find_if(r.diagnostics.begin(), r.diagnostics.end(),
                                [&](const tools::Diagnostic& x) { return x.code == c.code; });
    ASSERT_NE(d, r.diagnostics.end()) << all.str();
    EXPECT_EQ(d->pos.line, c.line) << all.str();
    EXPECT_EQ(d->pos.column, c.column) << all.str();
    EXPECT_EQ(d->width, c.width) << all.str();
    // These are warnings even when the run later stops on the same deck, since the misreading
    // itself does not stop it; the error, if there is one, is a finding of its own.
    EXPECT_EQ(d->severity, Severity::kWarning);
    EXPECT_NE(d->message.find(c.says), std::string::npos) << all.str();
    // The cause is told before what the run makes of it.
    EXPECT_TRUE(std::none_of(r.diagnostics.begin(), d, [](const tools::Diagnostic& x) {
      // The range covers only the findings before this one, so errors may follow but not precede
      // it.
      return x.severity == Severity::kError;
    })) << all.str();
  }
}

// NE (or ND) asking for more lines than the case holds stops the run where
// the deck ends or the next case's title is read as a boundary: the error
// names the counts and the lines found among the causes.
TEST(CheckTyping, CountsThatRunOutAreNamedWithTheLinesFound) {
  std::vector<std::string> two =
      with(deck_a(), {{2, "       2"}, {4, "       4       2       3       0"}});
  const std::vector<std::string> a = deck_a();
  // Appends the second case from its title on, leaving out the program title and NCASE, and with
  // the original NE so that only case 1 is at fault.
  two.insert(two.end(), a.begin() + 2, a.end());
  const struct {
    const char* what;
    std::string deck;
    tools::FindingCode code;
    uint64_t line;
    std::string says;
  } cases[] = {
      {"the deck ends", a_with({{4, "       4       2       3       0"}}),
       tools::FindingCode::kDeckEndsEarly, 12,
       "; ND + NE = 5 on line 4 asks for more grain point and boundary lines than the 4 lines "
       "found (lines 8-11): probably ND or NE is too large, or a line is missing"},
      {"the next case's title", crlf(two), tools::FindingCode::kUnreadableField, 12,
       "; if the line is the next case's title, ND + NE = 5 on line 4 asks for more grain point "
       "and boundary lines than the 4 lines found (lines 8-11)"},
  };
  for (const auto& c : cases) {
    const tools::CheckResult r = tools::check_deck(c.deck);
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
    // The codes differ between the rows because the run stops differently, while the added
    // explanation about the counts must appear in both.
    const auto d = std::find_if(r.diagnostics.begin(), r.diagnostics.end(),
                                [&](const tools::Diagnostic& x) { return x.code == c.code; });
    ASSERT_NE(d, r.diagnostics.end()) << c.what << "\n" << all.str();
    EXPECT_EQ(d->pos.line, c.line) << c.what << "\n" << all.str();
    EXPECT_NE(d->message.find(c.says), std::string::npos) << c.what << "\n" << all.str();
  }
}

// A line judged shifted gives no guesses of its own fields, and its group
// line no "does not fit the report" warning: they would restate the shift.
TEST(CheckTyping, AShiftedLineIsToldOnce) {
  // Columns 9-16 hold "5     2." and read 5000002, a section number far too wide for the report.
  // Without the check for a shift, this one slip would therefore also bring the width warning, and
  // guesses about single fields.
  const tools::CheckResult r =
      tools::check_deck(a_with({{5, "      1.5     2.5     3.5     4.5"}}));
  std::ostringstream all;
  tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
  // The exact size is the point of the test; the code is then checked on the only finding there
  // is.
  ASSERT_EQ(r.diagnostics.size(), 1u) << all.str();
  EXPECT_EQ(r.diagnostics[0].code, tools::FindingCode::kShiftedLine) << all.str();
}

// Where the values or the rest of the deck say the author meant it, nothing
// is told: digits that fill a field (the only way to type them), implied
// decimals throughout a case, H of the first boundary left blank.
TEST(CheckTyping, DeliberateTypingIsNotAFault) {
  // Each deck sits close to a fault that is reported elsewhere. Eight digits leave no room for a
  // point in an 8-column field, so a missing point says nothing. In "   10.0 " the trailing blank
  // counts as a zero after the point, so the value stays 10 and the left-typed position does no
  // harm.
  const struct {
    const char* what;
    std::string deck;
  } cases[] = {
      {"implied decimals throughout", a_with({{5, "    1000    2000    3000    4000"},
                                              {6, "     100     200     300     400"},
                                              {7, "      10      10      10      10"}})},
      {"digits filling a field",
       a_with({{8, "       1        12345678          1000.0          1000.0"}})},
      {"H of the first boundary blank", a_with({{10, "       1                   100.0"}})},
      {"REALs with points typed left in their fields",
       a_with({{6, "   10.0    20.0    30.0    40.0"}})},
  };
  for (const auto& c : cases) {
    const tools::CheckResult r = tools::check_deck(c.deck);
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
    // Status 0 demands that there are no warnings either, not merely no errors.
    EXPECT_EQ(r.status(), 0) << c.what << "\n" << all.str();
  }
}

// The line-end and left-typed warnings name what mends them.
TEST(CheckTyping, HintsNameTheFixThatMendsThem) {
  // The last two rows belong together: both numbers are typed to the left, but the hint for an
  // index offers --align, while the one for a count says that it must be retyped by hand.
  const struct {
    const char* what;
    std::string deck;
    std::string says;
  } cases[] = {
      {"LF alone", a_with({{1, "LEVEL PROFILE DECKS\n"}}), "(levelprof-tools fix makes each"},
      {"CR alone", a_with({{3, "DECK\rA"}}), "(levelprof-tools fix makes a CR alone end"},
      {"an index typed to the left", a_with({{11, "4       " + std::string(32, ' ')}}),
       "(levelprof-tools fix --align right-aligns it)"},
      {"a count typed to the left", a_with({{2, "1       "}}),
       "(a count: type it right-aligned, as levelprof-tools fix --align writes no guess into a "
       "count)"},
  };
  for (const auto& c : cases) {
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", tools::check_deck(c.deck));
    EXPECT_NE(all.str().find(c.says), std::string::npos) << c.what << "\n" << all.str();
  }
}

// docs/deck-guide.md shows each typing fault as a line of its worked example
// typed wrong, after "<!-- typing: CODE TYPED SEEN -->": the line typed in
// place of line TYPED gives finding CODE at line SEEN.
TEST(CheckTyping, DeckGuideExamplesGiveTheirFinding) {
  // Ties the guide to the checker: editing an example there, or changing a finding here, fails
  // this test until the two agree again.
  const std::string guide = read_file(fs::path(LEVELPROF_SOURCE_DIR) / "docs/deck-guide.md");
  std::vector<std::string> lines;
  for (size_t b = 0, e; b < guide.size(); b = e + 1) {
    // The last line may lack a line feed; the minimum with size() then takes the rest of the text
    // and lets the loop end. Lines are cut at LF only, and the markers must match whole lines, so
    // the guide has to be stored without CRs.
    e = std::min(guide.find('\n', b), guide.size());
    lines.push_back(guide.substr(b, e - b));
  }
  // The fenced block after a marker line.
  const auto block = [&](size_t marker) {
    std::vector<std::string> b;
    // Skips two lines, the marker and the opening fence, so the fence must follow the marker
    // directly. Reading stops at the closing fence or at the end of the guide.
    for (size_t k = marker + 2; k < lines.size() && lines[k].rfind("```", 0) != 0; ++k)
      b.push_back(lines[k]);
    return b;
  };
  const auto channel = std::find(lines.begin(), lines.end(), "<!-- deck: channel -->");
  ASSERT_NE(channel, lines.end());
  const std::vector<std::string> deck = block(static_cast<size_t>(channel - lines.begin()));
  // The worked example must be free of findings, or a finding below could come from the example
  // and not from the line typed wrong.
  ASSERT_EQ(tools::check_deck(crlf(deck)).status(), 0);
  std::set<std::string> shown;
  const std::regex marker("<!-- typing: LP([0-9]+) ([0-9]+) ([0-9]+) -->");
  for (size_t k = 0; k < lines.size(); ++k) {
    std::smatch m;
    // A match has to cover the entire line, so a marker that is merely mentioned in running text
    // is passed over. So is one with a slip in its spelling, which the comparison of codes at the
    // end brings to light if no other example shows its code.
    if (!std::regex_match(lines[k], m, marker)) continue;
    SCOPED_TRACE(lines[k]);
    const std::vector<std::string> typed = block(k);
    // Each marker replaces a single line, so its block must hold exactly one.
    ASSERT_EQ(typed.size(), 1u);
    std::vector<std::string> d = deck;
    // TYPED counts from 1. The checked access throws for a number outside the deck, so a marker
    // that no longer fits the example fails instead of writing past the end.
    d.at(std::stoul(m[2]) - 1) = typed[0];
    const tools::CheckResult r = tools::check_deck(crlf(d));
    std::ostringstream all;
    tools::CheckPrinter(all, false, false, false).deck("deck.dat", r);
    // The digits after LP are used directly as the enumerator's value, so the numbers in the guide
    // depend on the numeric values of FindingCode.
    const auto code = static_cast<tools::FindingCode>(std::stoi(m[1]));
    const auto found = std::find_if(r.diagnostics.begin(), r.diagnostics.end(),
                                    [&](const tools::Diagnostic& x) { return x.code == code; });
    ASSERT_NE(found, r.diagnostics.end()) << all.str();
    // SEEN is separate from TYPED because a wrong count is typed on one line and noticed on a
    // later one, where the records stop matching it.
    EXPECT_EQ(found->pos.line, std::stoull(m[3])) << all.str();
    shown.insert(m[1]);
  }
  // One example for each of them.
  EXPECT_EQ(shown, (std::set<std::string>{"113", "114", "115", "116", "117", "118"}));
}

}  // namespace
}  // namespace levelprof::testing
