// Names, streams, limits and other runs that misbehave: each situation runs
// the built executable through the shell (for its redirections and limits)
// in a scratch directory and checks both standard streams, the exit status,
// and that no file was lost or changed that should not be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>

#include "../support/run_exe.h"
#include "run/platform.h"

namespace levelprof::testing {
namespace {

const fs::path kDeckDir = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a";
const std::string kLocation = "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n";
const std::string kStop = "\r\nStop - Program terminated.\r\n";

std::string error_report(const std::string& text, const std::string& code_line) {
  return "\r\n? Error: " + text + "\r\n  Error Code" + code_line + "\r\n" + kLocation;
}

// Deck A (one case, one reach) and its report. Its run title begins with
// LEVEL PROFILE: a deck read as unit names would offer those first.
const std::string kDeck = read_file(kDeckDir / "deck.dat");
const std::string kReport = read_file(kDeckDir / "expect.report");

// A path of more than 79 characters naming `file` in the scratch directory.
std::string long_path(const std::string& file) {
  std::string p;
  while (p.size() < 120) p += "./";
  return p + file;
}
const std::string kLongReport = long_path("report.txt");

// Deck A's case `cases` times; with `fault`, the last one's first grain
// point divides by zero.
std::string deck_of_cases(int cases, bool fault) {
  const size_t title_end = kDeck.find("\r\n") + 2;
  const size_t count_end = kDeck.find("\r\n", title_end) + 2;
  const std::string one_case = kDeck.substr(count_end);
  std::string last = one_case;
  if (fault) {
    const std::string p3 = "          1000.0\r\n";
    last.replace(last.find(p3), p3.size(), "             0.0\r\n");
  }
  const std::string count = std::to_string(cases);
  std::string deck =
      kDeck.substr(0, title_end) + std::string(8 - count.size(), ' ') + count + "\r\n";
  for (int i = 1; i < cases; ++i) deck += one_case;
  return deck + last;
}

struct Situation {
  const char* what;
  // Run by /bin/sh in the scratch directory; "$LP" is levelprof. The
  // directory holds deck.dat, adir/, keep.txt ("keep") and any `files`.
  std::string script;
  std::string stdin_bytes;
  int status;
  std::string want_stdout;
  std::string want_stderr;
  // Files that must hold exactly these bytes afterwards; a missing entry
  // value (nullopt) means the file must not exist.
  std::map<std::string, std::optional<std::string>> want_files;
  std::map<std::string, std::string> files = {};
  // A file this test holds an exclusive lock on while the run goes.
  std::string locked = "";
};

void PrintTo(const Situation& s, std::ostream* os) {
  *os << s.what;
}

// Runs `script` with /bin/sh in `dir`, "$LP" standing for levelprof.
RunResult run_script(const fs::path& dir, std::string script, const std::string& in) {
  std::string lp;
  for (const std::string& word : command_for(LEVELPROF_EXE))
    lp += (lp.empty() ? "\"" : " \"") + word + "\"";
  for (size_t at; (at = script.find("\"$LP\"")) != std::string::npos;) script.replace(at, 5, lp);
  return run_exe(dir, {"-c", script}, in, Stdin::kFile, "/bin/sh");
}

class DataSafety : public ::testing::TestWithParam<Situation> {};

TEST_P(DataSafety, NothingIsLostOrOverwritten) {
  const Situation& s = GetParam();
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kDeck);
  write_file(dir.path() / "keep.txt", "keep");
  fs::create_directory(dir.path() / "adir");
  for (const auto& [name, bytes] : s.files) write_file(dir.path() / name, bytes);
  int lock_fd = -1;
  if (!s.locked.empty()) {
    lock_fd = open((dir.path() / s.locked).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  }

  const RunResult r = run_script(dir.path(), s.script, s.stdin_bytes);
  if (lock_fd >= 0) close(lock_fd);

  EXPECT_EQ(r.status, s.status);
  EXPECT_EQ("", first_difference(r.out, s.want_stdout)) << "standard output";
  EXPECT_EQ("", first_difference(r.err, s.want_stderr)) << "standard error";
  EXPECT_TRUE(read_file(dir.path() / "deck.dat") == kDeck) << "the deck was changed";
  EXPECT_EQ(read_file(dir.path() / "keep.txt"), "keep");
  for (const auto& [name, bytes] : s.want_files) {
    if (!bytes) {
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name << " was created";
    } else {
      EXPECT_EQ("", first_difference(read_file(dir.path() / name), *bytes)) << name;
    }
  }
}

std::string described(const ::testing::TestParamInfo<Situation>& info) {
  std::string n = info.param.what;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

const std::string kMissing = "File name missing or blank - Please enter name\r\n";
const std::string kInUse = " 1036, Status  000C";
const std::string kOtherReport = "another run's report\r\n";

INSTANTIATE_TEST_SUITE_P(
    Names, DataSafety,
    ::testing::Values(
        // The name as typed keeps its NUL: cut there, it would name keep.txt.
        Situation{"NUL in the typed deck name",
                  "exec \"$LP\"",
                  std::string("keep.txt\0junk report.txt\r\n", 26),
                  1,
                  kMissing + "UNIT 5? " +
                      error_report(std::string("File name error in file keep.txt\0junk", 37),
                                   " 1027, Status  0007"),
                  "",
                  {{"report.txt", std::nullopt}}},
        Situation{"NUL in the typed report name",
                  "exec \"$LP\" deck.dat",
                  std::string("keep.txt\0zz\n", 12),
                  1,
                  "UNIT 6? " + error_report(std::string("File name error in file keep.txt\0zz", 35),
                                            " 1027, Status  0007"),
                  "",
                  {}},
        // With the deck on standard input, a command line that fell back to
        // the prompts would take the run title's words as names.
        Situation{"long report name with the deck on standard input",
                  "exec \"$LP\" con " + kLongReport + " < deck.dat",
                  "",
                  0,
                  kStop,
                  "",
                  {{"report.txt", kReport},
                   {"LEVEL", "a file named by the run title"},
                   {"PROFILE", std::nullopt}},
                  {{"LEVEL", "a file named by the run title"}}},
        Situation{"long names typed at the prompt",
                  "exec \"$LP\"",
                  long_path("deck.dat") + " " + kLongReport + "\r\n",
                  0,
                  kMissing + "UNIT 5? Stop - Program terminated.\r\n",
                  "",
                  {{"report.txt", kReport}}},
        Situation{
            "name too long for the system",
            "exec \"$LP\" deck.dat " + std::string(5000, 'n'),
            "",
            1,
            error_report("File name error in file " + std::string(54, 'n'), " 1027, Status  0007"),
            "",
            {}},
        Situation{"directory as the deck",
                  "exec \"$LP\" adir report.txt",
                  "",
                  1,
                  error_report("File system error in file adir", " 1030, Status  0004"),
                  "",
                  {{"report.txt", std::nullopt}}},
        Situation{"directory as the report",
                  "exec \"$LP\" deck.dat adir",
                  "",
                  1,
                  error_report("File system error in file adir", " 1030, Status  0004"),
                  "",
                  {}},
        // Failures name the unit as it was given, not a fixed console name.
        Situation{"directory on standard input named con",
                  "exec \"$LP\" con report.txt < adir",
                  "",
                  1,
                  error_report("File system error in file con", " 1030, Status  0004"),
                  "",
                  {{"report.txt", std::nullopt}}},
        Situation{"full standard error named Err.txt",
                  "exec \"$LP\" deck.dat Err.txt 2>/dev/full",
                  "",
                  1,
                  error_report("Device full error in file Err.txt", " 1028, Status  0008"),
                  "",
                  {{"Err.txt", std::nullopt}}}),
    described);

INSTANTIATE_TEST_SUITE_P(
    Streams, DataSafety,
    ::testing::Values(
        // Standard output is the deck: the refusal itself must not be
        // written there, so it goes to standard error.
        Situation{"report on con written over the deck",
                  "exec \"$LP\" deck.dat con 1<>deck.dat",
                  "",
                  1,
                  "",
                  error_report("File in use error in file con", kInUse),
                  {}},
        Situation{"report on err written over the deck",
                  "exec \"$LP\" deck.dat err 2<>deck.dat",
                  "",
                  1,
                  error_report("File in use error in file err", kInUse),
                  "",
                  {}},
        Situation{"deck and report both on the console, one file",
                  "exec \"$LP\" con con < deck.dat 1<>deck.dat",
                  "",
                  1,
                  "",
                  error_report("File in use error in file con", kInUse),
                  {}},
        // The deck named only at the prompt: the prompts written before it
        // is known are kept off it as well.
        Situation{"deck typed at the prompt while standard output is the deck",
                  "exec \"$LP\" 1<>deck.dat",
                  "deck.dat\nreport.txt\n",
                  0,
                  "",
                  kMissing + "UNIT 5? UNIT 6? Stop - Program terminated.\r\n",
                  {{"report.txt", kReport}}},
        Situation{"deck typed at the prompt, standard output a file of its own",
                  "\"$LP\" >out.txt && cat out.txt",
                  "deck.dat\nreport.txt\n",
                  0,
                  kMissing + "UNIT 5? UNIT 6? Stop - Program terminated.\r\n",
                  "",
                  {{"report.txt", kReport}}},
        // The report goes to its file; only the stop line is kept off the deck.
        Situation{"stop line on standard output that is the deck",
                  "exec \"$LP\" deck.dat report.txt 1<>deck.dat",
                  "",
                  0,
                  "",
                  kStop,
                  {{"report.txt", kReport}}},
        // ulimit -f counts blocks of 512 or 1024 bytes: the report of one
        // case outgrows a single one.
        Situation{"file-size limit",
                  "ulimit -f 1; exec \"$LP\" deck.dat report.txt",
                  "",
                  1,
                  error_report("File system error in file report.txt", " 1030, Status  0004"),
                  "",
                  {}},
        Situation{"report file held by another run",
                  "exec \"$LP\" deck.dat report.txt",
                  "",
                  1,
                  error_report("File in use error in file report.txt", kInUse),
                  "",
                  {{"report.txt", kOtherReport}},
                  {{"report.txt", kOtherReport}},
                  "report.txt"},
        // A device is shared by whoever names it: another run's lock on it
        // is no reason to refuse.
        Situation{"report on a device another run has locked",
                  "exec \"$LP\" deck.dat /dev/full",
                  "",
                  1,
                  error_report("Device full error in file /dev/full", " 1028, Status  0008"),
                  "",
                  {},
                  {},
                  "/dev/full"},
        Situation{"report file left by an earlier run is emptied",
                  "exec \"$LP\" deck.dat report.txt",
                  "",
                  0,
                  kStop,
                  "",
                  {{"report.txt", kReport}},
                  {{"report.txt", std::string(100000, 'x')}}},
        // Buffered report bytes that cannot reach their medium were written
        // before the later division by zero, so theirs is the failure reported.
        Situation{"full report medium before a later fault",
                  "exec \"$LP\" fault.dat /dev/full",
                  "",
                  1,
                  error_report("Device full error in file /dev/full", " 1028, Status  0008"),
                  "",
                  {{"fault.dat", deck_of_cases(2, true)}},
                  {{"fault.dat", deck_of_cases(2, true)}}}),
    described);

// Standard output that is a file other than the deck is no reason to refuse.
TEST(DataSafetyStreams, ReportOnConToAnotherFileIsWhole) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kDeck);
  const RunResult r = run_script(dir.path(), "exec \"$LP\" deck.dat con > out.txt", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(read_file(dir.path() / "out.txt").find("Stop - Program terminated."),
            std::string::npos);
}

// Only regular files and pipes are "the same file": a device read and
// written through two descriptors is not, nor is a socket.
TEST(SameFile, OnlyFilesAndPipesCount) {
  ScratchDir dir;
  write_file(dir.path() / "f", "x");
  const int f1 = open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC);
  const int f2 = open((dir.path() / "f").c_str(), O_WRONLY | O_CLOEXEC);
  const int n1 = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int n2 = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int p[2], s[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  EXPECT_TRUE(platform::same_file(f1, f2));
  EXPECT_TRUE(platform::same_file(f1, (dir.path() / "f").string()));
  EXPECT_TRUE(platform::same_file(p[0], p[1]));
  EXPECT_FALSE(platform::same_file(n1, n2));
  EXPECT_FALSE(platform::same_file(n1, std::string("/dev/null")));
  EXPECT_FALSE(platform::same_file(s[0], s[0]));
  EXPECT_FALSE(platform::same_file(f1, n2));
  EXPECT_FALSE(platform::same_file(f1, (dir.path() / "missing").string()));
  for (int fd : {f1, f2, n1, n2, p[0], p[1], s[0], s[1]}) close(fd);
}

// A parent may hand over standard streams that are non-blocking pipes: an
// empty pipe or a full one means wait, not a file-system error.
TEST(NonBlockingStreams, DeckAndReportThroughSlowPipes) {
  // A run that dies early must fail the test, not end it through the feeder.
  std::signal(SIGPIPE, SIG_IGN);
  ScratchDir dir;
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  std::vector<std::string> words = command_for(LEVELPROF_EXE);
  words.insert(words.end(), {"con", "con"});
  pid_t pid;
  ASSERT_EQ(spawn_words(&pid, words, &fa), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  // The deck arrives in pieces with pauses; the report is read only after
  // the run has had time to fill the pipe.
  // 60 cases make about 150 kB of report, more than a pipe holds.
  const std::string deck = deck_of_cases(60, false);
  std::thread feeder([&] {
    for (size_t at = 0; at < deck.size(); at += 4096) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const size_t n = std::min<size_t>(4096, deck.size() - at);
      ASSERT_EQ(write(in[1], deck.data() + at, n), static_cast<ssize_t>(n));
    }
    close(in[1]);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string got;
  char buf[512];
  for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(k));
  feeder.join();
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << got;
  EXPECT_NE(got.find("Stop - Program terminated.\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Error"), std::string::npos) << got;
}

// A medium that fills up before a later arithmetic fault: the full medium
// is what is reported, and the report keeps what fitted.
TEST(FullMedium, SmallFileSystemBeforeALaterFault) {
  ScratchDir dir;
  const fs::path small = dir.path() / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the /dev/full case above covers the order of failures";
  }
  const std::string deck = deck_of_cases(20, true);  // about 40 kB of report, then 2100
  write_file(dir.path() / "deck.dat", deck);
  const RunResult r = run_exe(dir.path(), {"deck.dat", "small/report.txt"});
  const std::string report = read_file(small / "report.txt");
  umount(small.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("", first_difference(r.out, error_report("Device full error in file small/report.txt",
                                                     " 1028, Status  0008")));
  EXPECT_FALSE(report.empty());
  EXPECT_EQ(report.compare(0, 100, kReport, 0, 100), 0) << "the report does not begin as it should";
  EXPECT_TRUE(read_file(dir.path() / "deck.dat") == deck);
}

}  // namespace
}  // namespace levelprof::testing
