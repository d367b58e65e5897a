// Faults from outside, end to end: decks that end early or are cut by the
// end-of-file mark, names that lead nowhere or to the deck itself, standard
// streams that are closed or full. Each run must give its error report and
// exit status 1, leave the deck as it was, create no stray file, and keep in
// the report everything written before the failure.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "../support/run_exe.h"

namespace levelprof::testing {
namespace {

const std::string kLocation = "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n";
const std::string kMissing = "File name missing or blank - Please enter name\r\n";

std::string error_report(const std::string& text, const std::string& code_line) {
  return "\r\n? Error: " + text + "\r\n  Error Code" + code_line + "\r\n" + kLocation;
}

// The deck of tests/decks/01-deck-a: one case of four sections and one reach.
const std::string kRunTitle = "LEVEL PROFILE DECKS";
const std::string kCaseTitle = "DECK A: ONE REACH OVER FOUR SECTIONS";
const std::string kCaseSize = "       4       2       2       0\r\n";
const std::string kGroups =
    "     1.0     2.0     3.0     4.0\r\n"
    "    10.0    20.0    30.0    40.0\r\n"
    "     1.0     1.0     1.0     1.0\r\n";
const std::string kGrainPoints =
    "       1          1000.0          1000.0          1000.0\r\n"
    "       4          2000.0          2000.0          1000.0\r\n";
const std::string kBoundaries =
    "       1             0.0           100.0\r\n"
    "       4           101.0             0.0\r\n";
const std::string kCase = kCaseTitle + "\r\n" + kCaseSize + kGroups + kGrainPoints + kBoundaries;

std::string count_record(int n) {
  std::string s = std::to_string(n);
  return std::string(8 - s.size(), ' ') + s + "\r\n";
}

std::string deck_of(int ncase, const std::string& cases) {
  return kRunTitle + "\r\n" + count_record(ncase) + cases;
}

std::string repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Report blocks on a file unit, composed from their record layouts.
const std::string kBlank = " \r\n";

std::string padded(const std::string& s, size_t n) {
  return s + std::string(n - s.size(), ' ');
}

std::string int_field(int v, size_t w) {
  std::string s = std::to_string(v);
  return std::string(w - s.size(), ' ') + s;
}

std::string report_header(int ncase) {
  return kBlank + kBlank + kBlank + std::string(25, ' ') + padded(kRunTitle, 80) + "\r\n" + kBlank +
         kBlank + kBlank + std::string(35, ' ') + "NUMBER OF REGION =" + int_field(ncase, 8) +
         "\r\n";
}

std::string case_head(int icase, const std::string& title, int n, int nd, int ne, int option) {
  return kBlank + kBlank + kBlank + "     CASE =" + int_field(icase, 5) + std::string(19, ' ') +
         padded(title, 80) + "\r\n" + kBlank + kBlank + kBlank + kBlank + kBlank +
         "     N =" + int_field(n, 5) + std::string(13, ' ') + "ND =" + int_field(nd, 5) +
         std::string(13, ' ') + "NE =" + int_field(ne, 5) + std::string(13, ' ') +
         "OPTION =" + int_field(option, 5) + "\r\n";
}

// The complete block of the one case of deck A, from its reference report:
// everything between the case-count line and the final separator.
std::string deck_a_case_block() {
  const std::string full =
      read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report");
  const std::string header = report_header(1);
  const std::string final_separator =
      kBlank + kBlank + kBlank + std::string(132, '*') + "\r\n" + kBlank + kBlank;
  if (full.size() < header.size() + final_separator.size() ||
      full.compare(0, header.size(), header) != 0 ||
      full.compare(full.size() - final_separator.size(), final_separator.size(), final_separator) !=
          0) {
    ADD_FAILURE() << "decks/01-deck-a/expect.report is not laid out as expected";
    return "";
  }
  return full.substr(header.size(), full.size() - header.size() - final_separator.size());
}

std::string deck_a_report() {
  return report_header(1) + deck_a_case_block() + kBlank + kBlank + kBlank + std::string(132, '*') +
         "\r\n" + kBlank + kBlank;
}

// Where a standard stream of the run goes.
enum class In { kBytes, kClosed, kDeck };      // given bytes, closed, or deck.dat itself
enum class Out { kCaptured, kClosed, kFull };  // a file read back, closed, or /dev/full

// Runs levelprof in `dir` with the streams set up as asked.
RunResult run_with(const fs::path& dir, const std::vector<std::string>& args, In in,
                   const std::string& stdin_bytes, Out out) {
  const fs::path in_path = dir / ".stdin", out_path = dir / ".stdout", err_path = dir / ".stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  switch (in) {
    case In::kBytes:
      write_file(in_path, stdin_bytes);
      posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
      break;
    case In::kClosed:
      posix_spawn_file_actions_addclose(&fa, 0);
      break;
    case In::kDeck:
      posix_spawn_file_actions_addopen(&fa, 0, (dir / "deck.dat").c_str(), O_RDONLY, 0);
      break;
  }
  switch (out) {
    case Out::kCaptured:
      posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      break;
    case Out::kClosed:
      posix_spawn_file_actions_addclose(&fa, 1);
      break;
    case Out::kFull:
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
      break;
  }
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> words = command_for(LEVELPROF_EXE);
  words.insert(words.end(), args.begin(), args.end());
  RunResult r;
  pid_t pid;
  if (spawn_words(&pid, words, &fa) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (out == Out::kCaptured) r.out = read_file(out_path);
  r.err = read_file(err_path);
  for (const auto& p : {in_path, out_path, err_path}) fs::remove(p);
  return r;
}

// Names in the directory, the streams' own files left out.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n[0] != '.') names.insert(n);
  }
  return names;
}

struct FaultCase {
  const char* what;
  std::string deck;  // the bytes of deck.dat
  std::vector<std::string> args;
  In in = In::kBytes;
  std::string stdin_bytes;
  Out out = Out::kCaptured;
  int status = 1;
  std::string want_stdout;                 // compared when standard output is captured
  std::optional<std::string> want_report;  // report.txt; none: no report.txt is created
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

std::string described(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string n = info.param.what;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, ReportsTheErrorKeepsTheDeckAndWhatWasWritten) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", c.deck);
  fs::create_directory(dir.path() / "adir");
  fs::create_hard_link(dir.path() / "deck.dat", dir.path() / "hard.dat");
  const std::set<std::string> before = listing(dir.path());

  RunResult r = run_with(dir.path(), c.args, c.in, c.stdin_bytes, c.out);

  EXPECT_EQ(r.status, c.status);
  if (c.out == Out::kCaptured) {
    EXPECT_EQ("", first_difference(r.out, c.want_stdout));
  }
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(read_file(dir.path() / "deck.dat") == c.deck) << "the deck was changed";
  EXPECT_TRUE(fs::is_directory(dir.path() / "adir"));
  std::set<std::string> want_names = before;
  if (c.want_report) {
    want_names.insert("report.txt");
    EXPECT_EQ("", first_difference(read_file(dir.path() / "report.txt"), *c.want_report));
  }
  EXPECT_EQ(listing(dir.path()), want_names);
}

const std::string kDeckA = deck_of(1, kCase);
const std::string kHeadA = report_header(1) + case_head(1, kCaseTitle, 4, 2, 2, 0);
const std::string kEndOfDeck =
    error_report("Operation error in file deck.dat", " 1298, Status  0003");

// Twelve sections: each group takes two records.
const std::string kTwelve = "       7       8       9      10      11      12\r\n";
const std::string kDeckCutInGroup =
    deck_of(1, "TWELVE SECTIONS\r\n      12       1       2       0\r\n" +
                   repeated("       1", 10) + "\r\n" + kTwelve + repeated("    10.0", 10) + "\r\n");

std::string lf_only(std::string s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
  }
  return r;
}

// Big enough that the report outgrows any write buffer and the deck any read
// block: 1000 cases make about 2 MB of report from 370 kB of deck.
const std::string kManyCases = deck_of(1000, repeated(kCase, 1000));

// The report of kManyCases: deck A's case block under each case number.
std::string many_cases_report() {
  const std::string head = case_head(1, kCaseTitle, 4, 2, 2, 0);
  const std::string rest = deck_a_case_block().substr(head.size());
  std::string r = report_header(1000);
  for (int i = 1; i <= 1000; ++i) r += case_head(i, kCaseTitle, 4, 2, 2, 0) + rest;
  return r + kBlank + kBlank + kBlank + std::string(132, '*') + "\r\n" + kBlank + kBlank;
}

INSTANTIATE_TEST_SUITE_P(
    DeckEnds, FaultTest,
    ::testing::Values(FaultCase{"inside a record",
                                deck_of(1, kCaseTitle + "\r\n" + kCaseSize + kGroups.substr(0, 82)),
                                {"deck.dat", "report.txt"},
                                In::kBytes,
                                "",
                                Out::kCaptured,
                                1,
                                kEndOfDeck,
                                kHeadA},
                      FaultCase{"inside a group",
                                kDeckCutInGroup,
                                {"deck.dat", "report.txt"},
                                In::kBytes,
                                "",
                                Out::kCaptured,
                                1,
                                kEndOfDeck,
                                report_header(1) + case_head(1, "TWELVE SECTIONS", 12, 1, 2, 0)},
                      FaultCase{"with Ctrl-Z inside a record",
                                deck_of(1, kCaseTitle + "\r\n" + kCaseSize + kGroups +
                                               kGrainPoints + "       1\x1a" + kBoundaries),
                                {"deck.dat", "report.txt"},
                                In::kBytes,
                                "",
                                Out::kCaptured,
                                1,
                                kEndOfDeck,
                                kHeadA},
                      // The second case after the mark is whole, yet never read.
                      FaultCase{"with Ctrl-Z between cases",
                                deck_of(2, kCase + "\x1a" + kCase),
                                {"deck.dat", "report.txt"},
                                In::kBytes,
                                "",
                                Out::kCaptured,
                                1,
                                kEndOfDeck,
                                report_header(2) + deck_a_case_block()},
                      // Only CR LF ends a record: the whole deck is the run title record.
                      FaultCase{"with LF-only lines",
                                lf_only(kDeckA),
                                {"deck.dat", "report.txt"},
                                In::kBytes,
                                "",
                                Out::kCaptured,
                                1,
                                kEndOfDeck,
                                std::nullopt},
                      FaultCase{
                          "with a LF inside a numeric field",
                          kRunTitle + "\r\n      1\n\r\n" + kCase,
                          {"deck.dat", "report.txt"},
                          In::kBytes,
                          "",
                          Out::kCaptured,
                          1,
                          error_report("Data format error in file deck.dat", " 1274, Status  000E"),
                          std::nullopt}),
    described);

INSTANTIATE_TEST_SUITE_P(
    Names, FaultTest,
    ::testing::Values(
        FaultCase{"deck is the working directory",
                  kDeckA,
                  {".", "report.txt"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File system error in file .", " 1030, Status  0004"),
                  std::nullopt},
        FaultCase{
            "deck path through a file",
            kDeckA,
            {"deck.dat/deck.dat", "report.txt"},
            In::kBytes,
            "",
            Out::kCaptured,
            1,
            error_report("File not found error in file deck.dat/deck.dat", " 1033, Status  000A"),
            std::nullopt},
        FaultCase{"report is a directory",
                  kDeckA,
                  {"deck.dat", "adir"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File system error in file adir", " 1030, Status  0004"),
                  std::nullopt},
        FaultCase{
            "report path through a file",
            kDeckA,
            {"deck.dat", "deck.dat/report.txt"},
            In::kBytes,
            "",
            Out::kCaptured,
            1,
            error_report("File not found error in file deck.dat/report.txt", " 1033, Status  000A"),
            std::nullopt},
        FaultCase{"report is a hard link to the deck",
                  kDeckA,
                  {"deck.dat", "hard.dat"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File in use error in file hard.dat", " 1036, Status  000C"),
                  std::nullopt},
        FaultCase{"report names the deck through a directory and back",
                  kDeckA,
                  {"deck.dat", "adir/../deck.dat"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File in use error in file adir/../deck.dat", " 1036, Status  000C"),
                  std::nullopt},
        FaultCase{
            "report named at the prompt is the deck",
            kDeckA,
            {"deck.dat"},
            In::kBytes,
            "deck.dat\n",
            Out::kCaptured,
            1,
            "UNIT 6? " + error_report("File in use error in file deck.dat", " 1036, Status  000C"),
            std::nullopt},
        FaultCase{"deck on standard input and report the same file",
                  kDeckA,
                  {"con", "deck.dat"},
                  In::kDeck,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File in use error in file deck.dat", " 1036, Status  000C"),
                  std::nullopt},
        FaultCase{"deck on standard input and report dev stdin",
                  kDeckA,
                  {"con", "/dev/stdin"},
                  In::kDeck,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("File in use error in file /dev/stdin", " 1036, Status  000C"),
                  std::nullopt}),
    described);

INSTANTIATE_TEST_SUITE_P(
    StandardStreams, FaultTest,
    ::testing::Values(
        FaultCase{"input ends inside the unit 5 answer",
                  kDeckA,
                  {},
                  In::kBytes,
                  "deck.d",
                  Out::kCaptured,
                  1,
                  kMissing + "UNIT 5? " +
                      error_report("File not found error in file deck.d", " 1032, Status  000A"),
                  std::nullopt},
        FaultCase{
            "input ends after an unended unit 5 answer",
            kDeckA,
            {},
            In::kBytes,
            "deck.dat",
            Out::kCaptured,
            1,
            kMissing + "UNIT 5? UNIT 6? " + error_report("Operation error in runtime", " 1298"),
            std::nullopt},
        FaultCase{"input closed at the unit 6 prompt",
                  kDeckA,
                  {"deck.dat"},
                  In::kClosed,
                  "",
                  Out::kCaptured,
                  1,
                  "UNIT 6? " + error_report("Operation error in runtime", " 1298"),
                  std::nullopt},
        // The deck must not take the closed descriptor 0 and answer the
        // prompt with its own records.
        FaultCase{"input closed and a deck larger than a read block",
                  kManyCases,
                  {"deck.dat"},
                  In::kClosed,
                  "",
                  Out::kCaptured,
                  1,
                  "UNIT 6? " + error_report("Operation error in runtime", " 1298"),
                  std::nullopt},
        FaultCase{"input closed while it is the deck",
                  kDeckA,
                  {"con", "report.txt"},
                  In::kClosed,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("Operation error in file con", " 1298, Status  0003"),
                  std::nullopt},
        FaultCase{"report on dev full outgrowing the buffer",
                  kManyCases,
                  {"deck.dat", "/dev/full"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("Device full error in file /dev/full", " 1028, Status  0008"),
                  std::nullopt},
        // The report is rendered behind the run, which reads on to the end
        // of the deck before the 77 kB of report from 60 cases reach the
        // disk; the full disk came first and is the one reported.
        FaultCase{"report on dev full and the deck cut short after it",
                  deck_of(61, repeated(kCase, 60)),
                  {"deck.dat", "/dev/full"},
                  In::kBytes,
                  "",
                  Out::kCaptured,
                  1,
                  error_report("Device full error in file /dev/full", " 1028, Status  0008"),
                  std::nullopt},
        // The stop line cannot be written, which fails the run; the report
        // must not take the closed descriptor 1 and receive it.
        FaultCase{"output closed while the report is a file",
                  kDeckA,
                  {"con", "report.txt"},
                  In::kDeck,
                  "",
                  Out::kClosed,
                  1,
                  "",
                  deck_a_report()},
        FaultCase{"output on dev full",
                  kDeckA,
                  {"deck.dat", "report.txt"},
                  In::kBytes,
                  "",
                  Out::kFull,
                  1,
                  "",
                  deck_a_report()}),
    described);

// The same records on a device: each record's first character chooses the
// line advance that comes before it.
std::string on_device(const std::string& file_report) {
  std::string out;
  size_t at = 0;
  while (at < file_report.size()) {
    const size_t end = file_report.find("\r\n", at);
    const std::string record = file_report.substr(at, end - at);
    const char cc = record.empty() ? ' ' : record[0];
    out += cc == '+' ? "\r" : cc == '0' ? "\r\n\n" : cc == '1' ? "\r\n\f\b \r" : "\r\n";
    if (!record.empty()) out += record.substr(1);
    at = end + 2;
  }
  return out;
}

// A report that outgrows every buffer reaches its file, or the console,
// whole and in case order.
TEST(ManyCases, EveryCaseReachesTheReportInOrder) {
  const std::string report = many_cases_report();
  const std::string stop = "\r\nStop - Program terminated.\r\n";
  {
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", kManyCases);
    RunResult r = run_with(dir.path(), {"deck.dat", "report.txt"}, In::kBytes, "", Out::kCaptured);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, stop);
    EXPECT_EQ("", first_difference(read_file(dir.path() / "report.txt"), report));
  }
  {
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", kManyCases);
    RunResult r = run_with(dir.path(), {"deck.dat", "con"}, In::kBytes, "", Out::kCaptured);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ("", first_difference(r.out, on_device(report) + stop + "\r\n"));
  }
}

// A report written into a pipe whose reader stops after 100 bytes: the write
// failure is the report unit's error, not a signal that kills the process.
TEST(Fault, ReportPipeWhoseReaderGoesAway) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kManyCases);
  const fs::path fifo = dir.path() / "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opened without waiting for the writer, so a run that never opens its
  // report fails the test instead of hanging it; not inherited, or the run
  // would hold a reader of its own report.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RunResult r;
  std::thread run([&] {
    r = run_with(dir.path(), {"deck.dat", "pipe.txt"}, In::kBytes, "", Out::kCaptured);
  });
  std::string head;
  for (int tries = 0; head.size() < 100 && tries < 3000; ++tries) {
    char buf[100];
    const ssize_t k = read(fd, buf, sizeof buf - head.size());
    if (k > 0) {
      head.append(buf, static_cast<size_t>(k));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(fd);
  run.join();
  EXPECT_EQ(head, report_header(1000).substr(0, 100));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("", first_difference(r.out, error_report("File system error in file pipe.txt",
                                                     " 1030, Status  0004")));
  EXPECT_TRUE(read_file(dir.path() / "deck.dat") == kManyCases) << "the deck was changed";
}

// The report's bytes are written in run order before anything that fails
// later: with its medium full, a later fault in the arithmetic gives way to
// the write failure, on one processor and on all of them alike.
TEST(Fault, FullReportMediumComesBeforeALaterArithmeticFault) {
  const std::string divide_by_zero_case =
      "ZERO P3\r\n" + kCaseSize + kGroups +
      "       1          1000.0          1000.0             0.0\r\n" +
      "       4          2000.0          2000.0          1000.0\r\n" + kBoundaries;
  const std::string deck = deck_of(2, kCase + divide_by_zero_case);
  {
    // On a medium with room the arithmetic fault is the failure.
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", deck);
    RunResult r = run_with(dir.path(), {"deck.dat", "report.txt"}, In::kBytes, "", Out::kCaptured);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ("", first_difference(r.out, error_report("REAL divide by zero ", " 2100")));
  }
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full medium";
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  for (const cpu_set_t* cpus : {&one, &all}) {
    SCOPED_TRACE(CPU_COUNT(cpus) == 1 ? "one processor" : "every processor");
    // The run inherits the test's processors.
    ASSERT_EQ(sched_setaffinity(0, sizeof *cpus, cpus), 0);
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", deck);
    fs::create_symlink("/dev/full", dir.path() / "report.txt");
    RunResult r = run_with(dir.path(), {"deck.dat", "report.txt"}, In::kBytes, "", Out::kCaptured);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ("", first_difference(r.out, error_report("Device full error in file report.txt",
                                                       " 1028, Status  0008")));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace levelprof::testing
