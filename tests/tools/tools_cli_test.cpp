// levelprof-tools from the command line: help for the tool and each command,
// the exit statuses that tell clean, warnings and errors apart, and the
// report program left exactly as it was.
#include <gtest/gtest.h>

#include "tools_support.h"

namespace levelprof::testing {
namespace {

const std::string kClean = crlf(
    {"LEVEL PROFILE DECKS", "       1", "DECK A", "       4       2       2       0",
     "     1.0     2.0     3.0     4.0", "    10.0    20.0    30.0    40.0",
     "     1.0     1.0     1.0     1.0", "       1          1000.0          1000.0          1000.0",
     "       4          2000.0          2000.0          1000.0",
     "       1             0.0           100.0", "       4           101.0             0.0"});

TEST(ToolsCli, HelpForTheToolAndEachCommand) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"--help"}, "Usage: levelprof-tools COMMAND DECK... [OPTIONS]"},
      {{"check", "--help"},
       "Usage: levelprof-tools check DECK... [--format text|json] [--ruler] [-o FILE]"},
      {{"export", "--help"}, "Usage: levelprof-tools export DECK... [--format csv|json] [-o FILE]"},
      {{"plot", "--help"}, "Usage: levelprof-tools plot DECK -o FILE.svg [--case N]..."},
  };
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line);
    EXPECT_EQ(r.err, "");
    // `help COMMAND` is `COMMAND --help`, and so is --help after a deck.
    if (c.args.size() == 2) {
      EXPECT_EQ(run_tools(dir.path(), {"help", c.args[0]}).out, r.out) << c.args[0];
      EXPECT_EQ(run_tools(dir.path(), {c.args[0], "deck.dat", "-h"}).out, r.out) << c.args[0];
    }
  }
}

TEST(ToolsCli, VersionAnywhereBeforeTheEndOfOptions) {
  ScratchDir dir;
  const std::string version = run_tools(dir.path(), {"--version"}).out;
  EXPECT_EQ(version.rfind("levelprof-tools ", 0), 0u) << version;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "deck.dat", "--version"},
        {"export", "--version", "nosuch.dat"},
        {"plot", "deck.dat", "-o", "p.svg", "--version"}}) {
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, version);
    EXPECT_FALSE(fs::exists(dir.path() / "p.svg"));
  }
  // After --, --version is a deck's name.
  const RunResult r = run_tools(dir.path(), {"check", "--", "--version"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read --version: No such file or directory"), std::string::npos)
      << r.err;
}

// Every spelling of the output file names the same file; -- lets a deck
// begin with a dash; - reads the deck from standard input.
TEST(ToolsCli, OptionSpellingsAndDeckNames) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  write_file(dir.path() / "-d.dat", kClean);
  const std::string csv = run_tools(dir.path(), {"export", "deck.dat"}).out;
  ASSERT_NE(csv.find("1,1,1,"), std::string::npos) << csv;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "deck.dat", "-o", "x.csv"},
        {"export", "-ox.csv", "deck.dat"},
        {"export", "deck.dat", "--output", "x.csv"},
        {"export", "--output=x.csv", "--format=csv", "deck.dat"},
        {"export", "-o", "x.csv", "--", "-d.dat"}}) {
    fs::remove(dir.path() / "x.csv");
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[1] << r.err;
    EXPECT_EQ(read_file(dir.path() / "x.csv"), csv) << args[1];
    EXPECT_EQ(r.out, "");
  }
  const RunResult piped =
      run_exe(dir.path(), {"export", "-"}, kClean, Stdin::kFile, LEVELPROF_TOOLS_EXE);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, csv);
  const RunResult checked = run_exe(dir.path(), {"check", "-"}, kClean + "LEFT OVER\r\n",
                                    Stdin::kFile, LEVELPROF_TOOLS_EXE);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out.rfind("-:12:1: warning: the deck goes on", 0), 0u) << checked.out;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"check", "--ruler=yes", "deck.dat"}, "--ruler takes no value"},
      {{"check", "-", "-"}, "standard input (-) can be read only once"},
      {{"plot", "deck.dat", "deck.dat", "-o", "p.svg"}, "one deck at a time"},
      {{"plot", "deck.dat", "-o", "p.svg", "--case", "0"}, "--case takes a case number"},
      {{"export", "deck.dat", "--ruler"}, "unknown option --ruler"},
      {{"export", "deck.dat", "-x"}, "unknown option -x"},
  };
  for (const auto& c : bad) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(ToolsCli, UnusableCommandLinesAndDecksExitWithTwo) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "Usage: levelprof-tools"},
      {{"draw", "deck.dat"}, "unknown command draw"},
      {{"check"}, "no deck given"},
      {{"check", "nosuch.dat"}, "cannot read nosuch.dat: No such file or directory"},
      {{"check", "."}, "cannot read .: it is a directory, not a deck"},
      {{"export", "deck.dat", "--format", "xml"}, "--format is csv or json, not xml"},
      {{"export", "deck.dat", "-o"}, "-o needs a value"},
      {{"plot", "deck.dat"}, "name the picture with -o FILE.svg"},
      {{"plot", "deck.dat", "-o", "nodir/p.svg"},
       "cannot write nodir/p.svg: No such file or directory"},
      {{"check", "deck.dat", "--fast"}, "unknown option --fast"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(ToolsCli, CheckExitStatusTellsCleanWarningsAndErrorsApart) {
  ScratchDir dir;
  write_file(dir.path() / "clean.dat", kClean);
  write_file(dir.path() / "warn.dat", kClean + "LEFT OVER\r\n");
  std::string bad = kClean;
  bad.replace(bad.find("       1\r\nDECK A"), 8, "      1A");
  write_file(dir.path() / "bad.dat", bad);
  const struct {
    const char* deck;
    int status;
    std::string out;
  } cases[] = {
      {"clean.dat", 0,
       "clean.dat: 0 errors, 0 warnings (1 case, 1 reach solved; the run ends normally)\n"},
      {"warn.dat", 1,
       "warn.dat:12:1: warning: the deck goes on after the last record of case 1 (NCASE = 1): "
       "line 12 is never read\n"
       "warn.dat: 0 errors, 1 warning (1 case, 1 reach solved; the run ends normally)\n"},
      {"bad.dat", 2,
       "bad.dat:2:1: error: the case-count record: the number of cases NCASE in columns 1-8 "
       "holds '      1A', which is not a whole number the run can read; the run stops here with "
       "error code 1274 (Data format error)\n"
       "bad.dat: 1 error, 0 warnings (the run stops at line 2 with error code 1274; what "
       "follows is not checked)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), {"check", c.deck});
    EXPECT_EQ(r.status, c.status) << c.deck;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The tools share the run with levelprof: running them must leave the report
// program's output what it always was, and writes no report of their own.
TEST(ToolsCli, ToolsWriteNoReportAndLevelprofStillDoes) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "deck.dat"},
                                               {"export", "deck.dat"},
                                               {"plot", "deck.dat", "-o", "p.svg"}}) {
    run_tools(dir.path(), args);
    EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "con"));
  }
  const RunResult r = run_exe(dir.path(), {"deck.dat", "report.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nStop - Program terminated.\r\n");
  EXPECT_TRUE(fs::exists(dir.path() / "report.txt"));
}

}  // namespace
}  // namespace levelprof::testing
