// levelprof-tools run: reports byte for byte as levelprof writes them, many
// decks at once on threads, and the summary a script reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "tools/batch_run.h"
#include "tools/cli.h"
#include "tools/text_chars.h"
#include "tools_support.h"

namespace levelprof {
namespace {

using testing::JsonReader;
using testing::read_file;
using testing::reference_decks_dir;
using testing::RunResult;
using testing::ScratchDir;
using testing::tool;
using testing::ToolRun;
using testing::write_file;
namespace fs = std::filesystem;

// A reference deck run as `levelprof deck.dat report.txt`, with what that
// run leaves behind.
struct Reference {
  std::string name;
  fs::path dir;
};

std::vector<Reference> reference_decks() {
  std::vector<Reference> r;
  for (const fs::path& root : {fs::path(LEVELPROF_TEST_DIR) / "decks", reference_decks_dir()}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& e : fs::directory_iterator(root)) {
      if (read_file(e.path() / "args").rfind("deck.dat report.txt", 0) != 0) continue;
      r.push_back({e.path().filename().string(), e.path()});
    }
  }
  return r;
}

// Copies each reference deck `copies` times into `dir` as K-NAME.dat.
void fill(const fs::path& dir, const std::vector<Reference>& refs, int copies) {
  for (int k = 0; k < copies; ++k) {
    for (const Reference& ref : refs) {
      fs::copy_file(ref.dir / "deck.dat", dir / (std::to_string(k) + "-" + ref.name + ".dat"));
    }
  }
}

// "  Error Code 2100" or "  Error Code 1260, Status  000E" in the error report.
int error_code(const std::string& console) {
  std::smatch m;
  return std::regex_search(console, m, std::regex("Error Code ([0-9]+)")) ? std::stoi(m[1]) : 0;
}

TEST(RunReferenceDecks, ReportsByteIdenticalAndEachRunSummarised) {
  const std::vector<Reference> refs = reference_decks();
  ASSERT_GE(refs.size(), 27u);
  ScratchDir dir;
  fs::create_directory(dir.path() / "decks");
  fill(dir.path() / "decks", refs, 1);
  const ToolRun r = tool({"run", (dir.path() / "decks").string(), "-o",
                          (dir.path() / "new").string(), "-j", "4", "--format", "json"});
  EXPECT_EQ(r.err, "");
  const testing::Json doc = JsonReader(r.out).document();
  ASSERT_EQ(doc["decks"].array().size(), refs.size());
  int errors = 0;
  for (const Reference& ref : refs) {
    SCOPED_TRACE(ref.name);
    const std::string report = (dir.path() / "new" / ("0-" + ref.name + ".rep")).string();
    EXPECT_EQ(read_file(report), read_file(ref.dir / "expect.report"));
    const testing::Json* line = nullptr;
    for (const testing::Json& d : doc["decks"].array()) {
      if (d["report"].str() == report) line = &d;
    }
    ASSERT_NE(line, nullptr);
    // The reference runs named their deck deck.dat.
    const std::string deck = (dir.path() / "decks" / ("0-" + ref.name + ".dat")).string();
    std::string console = read_file(ref.dir / "expect.stdout");
    if (const size_t at = console.find(" deck.dat\r"); at != std::string::npos) {
      console.replace(at + 1, 8, deck);
    }
    // What levelprof says on its console is kept whole, not shown.
    EXPECT_EQ((*line)["console"].str(), console);
    const bool normal = std::stoi(read_file(ref.dir / "expect.status")) == 0;
    errors += normal ? 0 : 1;
    EXPECT_EQ((*line)["status"].str(), normal ? "normal" : "error");
    EXPECT_EQ((*line)["code"].integer(), error_code(console));
    if (normal) {
      EXPECT_EQ((*line)["text"].str(), "Stop - Program terminated.");
    } else {
      // The error report's second line, after "? Error: ".
      const size_t at = console.find("? Error: ") + 9;
      std::string text = console.substr(at, console.find('\r', at) - at);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ((*line)["text"].str(), text);
    }
    // Cases ended, reaches solved, of them rejected: as the decks' table
    // of contents describes them.
    const std::map<std::string, std::array<int, 3>> counted = {
        {"01-deck-a", {1, 1, 0}}, {"03-deck-b-rejected", {2, 2, 1}}, {"05-option-1", {2, 2, 1}}};
    if (auto it = counted.find(ref.name); it != counted.end()) {
      EXPECT_EQ((*line)["cases"].integer(), it->second[0]);
      EXPECT_EQ((*line)["reaches"].integer(), it->second[1]);
      EXPECT_EQ((*line)["rejected"].integer(), it->second[2]);
    }
  }
  ASSERT_GT(errors, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(doc["error"].integer(), errors);
  EXPECT_EQ(doc["trouble"].integer(), 0);
}

// Every run on every thread shares the templates made once for the process:
// many decks at once must each give the report they give alone.
TEST(RunOnThreads, ManyDecksAtOnceGiveTheirReportsByteForByte) {
  const std::vector<Reference> refs = reference_decks();
  ScratchDir dir;
  constexpr int kCopies = 6;
  fill(dir.path(), refs, kCopies);
  const ToolRun r = tool({"run", dir.path().string(), "-j", "8", "--format", "csv"});
  EXPECT_EQ(r.status, 1);
  for (int k = 0; k < kCopies; ++k) {
    for (const Reference& ref : refs) {
      const fs::path report = dir.path() / (std::to_string(k) + "-" + ref.name + ".rep");
      ASSERT_EQ(read_file(report), read_file(ref.dir / "expect.report")) << report;
    }
  }
}

// RFC 4180 rows, CR LF ended; throws on anything else.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && rows.back().back().empty()) {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"')) break;
        if (text[i] == '"') ++i;
        rows.back().back() += text[i];
      }
      if (i >= text.size()) throw std::runtime_error("unclosed quote");
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') throw std::runtime_error("CR without LF");
      ++i;
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else if (c == '\n') {
      throw std::runtime_error("LF without CR");
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

TEST(RunStatus, WorstOfTheDecksWithTroubleForDecksAndReportsThatCannotBeUsed) {
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  const fs::path fault = fs::path(LEVELPROF_TEST_DIR) / "decks/10-fault-divisor-zero/deck.dat";
  ScratchDir dir;
  const fs::path d = dir.path();
  fs::copy_file(deck_a, d / "a.dat");
  // A comma in a path is part of it (levelprof itself would end the name
  // there); the CSV fields that hold it are quoted.
  fs::copy_file(deck_a, d / "b,1.dat");
  fs::copy_file(fault, d / "fault.dat");
  fs::copy_file(deck_a, d / "self.dat");
  // The report of self.dat is self.dat itself, through a link: refused, and
  // the deck stays whole.
  fs::create_symlink("self.dat", d / "self.rep");
  fs::create_directories(d / "x");
  fs::create_directories(d / "y");
  fs::copy_file(deck_a, d / "x/same.dat");
  fs::copy_file(deck_a, d / "y/same.dat");
  const std::string a = (d / "a.dat").string(), comma = (d / "b,1.dat").string(),
                    f = (d / "fault.dat").string(), self = (d / "self.dat").string(),
                    missing = (d / "missing.dat").string(), x = (d / "x/same.dat").string(),
                    y = (d / "y/same.dat").string();
  struct Case {
    std::vector<std::string> decks;
    int status;
  };
  const std::vector<Case> cases = {{{a}, 0},        {{a, f}, 1},    {{f, missing}, 2},
                                   {{a, comma}, 0}, {{self, a}, 2}, {{x, y}, 2}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {
        "run", "-j", "2", "--format", "csv", "-o", (d / "out").string()};
    if (c.decks == std::vector<std::string>{self, a}) args.resize(5);  // self.rep beside self.dat
    args.insert(args.end(), c.decks.begin(), c.decks.end());
    const ToolRun r = tool(args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), c.decks.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"deck", "report", "cases", "reaches", "rejected",
                                                 "status", "code", "text", "seconds"}));
    std::map<std::string, std::vector<std::string>> by_deck;
    for (size_t k = 1; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 9u);
      by_deck[rows[k][0]] = rows[k];
    }
    for (const std::string& deck : c.decks) ASSERT_EQ(by_deck.count(deck), 1u) << deck;
    for (const std::string& whole : {a, comma}) {
      if (by_deck.count(whole) == 0) continue;
      EXPECT_EQ(by_deck[whole][5], "normal");
      EXPECT_EQ(by_deck[whole][6], "0");
      EXPECT_EQ(by_deck[whole][2] + by_deck[whole][3] + by_deck[whole][4], "110");
    }
    if (by_deck.count(f)) {
      EXPECT_EQ(by_deck[f][5], "error");
      EXPECT_EQ(by_deck[f][6], "2100");
      EXPECT_EQ(by_deck[f][7], "REAL divide by zero");
    }
    if (by_deck.count(missing)) {
      EXPECT_EQ(by_deck[missing][5], "trouble");
      EXPECT_NE(by_deck[missing][7].find("not found"), std::string::npos);
    }
    if (by_deck.count(self)) {
      EXPECT_EQ(by_deck[self][5], "trouble");
      EXPECT_NE(by_deck[self][7].find("self.rep"), std::string::npos);
      EXPECT_EQ(read_file(self), read_file(deck_a));
    }
    if (by_deck.count(y)) {
      // Both want out/same.rep: the first named writes it, the other is refused.
      EXPECT_EQ(by_deck[x][5], "normal");
      EXPECT_EQ(by_deck[y][5], "trouble");
      EXPECT_EQ(read_file(d / "out/same.rep"),
                read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report"));
    }
  }
}

// Each path is the file it names, whatever levelprof's own name rules would
// make of it: blanks and commas end no name, a backslash is a character of
// it here, and con.dat or line.dat is no device. An output folder with a
// blank is that folder: the file named by its first word stays as it was.
TEST(RunPaths, EachPathIsTheFileItNames) {
  ScratchDir dir;
  const fs::path d = dir.path();
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  const std::string expected =
      read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report");
  const std::vector<std::string> names = {"b,1",  "back\\slash", "con",        "err",
                                          "line", "prn",         "river wend", "user"};
  fs::create_directories(d / "season decks");
  for (const std::string& n : names) fs::copy_file(deck_a, d / "season decks" / (n + ".dat"));
  write_file(d / "reports", "not a report\n");
  const ToolRun r = tool({"run", (d / "season decks").string(), "-o", (d / "reports 2026").string(),
                          "--format", "csv"});
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "reports"), "not a report\n");
  const auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const fs::path report = d / "reports 2026" / (names[k] + ".rep");
    // In the order of the folder's names.
    EXPECT_EQ(rows[k + 1][0], (d / "season decks" / (names[k] + ".dat")).string());
    EXPECT_EQ(rows[k + 1][1], report.string());
    EXPECT_EQ(rows[k + 1][5], "normal");
    EXPECT_EQ(read_file(report), expected);
  }
}

// A report that is a deck of the batch by another name (./x.rep when x.dat
// writes x.rep, a hard link) is refused before any deck runs: the deck stays
// whole, and is run as itself.
TEST(RunPaths, AReportThatIsADeckByAnotherNameIsRefused) {
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  struct Case {
    const char* what;
    const char* link;  // made a hard link to b.dat, when set
    std::vector<std::string> decks;
    const char* refused;  // the deck whose report is refused
    const char* text;
  };
  const Case cases[] = {
      {"the report named with ./",
       nullptr,
       {"x.dat", "./x.rep"},
       "x.dat",
       "the report x.rep is the deck ./x.rep of this run"},
      {"a hard link",
       "a.rep",
       {"a.dat", "b.dat"},
       "a.dat",
       "the report a.rep is the deck b.dat of this run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const char* n : {"x.dat", "x.rep", "a.dat", "b.dat"})
      fs::copy_file(deck_a, dir.path() / n);
    if (c.link != nullptr) fs::create_hard_link(dir.path() / "b.dat", dir.path() / c.link);
    std::vector<std::string> args = {"run", "--format", "csv"};
    args.insert(args.end(), c.decks.begin(), c.decks.end());
    const RunResult r = testing::run_tools(dir.path(), args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 2);
    for (const char* n : {"x.rep", "b.dat"})
      EXPECT_EQ(read_file(dir.path() / n), read_file(deck_a));
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], c.refused);
    EXPECT_EQ(rows[1][5], "trouble");
    EXPECT_EQ(rows[1][7], c.text);
  }
}

// Deck names in the summary are characters: UTF-8 stays UTF-8 in the JSON
// document (not each byte a Latin-1 character), a byte that is no UTF-8 is
// the Latin-1 character of its value, and the table's columns line up by
// characters.
TEST(RunSummary, NamesAreTextInEveryForm) {
  ScratchDir dir;
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  const std::string utf8 = "\xc3\xa9t\xc3\xa9", latin1 = "caf\xe9";
  for (const std::string& n : {utf8, latin1}) fs::copy_file(deck_a, dir.path() / (n + ".dat"));
  const std::string folder = dir.path().string();
  const ToolRun json = tool({"run", folder, "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  for (const std::string& shown : {utf8, std::string("caf\xc3\xa9")}) {
    const std::string deck = folder + "/" + shown + ".dat";
    EXPECT_NE(json.out.find("\"deck\": \"" + deck + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"report\": \"" + folder + "/" + shown + ".rep\""), std::string::npos);
  }
  const ToolRun text = tool({"run", folder});
  const std::vector<std::string> lines = testing::split(text.out, "\n");
  ASSERT_GE(lines.size(), 3u) << text.out;
  const auto column = [](const std::string& line, const std::string& word) {
    return tools::char_count(line.substr(0, line.find(word)));
  };
  EXPECT_EQ(column(lines[1], "normal"), column(lines[0], "STATUS")) << text.out;
  EXPECT_EQ(column(lines[2], "normal"), column(lines[0], "STATUS")) << text.out;
}

TEST(RunCommandLine, UnusableOptionsAndFoldersAreStatusTwo) {
  ScratchDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run"},
                                               {"run", "-j", "0", "x.dat"},
                                               {"run", "-j", "two", "x.dat"},
                                               {"run", "-j", " 4", "x.dat"},
                                               {"run", "-j", "+3", "x.dat"},
                                               {"run", "-j", "4 ", "x.dat"},
                                               {"run", "--format", "xml", "x.dat"},
                                               {"run", "-"}}) {
    const ToolRun r = tool(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(RunFolders, GlobChoosesTheDecksAndReportsGoBesideThem) {
  EXPECT_TRUE(tools::glob_match("*.dat", "a.dat"));
  EXPECT_FALSE(tools::glob_match("*.dat", "a.dat.bak"));
  EXPECT_TRUE(tools::glob_match("case-?[0-9].*", "case-a7.txt"));
  EXPECT_FALSE(tools::glob_match("case-?[!0-9].*", "case-a7.txt"));
  EXPECT_TRUE(tools::glob_match("*a*b", "xxaxxab"));
  ScratchDir dir;
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  fs::copy_file(deck_a, dir.path() / "one.dat");
  fs::copy_file(deck_a, dir.path() / "two.deck");
  const ToolRun r = tool({"run", dir.path().string(), "--glob", "*.deck"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "two.rep"));
  EXPECT_FALSE(fs::exists(dir.path() / "one.rep"));
  // The table: a heading, one line, the total.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  EXPECT_NE(r.out.find("1 deck: 1 normal, 0 error, 0 trouble"), std::string::npos) << r.out;
}

// Output that a test may read while the command is still writing it.
class SharedText final : public std::streambuf {
 public:
  std::string text() {
    const std::lock_guard<std::mutex> lock(m_);
    return text_;
  }

 protected:
  int overflow(int c) override {
    if (c != EOF) {
      const std::lock_guard<std::mutex> lock(m_);
      text_ += static_cast<char>(c);
    }
    return c;
  }
  std::streamsize xsputn(const char* p, std::streamsize n) override {
    const std::lock_guard<std::mutex> lock(m_);
    text_.append(p, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex m_;
  std::string text_;
};

// A deck that never ends (a pipe whose writer stays) holds one worker; the
// other decks still run and their reports are written. The summary keeps
// the order the decks were named, whatever order they finish in: the stuck
// deck's line comes first, once it ends.
TEST(RunStuckDeck, OtherDecksRunWhileOneWaitsAndTheSummaryKeepsTheNamedOrder) {
  ScratchDir dir;
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
  const std::string expected =
      read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report");
  for (const char* n : {"b.dat", "c.dat", "d.dat"}) fs::copy_file(deck_a, dir.path() / n);
  const fs::path fifo = dir.path() / "a.dat";
  const auto in_dir = [&](const char* n) { return (dir.path() / n).string(); };
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Read-write: the run's open does not wait, and its reads find no end.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  SharedText shared;
  std::ostream out(&shared);
  std::ostringstream err;
  int status = -1;
  std::thread command([&] {
    status = tools::tools_main(
        {"run", in_dir("a.dat"), in_dir("b.dat"), in_dir("c.dat"), in_dir("d.dat"), "-j", "2"}, out,
        err);
  });
  const auto reports_whole = [&] {
    for (const char* n : {"b.rep", "c.rep", "d.rep"}) {
      if (read_file(dir.path() / n) != expected) return false;
    }
    return true;
  };
  for (int wait = 0; wait < 1000 && !reports_whole(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reports_whole());
  EXPECT_EQ(shared.text().find(".dat"), std::string::npos) << shared.text();
  // The writer goes: the deck ends before its first record, an error report.
  close(writer);
  command.join();
  EXPECT_EQ(status, 1);
  const std::string told = shared.text();
  size_t at = 0;
  for (const char* n : {"a.dat", "b.dat", "c.dat", "d.dat"}) {
    const size_t found = told.find(in_dir(n), at);
    ASSERT_NE(found, std::string::npos) << n << " not told after the one before it:\n" << told;
    at = found;
  }
}

// A run of `run a.dat b.dat -j 2` in a scratch folder where a.dat is a pipe
// that never ends until the test closes `writer`; b.dat is deck A.
struct StuckBatch {
  ScratchDir dir;
  fs::path out_path = dir.path() / ".out", err_path = dir.path() / ".err";
  int writer = -1;
  pid_t pid = 0;

  // `shell` first: the command runs as `sh -c SHELL` that ends by exec'ing it.
  explicit StuckBatch(const std::string& shell = "") {
    fs::copy_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat", dir.path() / "b.dat");
    const fs::path fifo = dir.path() / "a.dat";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    std::vector<std::string> words;
    if (!shell.empty()) words = {"/bin/sh", "-c", shell + "; exec \"$@\"", "sh"};
    for (const std::string& w : testing::command_for(LEVELPROF_TOOLS_EXE)) words.push_back(w);
    for (const char* w : {"run", "a.dat", "b.dat", "-j", "2"}) words.push_back(w);
    EXPECT_EQ(testing::spawn_words(&pid, words, &fa), 0);
    posix_spawn_file_actions_destroy(&fa);
    // b.dat finishes while a.dat waits.
    const std::string expected =
        read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report");
    for (int wait = 0; wait < 1000 && read_file(dir.path() / "b.rep") != expected; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_file(dir.path() / "b.rep"), expected);
  }
  ~StuckBatch() {
    if (writer >= 0) close(writer);
  }
  // Waits for the end: its exit status, or -1 after a signal ended it.
  int status() {
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
};

// Ctrl-C, SIGTERM (timeout, a batch scheduler) and a hang-up (the terminal
// closed) while a deck that never ends holds its worker: the decks finished
// are told and their reports are whole, the report being written is named,
// and the command ends at once with the status a shell gives that signal.
TEST(RunInterrupted, FinishedDecksAreToldAndTheUnfinishedReportNamed) {
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [number, want] : signals) {
    SCOPED_TRACE(strsignal(number));
    StuckBatch batch;
    ASSERT_EQ(kill(batch.pid, number), 0);
    EXPECT_EQ(batch.status(), want);
    const std::string out = read_file(batch.out_path), err = read_file(batch.err_path);
    EXPECT_NE(out.find("b.dat"), std::string::npos) << out;
    EXPECT_EQ(out.find("a.dat"), std::string::npos) << out;
    EXPECT_NE(err.find("interrupted while a.rep of a.dat was being written: that report is not "
                       "whole"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("interrupted: 1 of 2 decks told"), std::string::npos) << err;
  }
}

// A signal ignored when the command starts (nohup, a job a script starts
// with &) stays ignored: the batch runs to its end.
TEST(RunInterrupted, SignalsIgnoredAtTheStartStayIgnored) {
  StuckBatch batch("trap '' INT TERM HUP");
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) ASSERT_EQ(kill(batch.pid, number), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int ws = 0;
  EXPECT_EQ(waitpid(batch.pid, &ws, WNOHANG), 0) << "the command ended on a signal it ignored";
  // The pipe ends: a.dat's run ends in an error report, and both are told.
  close(batch.writer);
  batch.writer = -1;
  EXPECT_EQ(batch.status(), 1);
  const std::string out = read_file(batch.out_path);
  EXPECT_NE(out.find("a.dat"), std::string::npos) << out;
  EXPECT_NE(out.find("2 decks: 1 normal, 1 error, 0 trouble"), std::string::npos) << out;
}

}  // namespace
}  // namespace levelprof
