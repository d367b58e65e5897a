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
#include "tools_support.h"

namespace levelprof {
namespace {

using testing::JsonReader;
using testing::read_file;
using testing::reference_decks_dir;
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
  // levelprof takes a name up to a comma, as it reads names typed at its
  // prompts, so this deck is not found; its CSV fields are quoted.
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
                                   {{a, comma}, 2}, {{self, a}, 2}, {{x, y}, 2}};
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
    if (by_deck.count(a)) {
      EXPECT_EQ(by_deck[a][5], "normal");
      EXPECT_EQ(by_deck[a][6], "0");
      EXPECT_EQ(by_deck[a][2] + by_deck[a][3] + by_deck[a][4], "110");
    }
    if (by_deck.count(f)) {
      EXPECT_EQ(by_deck[f][5], "error");
      EXPECT_EQ(by_deck[f][6], "2100");
      EXPECT_EQ(by_deck[f][7], "REAL divide by zero");
    }
    for (const std::string& gone : {missing, comma}) {
      if (by_deck.count(gone) == 0) continue;
      EXPECT_EQ(by_deck[gone][5], "trouble");
      EXPECT_NE(by_deck[gone][7].find("not found"), std::string::npos);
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

TEST(RunCommandLine, UnusableOptionsAndFoldersAreStatusTwo) {
  ScratchDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run"},
                                               {"run", "-j", "0", "x.dat"},
                                               {"run", "-j", "two", "x.dat"},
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
// other decks still run, their reports are written and their lines told.
TEST(RunStuckDeck, OtherDecksFinishAndAreToldWhileOneWaits) {
  ScratchDir dir;
  const fs::path deck_a = fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat";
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
  std::string seen;
  for (int wait = 0; wait < 1000; ++wait) {
    seen = shared.text();
    if (seen.find("d.dat") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const char* n : {"b", "c", "d"}) {
    EXPECT_NE(seen.find(std::string(n) + ".dat"), std::string::npos) << seen;
    EXPECT_EQ(read_file(dir.path() / (std::string(n) + ".rep")),
              read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report"));
  }
  EXPECT_EQ(seen.find("a.dat"), std::string::npos) << seen;
  // The writer goes: the deck ends before its first record, an error report.
  close(writer);
  command.join();
  EXPECT_EQ(status, 1);
  EXPECT_NE(shared.text().find("a.dat"), std::string::npos);
}

// Ctrl-C while a deck that never ends holds its worker: the decks finished
// are told and their reports are whole, the report being written is named,
// and the command ends at once with 130.
TEST(RunInterrupted, FinishedDecksAreToldAndTheUnfinishedReportNamed) {
  ScratchDir dir;
  fs::copy_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/deck.dat", dir.path() / "b.dat");
  const fs::path fifo = dir.path() / "a.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const fs::path out_path = dir.path() / ".out", err_path = dir.path() / ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  std::vector<std::string> words = testing::command_for(LEVELPROF_TOOLS_EXE);
  for (const char* w : {"run", "a.dat", "b.dat", "-j", "2"}) words.push_back(w);
  pid_t pid = 0;
  ASSERT_EQ(testing::spawn_words(&pid, words, &fa), 0);
  posix_spawn_file_actions_destroy(&fa);
  for (int wait = 0; wait < 1000 && read_file(out_path).find("b.dat") == std::string::npos;
       ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  close(writer);
  ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
  EXPECT_EQ(WEXITSTATUS(ws), 130);
  const std::string out = read_file(out_path), err = read_file(err_path);
  EXPECT_NE(out.find("b.dat"), std::string::npos) << out;
  EXPECT_EQ(out.find("a.dat"), std::string::npos) << out;
  EXPECT_NE(err.find("interrupted while a.rep of a.dat was being written: that report is not "
                     "whole"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(dir.path() / "b.rep"),
            read_file(fs::path(LEVELPROF_TEST_DIR) / "decks/01-deck-a/expect.report"));
}

}  // namespace
}  // namespace levelprof
