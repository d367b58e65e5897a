// levelprof-tools export: numbers in their shortest exact text, and for every
// end-to-end deck the same values as the report prints, field by field.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "recio/real_out.h"
#include "tools/export.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

// Each text is the shortest that reads back to the same bits; a longer or a
// rounded text would break spreadsheets that compare with the report.
TEST(Export, ShortestTextReadsBackToTheSameFloat) {
  const struct {
    uint32_t bits;
    const char* text;
  } cases[] = {
      {0x3B2E340B, "0.0026581313"},                       // K of deck A
      {0x3FD55555, "1.6666666"},                          // an interpolated DS
      {0x3DCCCCCD, "0.1"},                                // not 0.100000001
      {0x42CA0000, "101"},           {0x80000000, "-0"},  // the sign of a zero survives
      {0x00000001, "1e-45"},                              // smallest subnormal
      {0x7F7FFFFF, "3.4028235e+38"},                      // largest float
  };
  for (const auto& c : cases) {
    const std::string t = tools::shortest(from_bits(c.bits));
    EXPECT_EQ(t, c.text);
    EXPECT_EQ(std::bit_cast<uint32_t>(number_in(t)), c.bits) << t;
  }
}

#ifndef _WIN32  // these start the programs, which the Windows tests do not

std::string field(float v, char letter, int w, int d) {
  std::string out(static_cast<size_t>(w), ' ');
  recio::render_real(out.data(), v, letter, w, d);
  return out;
}

// Columns of a table row: name, first column, descriptor.
struct RowField {
  const char* name;
  size_t column;
  char letter;
  int w, d;
};
constexpr RowField kRow[] = {
    {"SECNO", 1, 'F', 8, 3},  {"LENGTH", 11, 'F', 8, 1}, {"AVELE", 21, 'F', 8, 1},
    {"WIDTH", 31, 'F', 8, 1}, {"DS", 41, 'E', 10, 4},    {"S", 53, 'E', 10, 4},
    {"DB", 65, 'E', 10, 4},   {"BX", 77, 'E', 10, 4},    {"PO", 89, 'E', 10, 4},
    {"PA", 101, 'E', 10, 4},  {"DY", 113, 'F', 8, 3},    {"HL", 123, 'F', 8, 3},
};

class ExportDeck : public ::testing::TestWithParam<fs::path> {};

TEST_P(ExportDeck, NumbersEqualTheReport) {
  const fs::path& dir = GetParam();
  ScratchDir scratch;
  fs::copy_file(dir / "deck.dat", scratch.path() / "deck.dat");
  // The report as levelprof writes it to a file, whatever unit the deck's own
  // run names: the numbers are the same on every unit.
  const RunResult run = run_exe(scratch.path(), {"deck.dat", "report.txt"});
  const bool run_failed = run.status != 0;
  const RunResult csv = run_tools(scratch.path(), {"export", "deck.dat"});
  const RunResult json = run_tools(scratch.path(), {"export", "deck.dat", "--format", "json"});
  EXPECT_EQ(csv.status, run_failed ? 1 : 0) << csv.err;
  EXPECT_EQ(json.status, csv.status);
  const Json doc = JsonReader(json.out).document();
  EXPECT_EQ(doc["failure"].is_null(), !run_failed);

  // CSV: RFC 4180 records, CR LF after each, one per section of a solved reach,
  // holding exactly the JSON's numbers.
  ASSERT_GE(csv.out.size(), 2u);
  ASSERT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
  std::vector<std::string> lines = split(csv.out.substr(0, csv.out.size() - 2), "\r\n");
  const std::vector<std::string> header = split(lines[0], ",");
  ASSERT_EQ(header.size(), 19u);
  size_t line = 1;

  const std::string report = read_file(scratch.path() / "report.txt");
  const std::vector<std::string> rows = split(report, "\r\n");
  size_t at = 0;  // next report line to look at
  int printed = 0;
  for (const Json& c : doc["cases"].array()) {
    const bool tables = c["OPTION"].integer() != 1;
    for (const Json& r : c["reaches"].array()) {
      const bool converged = r["outcome"].str() == "converged";
      const std::string k = r["K"].number();
      if (tables && converged) {
        // The K line, then the heading, an empty record and one row per section.
        while (at < rows.size() && rows[at].rfind("          K(", 0) != 0) ++at;
        ASSERT_LT(at, rows.size())
            << "no K line for case " << c["case"].integer() << " reach " << r["reach"].integer();
        EXPECT_EQ(rows[at].substr(16, 10), field(number_in(k), 'E', 10, 4)) << rows[at];
        at += 3;  // two empty records follow the K line's text...
        while (at < rows.size() && rows[at].rfind("  SEC.NO", 0) != 0) ++at;
        at += 2;  // ...then the heading and its empty record
        ++printed;
      }
      for (const Json& s : r["sections"].array()) {
        ASSERT_LT(line, lines.size());
        const std::vector<std::string> cells = split(lines[line++], ",");
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[0], std::to_string(c["case"].integer()));
        EXPECT_EQ(cells[1], std::to_string(r["reach"].integer()));
        EXPECT_EQ(cells[2], std::to_string(s["section"].integer()));
        for (size_t h = 3; h < 16; ++h) EXPECT_EQ(cells[h], s[header[h]].number()) << header[h];
        EXPECT_EQ(cells[16], k);
        EXPECT_EQ(cells[17], r["outcome"].str());
        if (!(tables && converged)) continue;
        ASSERT_LT(at, rows.size());
        const std::string& row = rows[at++];
        ASSERT_EQ(row.size(), 130u) << row;
        for (const RowField& f : kRow) {
          const float v = number_in(s[f.name].number());
          EXPECT_EQ(row.substr(f.column - 1, static_cast<size_t>(f.w)),
                    field(v, f.letter, f.w, f.d))
              << deck_label(dir) << " case " << c["case"].integer() << " section "
              << s["section"].integer() << " " << f.name;
        }
      }
    }
  }
  EXPECT_EQ(line, lines.size()) << "CSV rows without a solved reach";
  size_t k_lines = 0;
  for (const std::string& r : rows) k_lines += r.rfind("          K(", 0) == 0;
  EXPECT_EQ(static_cast<size_t>(printed), k_lines) << "tables the export does not explain";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, ExportDeck, ::testing::ValuesIn(e2e_deck_dirs()),
                         [](const ::testing::TestParamInfo<fs::path>& deck) {
                           return test_name(deck_label(deck.param));
                         });

TEST(Export, StoppedRunStillExportsWhatItComputedAndSaysWhy) {
  ScratchDir dir;
  // The second case divides by a zero P3 after the first has been solved.
  const std::vector<std::string> a = deck_a_case();
  std::vector<std::string> deck = {"TWO CASES", "       2", "FIRST"};
  deck.insert(deck.end(), a.begin(), a.end());
  deck.push_back("SECOND");
  deck.insert(deck.end(), a.begin(), a.end());
  deck[deck.size() - 3] = "       4          2000.0          2000.0             0.0";
  write_file(dir.path() / "deck.dat", crlf(deck));
  const RunResult r =
      run_tools(dir.path(), {"export", "deck.dat", "--format=json", "-o", "x.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("REAL divide by zero (error code 2100)"), std::string::npos) << r.err;
  const Json doc = JsonReader(read_file(dir.path() / "x.json")).document();
  EXPECT_EQ(doc["failure"]["code"].integer(), 2100);
  ASSERT_EQ(doc["cases"].array().size(), 2u);
  EXPECT_EQ(doc["cases"].array()[0]["ending"].str(), "completed");
  EXPECT_TRUE(doc["cases"].array()[1]["ending"].is_null());
  EXPECT_EQ(doc["cases"].array()[0]["reaches"].array()[0]["K"].number(), "0.0026581313");
  EXPECT_TRUE(doc["cases"].array()[1]["reaches"].array().empty());
}

TEST(Export, TitlesAreEscapedIntoValidJson) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", "A \"QUOTED\" \\ TITLE\t\xE9\r\n       0\r\n");
  const RunResult r = run_tools(dir.path(), {"export", "deck.dat", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  const Json doc = JsonReader(r.out).document();
  EXPECT_EQ(doc["title"].str(), "A \"QUOTED\" \\ TITLE\t\xE9");
  EXPECT_TRUE(doc["cases"].array().empty());
}

#endif

}  // namespace
}  // namespace levelprof::testing

namespace levelprof::testing {
namespace {

// export --inputs holds one case at a time, never the deck: a run title line
// of 100 MB streams through under a 64 MiB address-space limit, which a deck
// held whole cannot fit in.
TEST(ExportInputs, ALongLineStreamsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(LEVELPROF_EXE_RUNNER) || defined(_WIN32)
  GTEST_SKIP() << "an address-space limit through /bin/sh, natively and without the sanitizer only";
#else
  ScratchDir dir;
  const std::string script =
      "ulimit -v 65536; { head -c 100000000 /dev/zero | tr '\\0' A; printf '\\r\\n       1\\r\\n"
      "CASE\\r\\n       2       0       0       0\\r\\n   1.000   2.000\\r\\n     0.0    10.0\\r\\n"
      "     1.0     1.0\\r\\n'; } | '" +
      std::string(LEVELPROF_TOOLS_EXE) + "' export - --inputs";
  const RunResult r = run_exe(dir.path(), {"-c", script}, "", Stdin::kFile, "/bin/sh");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("run,,," + std::string(80, 'A') + ",1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("section,1,2,,,,,,,2,10,1,"), std::string::npos) << r.out;
#endif
}

}  // namespace
}  // namespace levelprof::testing
