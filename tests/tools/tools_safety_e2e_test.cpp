// Nothing lost by levelprof-tools: an output that is a deck's file, through
// a standard stream or standard input, is refused before anything is
// written; fix --in-place replaces regular files only; a write that fails
// (a full medium, a file-size limit) leaves the old file and no temporary
// one; a replaced file keeps its owner, group and mode, and a read-only or
// multiply-linked one is replaced only with --force. Each situation runs the
// built tool through /bin/sh (for its redirections and limits) in a scratch
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include "tools_support.h"

namespace levelprof::testing {
namespace {

const std::string kDeck = crlf(deck_a());
const std::string kOld = "old\n";
// Stands in a situation for the deck that `import in.csv` writes.
const std::string kImported = "<the deck import in.csv writes>";

// Deck A's case `cases` times: about 370 bytes a case.
std::string deck_of_cases(int cases) {
  std::vector<std::string> lines = {"LEVEL PROFILE DECKS", std::string(8, ' ')};
  const std::string count = std::to_string(cases);
  lines[1].replace(8 - count.size(), count.size(), count);
  for (int c = 0; c < cases; ++c) {
    lines.push_back("CASE " + std::to_string(c + 1));
    for (const std::string& l : deck_a_case()) lines.push_back(l);
  }
  return crlf(lines);
}

// 3,000 cases: about 1.1 MB of deck, past a 100-block file-size limit.
const std::string kBigDeck = deck_of_cases(3000);

// The same deck with LF alone after its last line: fix has one change to make.
std::string with_last_lf(std::string deck) {
  deck.erase(deck.size() - 2, 1);
  return deck;
}

struct Situation {
  const char* what;
  // Run by /bin/sh in the scratch directory; "$LPT" is levelprof-tools. The
  // directory holds d.dat (deck A), other.dat (deck A again), lf.dat (deck A
  // whose last line ends in LF alone), in.csv (deck A's values), old.txt
  // ("old\n"), adir/, and big.dat, big_lf.dat and big.csv (3,000 cases).
  std::string script;
  int status;
  // Standard error holds this.
  std::string says;
  // Files that must hold exactly these bytes afterwards (nullopt: must not
  // exist). d.dat and in.csv must always stay as they were.
  std::map<std::string, std::optional<std::string>> want_files = {};
};

void PrintTo(const Situation& s, std::ostream* os) {
  *os << s.what;
}

// Runs `script` with /bin/sh in `dir`, "$LPT" standing for levelprof-tools.
RunResult run_script(const fs::path& dir, std::string script, const std::string& in = "") {
  std::string lpt;
  for (const std::string& word : command_for(LEVELPROF_TOOLS_EXE))
    lpt += (lpt.empty() ? "\"" : " \"") + word + "\"";
  for (size_t at; (at = script.find("\"$LPT\"")) != std::string::npos;) script.replace(at, 6, lpt);
  return run_exe(dir, {"-c", script}, in, Stdin::kFile, "/bin/sh");
}

class ToolsSafety : public ::testing::TestWithParam<Situation> {
 protected:
  static void SetUpTestSuite() {
    ScratchDir dir;
    write_file(dir.path() / "d.dat", kDeck);
    write_file(dir.path() / "big.dat", kBigDeck);
    in_csv_ = new std::string(run_tools(dir.path(), {"export", "--inputs", "d.dat"}).out);
    big_csv_ = new std::string(run_tools(dir.path(), {"export", "--inputs", "big.dat"}).out);
    write_file(dir.path() / "in.csv", *in_csv_);
    imported_ = new std::string(run_tools(dir.path(), {"import", "in.csv"}).out);
  }
  static void TearDownTestSuite() {
    delete in_csv_;
    delete big_csv_;
    delete imported_;
  }
  static std::string* in_csv_;
  static std::string* big_csv_;
  static std::string* imported_;
};

std::string* ToolsSafety::in_csv_ = nullptr;
std::string* ToolsSafety::big_csv_ = nullptr;
std::string* ToolsSafety::imported_ = nullptr;

TEST_P(ToolsSafety, NothingIsLostOrOverwritten) {
  const Situation& s = GetParam();
  ASSERT_NE(in_csv_->find("title"), std::string::npos) << *in_csv_;
  ScratchDir dir;
  const std::map<std::string, std::string> files = {{"d.dat", kDeck},
                                                    {"other.dat", kDeck},
                                                    {"lf.dat", with_last_lf(kDeck)},
                                                    {"in.csv", *in_csv_},
                                                    {"old.txt", kOld},
                                                    {"big.dat", kBigDeck},
                                                    {"big_lf.dat", with_last_lf(kBigDeck)},
                                                    {"big.csv", *big_csv_}};
  for (const auto& [name, bytes] : files) write_file(dir.path() / name, bytes);
  fs::create_directory(dir.path() / "adir");

  const RunResult r = run_script(dir.path(), s.script);

  EXPECT_EQ(r.status, s.status) << r.err;
  EXPECT_NE(r.err.find(s.says), std::string::npos) << r.err;
  EXPECT_TRUE(read_file(dir.path() / "d.dat") == kDeck) << "d.dat was changed";
  EXPECT_TRUE(read_file(dir.path() / "in.csv") == *in_csv_) << "in.csv was changed";
  for (const auto& [name, bytes] : s.want_files) {
    if (!bytes) {
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name << " was created";
    } else {
      const std::string& want = *bytes == kImported ? *imported_ : *bytes;
      EXPECT_TRUE(read_file(dir.path() / name) == want) << name << " holds other bytes";
    }
  }
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " was left behind";
  }
}

std::string described(const ::testing::TestParamInfo<Situation>& info) {
  return test_name(info.param.what);
}

const std::string kStdoutIsDeck =
    "standard output is the deck d.dat; the output would overwrite it";
const std::string kStdinIsOutput = "is the deck - (standard input); the output would overwrite it";

INSTANTIATE_TEST_SUITE_P(
    StandardOutputOnADeck, ToolsSafety,
    ::testing::Values(Situation{"check", "exec \"$LPT\" check d.dat 1<>d.dat", 2, kStdoutIsDeck},
                      Situation{"check of several decks, the second written into",
                                "exec \"$LPT\" check other.dat d.dat 1<>d.dat", 2, kStdoutIsDeck},
                      Situation{"check of standard input on the deck",
                                "exec \"$LPT\" check - <d.dat 1<>d.dat", 2,
                                "standard output " + kStdinIsOutput},
                      Situation{"export", "exec \"$LPT\" export d.dat 1<>d.dat", 2, kStdoutIsDeck},
                      Situation{"export json", "exec \"$LPT\" export d.dat --format json 1<>d.dat",
                                2, kStdoutIsDeck},
                      Situation{"export inputs", "exec \"$LPT\" export --inputs d.dat 1<>d.dat", 2,
                                kStdoutIsDeck},
                      Situation{"plot to standard output", "exec \"$LPT\" plot d.dat -o - 1<>d.dat",
                                2, kStdoutIsDeck},
                      Situation{"fix to standard output",
                                "exec \"$LPT\" fix lf.dat 1<>lf.dat",
                                2,
                                "standard output is the deck lf.dat",
                                {{"lf.dat", with_last_lf(kDeck)}}},
                      Situation{"import to standard output",
                                "exec \"$LPT\" import in.csv 1<>in.csv", 2,
                                "standard output is the deck in.csv"},
                      Situation{"deck reached through a link",
                                "ln -s d.dat l.dat && exec \"$LPT\" check l.dat 1<>d.dat", 2,
                                "standard output is the deck l.dat"}),
    described);

// Standard error on an input is refused as standard output is: the
// messages would be written over it. The refusal is said on standard output
// (here copied to standard error for the check), which has nothing else.
// `unchanged` names a file that must equal its copy NAME.orig afterwards.
std::string said_on_stdout(const std::string& command, const std::string& unchanged = "") {
  const std::string kept =
      unchanged.empty() ? "" : "cmp -s " + unchanged + " " + unchanged + ".orig || s=99; ";
  return command + " >said.txt; s=$?; cat said.txt >&2; " + kept + "exit $s";
}

const std::string kStderrIsDeck =
    "standard error is the deck d.dat; the messages would overwrite it";

INSTANTIATE_TEST_SUITE_P(
    StandardErrorOnAnInput, ToolsSafety,
    ::testing::Values(
        Situation{"fix",
                  said_on_stdout("\"$LPT\" fix lf.dat -o o.dat 2<>lf.dat"),
                  2,
                  "standard error is the deck lf.dat; the messages would overwrite it",
                  {{"lf.dat", with_last_lf(kDeck)}, {"o.dat", std::nullopt}}},
        Situation{"export of a deck cut short",
                  "head -c 200 d.dat >cut.dat && cp cut.dat cut.dat.orig && " +
                      said_on_stdout("\"$LPT\" export cut.dat -o e.csv 2<>cut.dat", "cut.dat"),
                  2,
                  "standard error is the deck cut.dat",
                  {{"e.csv", std::nullopt}}},
        Situation{"export inputs",
                  said_on_stdout("\"$LPT\" export --inputs d.dat -o e.csv 2<>d.dat"), 2,
                  kStderrIsDeck},
        Situation{"check, appended to", said_on_stdout("\"$LPT\" check d.dat 2>>d.dat"), 2,
                  kStderrIsDeck},
        Situation{"plot", said_on_stdout("\"$LPT\" plot d.dat -o p.svg 2<>d.dat"), 2,
                  kStderrIsDeck},
        Situation{"view", said_on_stdout("\"$LPT\" view d.dat -o p.html 2<>d.dat"), 2,
                  kStderrIsDeck},
        Situation{"import",
                  said_on_stdout("\"$LPT\" import in.csv -o new.dat 2<>in.csv"),
                  2,
                  "standard error is the deck in.csv",
                  {{"new.dat", std::nullopt}}},
        Situation{
            "diff, appended to one of the reports",
            "\"$LPT\" run d.dat -o r >/dev/null && cp r/d.rep a.rep && cp a.rep a.rep.orig && " +
                said_on_stdout("\"$LPT\" diff a.rep r/d.rep 2>>a.rep", "a.rep"),
            2, "standard error is the report a.rep; the messages would overwrite it"},
        Situation{"run",
                  said_on_stdout("\"$LPT\" run d.dat -o r 2<>d.dat"),
                  2,
                  kStderrIsDeck,
                  {{"r", std::nullopt}}},
        Situation{"standard output and standard error both on the deck, said nowhere",
                  "exec \"$LPT\" export d.dat -o e.csv 2<>d.dat 1<>d.dat",
                  2,
                  "",
                  {{"e.csv", std::nullopt}}}),
    described);

// run writes its summary on standard output: a deck there, through the
// folder or by name, is refused before any deck runs.
INSTANTIATE_TEST_SUITE_P(
    RunSummaryOnADeck, ToolsSafety,
    ::testing::Values(
        Situation{"run",
                  "exec \"$LPT\" run d.dat -o r 1<>d.dat",
                  2,
                  kStdoutIsDeck,
                  {{"r", std::nullopt}}},
        Situation{"run, appended to",
                  "exec \"$LPT\" run d.dat -o r >>d.dat",
                  2,
                  kStdoutIsDeck,
                  {{"r", std::nullopt}}},
        Situation{"run of a folder",
                  "mkdir f && cp d.dat f/x.dat && cp d.dat f/x.orig && "
                  "\"$LPT\" run f 1<>f/x.dat; s=$?; cmp -s f/x.dat f/x.orig || s=99; exit $s",
                  2,
                  "standard output is the deck f/x.dat",
                  {{"f/x.rep", std::nullopt}}},
        // Nor does a report take the summary or the messages in.
        Situation{"run, its summary on a report it writes",
                  "\"$LPT\" run d.dat >d.rep; s=$?; cat d.rep >&2; exit $s", 2,
                  "the report d.rep is standard output"},
        Situation{"run, its messages on a report it writes",
                  "\"$LPT\" run d.dat 2>d.rep >said.txt; s=$?; cat said.txt >&2; exit $s", 2,
                  "the report d.rep is standard error"},
        Situation{"run of a folder, summary beside its decks",
                  "mkdir f && cp d.dat f/x.dat && \"$LPT\" run f >f/summary.txt && "
                  "test -s f/summary.txt && test -f f/x.rep",
                  0, ""}),
    described);

INSTANTIATE_TEST_SUITE_P(
    OutputFileIsStandardInput, ToolsSafety,
    ::testing::Values(
        Situation{"export", "exec \"$LPT\" export - -o d.dat <d.dat", 2, "d.dat " + kStdinIsOutput},
        Situation{"export inputs", "exec \"$LPT\" export --inputs - -o d.dat <d.dat", 2,
                  "d.dat " + kStdinIsOutput},
        Situation{"check", "exec \"$LPT\" check - -o d.dat <d.dat", 2, "d.dat " + kStdinIsOutput},
        Situation{"export through a link to the deck",
                  "ln -s d.dat l.dat && exec \"$LPT\" export - -o l.dat <d.dat", 2,
                  "l.dat " + kStdinIsOutput},
        Situation{"fix",
                  "exec \"$LPT\" fix - -o lf.dat <lf.dat",
                  2,
                  "lf.dat " + kStdinIsOutput,
                  {{"lf.dat", with_last_lf(kDeck)}}},
        Situation{"import", "exec \"$LPT\" import - --format csv -o in.csv <in.csv", 2,
                  "in.csv " + kStdinIsOutput}),
    described);

// A pipe or a device read for --in-place would be lost, or waited on for
// ever: `timeout` turns a hang into status 124.
INSTANTIATE_TEST_SUITE_P(
    InPlaceTakesRegularFilesOnly, ToolsSafety,
    ::testing::Values(Situation{"named pipe",
                                "mkfifo f.dat && exec timeout 20 \"$LPT\" fix --in-place f.dat", 2,
                                "--in-place replaces a regular file, and f.dat is a pipe"},
                      Situation{"standard input from a pipe",
                                "cat lf.dat | timeout 20 \"$LPT\" fix --in-place /dev/stdin", 2,
                                "--in-place replaces a regular file, and /dev/stdin is a pipe"},
                      Situation{"a large deck through standard input from a pipe",
                                "cat big_lf.dat | timeout 20 \"$LPT\" fix --in-place /dev/stdin", 2,
                                "/dev/stdin is a pipe"},
                      Situation{"device", "exec timeout 20 \"$LPT\" fix --in-place /dev/null", 2,
                                "/dev/null is a device"},
                      Situation{"directory", "exec timeout 20 \"$LPT\" fix --in-place adir", 2,
                                "adir is a directory"}),
    described);

// A file-size limit ends the process with SIGXFSZ unless it is ignored; the
// tool reports the failed write instead and removes its temporary file.
// (The shell's status 153 is that signal.)
INSTANTIATE_TEST_SUITE_P(
    FileSizeLimit, ToolsSafety,
    ::testing::Values(Situation{"import over an old file",
                                "ulimit -f 100 && exec \"$LPT\" import big.csv -o old.txt",
                                2,
                                "cannot write old.txt: File too large",
                                {{"old.txt", kOld}}},
                      Situation{"import to a new file",
                                "ulimit -f 100 && exec \"$LPT\" import big.csv -o new.dat",
                                2,
                                "cannot write new.dat: File too large",
                                {{"new.dat", std::nullopt}}},
                      Situation{"export inputs",
                                "ulimit -f 100 && exec \"$LPT\" export --inputs big.dat -o old.txt",
                                2,
                                "cannot write old.txt: File too large",
                                {{"old.txt", kOld}}},
                      Situation{"export",
                                "ulimit -f 100 && exec \"$LPT\" export big.dat -o old.txt",
                                2,
                                "cannot write old.txt: File too large",
                                {{"old.txt", kOld}}},
                      Situation{"fix in place",
                                "ulimit -f 100 && exec \"$LPT\" fix --in-place big_lf.dat",
                                2,
                                "cannot write big_lf.dat: File too large",
                                {{"big_lf.dat", with_last_lf(kBigDeck)}}}),
    described);

// Replacing a read-only file, or one name of a file with several, needs
// --force; the other names then keep the old bytes.
INSTANTIATE_TEST_SUITE_P(
    ReadOnlyAndLinkedTargets, ToolsSafety,
    ::testing::Values(
        Situation{"fix in place of a read-only deck",
                  "chmod 444 lf.dat && exec \"$LPT\" fix --in-place lf.dat",
                  2,
                  "cannot write lf.dat: it is read-only (--force replaces it all the same)",
                  {{"lf.dat", with_last_lf(kDeck)}}},
        Situation{"export over a read-only file",
                  "chmod 444 old.txt && exec \"$LPT\" export d.dat -o old.txt",
                  2,
                  "cannot write old.txt: it is read-only",
                  {{"old.txt", kOld}}},
        Situation{"check over a read-only file, where no --force is offered",
                  "chmod 444 old.txt && exec \"$LPT\" check d.dat -o old.txt",
                  2,
                  "cannot write old.txt: it is read-only\n",
                  {{"old.txt", kOld}}},
        Situation{"import over a read-only file",
                  "chmod 444 old.txt && exec \"$LPT\" import in.csv -o old.txt",
                  2,
                  "cannot write old.txt: it is read-only",
                  {{"old.txt", kOld}}},
        Situation{"fix in place of a deck with two links",
                  "ln lf.dat lf2.dat && exec \"$LPT\" fix --in-place lf.dat",
                  2,
                  "cannot write lf.dat: it has 2 hard links",
                  {{"lf.dat", with_last_lf(kDeck)}, {"lf2.dat", with_last_lf(kDeck)}}},
        Situation{"export over a file with two links",
                  "ln old.txt old2.txt && exec \"$LPT\" export d.dat -o old.txt",
                  2,
                  "cannot write old.txt: it has 2 hard links",
                  {{"old.txt", kOld}, {"old2.txt", kOld}}},
        Situation{"forced fix in place of a read-only deck",
                  "chmod 444 lf.dat && \"$LPT\" fix --in-place --force lf.dat && "
                  "stat -c 'mode %a' lf.dat >&2",
                  0,
                  "mode 444",
                  {{"lf.dat", kDeck}}},
        Situation{"forced fix in place of a deck with two links",
                  "ln lf.dat lf2.dat && exec \"$LPT\" fix --in-place --force lf.dat",
                  0,
                  "fixed",
                  {{"lf.dat", kDeck}, {"lf2.dat", with_last_lf(kDeck)}}},
        Situation{"forced import over a file with two links",
                  "ln old.txt old2.txt && exec \"$LPT\" import in.csv -o old.txt --force",
                  0,
                  "",
                  {{"old.txt", kImported}, {"old2.txt", kOld}}}),
    described);

// Kept as they were: a link is written through and stays a link; a device
// and a pipe are written where they are.
INSTANTIATE_TEST_SUITE_P(
    WrittenWhereTheyAre, ToolsSafety,
    ::testing::Values(
        Situation{"fix in place through a link",
                  "ln -s lf.dat l.dat && \"$LPT\" fix --in-place l.dat && test -L l.dat",
                  0,
                  "",
                  {{"lf.dat", kDeck}}},
        Situation{"import through a link to a file still to be made",
                  "ln -s adir/new.dat l.dat && \"$LPT\" import in.csv -o l.dat && test -L l.dat",
                  0,
                  "",
                  {{"adir/new.dat", kImported}}},
        Situation{"export to a device", "exec \"$LPT\" export d.dat -o /dev/null", 0, ""},
        Situation{"import to a pipe",
                  "mkfifo p && { cat p > got.dat & } && \"$LPT\" import in.csv -o p && wait && "
                  "test -p p",
                  0,
                  "",
                  {{"got.dat", kImported}}}),
    described);

struct ModeCase {
  const char* what;
  const char* script;  // "$LPT" writes out.dat, which the script may make first
  mode_t mode;         // out.dat's afterwards
};

// The mode (and, for root, the owner and group) of the file replaced; a new
// file gets 0666 less the umask.
TEST(ToolsSafetyModes, ReplacedFilesKeepOwnerGroupAndMode) {
  const ModeCase cases[] = {
      {"a 0600 file stays 0600",
       "echo old >out.dat && chmod 600 out.dat && umask 022 && "
       "exec \"$LPT\" export d.dat -o out.dat",
       0600},
      {"a 0640 deck fixed in place stays 0640",
       "cp lf.dat out.dat && chmod 640 out.dat && exec \"$LPT\" fix --in-place out.dat", 0640},
      {"a 0604 file imported over stays 0604",
       "echo old >out.dat && chmod 604 out.dat && exec \"$LPT\" import in.csv -o out.dat", 0604},
      {"a new file under umask 027", "umask 027 && exec \"$LPT\" export d.dat -o out.dat", 0640},
      {"a new file under umask 002", "umask 002 && exec \"$LPT\" export d.dat -o out.dat", 0664},
  };
  ScratchDir dir;
  write_file(dir.path() / "d.dat", kDeck);
  write_file(dir.path() / "lf.dat", with_last_lf(kDeck));
  write_file(dir.path() / "in.csv", run_tools(dir.path(), {"export", "--inputs", "d.dat"}).out);
  for (const ModeCase& c : cases) {
    fs::remove(dir.path() / "out.dat");
    const RunResult r = run_script(dir.path(), c.script);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "out.dat").c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
  }
  // Only root may give a file to another owner: then the owner stays too.
  if (geteuid() != 0) GTEST_SKIP() << "the owner is kept only where the system allows: root";
  for (const char* command : {"\"$LPT\" export d.dat -o out.dat",
                              "cp lf.dat out.dat && \"$LPT\" fix --in-place out.dat"}) {
    write_file(dir.path() / "out.dat", kOld);
    ASSERT_EQ(chown((dir.path() / "out.dat").c_str(), 65534, 65534), 0);
    const RunResult r = run_script(dir.path(), command);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "out.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << command;
    EXPECT_EQ(st.st_gid, 65534u) << command;
  }
}

// A parent may leave standard input non-blocking: an empty pipe means wait,
// as for levelprof, not "Resource temporarily unavailable".
TEST(ToolsSafetyStreams, CheckReadsANonBlockingStandardInput) {
  std::signal(SIGPIPE, SIG_IGN);
  ScratchDir dir;
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
  const fs::path out_path = dir.path() / "out", err_path = dir.path() / "err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = command_for(LEVELPROF_TOOLS_EXE);
  words.insert(words.end(), {"check", "-"});
  pid_t pid;
  ASSERT_EQ(spawn_words(&pid, words, &fa), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // The deck arrives in pieces with pauses, so that the tool finds the pipe
  // empty between them.
  for (size_t at = 0; at < kDeck.size(); at += 64) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t n = std::min<size_t>(64, kDeck.size() - at);
    ASSERT_EQ(write(in[1], kDeck.data() + at, n), static_cast<ssize_t>(n));
  }
  close(in[1]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << read_file(err_path);
  EXPECT_EQ(read_file(out_path),
            "-: 0 errors, 0 warnings (1 case, 1 reach solved; the run ends normally)\n");
  EXPECT_EQ(read_file(err_path), "");
}

}  // namespace
}  // namespace levelprof::testing
