#include "tools/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "diag/failure.h"
#include "run/platform.h"
#include "run/run.h"
#include "run/units.h"
#include "tools/export.h"
#include "tools/wording.h"

namespace levelprof::tools {

const char* const kRunHelp =
    "Usage: levelprof-tools run DECK|FOLDER... [-o OUTDIR] [-j N] [--glob PATTERN]\n"
    "                           [--format text|csv|json]\n"
    "\n"
    "Runs each DECK, and each deck of a FOLDER (its files matching *.dat), as\n"
    "levelprof DECK OUTDIR/NAME.rep runs it, inside this program: the report of\n"
    "NAME.dat is NAME.rep, byte for byte what levelprof writes, with the same\n"
    "refusals (never over the deck, never over a report another run is writing).\n"
    "N decks run at once. What each run says on its console (the stop line or the\n"
    "error report) goes into its summary line instead of the terminal: cases,\n"
    "reaches, rejected reaches, how it ended, the error code and text, and the\n"
    "time, one line per deck as it finishes, then a total. On a terminal a\n"
    "progress line shows on standard error.\n"
    "\n"
    "  -o OUTDIR       write the reports there (made if missing) instead of beside\n"
    "                  their decks\n"
    "  -j N            run N decks at once (default: the processors this process\n"
    "                  may use, its affinity mask and CPU quota honoured)\n"
    "  --glob PATTERN  the decks of a FOLDER: files matching PATTERN (* ? [set])\n"
    "  --format text   (default) a table\n"
    "  --format csv    RFC 4180, a header row, one row per deck, CR LF\n"
    "  --format json   one document: {\"decks\": [...], and the counts}\n"
    "\n"
    "A deck's status is normal (the stop line), error (an error report: the\n"
    "deck's fault or the arithmetic's) or trouble (the deck cannot be opened, its\n"
    "report is refused or cannot be written, or two decks would share a report).\n"
    "Exit status: the worst of the decks: 0 all normal, 1 an error, 2 trouble\n"
    "(or a command line or FOLDER that cannot be used); 130 after Ctrl-C, which\n"
    "tells the decks finished, names each report left unfinished and begins no\n"
    "other deck.\n";

namespace {

// The status of a command that Ctrl-C ended, as a shell reports one the
// interrupt ended: 128 and the signal number 2.
constexpr int kInterrupted = 130;

// How one deck's run ended, worst last; each is its exit status.
enum class DeckStatus { kNormal, kError, kTrouble };
constexpr const char* kStatusNames[] = {"normal", "error", "trouble"};

struct DeckResult {
  std::string deck;
  std::string report;
  long cases = 0;     // cases whose computation ended, cut short or not
  long reaches = 0;   // reaches solved
  long rejected = 0;  // of them, rejected
  DeckStatus status = DeckStatus::kNormal;
  int code = 0;         // the error code; 0 after the normal end
  std::string text;     // the failure's text, or the stop line
  std::string console;  // every byte the run wrote on its console
  double seconds = 0;
};

// The console of one run, kept in memory: names are given, so nothing is
// read; the stop line or the error report is kept for the summary.
class NoInput final : public recio::ByteReader {
 protected:
  size_t read_some(char*, size_t) override { return 0; }
};

class KeptText final : public recio::ByteSink {
 public:
  void write(const char* p, size_t n) override {
    // A console says a few lines; a bound keeps a run gone astray from
    // filling memory.
    const size_t room = kMax - std::min(kMax, text.size());
    text.append(p, std::min(n, room));
  }
  void flush() override {}
  static constexpr size_t kMax = 64 * 1024;
  std::string text;
};

class Counts final : public RunObserver {
 public:
  void reach_solved(const RunState&, int, Outcome o, int) override {
    ++reaches;
    if (o == Outcome::kRejected) ++rejected;
  }
  void case_ended(const RunState&, CaseEnding) override { ++cases; }
  void finished(const RunState&, const Failure* f, const recio::InputUnit* deck) override {
    if (f != nullptr) failure = *f;
    deck_opened = deck != nullptr;
  }

  long cases = 0, reaches = 0, rejected = 0;
  std::optional<Failure> failure;
  bool deck_opened = false;
};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == '\r' || s[b] == '\n')) ++b;
  return s.substr(b);
}

const char* status_name(DeckStatus s) {
  return kStatusNames[static_cast<size_t>(s)];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds as every form of the summary gives them.
std::string seconds_text(double seconds) {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.3f", seconds);
  return secs;
}

// Runs `deck` with its report to `report`, the console in memory.
DeckResult run_deck_to_report(const std::string& deck, const std::string& report) {
  const auto start = std::chrono::steady_clock::now();
  DeckResult r;
  r.deck = deck;
  r.report = report;
  // The run's storage is too large for a thread's stack.
  auto st = std::make_unique<RunState>();
  NoInput in;
  KeptText out, err;
  Console console{in, out, err};
  Counts counts;
  run(*st, console, {deck, report}, &counts);
  r.cases = counts.cases;
  r.reaches = counts.reaches;
  r.rejected = counts.rejected;
  r.console = out.text + err.text;
  if (!counts.failure) {
    r.text = trimmed(out.text);
  } else {
    const Failure& f = *counts.failure;
    r.code = f.code();
    r.text = trimmed(f.text());
    // An I/O error on the report's own unit is the report's trouble, not
    // the deck's: refused, locked by another run, or not written.
    const bool on_report =
        f.status() != 0 &&
        Failure::io(f.code(), static_cast<IoClass>(f.status()), report).text() == f.text();
    r.status = !counts.deck_opened || on_report ? DeckStatus::kTrouble : DeckStatus::kError;
  }
  r.seconds = seconds_since(start);
  return r;
}

// OUTDIR/NAME.rep for the deck NAME.EXT (beside the deck when `outdir` is empty).
std::string report_name_for(const std::string& deck, const std::string& outdir) {
  const size_t sep = deck.find_last_of("/\\");
  const std::string dir = sep == std::string::npos ? "" : deck.substr(0, sep);
  std::string name = sep == std::string::npos ? deck : deck.substr(sep + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += ".rep";
  const std::string& where = outdir.empty() ? dir : outdir;
  if (where.empty()) return sep == 0 ? "/" + name : name;
  return platform::path_in(where, name);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  // Where the last * matched, to let it take one more character on a miss.
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    bool step = false;
    size_t next_p = p + 1;
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        star_n = n;
        continue;
      }
      if (c == '?') {
        step = true;
      } else if (c == '[') {
        size_t q = p + 1;
        const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
        if (negate) ++q;
        bool found = false;
        const size_t first = q;
        while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
          if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
            found = found || (pattern[q] <= name[n] && name[n] <= pattern[q + 2]);
            q += 3;
          } else {
            found = found || pattern[q] == name[n];
            ++q;
          }
        }
        if (q < pattern.size()) {
          step = found != negate;
          next_p = q + 1;
        } else {
          step = c == name[n];  // no closing ]: a plain [
        }
      } else {
        step = c == name[n];
      }
    }
    if (step) {
      p = next_p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// Writes the summary lines in the chosen form as the decks finish.
class Summary {
 public:
  Summary(std::ostream& out, std::string format, size_t deck_width)
      : out_(out), format_(std::move(format)), width_(std::max<size_t>(deck_width, 4)) {}

  void begin() {
    if (format_ == "csv") {
      out_ << "deck,report,cases,reaches,rejected,status,code,text,seconds\r\n";
    } else if (format_ == "json") {
      out_ << "{\"decks\": [";
    } else {
      char line[160];
      std::snprintf(line, sizeof line, " %5s %7s %8s  %-7s %4s %8s  ", "CASES", "REACHES",
                    "REJECTED", "STATUS", "CODE", "SECONDS");
      out_ << pad("DECK") << line << "TEXT\n";
    }
    out_.flush();
  }

  void deck(const DeckResult& r) {
    ++count_[static_cast<size_t>(r.status)];
    const std::string secs = seconds_text(r.seconds);
    if (format_ == "csv") {
      out_ << csv_field(r.deck) << ',' << csv_field(r.report) << ',' << r.cases << ',' << r.reaches
           << ',' << r.rejected << ',' << status_name(r.status) << ',' << r.code << ','
           << csv_field(r.text) << ',' << secs << "\r\n";
    } else if (format_ == "json") {
      out_ << (first_ ? "\n" : ",\n") << "  {\"deck\": \"" << json_escape(r.deck)
           << "\", \"report\": \"" << json_escape(r.report) << "\", \"cases\": " << r.cases
           << ", \"reaches\": " << r.reaches << ", \"rejected\": " << r.rejected
           << ", \"status\": \"" << status_name(r.status) << "\", \"code\": " << r.code
           << ", \"text\": \"" << json_escape(r.text) << "\", \"console\": \""
           << json_escape(r.console) << "\", \"seconds\": " << secs << "}";
    } else {
      char line[160];
      const std::string code = r.code == 0 ? "" : std::to_string(r.code);
      std::snprintf(line, sizeof line, " %5ld %7ld %8ld  %-7s %4s %8s  ", r.cases, r.reaches,
                    r.rejected, status_name(r.status), code.c_str(), secs.c_str());
      out_ << pad(r.deck) << line << r.text << "\n";
    }
    first_ = false;
    out_.flush();
  }

  void end(double seconds) {
    const std::string secs = seconds_text(seconds);
    if (format_ == "json") {
      out_ << (first_ ? "" : "\n") << "], \"normal\": " << count_[0] << ", \"error\": " << count_[1]
           << ", \"trouble\": " << count_[2] << ", \"seconds\": " << secs << "}\n";
    } else if (format_ != "csv") {
      const size_t all = count_[0] + count_[1] + count_[2];
      out_ << plural(all, "deck", "decks") << ": " << count_[0] << " normal, " << count_[1]
           << " error, " << count_[2] << " trouble; " << secs << " s\n";
    }
    out_.flush();
  }

 private:
  std::string pad(const std::string& s) const {
    return s.size() >= width_ ? s : s + std::string(width_ - s.size(), ' ');
  }

  std::ostream& out_;
  std::string format_;
  size_t width_;
  size_t count_[3] = {0, 0, 0};
  bool first_ = true;
};

// The decks named: files as they are, folders by their files matching `glob`.
bool expand(const std::vector<std::string>& operands, const std::string& glob,
            std::vector<std::string>& decks, std::ostream& err) {
  for (const std::string& o : operands) {
    if (o == "-") {
      err << "levelprof-tools run: a deck from standard input cannot be run here; name its file\n";
      return false;
    }
    if (platform::file_facts(o).kind != platform::FileKind::kDirectory) {
      decks.push_back(o);
      continue;
    }
    std::vector<std::string> names;
    std::string why;
    if (!platform::folder_files(o, names, why)) {
      err << "levelprof-tools run: " << o << ": " << why << "\n";
      return false;
    }
    for (const std::string& n : names) {
      if (glob_match(glob, n)) decks.push_back(platform::path_in(o, n));
    }
  }
  return true;
}

// A report that another deck of this run writes too, or that is one of its
// decks, would be mixed or would overwrite that deck: only the first deck to
// claim a report name writes it.
std::optional<DeckResult> shared_report(const std::string& deck, const std::string& report,
                                        std::map<std::string, std::string>& claimed,
                                        const std::map<std::string, bool>& deck_names) {
  auto refused = [&](std::string why) {
    DeckResult r;
    r.deck = deck;
    r.report = report;
    r.status = DeckStatus::kTrouble;
    r.text = std::move(why);
    return r;
  };
  if (deck_names.count(report) != 0)
    return refused("the report " + report + " is a deck of this run");
  auto [it, fresh] = claimed.emplace(report, deck);
  if (!fresh) return refused("the report " + report + " is the report of " + it->second + " too");
  return std::nullopt;
}

// What the command line asks of a batch, once it is known to be usable.
struct Batch {
  std::string format;
  unsigned jobs = 0;
  std::vector<std::string> decks;
  std::string outdir;
};

bool read_batch(const Args& a, Batch& b, std::ostream& err) {
  if (!option_is(a, "format", {"text", "csv", "json"}, err)) return false;
  b.format = a.value("format", "text");
  b.jobs = platform::usable_cpus();
  if (a.has("jobs")) {
    const std::string j = a.value("jobs");
    char* end = nullptr;
    const unsigned long n = std::strtoul(j.c_str(), &end, 10);
    if (j.empty() || *end != '\0' || n == 0 || n > 1024 || j[0] == '-') {
      err << "levelprof-tools run: -j takes a number of decks from 1 to 1024, not " << j << "\n";
      return false;
    }
    b.jobs = static_cast<unsigned>(n);
  }
  if (a.decks.empty()) {
    err << "levelprof-tools run: no deck or folder named (levelprof-tools run --help)\n";
    return false;
  }
  if (!expand(a.decks, a.value("glob", "*.dat"), b.decks, err)) return false;
  b.outdir = a.value("output");
  std::string why;
  if (!b.outdir.empty() && !platform::make_folder(b.outdir, why)) {
    err << "levelprof-tools run: " << b.outdir << ": " << why << "\n";
    return false;
  }
  return true;
}

// The decks of a batch and the threads that run them. Workers take the decks
// in order; the calling thread takes each result as it comes, so that a deck
// that never ends (a pipe left open) holds one worker while every other deck
// finishes and is told.
class DeckPool {
 public:
  explicit DeckPool(const Batch& b)
      : decks_(b.decks),
        n_(decks_.size()),
        reports_(n_),
        results_(n_),
        to_run_(n_, true),
        running_(n_, false) {
    std::map<std::string, bool> deck_names;
    for (const std::string& d : decks_) deck_names[d] = true;
    std::map<std::string, std::string> claimed;
    for (size_t k = 0; k < n_; ++k) {
      reports_[k] = report_name_for(decks_[k], b.outdir);
      if (auto refused = shared_report(decks_[k], reports_[k], claimed, deck_names)) {
        results_[k] = std::move(*refused);
        to_run_[k] = false;
        finished_.push_back(k);
      }
    }
  }

  ~DeckPool() {
    for (std::thread& t : workers_) t.join();
  }

  void start(unsigned jobs) {
    const size_t runs = static_cast<size_t>(std::count(to_run_.begin(), to_run_.end(), true));
    const size_t threads = std::min<size_t>(std::max(1U, jobs), runs);
    for (size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
  }

  // The next result to tell, or nothing after an interrupt, when `unfinished`
  // holds the decks whose reports were being written.
  std::optional<size_t> next_told(std::vector<size_t>& unfinished) {
    std::unique_lock<std::mutex> lock(m_);
    while (
        !ready_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !finished_.empty(); })) {
      if (!platform::interrupted()) continue;
      next_.store(n_);
      for (size_t r = 0; r < n_; ++r) {
        if (running_[r]) unfinished.push_back(r);
      }
      return std::nullopt;
    }
    const size_t k = finished_.front();
    finished_.pop_front();
    return k;
  }

  size_t size() const { return n_; }
  const DeckResult& result(size_t k) const { return results_[k]; }
  const std::string& deck(size_t k) const { return decks_[k]; }
  const std::string& report(size_t k) const { return reports_[k]; }

 private:
  void work() {
    for (size_t k; (k = next_.fetch_add(1)) < n_;) {
      if (!to_run_[k]) continue;
      {
        const std::lock_guard<std::mutex> lock(m_);
        running_[k] = true;
      }
      DeckResult r = run_deck_to_report(decks_[k], reports_[k]);
      const std::lock_guard<std::mutex> lock(m_);
      running_[k] = false;
      results_[k] = std::move(r);
      finished_.push_back(k);
      ready_.notify_one();
    }
  }

  const std::vector<std::string>& decks_;
  const size_t n_;
  std::vector<std::string> reports_;
  std::vector<DeckResult> results_;  // each written by one worker before it is told
  std::vector<bool> to_run_;
  std::mutex m_;
  std::condition_variable ready_;
  std::atomic<size_t> next_{0};
  std::vector<bool> running_;    // under m_
  std::deque<size_t> finished_;  // under m_: ready to be told, in the order they finished
  std::vector<std::thread> workers_;
};

// "N of M decks done" on a terminal's standard error, cleared before any
// other line is written.
class Progress {
 public:
  Progress(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  void clear() {
    if (width_ == 0) return;
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
  }
  void show(size_t done, size_t all) {
    if (!shown_ || done >= all) return;
    const std::string line =
        "run: " + std::to_string(done) + " of " + std::to_string(all) + " decks done";
    err_ << line << std::flush;
    width_ = line.size();
  }

 private:
  std::ostream& err_;
  bool shown_;
  size_t width_ = 0;
};

}  // namespace

int run_command(const Args& a, std::ostream& out, std::ostream& err) {
  Batch batch;
  if (!read_batch(a, batch, err)) return kUsageError;
  const auto start = std::chrono::steady_clock::now();
  DeckPool pool(batch);
  // Ctrl-C stops the command, not a run in the middle of a record: what has
  // finished is told, the reports being written are named, and no deck is
  // begun after it.
  platform::catch_interrupts();
  pool.start(batch.jobs);

  size_t deck_width = 0;
  for (const std::string& d : batch.decks) deck_width = std::max(deck_width, d.size());
  Summary summary(out, batch.format, deck_width);
  Progress progress(err, a.out_fd >= 0 && platform::is_terminal(2));
  summary.begin();
  DeckStatus worst = DeckStatus::kNormal;
  for (size_t told = 0; told < pool.size(); ++told) {
    std::vector<size_t> unfinished;
    const std::optional<size_t> k = pool.next_told(unfinished);
    progress.clear();
    if (!k) {
      summary.end(seconds_since(start));
      for (size_t r : unfinished) {
        err << "levelprof-tools run: interrupted while " << pool.report(r) << " of " << pool.deck(r)
            << " was being written: that report is not whole\n";
      }
      err << "levelprof-tools run: interrupted: " << told << " of " << pool.size()
          << " decks told, the reports above them whole\n";
      out.flush();
      err.flush();
      // The runs still going hold their files; ending the process is what
      // stops them, as it would have without the interrupt being caught.
      std::_Exit(kInterrupted);
    }
    summary.deck(pool.result(*k));
    worst = std::max(worst, pool.result(*k).status);
    progress.show(told + 1, pool.size());
  }
  progress.clear();
  summary.end(seconds_since(start));
  return static_cast<int>(worst);
}

}  // namespace levelprof::tools
