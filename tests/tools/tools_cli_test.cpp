// levelprof-tools from the command line: help for the tool and each command,
// the exit statuses that tell clean, warnings and errors apart, and the
// report program left exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tools/cli.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

const std::string kClean = crlf(
    {"LEVEL PROFILE DECKS", "       1", "DECK A", "       4       2       2       0",
     "     1.0     2.0     3.0     4.0", "    10.0    20.0    30.0    40.0",
     "     1.0     1.0     1.0     1.0", "       1          1000.0          1000.0          1000.0",
     "       4          2000.0          2000.0          1000.0",
     "       1             0.0           100.0", "       4           101.0             0.0"});

// Compares only the first line of each help text, so the wording below it can change freely, while
// a changed usage line has to be changed here too. Help is a success: it goes to standard output
// with status 0, unlike the usage text that a run without arguments is answered with.
TEST(ToolsCli, HelpForTheToolAndEachCommand) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"--help"}, "Usage: levelprof-tools COMMAND DECK... [OPTIONS]"},
      {{"check", "--help"},
       "Usage: levelprof-tools check DECK|FOLDER... [--format text|json] [--ruler] [-o FILE]"},
      {{"export", "--help"},
       "Usage: levelprof-tools export DECK... [--format csv|json] [-o FILE [--force]]"},
      {{"plot", "--help"}, "Usage: levelprof-tools plot DECK... -o FILE.svg [--case N]..."},
      {{"view", "--help"}, "Usage: levelprof-tools view DECK... -o FILE.html [--case N]..."},
  };
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line);
    EXPECT_EQ(r.err, "");
    // `help COMMAND` is `COMMAND --help`, and so is --help after a deck.
    if (c.args.size() == 2) {
      // The bare --help case has one word and names no command, so it skips these two runs.
      EXPECT_EQ(run_tools(dir.path(), {"help", c.args[0]}).out, r.out) << c.args[0];
      // No deck.dat is written to this directory, so equal output also shows that help is answered
      // without needing the deck.
      EXPECT_EQ(run_tools(dir.path(), {c.args[0], "deck.dat", "-h"}).out, r.out) << c.args[0];
    }
  }
}

// The manual page as a reader sees it, rendered the way the Windows
// package's text manual is: each command's entry is a paragraph of its own,
// its tag on a line at the entry indent (7) and its text below at the
// paragraph indent (14), not run into the entry before it.
TEST(ToolsCli, ManualRendersEachCommandAsItsOwnEntry) {
  if (!fs::exists("/usr/bin/groff")) {
    GTEST_SKIP() << "/usr/bin/groff is absent (Debian's groff-base; .ci/run installs it)";
  }
  ScratchDir dir;
  // The -P-cbou option hands -c, -b, -o and -u to groff's terminal driver, which turns off colour
  // escapes and overstriking for bold and underline. Without it the tags would carry control
  // characters and the plain comparisons below would not match.
  const RunResult r = run_exe(dir.path(),
                              {"-man", "-Tascii", "-P-cbou",
                               (fs::path(LEVELPROF_SOURCE_DIR) / "man/levelprof-tools.1").string()},
                              "", Stdin::kFile, "/usr/bin/groff");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = split(r.out, "\n");
  // The heading must be the whole line, so a sentence that merely contains the word does not count
  // as the start of the section.
  const auto section = std::find(lines.begin(), lines.end(), "COMMANDS");
  ASSERT_NE(section, lines.end()) << r.out;
  // Bounds the search, so that a command's name at the same indent in a later section cannot stand
  // in for its entry. If this heading were missing, the search would run to the end of the page.
  const auto section_end = std::find(section, lines.end(), "INPUTS TABLE");
  // This entry is listed by hand; the others come from command_table(), so a command added to that
  // table without an entry in the manual fails here.
  std::vector<std::string> tags = {"export DECK --inputs"};
  for (const tools::Command& c : tools::command_table()) tags.emplace_back(c.name);
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    // A tag matches after exactly seven blanks and must be followed by a blank or the end of the
    // line. For "check" that is position 7 + 5 = 12, so a longer word starting with "check" is
    // passed over. The size is compared first, which keeps the index inside the line when the tag
    // ends it.
    const auto entry = std::find_if(section, section_end, [&](const std::string& line) {
      return line.rfind("       " + tag, 0) == 0 &&
             (line.size() == 7 + tag.size() || line[7 + tag.size()] == ' ');
    });
    // These two are ASSERTs because entry and entry + 1 are read next; a missing entry therefore
    // ends the whole test, and the tags after it are not tried.
    ASSERT_NE(entry, section_end) << "no entry of its own";
    ASSERT_NE(entry + 1, section_end);
    // Position 14 counts from 0, so the text starts after fourteen blanks. An empty line gives
    // npos and fails as well, which catches a tag with nothing directly below it.
    EXPECT_EQ((entry + 1)->find_first_not_of(' '), 14u) << *(entry + 1);
  }
}

// Takes the output of a plain --version as the reference, checks its form once, then asks for the
// same bytes from each command.
TEST(ToolsCli, VersionAnywhereBeforeTheEndOfOptions) {
  ScratchDir dir;
  const std::string version = run_tools(dir.path(), {"--version"}).out;
  EXPECT_EQ(version_text_fault("levelprof-tools", version), "");
  // Only the first list names its type: the loop deduces the element type from it, and the bare
  // braces after it convert to that type. Neither deck.dat nor nosuch.dat exists here, so status 0
  // shows that --version is answered without the decks.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "deck.dat", "--version"},
        {"export", "--version", "nosuch.dat"},
        {"plot", "deck.dat", "-o", "p.svg", "--version"}}) {
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, version);
    // Version wins over the work asked for: even the complete plot command writes no picture.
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
  // Holds the same text as deck.dat, so its export must equal the same reference; the CSV of a
  // single deck carries no deck name that could differ.
  write_file(dir.path() / "-d.dat", kClean);
  const std::string csv = run_tools(dir.path(), {"export", "deck.dat"}).out;
  // Makes sure the reference holds a data row. Otherwise an export that wrote nothing could match
  // itself in every comparison below.
  ASSERT_NE(csv.find("1,1,1,"), std::string::npos) << csv;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "deck.dat", "-o", "x.csv"},
        {"export", "-ox.csv", "deck.dat"},
        {"export", "deck.dat", "--output", "x.csv"},
        {"export", "--output=x.csv", "--format=csv", "deck.dat"},
        {"export", "-o", "x.csv", "--", "-d.dat"}}) {
    // Each spelling has to create the file anew; a file left by the spelling before it would hide
    // an option that was ignored.
    fs::remove(dir.path() / "x.csv");
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[1] << r.err;
    EXPECT_EQ(read_file(dir.path() / "x.csv"), csv) << args[1];
    EXPECT_EQ(r.out, "");
  }
  // run_exe is called directly, as the deck's text has to be passed as standard input, and the
  // tool's path is then named explicitly.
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
      {{"fix", "deck.dat", "deck.dat", "-o", "f.dat"}, "one deck at a time"},
      {{"view", "deck.dat", "-o", "v.html", "--case", "x"}, "--case takes a case number"},
      {{"plot", "deck.dat", "-o", "p.svg", "--case", "0"}, "--case takes a case number"},
      {{"export", "deck.dat", "--ruler"}, "unknown option --ruler"},
      {{"export", "deck.dat", "-x"}, "unknown option -x"},
  };
  // Both the status and the text are checked: status 2 alone would also come from a different
  // complaint, such as an unreadable deck.
  for (const auto& c : bad) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Covers words the tool cannot act on as well as decks and outputs it cannot open; both kinds give
// status 2, with the reason on standard error.
TEST(ToolsCli, UnusableCommandLinesAndDecksExitWithTwo) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "Usage: levelprof-tools"},
      {{"check"}, "no deck given"},
      {{"check", "nosuch.dat"}, "cannot read nosuch.dat: No such file or directory"},
      {{"export", "."}, "cannot read .: it is a directory, not a deck"},
      {{"export", "deck.dat", "--format", "xml"}, "--format is csv or json, not xml"},
      {{"export", "deck.dat", "-o"}, "-o needs a value"},
      {{"plot", "deck.dat"}, "name the picture with -o FILE.svg"},
      {{"plot", "deck.dat", "-o", "nodir/p.svg"},
       "cannot write nodir/p.svg: No such file or directory"},
      {{"check", "deck.dat", "--fast"}, "unknown option --fast"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), c.args);
    // Labelled with the expected text and not with args[0], since the first case has no arguments
    // and its list is empty.
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A mistyped command is answered with the command meant, not the whole help;
// a missing operand is named as what the command reads.
TEST(ToolsCli, MistypedCommandsAndMissingOperandsAreNamed) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"chek", "deck.dat"}, "levelprof-tools: unknown command 'chek'; did you mean 'check'?\n"},
      {{"exprot"}, "levelprof-tools: unknown command 'exprot'; did you mean 'export'?\n"},
      {{"improt", "a.csv"}, "levelprof-tools: unknown command 'improt'; did you mean 'import'?\n"},
      {{"dif"}, "levelprof-tools: unknown command 'dif'; did you mean 'diff'?\n"},
      {{"hlep"}, "levelprof-tools: unknown command 'hlep'; did you mean 'help'?\n"},
      {{"help", "plto"}, "levelprof-tools help: unknown command 'plto'; did you mean 'plot'?\n"},
      // Too far from every command to guess.
      {{"draw", "deck.dat"},
       "levelprof-tools: unknown command 'draw' (see levelprof-tools --help)\n"},
      {{"x"}, "levelprof-tools: unknown command 'x' (see levelprof-tools --help)\n"},
      {{"import"},
       "levelprof-tools import: no CSV or JSON file given (see levelprof-tools help import)\n"},
      {{"import", "a.csv", "b.csv"},
       "levelprof-tools import: one CSV or JSON file at a time (b.csv)\n"},
      {{"fix"}, "levelprof-tools fix: no deck given (see levelprof-tools help fix)\n"},
      {{"diff"}, "levelprof-tools diff: no report given (see levelprof-tools help diff)\n"},
  };
  // Neither deck.dat nor a.csv exists here, so the exact text also shows that the command's name
  // and the operand count are judged before a file is missed. Each case needs at least one word,
  // because args[0] labels the failures.
  for (const auto& c : cases) {
    const RunResult r = run_tools(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    // Compares all of standard error, so a help text printed after the message would fail, as
    // would a second message.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// Runs one deck for each status: 0 for clean, 1 for warnings only, 2 for an error. The whole
// output is compared, so the excerpt under a finding and the summary line are pinned down together
// with the status.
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
       "line 12 is never read [LP110 text-after-deck]\n"
       "   12 | LEFT OVER\n"
       "      | ^\n"
       "warn.dat: 0 errors, 1 warning (1 case, 1 reach solved; the run ends normally)\n"},
      {"bad.dat", 2,
       "bad.dat:2:1: error: the case-count record: the number of cases NCASE in columns 1-8 "
       "holds '      1A', which is not a whole number the run can read; the run stops here with "
       "error code 1274 (Data format error) [LP204 unreadable-field]\n"
       "    2 |       1A\n"
       "      | ^~~~~~~~\n"
       "bad.dat: 1 error, 0 warnings (the run stops at line 2 with error code 1274; it never "
       "reaches lines 3-11, which are not checked)\n"},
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
    // The result is dropped on purpose: this test looks only at the files a tool leaves behind.
    run_tools(dir.path(), args);
    // Has to be checked before levelprof runs below, since that run creates report.txt itself.
    EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "con"));
  }
  // Without a program named, run_exe starts levelprof, here with the deck and the report as its
  // arguments.
  const RunResult r = run_exe(dir.path(), {"deck.dat", "report.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nStop - Program terminated.\r\n");
  EXPECT_TRUE(fs::exists(dir.path() / "report.txt"));
}

}  // namespace
}  // namespace levelprof::testing

namespace levelprof::testing {
namespace {

// Runs the tool with standard output on `out_path` and standard input from
// `in_path`, and returns its exit status, standard error and peak memory
// (KiB). A positive `seconds` ends a run that goes on after that long.
struct Spawned {
  // Stays -1 when the program could not be started, a value no finished run gives.
  int status = -1;
  std::string err;
  // Taken from ru_maxrss, which Linux counts in KiB, so limits are written as 32 * 1024 for 32
  // MiB.
  long max_rss_kib = 0;
};

Spawned spawn_tools(const fs::path& dir, const std::vector<std::string>& args,
                    const std::string& out_path, const std::string& in_path = "/dev/null",
                    int seconds = 0) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const fs::path err_path = dir / ".stderr";
  // The file actions are carried out in the order added. The three opens come before the change of
  // directory, so a relative in_path or out_path is resolved against the test's own directory, not
  // `dir`; callers pass absolute paths.
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // From here on the child is in `dir`, so the decks in `args` can be named relative to it.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> words = command_for(LEVELPROF_TOOLS_EXE);
  words.insert(words.end(), args.begin(), args.end());
  Spawned s;
  pid_t pid;
  if (spawn_words(&pid, words, &fa) == 0) {
    int ws = 0;
    struct rusage ru {};
    if (seconds > 0) {
      // Polls ten times a second without blocking, so `seconds` = 2 allows at most 20 waits of 100
      // ms. waitpid gives 0 for as long as the child is still running.
      for (int k = 0; k < seconds * 10 && waitpid(pid, &ws, WNOHANG) == 0; ++k) usleep(100000);
      kill(pid, SIGKILL);
    }
    // wait4 reports the usage of this one child, whereas getrusage for children would give the
    // largest peak of all children waited for so far.
    wait4(pid, &ws, 0, &ru);
    // A run ended by a signal gets 128 plus its number, as in a shell, so SIGKILL reads as 137 and
    // cannot be mistaken for the tool's own 0, 1 or 2.
    s.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    s.max_rss_kib = ru.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&fa);
  // The file stays in `dir` and is truncated by the next call. A test that counts the files in its
  // directory has to allow for it.
  s.err = read_file(err_path);
  return s;
}

// For plot, "-" after -o means standard output. Checking both the XML start and the closing tag
// shows that the picture arrived whole, with nothing printed before it.
TEST(ToolsOutput, PlotToStandardOutput) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  const RunResult r = run_tools(dir.path(), {"plot", "deck.dat", "-o", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u) << r.out.substr(0, 80);
  EXPECT_NE(r.out.find("</svg>"), std::string::npos);
}

// A write that fails, on standard output or a file, is an error with its reason.
TEST(ToolsOutput, FailedWritesExitWithTwo) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is absent";
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "deck.dat"},
                                               {"export", "deck.dat"},
                                               {"export", "deck.dat", "--format", "json"},
                                               {"plot", "deck.dat", "-o", "-"},
                                               {"check", "--help"}}) {
    // /dev/full opens normally and refuses each write with "No space left on device", so the
    // failure shows up only when output is written or flushed. Even help has to notice it.
    const Spawned s = spawn_tools(dir.path(), args, "/dev/full");
    EXPECT_EQ(s.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(s.err, "levelprof-tools: cannot write standard output: No space left on device\n")
        << args[0];
  }
  // /dev/full is a device and not a folder, so opening a path below it fails with "Not a
  // directory". Standard output goes to an ordinary file here, which leaves the named output as
  // the only thing that can fail.
  const Spawned s = spawn_tools(dir.path(), {"export", "deck.dat", "-o", "/dev/full/x.csv"},
                                (dir.path() / "out").string());
  EXPECT_EQ(s.status, 2);
  EXPECT_NE(s.err.find("cannot write /dev/full/x.csv: Not a directory"), std::string::npos)
      << s.err;
}

// The output is never one of the decks; a run that fails leaves no half file
// and the old one in place.
TEST(ToolsOutput, DecksAreNeverOverwrittenAndFilesAreWholeOrOld) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  write_file(dir.path() / "other.dat", kClean);
  fs::create_symlink("deck.dat", dir.path() / "link.dat");
  // The same deck is reached by its own name, as the second deck under another spelling, and
  // through a link, so comparing the names as text would not be enough to refuse these runs.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "deck.dat", "-o", "deck.dat"},
        {"export", "other.dat", "deck.dat", "-o", "./deck.dat"},
        {"plot", "deck.dat", "-o", "link.dat"},
        {"check", "deck.dat", "-o", "deck.dat"}}) {
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args[args.size() - 1];
    EXPECT_NE(r.err.find("the output would overwrite it"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path() / "deck.dat"), kClean);
  }
  write_file(dir.path() / "old.csv", "old\r\n");
  // The first deck is good and the second is missing, so the run fails with part of its output
  // already possible; old.csv must still hold its old bytes.
  const RunResult r = run_tools(dir.path(), {"export", "deck.dat", "nosuch.dat", "-o", "old.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir.path() / "old.csv"), "old\r\n");
  // Expects four: deck.dat, other.dat, old.csv and link.dat, which counts because is_regular_file
  // follows the link. Hidden files are listed too, so a leftover under a dotted name would be
  // found.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 4u) << "a temporary file was left behind";
}

// An output that is not a plain file is written where it is: a link keeps
// pointing at the file it names, and a pipe stays a pipe (renaming onto it,
// as onto /dev/null, would replace it with a file).
TEST(ToolsOutput, LinksAndPipesAreWrittenThroughNotReplaced) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean);
  const std::string csv = run_tools(dir.path(), {"export", "deck.dat"}).out;
  // The old content differs from the export, so the comparison below fails if the link's target
  // was not rewritten.
  write_file(dir.path() / "real.csv", "old\r\n");
  fs::create_symlink("real.csv", dir.path() / "link.csv");
  EXPECT_EQ(run_tools(dir.path(), {"export", "deck.dat", "-o", "link.csv"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
  EXPECT_EQ(read_file(dir.path() / "real.csv"), csv);

  const fs::path fifo = dir.path() / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Read without blocking, so that a run that never opens the pipe fails
  // the test instead of hanging it.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  RunResult r;
  // run_tools returns only when the tool has ended, and a pipe holds a limited amount, so the tool
  // runs in a thread while this one reads. Until the join below no ASSERT may be used: it would
  // return from the test and destroy a thread that is still joinable, which ends the process.
  std::thread run([&] {
    r = run_tools(dir.path(), {"export", "deck.dat", "-o", "out.fifo"});
    done = true;
  });
  std::string got;
  // The deadline ends the reading even if no data arrives and the tool does not finish.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    char buf[4096];
    const ssize_t k = read(fd, buf, sizeof buf);
    if (k > 0) {
      got.append(buf, static_cast<size_t>(k));
    } else if (done) {
      break;
    } else {
      // No data does not mean the end: read gives 0 before the tool has opened the pipe, and -1
      // while it is open but empty. Only `done` tells that the tool has finished.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The thread writes `r`, so it may be read only after this join.
  run.join();
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, csv);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// Uses a deck with a warning, so the file has a finding to hold and status 1 must survive the
// change of output. The same check on standard output is the reference.
TEST(ToolsOutput, CheckWritesItsFindingsToTheFileNamed) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean + "LEFT OVER\r\n");
  const RunResult to_stdout = run_tools(dir.path(), {"check", "deck.dat"});
  const RunResult to_file = run_tools(dir.path(), {"check", "deck.dat", "-o", "found.txt"});
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(dir.path() / "found.txt"), to_stdout.out);
}

// A deck that cannot be read to its end is an error, never a report on
// what was read of it; memory stays bounded whatever the input.
TEST(ToolsInput, ReadFailuresAndEndlessInputs) {
  ScratchDir dir;
  // This file opens, but reading from its start fails, as nothing is mapped at address 0. That
  // tests a failed read as opposed to a failed open.
  const RunResult r = run_tools(dir.path(), {"check", "/proc/self/mem"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "levelprof-tools: cannot read /proc/self/mem: Input/output error\n");
#if !defined(__SANITIZE_ADDRESS__)
  // A title line of 140 MB, then the rest of a deck: checked in full.
  {
    // 140 blocks of 1 MiB form one line. The tail of kClean from its first CRLF ends that line and
    // supplies the other ten records, so only the title differs from the clean deck. The closing
    // brace flushes and closes the file before the tool reads it.
    std::ofstream f(dir.path() / "long.dat", std::ios::binary);
    const std::string block(1 << 20, 'T');
    for (int k = 0; k < 140; ++k) f << block;
    f << kClean.substr(kClean.find("\r\n"));
  }
  const Spawned s = spawn_tools(dir.path(), {"check", "long.dat"}, (dir.path() / "out").string());
  fs::remove(dir.path() / "long.dat");
  const std::string found = read_file(dir.path() / "out");
  EXPECT_EQ(s.status, 1) << found << s.err;
  EXPECT_NE(found.find("long.dat:1:81: warning: the run title record: characters after column 80"),
            std::string::npos)
      << found;
  EXPECT_NE(found.find("(1 case, 1 reach solved; the run ends normally)"), std::string::npos);
  // The limit of 32 MiB is far below the length of the line, so the tool cannot pass by holding
  // the whole line in memory.
  EXPECT_LT(s.max_rss_kib, 32 * 1024) << "peak memory of check on a 140 MB line";
  // Endless zeros: still bounded when it is stopped.
  const Spawned z = spawn_tools(dir.path(), {"check", "/dev/zero"}, "/dev/null", "/dev/null", 2);
  EXPECT_LT(z.max_rss_kib, 32 * 1024) << "peak memory of check on /dev/zero";
#endif
}

}  // namespace
}  // namespace levelprof::testing

namespace levelprof::testing {
namespace {

// Returns a copy of `deck` with the first match of `old_line` replaced. The CRLF is part of the
// search but not of the replaced length, so the line end stays even when the new text is shorter
// or longer. The match is not tied to the start of a line, so pass the whole line.
std::string with_line(std::string deck, const std::string& old_line, const std::string& line) {
  const size_t at = deck.find(old_line + "\r\n");
  // Throws so that a change to kClean cannot leave a test running on a deck that was not altered.
  if (at == std::string::npos) throw std::runtime_error("no line " + old_line);
  return deck.replace(at, old_line.size(), line);
}

// The record under the finding: caret under the field's first column,
// tildes under the rest; the ruler on request; TABs shown as the one
// column the run reads them as.
TEST(CheckOutput, RecordUnderTheFindingAndRuler) {
  ScratchDir dir;
  // The new line has 25 characters instead of 32, which is why the ruler below ends at 25. "4" and
  // its seven blanks fill columns 1-8 and read as 40000000; the caret and seven tildes mark these
  // eight columns.
  write_file(dir.path() / "deck.dat",
             with_line(kClean, "       4       2       2       0", "4       2       2       0"));
  const RunResult r = run_tools(dir.path(), {"check", "deck.dat", "--ruler"});
  EXPECT_EQ(r.status, 2);
  // The value typed to the left comes first: it is what makes N too large.
  const std::string want =
      "deck.dat:4:1: warning: case 1, case-size record: the number of sections N in columns 1-8 "
      "holds '4' typed to the left, and the blanks after it count as zeros: it reads 40000000, "
      "probably meant 4 (a count: type it right-aligned, as levelprof-tools fix --align writes no "
      "guess into a count) [LP103 left-typed-value]\n"
      "      |          1         2\n"
      "      | 1234567890123456789012345\n"
      "    4 | 4       2       2       0\n"
      "      | ^~~~~~~~\n"
      "deck.dat:4:1: error: case 1, case-size record: N = 40000000 sections is more than the 300 "
      "the program holds; the run stops here with error code 1260 (Case 1: N = 40000000 is above "
      "the limit of 300) [LP202 count-over-capacity]\n"
      "      |          1         2\n"
      "      | 1234567890123456789012345\n"
      "    4 | 4       2       2       0\n"
      "      | ^~~~~~~~\n";
  // Only the start is compared, so the summary and whatever else follows these two findings are
  // left open.
  EXPECT_EQ(r.out.substr(0, want.size()), want) << r.out;
}

// Reads the JSON back through the parser, so escapes are undone before comparing: the TAB in the
// deck's line must come back as a TAB. The message is then looked up in the text output, which
// ties the two formats to one wording.
TEST(CheckOutput, JsonHoldsTheSameFindings) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kClean + "LEFT\tOVER\r\n");
  const RunResult r = run_tools(dir.path(), {"check", "deck.dat", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  const Json doc = JsonReader(r.out).document();
  EXPECT_EQ(doc["status"].integer(), 1);
  const Json& deck = doc["decks"].array().at(0);
  EXPECT_EQ(deck["deck"].str(), "deck.dat");
  EXPECT_EQ(deck["warnings"].integer(), 1);
  const Json& d = deck["diagnostics"].array().at(0);
  EXPECT_EQ(d["line"].integer(), 12);
  EXPECT_EQ(d["column"].integer(), 1);
  EXPECT_EQ(d["severity"].str(), "warning");
  EXPECT_EQ(d["text"].str(), "LEFT\tOVER");
  EXPECT_NE(d["message"].str().find("never read"), std::string::npos);
  const std::string text = run_tools(dir.path(), {"check", "deck.dat"}).out;
  EXPECT_NE(text.find(d["message"].str()), std::string::npos);
}

// A season of decks in one command: a summary per deck, a total, and the
// worst status; export tells the decks apart by a column or a key.
TEST(ManyDecks, CheckAndExportTakeSeveral) {
  ScratchDir dir;
  write_file(dir.path() / "a.dat", kClean);
  write_file(dir.path() / "b.dat", kClean + "LEFT OVER\r\n");
  const RunResult c = run_tools(dir.path(), {"check", "a.dat", "b.dat"});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find("a.dat: 0 errors, 0 warnings"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("b.dat: 0 errors, 1 warning"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.substr(c.out.rfind("total")), "total: 2 decks, 0 errors, 1 warning\n");
  // The missing deck stands between two good ones, so finding b.dat's summary shows that the check
  // goes on after it. Status 2 outranks the 1 that b.dat alone would give.
  const RunResult worst = run_tools(dir.path(), {"check", "a.dat", "nosuch.dat", "b.dat"});
  EXPECT_EQ(worst.status, 2);
  EXPECT_NE(worst.out.find("b.dat: 0 errors, 1 warning"), std::string::npos) << worst.out;
  EXPECT_NE(worst.out.find("total: 3 decks, 0 errors, 1 warning, 1 not read"), std::string::npos);
  const RunResult worst_json =
      run_tools(dir.path(), {"check", "a.dat", "nosuch.dat", "--format", "json"});
  EXPECT_EQ(worst_json.status, 2);
  const Json listed = JsonReader(worst_json.out).document();
  EXPECT_EQ(listed["status"].integer(), 2);
  // A deck that cannot be read keeps its place in the list, here index 1, with an error entry in
  // it.
  EXPECT_EQ(listed["decks"].array().at(1)["error"].str(),
            "cannot read nosuch.dat: No such file or directory");

  const std::string one = run_tools(dir.path(), {"export", "a.dat"}).out;
  const RunResult csv = run_tools(dir.path(), {"export", "a.dat", "b.dat"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string header = one.substr(0, one.find("\r\n") + 2);
  const std::string rows = one.substr(header.size());
  // The expected text is built from the export of a.dat alone: "deck," goes before the header
  // once, and each row gets its deck's name. b.dat can use the same rows, as its extra line lies
  // after the last record and is not read.
  std::string want = "deck," + header;
  for (const char* name : {"a.dat", "b.dat"}) {
    // Steps from row to row. With rows "1,1\r\n2,2\r\n" `at` goes 0, 5, 10 and stops at the size.
    // Each row has to end in CRLF: without one, find gives npos and npos + 2 wraps round to 1.
    for (size_t at = 0; at < rows.size(); at = rows.find("\r\n", at) + 2) {
      want += std::string(name) + "," + rows.substr(at, rows.find("\r\n", at) + 2 - at);
    }
  }
  EXPECT_EQ(csv.out, want);
  const RunResult json = run_tools(dir.path(), {"export", "a.dat", "b.dat", "--format=json"});
  const Json doc = JsonReader(json.out).document();
  ASSERT_EQ(doc["decks"].array().size(), 2u);
  EXPECT_EQ(doc["decks"].array()[1]["deck"].str(), "b.dat");
  EXPECT_EQ(doc["decks"].array()[1]["cases"].array().size(), 1u);
}

// A folder stands for its *.dat files, sorted by name, as run takes them;
// other files in it are not decks, and a folder without one is named.
TEST(ManyDecks, CheckTakesAFolderOfDecks) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "season" / "sub");
  // b.dat is written before a.dat, so the order expected below cannot come from the order of
  // creation.
  write_file(dir.path() / "season" / "b.dat", kClean + "LEFT OVER\r\n");
  write_file(dir.path() / "season" / "a.dat", kClean);
  write_file(dir.path() / "season" / "notes.txt", "not a deck\r\n");
  // A deck in a subfolder, which must not be taken: the total below is 3, two from the folder and
  // the c.dat named by itself.
  write_file(dir.path() / "season" / "sub" / "c.dat", kClean);
  write_file(dir.path() / "c.dat", kClean);
  const RunResult r = run_tools(dir.path(), {"check", "season", "c.dat"});
  EXPECT_EQ(r.status, 1) << r.err;
  const size_t a = r.out.find("season/a.dat: 0 errors, 0 warnings");
  const size_t b = r.out.find("season/b.dat: 0 errors, 1 warning");
  // The line break before the name ties the match to the start of a line, so a path that ends in
  // c.dat would not match.
  const size_t c = r.out.find("\nc.dat: 0 errors, 0 warnings");
  // npos is the largest size_t, so a missing `a` or `b` fails one of these two comparisons. A
  // missing `c` would pass, which is why it is checked separately.
  EXPECT_LT(a, b) << r.out;
  EXPECT_LT(b, c) << r.out;
  EXPECT_NE(c, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("sub"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind("total")), "total: 3 decks, 0 errors, 1 warning\n");

  fs::create_directories(dir.path() / "empty");
  const RunResult none = run_tools(dir.path(), {"check", "empty"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("empty holds no deck (*.dat)"), std::string::npos) << none.err;
}

// Values the report prints as asterisks are warnings naming the column.
TEST(CheckOutput, ValuesTheReportCannotHold) {
  ScratchDir dir;
  // Both levels are raised together, from 100 and 101 to 100000 and 100001, so the difference
  // between them stays 1. In F8.3 the value 100000.000 needs ten characters, two more than the
  // column has.
  write_file(dir.path() / "deck.dat",
             with_line(with_line(kClean, "       1             0.0           100.0",
                                 "       1             0.0        100000.0"),
                       "       4           101.0             0.0",
                       "       4        100001.0             0.0"));
  const RunResult r = run_tools(dir.path(), {"check", "deck.dat"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("deck.dat:11:9: warning: case 1, boundary 2: reach 1 gives HL = 100000 at "
                       "section 1, which does not fit the report's HL column (F8.3): the table "
                       "prints asterisks there"),
            std::string::npos)
      << r.out;
  // A section outside every reach has no table row, but the summary prints
  // its SECNO in ten columns.
  write_file(
      dir.path() / "summary.dat",
      with_line(
          with_line(kClean, "     1.0     2.0     3.0     4.0", "     1.0     2.0     3.01000000."),
          "       4           101.0             0.0", "       3           101.0             0.0"));
  const RunResult s = run_tools(dir.path(), {"check", "summary.dat"});
  EXPECT_NE(s.out.find("summary.dat:5:25: warning: case 1, SECNO group: SECNO = 1000000 of section "
                       "4 does not fit the summary's SEC.NO. column (F10.3): the summary prints "
                       "asterisks there"),
            std::string::npos)
      << s.out;
}

// A count or index beyond what the program holds stops the run with its own
// text; every tool quotes that text as levelprof's error report gives it.
TEST(ToolsCli, CapacityErrorReadsAsLevelprofReportsIt) {
  const struct {
    const char* line;  // of kClean
    const char* with;
    const char* text;
  } cases[] = {
      {"       4       2       2       0", "     301       2       2       0",
       "Case 1: N = 301 is above the limit of 300"},
      {"       1          1000.0          1000.0          1000.0",
       "       0          1000.0          1000.0          1000.0",
       "Case 1: grain point 1 has IP = 0, outside 1..300"},
  };
  // Follows one text through five outputs: levelprof itself, check, and export as CSV, plot and
  // export as JSON. Each wraps it differently, so only `text` is shared and the frame is spelled
  // out per output.
  for (const auto& c : cases) {
    // A fresh directory for each case, so a report or picture from the case before cannot satisfy
    // a check.
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", with_line(kClean, c.line, c.with));
    const std::string text = c.text;
    const RunResult run = run_exe(dir.path(), {"deck.dat", "report.txt"});
    EXPECT_NE(run.out.find("? Error: " + text + "\r\n  Error Code 1260,"), std::string::npos)
        << run.out;

    const RunResult check = run_tools(dir.path(), {"check", "deck.dat"});
    EXPECT_NE(check.out.find("; the run stops here with error code 1260 (" + text + ") [LP"),
              std::string::npos)
        << check.out;

    const std::string stopped =
        "levelprof-tools: deck.dat: the run stopped: " + text +
        " (error code 1260); run levelprof-tools check deck.dat for where\n";
    const RunResult csv = run_tools(dir.path(), {"export", "deck.dat"});
    // A run that stops still gives status 1 from export, not the 2 kept for decks it cannot read.
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.err, stopped);
    const RunResult plot = run_tools(dir.path(), {"plot", "deck.dat", "-o", "p.svg"});
    EXPECT_EQ(plot.err, stopped);
    // The picture is written even though the run stopped, and carries the reason itself, for a
    // reader who sees only the file.
    EXPECT_NE(
        read_file(dir.path() / "p.svg").find("the run stopped: " + text + " (error code 1260)"),
        std::string::npos);
    const RunResult json = run_tools(dir.path(), {"export", "deck.dat", "--format", "json"});
    EXPECT_EQ(JsonReader(json.out).document()["failure"]["text"].str(), text);
  }
}

}  // namespace
}  // namespace levelprof::testing
