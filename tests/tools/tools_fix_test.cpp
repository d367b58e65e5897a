// levelprof-tools fix: each trap of fixed columns mended so that the deck
// reads as its author meant, and check has nothing more to say about it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tools/check.h"
#include "tools/fix.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

// A deck that check finds clean; each case below spoils one line of it.
const std::vector<std::string> kClean = {
    "RUN",
    "       1",
    "CASE",
    "       2       2       2       0",
    "   1.000   2.000",
    "     0.0    10.0",
    "     1.0     1.0",
    "       1         1.00000         1.00000         1.00000",
    "       2         1.00000         1.00000         1.00000",
    "       1           0.000         100.000",
    "       2         100.010           0.000",
};

std::string clean_with(size_t line, const std::string& text) {
  std::vector<std::string> lines = kClean;
  lines[line - 1] = text;
  return crlf(lines);
}

std::string joined(const std::string& end) {
  std::string s;
  for (const std::string& l : kClean) s += l + end;
  return s;
}

std::string shown(const std::vector<tools::Fix>& fixes) {
  std::string s;
  for (const tools::Fix& f : fixes) {
    s += "\n  " + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what;
  }
  return s;
}

TEST(Fix, TheDeckTheCasesSpoilIsClean) {
  EXPECT_EQ(tools::check_deck(crlf(kClean)).status(), 0);
}

TEST(Fix, EachKindOfFixGivesTheDeckItsAuthorMeant) {
  const struct {
    const char* name;
    std::string deck;
    tools::FixOptions options;
    size_t fixes;
    const char* first;  // LINE:COL: and the text of the first fix
  } cases[] = {
      {"LF-only line ends", joined("\n"), {}, kClean.size(), "1:4: LF alone ends the line"},
      {"CR-only line ends", joined("\r"), {}, kClean.size(), "1:4: CR alone ends the line"},
      {"one LF-only line among CR LF",
       crlf({kClean.begin(), kClean.begin() + 3}) + kClean[3] + "\n" +
           crlf({kClean.begin() + 4, kClean.end()}),
       {},
       1,
       "4:33: LF alone ends the line: made CR LF"},
      {"a CR too many before CR LF",
       crlf({kClean.begin(), kClean.begin() + 1}) + kClean[1] + "\r\r\n" +
           crlf({kClean.begin() + 2, kClean.end()}),
       {},
       1,
       "2:9: 1 CR before the CR LF removed"},
      {"TAB where a blank stood",
       clean_with(4, "       2\t      2       2       0"),
       {},
       1,
       "4:9: TAB made one blank, which reads the same"},
      {"TABs to the editor's tab stops",
       clean_with(8, "       1\t 1.00000\t 1.00000\t 1.00000"),
       {.expand_tabs = true},
       3,
       "8:9: TAB expanded to 8 blanks, up to column 17 as an editor shows it"},
      {"a note after the last field",
       clean_with(10, "       1           0.000         100.000   ! upstream weir"),
       {.trim = true},
       1,
       "10:41: 18 characters after column 40, which the run does not read, cut: '! upstream "
       "weir'"},
      {"the case-size line shifted one column",
       clean_with(4, " " + kClean[3]),
       {.shift_back = true},
       1,
       "4:1: line moved back 1 column to the left, as its values all stood 1 column off their "
       "fields: now reads N = 2, ND = 2, NE = 2, OPTION = 0 (it read N = 0, ND = 20000000, NE = "
       "20000000, OPTION = 20000000)"},
      {"a grain point shifted one column left",
       clean_with(8, kClean[7].substr(1)),
       {.shift_back = true},
       1,
       "8:1: line moved back 1 column to the right, as its values all stood 1 column off their "
       "fields: now reads IP = 1 (it read IP = 10)"},
      {"a section index typed to the left",
       clean_with(11, "2       " + kClean[10].substr(8)),
       {.align = true},
       1,
       "11:1: the section index IB in columns 1-8 right-aligned: '2' read 20000000, now reads 2"},
      {"a case-size record typed with TABs between its values",
       clean_with(4, "\t2\t2\t2\t0"),
       {.tab_separated = true},
       1,
       "4:1: values apart by TABs put each in its own field: N = 2, ND = 2, NE = 2, OPTION = 0 "
       "(it read N = 2020200, ND = 0, NE = 0, OPTION = 0)"},
      {"a grain point typed with TABs, a note after it",
       clean_with(9, "2\t1.00000\t1.00000\t1.00000\t! weir"),
       {.trim = true, .tab_separated = true},
       2,
       "9:2: values apart by TABs put each in its own field: IP = 2, P1 = 1, P2 = 1, P3 = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(tools::check_deck(c.deck).status(), 0) << "the spoilt deck must show its fault";
    const tools::FixResult r = tools::fix_deck(c.deck, c.options);
    EXPECT_EQ(first_difference(r.bytes, crlf(kClean)), "");
    ASSERT_EQ(r.fixes.size(), c.fixes) << shown(r.fixes);
    const tools::Fix& f = r.fixes.front();
    const std::string first =
        std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what;
    EXPECT_EQ(first.substr(0, std::string(c.first).size()), c.first);
    const tools::CheckResult after = tools::check_deck(r.bytes);
    EXPECT_EQ(after.status(), 0) << (after.diagnostics.empty() ? "" : after.diagnostics[0].message);
  }
}

// What changes the value read, or moves fields, is done only when asked;
// titles keep their TABs (the report echoes them), and nothing after a
// Ctrl-Z, which the run never reads, is touched.
TEST(Fix, LeavesAloneWhatItWasNotAskedToChange) {
  const struct {
    const char* name;
    std::string deck;
  } cases[] = {
      {"a note without --trim",
       clean_with(10, "       1           0.000         100.000   ! weir")},
      {"a left count without --align", clean_with(4, "2       " + kClean[3].substr(8))},
      {"a shifted line without --shift-back", clean_with(4, " " + kClean[3])},
      {"a TAB in a title", clean_with(3, "CASE\tONE")},
      {"text after a Ctrl-Z", crlf(kClean) + "\x1a" + "junk\n\tmore\r"},
      {"an already clean deck", crlf(kClean)},
  };
  for (const auto& c : cases) {
    const tools::FixResult r = tools::fix_deck(c.deck, {});
    EXPECT_EQ(first_difference(r.bytes, c.deck), "") << c.name;
    EXPECT_TRUE(r.fixes.empty()) << c.name << shown(r.fixes);
  }
}

// --align writes no guess into a count, which decides the records that
// follow, nor into a line whose values all stand off their fields, where
// each field's guess is wrong; the deck keeps them as typed.
TEST(Fix, AlignLeavesCountsAndShiftedLines) {
  const struct {
    const char* name;
    std::string deck;
  } cases[] = {
      {"N typed to the left", clean_with(4, "2       " + kClean[3].substr(8))},
      {"NCASE typed to the left", clean_with(2, "1       ")},
      {"the case-size line shifted", clean_with(4, " " + kClean[3])},
  };
  for (const auto& c : cases) {
    ASSERT_NE(tools::check_deck(c.deck).status(), 0) << c.name;
    const tools::FixResult r = tools::fix_deck(c.deck, {.align = true});
    EXPECT_EQ(first_difference(r.bytes, c.deck), "") << c.name;
    EXPECT_TRUE(r.fixes.empty()) << c.name << shown(r.fixes);
  }
}

#ifndef _WIN32  // these start the programs, which the Windows tests do not

// A record typed with TABs between its values: check and fix name the same
// values meant; fix without the option that repairs it, or with options that
// move the values elsewhere, says what the written deck still does wrong,
// names the option, and exits with 1; with it, the deck is clean.
TEST(Fix, RechecksWhatItWritesAndNamesTheRepair) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", clean_with(4, "\t2\t2\t2\t0"));
  const char* meant = "probably meant N = 2, ND = 2, NE = 2, OPTION = 0";
  const RunResult check = run_tools(dir.path(), {"check", "deck.dat"});
  EXPECT_NE(check.out.find(std::string("it reads N = 2020200, ND = 0, NE = 0, OPTION = 0, ") +
                           meant + " (levelprof-tools fix --tab-separated"),
            std::string::npos)
      << check.out;
  const struct {
    std::vector<std::string> options;
    int status;
    const char* says;
  } cases[] = {
      {{},
       1,
       "levelprof-tools fix: 1 error remains in the fixed deck; the values of line 4 stand apart "
       "by TABs: fix --tab-separated puts each in its own field\n"},
      {{"--expand-tabs", "--align"}, 1, "the values of line 4 stand apart by TABs"},
      {{"--tab-separated"}, 0, "N = 2, ND = 2, NE = 2, OPTION = 0 (it read"},
      {{"--tab-separated", "--expand-tabs", "--align", "--trim"}, 0, "N = 2, ND = 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"fix", "deck.dat", "-o", "out.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The findings named are those check gives the deck written.
    const tools::CheckResult after = tools::check_deck(read_file(dir.path() / "out.dat"));
    EXPECT_EQ(after.errors > 0, c.status == 1);
    if (after.errors > 0) {
      EXPECT_NE(r.err.find(c.options.empty() ? "out.dat:4:1: error: " : "out.dat:"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(first_difference(read_file(dir.path() / "out.dat"), crlf(kClean)), "");
    }
  }
}

// --align says what it leaves, and the repair named for a shifted line is
// the option that moves it back.
TEST(Fix, AlignNamesWhatItLeavesAndShiftBackMendsIt) {
  ScratchDir dir;
  std::vector<std::string> lines = kClean;
  lines[1] = "1       ";
  lines[3] = " " + lines[3];
  write_file(dir.path() / "deck.dat", crlf(lines));
  const RunResult align = run_tools(dir.path(), {"fix", "deck.dat", "--align", "-o", "a.dat"});
  EXPECT_EQ(align.status, 1) << align.err;
  for (const char* says :
       {"levelprof-tools fix: --align left 1 count typed to the left as it stands (line 2): "
        "NCASE, N, ND and NE decide which records follow, so a guess is not written there; type "
        "it right-aligned\n",
        "levelprof-tools fix: --align left 1 line whose values all stand off their fields as it "
        "stands (line 4): fix --shift-back moves it back\n"}) {
    EXPECT_NE(align.err.find(says), std::string::npos) << align.err;
  }
  EXPECT_EQ(first_difference(read_file(dir.path() / "a.dat"), crlf(lines)), "");

  const RunResult back = run_tools(dir.path(), {"fix", "deck.dat", "--shift-back", "-o", "b.dat"});
  EXPECT_NE(back.err.find("deck.dat:4:1: fixed: line moved back 1 column to the left"),
            std::string::npos)
      << back.err;
  lines[3] = kClean[3];
  EXPECT_EQ(first_difference(read_file(dir.path() / "b.dat"), crlf(lines)), "");
}

TEST(Fix, LfOnlyCopyOfTheExampleFixedGivesTheExamplesReport) {
  const std::string example = read_file(fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat");
  std::string lf;
  for (char c : example) {
    if (c != '\r') lf += c;
  }
  ScratchDir dir;
  write_file(dir.path() / "lf.dat", lf);
  write_file(dir.path() / "deck.dat", example);
  const RunResult fix = run_tools(dir.path(), {"fix", "lf.dat", "-o", "fixed.dat"});
  ASSERT_EQ(fix.status, 0) << fix.err;
  EXPECT_EQ(fix.out, "");
  // The 34 line ends are told once and counted, as check sums them up.
  EXPECT_EQ(fix.err,
            "lf.dat:1:46: fixed: LF alone ends the line: made CR LF [LP401 lone-lf-made-crlf]\n"
            "lf.dat: fixed: and so do 33 more lines: LF alone ends the line: made CR LF [LP401 "
            "lone-lf-made-crlf]\n");
  EXPECT_EQ(read_file(dir.path() / "lf.dat"), lf) << "the input is never touched";

  const RunResult want = run_exe(dir.path(), {"deck.dat", "want.txt"});
  const RunResult got = run_exe(dir.path(), {"fixed.dat", "got.txt"});
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(first_difference(read_file(dir.path() / "got.txt"), read_file(dir.path() / "want.txt")),
            "");
  // The LF-only copy is one record to the run: its report is another.
  const RunResult broken = run_exe(dir.path(), {"lf.dat", "broken.txt"});
  EXPECT_NE(read_file(dir.path() / "broken.txt") + broken.out,
            read_file(dir.path() / "want.txt") + want.out);
}

TEST(Fix, WritesStandardOutputOrOneFileAndNeverTheInputUnlessInPlace) {
  ScratchDir dir;
  const std::string spoilt = joined("\n");
  write_file(dir.path() / "deck.dat", spoilt);
  chmod((dir.path() / "deck.dat").c_str(), 0640);

  const RunResult to_stdout = run_tools(dir.path(), {"fix", "deck.dat"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, crlf(kClean));
  EXPECT_EQ(read_file(dir.path() / "deck.dat"), spoilt);

  const RunResult onto_itself = run_tools(dir.path(), {"fix", "deck.dat", "-o", "./deck.dat"});
  EXPECT_EQ(onto_itself.status, 2);
  EXPECT_NE(onto_itself.err.find("the output would overwrite it"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "deck.dat"), spoilt);

  const RunResult both = run_tools(dir.path(), {"fix", "deck.dat", "-o", "x", "--in-place"});
  EXPECT_EQ(both.status, 2);

  const RunResult in_place = run_tools(dir.path(), {"fix", "--in-place", "deck.dat"});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(in_place.out, "");
  EXPECT_EQ(read_file(dir.path() / "deck.dat"), crlf(kClean));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() / "deck.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the deck keeps its permissions";
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left behind";

  // Through a symbolic link the deck it names is fixed, and the link stays.
  write_file(dir.path() / "deck.dat", spoilt);
  fs::create_symlink("deck.dat", dir.path() / "link.dat");
  EXPECT_EQ(run_tools(dir.path(), {"fix", "--in-place", "link.dat"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dat"));
  EXPECT_EQ(read_file(dir.path() / "deck.dat"), crlf(kClean));
}

#endif

}  // namespace
}  // namespace levelprof::testing
