// The run from the outside: unit names from the command line and the
// prompts, the header echo, the normal end and the error reports that
// opening and writing the units can give.
#include <gtest/gtest.h>

#include "../support/run_exe.h"

namespace levelprof::testing {
namespace {

// Starts the built program in a fresh scratch directory and compares its exit status, its standard
// output and the files it leaves with texts put together here. The small deck below feeds nearly
// every run, and two helpers spell out the report it must give, one as a file holds it and one as
// a device shows it. Two tables drive the runs that differ only in their names, one for names that
// connect and one for opens that fail; the single tests cover the rest. Prompts, error reports and
// the stop line are all expected on standard output.
const std::string kTitle = "HEADER ONLY DECK";
// The count stands right-justified in eight columns, the width it also has in the report line.
const std::string kDeck = kTitle + "\r\n       0\r\n";

// `n` must not be less than the length of `s`: the difference is unsigned and would wrap to a size
// std::string refuses. The 16 characters of kTitle padded to 80 get 64 blanks, which the byte
// comparison counts too.
std::string padded(const std::string& s, size_t n) {
  return s + std::string(n - s.size(), ' ');
}

// The report of kDeck on a file unit: title block, case-count line, separator.
std::string file_report() {
  // In a file the first character of each record stays as data, so an empty record is one blank
  // and a line end. For the same reason the title has 25 blanks before it here and 24 on a device,
  // and the separator 132 stars against 131.
  const std::string blank = " \r\n";
  return blank + blank + blank + std::string(25, ' ') + padded(kTitle, 80) + "\r\n" + blank +
         blank + blank + std::string(35, ' ') + "NUMBER OF REGION =       0\r\n" + blank + blank +
         blank + std::string(132, '*') + "\r\n" + blank + blank;
}

// The same records on a device unit: each line's advance comes before it and
// its first character is not printed.
std::string device_report() {
  // Three empty records and the title's own advance make the first four line ends. After the
  // separator only the advances of the two empty records follow, so the last line is left open.
  const std::string nl = "\r\n";
  return nl + nl + nl + nl + std::string(24, ' ') + padded(kTitle, 80) + nl + nl + nl + nl +
         std::string(34, ' ') + "NUMBER OF REGION =       0" + nl + nl + nl + nl +
         std::string(131, '*') + nl + nl;
}

// Also the mark of a normal end: none of the expected error reports contains it.
const std::string kStop = "Stop - Program terminated.\r\n";
// Expected ahead of a prompt when the command line gives no usable name or an answer is blank, but
// not when a unit simply has no name left.
const std::string kMissing = "File name missing or blank - Please enter name\r\n";
const std::string kLocation = "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n";

// `code_line` brings its own leading blank and, where there is one, the status: " 1032, Status
// 000A" against a bare " 1298". The leading line end closes a prompt such as "UNIT 5? " that may
// stand open before the report.
std::string error_report(const std::string& text, const std::string& code_line) {
  return "\r\n? Error: " + text + "\r\n  Error Code" + code_line + "\r\n" + kLocation;
}

// Test names from the cases' descriptions.
template <typename Case>
std::string described(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest takes only letters, digits and underscores in these names and needs them unique
  // within a suite, so two descriptions must not differ in punctuation alone. "one name: unit 6 is
  // asked for" becomes "one_name__unit_6_is_asked_for".
  std::string n = info.param.what;
  for (char& c : n) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can have.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

struct NamesCase {
  const char* what;
  std::vector<std::string> args;
  std::string stdin_bytes;
  std::string want_stdout;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamesCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.what;
}

class NamesTest : public ::testing::TestWithParam<NamesCase> {};

// However the names arrive, the report must be the same; only standard output differs by case.
// Each case therefore has to end up with deck.dat and report.txt.
TEST_P(NamesTest, ConnectsBothUnitsAndEchoesTheHeader) {
  const NamesCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kDeck);
  RunResult r = run_exe(dir.path(), c.args, c.stdin_bytes);
  EXPECT_EQ(r.status, 0) << c.what;
  // first_difference is empty for equal texts, so comparing with "" makes a failure show the
  // offset and the differing lines.
  EXPECT_EQ("", first_difference(r.out, c.want_stdout)) << c.what;
  EXPECT_EQ("", r.err);
  EXPECT_EQ("", first_difference(read_file(dir.path() / "report.txt"), file_report())) << c.what;
}

// With both names on the command line the stop line follows a line end; after a prompt it follows
// directly. A leading comma discards the second argument too, and the one typed line then serves
// both units, so unit 6 is not asked for. In the last case "  " and the empty line each bring the
// message and the same unit's prompt again.
INSTANTIATE_TEST_SUITE_P(
    Run, NamesTest,
    ::testing::Values(
        NamesCase{"two names", {"deck.dat", "report.txt"}, "", "\r\n" + kStop},
        NamesCase{"comma between the names", {"deck.dat,report.txt"}, "", "\r\n" + kStop},
        NamesCase{"blank and comma", {"deck.dat", ",", "report.txt"}, "", "\r\n" + kStop},
        NamesCase{"empty command line",
                  {},
                  "deck.dat\nreport.txt\n",
                  kMissing + "UNIT 5? UNIT 6? " + kStop},
        NamesCase{"answers ended by CR LF",
                  {},
                  "deck.dat\r\nreport.txt\r\n",
                  kMissing + "UNIT 5? UNIT 6? " + kStop},
        NamesCase{
            "one name: unit 6 is asked for", {"deck.dat"}, "report.txt\n", "UNIT 6? " + kStop},
        NamesCase{"leading comma drops the command line",
                  {",deck.dat", "report.txt"},
                  "deck.dat report.txt\n",
                  kMissing + "UNIT 5? " + kStop},
        NamesCase{
            "blank answer asks again",
            {},
            "  \ndeck.dat\n\nreport.txt\n",
            kMissing + "UNIT 5? " + kMissing + "UNIT 5? UNIT 6? " + kMissing + "UNIT 6? " + kStop}),
    described<NamesCase>);

TEST(Run, ConAsUnit6RendersTheReportForADevice) {
  for (const char* con : {"con", "CON:", "Con.dat", "user"}) {
    ScratchDir dir;
    write_file(dir.path() / "deck.dat", kDeck);
    RunResult r = run_exe(dir.path(), {"deck.dat", con});
    EXPECT_EQ(r.status, 0) << con;
    // The stop line comes before the line end the device still owes.
    EXPECT_EQ("", first_difference(r.out, device_report() + "\r\n" + kStop + "\r\n")) << con;
    EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
  }
}

// A lone --help or --version is answered on standard output; with a second
// name, or written as ./--help, it is a deck like any other.
TEST(Run, LoneHelpAndVersionAreAnsweredNotOpened) {
  ScratchDir dir;
  // A deck really exists under this name, so opening it instead of answering would succeed and
  // show in the output.
  write_file(dir.path() / "--help", kDeck);
  RunResult r = run_exe(dir.path(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Usage: levelprof [DECK [REPORT]]\n"
            "Reads the deck DECK and writes its report to REPORT; a name not given is\n"
            "asked for on standard input. A deck named --help is given as ./--help.\n"
            "  levelprof --help     this text\n"
            "  levelprof --version  the version\n");
  EXPECT_EQ(r.err, "");

  r = run_exe(dir.path(), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(version_text_fault("levelprof", r.out), "");
  EXPECT_EQ(r.err, "");
  // Has to come before the next run, which does create report.txt.
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));

  r = run_exe(dir.path(), {"./--help", "report.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\n" + kStop);
  EXPECT_EQ("", first_difference(read_file(dir.path() / "report.txt"), file_report()));

  // No file is called --version here, so the failed open proves that the word was taken as a deck
  // name.
  r = run_exe(dir.path(), {"--version", "report.txt"});
  EXPECT_NE(r.out.find("File not found error in file --version"), std::string::npos) << r.out;
}

TEST(Run, DeckFromStandardInputSharesItWithThePrompts) {
  ScratchDir dir;
  // The first line answers the prompt for unit 5 and names unit 6 as well; the deck follows in the
  // same stream. Input read ahead for the prompt must therefore reach the deck's reader, or the
  // title would be lost.
  RunResult r = run_exe(dir.path(), {}, "con report.txt\n" + kDeck);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ("", first_difference(r.out, kMissing + "UNIT 5? " + kStop));
  EXPECT_EQ("", first_difference(read_file(dir.path() / "report.txt"), file_report()));
}

struct FailureCase {
  const char* what;
  std::vector<std::string> args;
  std::string want_stdout;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.what;
}

class OpenFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OpenFailureTest, ReportsTheErrorAndLeavesTheDeckAlone) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kDeck);
  fs::create_directory(dir.path() / "adir");
  // The target is relative and resolves from the link's own directory, so it reaches the deck just
  // written.
  fs::create_symlink("deck.dat", dir.path() / "link.dat");
  RunResult r = run_exe(dir.path(), c.args);
  EXPECT_EQ(r.status, 1) << c.what;
  EXPECT_EQ("", first_difference(r.out, c.want_stdout)) << c.what;
  // Matters most where both units name one file: opening the report for writing before noticing
  // that would empty the deck.
  EXPECT_EQ(read_file(dir.path() / "deck.dat"), kDeck) << c.what;
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt")) << c.what;
}

// A missing file and a missing directory share their wording and status and differ only in the
// code, 1032 against 1033. The last three cases show that files are compared by identity, not by
// spelling, and that the report quotes the second name as it was typed.
INSTANTIATE_TEST_SUITE_P(
    Run, OpenFailureTest,
    ::testing::Values(
        FailureCase{"missing deck",
                    {"nosuch.dat", "report.txt"},
                    error_report("File not found error in file nosuch.dat", " 1032, Status  000A")},
        FailureCase{
            "deck through a missing directory",
            {"nodir/deck.dat", "report.txt"},
            error_report("File not found error in file nodir/deck.dat", " 1033, Status  000A")},
        FailureCase{"deck is a directory",
                    {"adir", "report.txt"},
                    error_report("File system error in file adir", " 1030, Status  0004")},
        FailureCase{
            "report in a missing directory",
            {"deck.dat", "nodir/report.txt"},
            error_report("File not found error in file nodir/report.txt", " 1033, Status  000A")},
        FailureCase{"same file for both units",
                    {"deck.dat", "deck.dat"},
                    error_report("File in use error in file deck.dat", " 1036, Status  000C")},
        FailureCase{"same file spelled with ./",
                    {"deck.dat", "./deck.dat"},
                    error_report("File in use error in file ./deck.dat", " 1036, Status  000C")},
        FailureCase{"same file through a link",
                    {"link.dat", "deck.dat"},
                    error_report("File in use error in file deck.dat", " 1036, Status  000C")}),
    described<FailureCase>);

TEST(Run, CaseCountThatIsNotANumberCreatesNoReport) {
  ScratchDir dir;
  // The letter falls in the last of the eight count columns, where kDeck has its 0.
  write_file(dir.path() / "deck.dat", kTitle + "\r\n      7A\r\n");
  RunResult r = run_exe(dir.path(), {"deck.dat", "report.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("", first_difference(r.out, error_report("Data format error in file deck.dat",
                                                     " 1274, Status  000E")));
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
}

TEST(Run, FullDiskLosesNoReportSilently) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", kDeck);
  // On Linux /dev/full opens normally and refuses every write for lack of space, so this error can
  // only come from writing the report.
  RunResult r = run_exe(dir.path(), {"deck.dat", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ("", first_difference(r.out, error_report("Device full error in file /dev/full",
                                                     " 1028, Status  0008")));
}

TEST(Run, StandardInputEndingAtAPromptEndsTheRun) {
  const std::string want =
      kMissing + "UNIT 5? " + error_report("Operation error in runtime", " 1298");
  // An empty file gives end of input at the first read, while a closed descriptor has nothing to
  // read from; both must give the same bytes.
  for (Stdin mode : {Stdin::kFile, Stdin::kClosed}) {
    ScratchDir dir;
    RunResult r = run_exe(dir.path(), {}, "", mode);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ("", first_difference(r.out, want));
  }
}

}  // namespace
}  // namespace levelprof::testing
