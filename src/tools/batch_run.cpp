#include "tools/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "diag/failure.h"
#include "run/platform.h"
#include "run/run.h"
#include "run/units.h"
#include "tools/export.h"
#include "tools/text_chars.h"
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
    "Each path is the file it names, blanks, commas and names such as con.dat\n"
    "included. N decks run at once. What each run says on its console (the stop\n"
    "line or the error report) goes into its summary line instead of the\n"
    "terminal: cases, reaches, rejected reaches, how it ended, the error code and\n"
    "text, and the time, one line per deck in the order the decks were named (a\n"
    "FOLDER's by name), then a total. On a terminal a progress line shows on\n"
    "standard error.\n"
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
    "report is refused or cannot be written, or is a deck of this run or its\n"
    "standard output or standard error, or two decks would share a report).\n"
    "Standard output or standard error on the file of a deck is refused before\n"
    "any deck runs.\n"
    "Exit status: the worst of the decks: 0 all normal, 1 an error, 2 trouble\n"
    "(or a command line or FOLDER that cannot be used); after Ctrl-C (130),\n"
    "SIGTERM (143) or a hang-up (129) the decks finished are told, each report\n"
    "left unfinished is named and no other deck is begun; a signal ignored when\n"
    "the command starts (nohup) stays ignored.\n";

namespace {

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
  // The paths as they stand: through levelprof's name rules a blank or a
  // comma would end the name, and con.dat would be the console.
  run_files(*st, console, UnitFiles{deck, report}, &counts);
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
  const size_t sep = deck.find_last_of(platform::path_separators());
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
      // Names and the text as characters, UTF-8 where they are; the console
      // as the bytes it was, each as the character of its value.
      out_ << (first_ ? "\n" : ",\n") << "  {\"deck\": \"" << json_name(r.deck)
           << "\", \"report\": \"" << json_name(r.report) << "\", \"cases\": " << r.cases
           << ", \"reaches\": " << r.reaches << ", \"rejected\": " << r.rejected
           << ", \"status\": \"" << status_name(r.status) << "\", \"code\": " << r.code
           << ", \"text\": \"" << json_name(r.text) << "\", \"console\": \""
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
    const size_t n = char_count(s);
    return n >= width_ ? s : s + std::string(width_ - n, ' ');
  }
  static std::string json_name(const std::string& s) { return json_text(platform::name_text(s)); }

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

// What the command line asks of a batch, once it is known to be usable.
struct Batch {
  std::string format;
  unsigned jobs = 0;
  std::vector<std::string> decks;
  std::string outdir;
  int out_fd = -1;  // the summary's descriptor, -1 in memory
  int err_fd = -1;
  platform::StreamKey out, err;  // their files
};

// The files of a batch by identity, so that two names of one file (./x.rep
// and x.rep, a hard link, a symbolic link) are one file.
class FileKeys {
 public:
  // A report that is no regular file, pipe or name still to be made (a
  // directory) fails when its run opens it; until then its name stands for it.
  static std::string of(const std::string& path) {
    std::string key = platform::file_key(path);
    return key.empty() ? "name " + path : key;
  }

  // Notes `name` under its key; the name noted first under it, if another.
  const std::string* claim(const std::string& key, const std::string& name) {
    auto [it, fresh] = names_.emplace(key, name);
    return fresh ? nullptr : &it->second;
  }
  const std::string* find(const std::string& key) const {
    auto it = names_.find(key);
    return it == names_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string> names_;
};

// A report that is one of the decks of this run would overwrite that deck,
// and one that another deck writes too would be mixed with its report: only
// the first deck to claim a report writes it.
std::optional<DeckResult> shared_report(const std::string& deck, const std::string& report,
                                        const FileKeys& decks, FileKeys& reports, const Batch& b) {
  auto refused = [&](std::string why) {
    DeckResult r;
    r.deck = deck;
    r.report = report;
    r.status = DeckStatus::kTrouble;
    r.text = std::move(why);
    return r;
  };
  const std::string key = FileKeys::of(report);
  if (const std::string* other = decks.find(key)) {
    return refused("the report " + report + " is the deck " + *other + " of this run");
  }
  if (const std::string* other = reports.claim(key, deck)) {
    return refused("the report " + report + " is the report of " + *other + " too");
  }
  // The summary or the messages written into a report would be mixed with
  // it (`run d.dat > d.rep`).
  for (const auto& [stream, name] : {std::pair{&b.out, "output"}, std::pair{&b.err, "error"}}) {
    if (stream->never) continue;
    const bool same = stream->key.empty()
                          ? platform::same_file(platform::literal_path(report),
                                                stream == &b.out ? b.out_fd : b.err_fd)
                          : key == stream->key;
    if (same) return refused("the report " + report + " is standard " + name);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> run_inputs(const Args& a) {
  std::vector<std::string> decks;
  std::ostringstream unused;
  if (!expand(a.decks, a.value("glob", "*.dat"), decks, unused)) return a.decks;
  return decks;
}

namespace {

bool read_batch(const Args& a, Batch& b, std::ostream& err) {
  if (!option_is(a, "format", {"text", "csv", "json"}, err)) return false;
  b.format = a.value("format", "text");
  b.out_fd = a.out_fd;
  b.err_fd = a.err_fd;
  b.out = platform::stream_key(a.out_fd);
  b.err = platform::stream_key(a.err_fd);
  b.jobs = platform::usable_cpus();
  if (a.has("jobs")) {
    const std::string j = a.value("jobs");
    // Digits alone: strtoul would also take leading blanks and a sign.
    const bool digits = !j.empty() && j.size() <= 4 && std::all_of(j.begin(), j.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    const unsigned long n = digits ? std::strtoul(j.c_str(), nullptr, 10) : 0;
    if (n == 0 || n > 1024) {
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
// in order; the calling thread tells each result in the order the decks were
// named, so that two runs of one batch give one summary, while a deck that
// never ends (a pipe left open) holds one worker and every other deck still
// runs and its report is written.
class DeckPool {
 public:
  explicit DeckPool(const Batch& b)
      : decks_(b.decks),
        n_(decks_.size()),
        reports_(n_),
        results_(n_),
        to_run_(n_, true),
        running_(n_, false),
        finished_(n_, false) {
    FileKeys deck_keys, report_keys;
    for (const std::string& d : decks_) deck_keys.claim(FileKeys::of(d), d);
    for (size_t k = 0; k < n_; ++k) {
      reports_[k] = report_name_for(decks_[k], b.outdir);
      if (auto refused = shared_report(decks_[k], reports_[k], deck_keys, report_keys, b)) {
        results_[k] = std::move(*refused);
        to_run_[k] = false;
        finished_[k] = true;
        ++finished_count_;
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

  // Waits until more than `seen` decks have finished; false after an
  // interrupt, when no deck is begun any more.
  bool wait_for_more(size_t seen) {
    std::unique_lock<std::mutex> lock(m_);
    while (!ready_.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return finished_count_ > seen; })) {
      if (!platform::interrupted()) continue;
      next_.store(n_);
      return false;
    }
    return true;
  }

  size_t finished_count() {
    const std::lock_guard<std::mutex> lock(m_);
    return finished_count_;
  }
  bool finished(size_t k) {
    const std::lock_guard<std::mutex> lock(m_);
    return finished_[k];
  }
  // The decks whose reports are being written.
  std::vector<size_t> running() {
    const std::lock_guard<std::mutex> lock(m_);
    std::vector<size_t> r;
    for (size_t k = 0; k < n_; ++k) {
      if (running_[k]) r.push_back(k);
    }
    return r;
  }

  size_t size() const { return n_; }
  // Read once finished(k) has said so.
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
      finished_[k] = true;
      ++finished_count_;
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
  std::vector<bool> running_;   // under m_
  std::vector<bool> finished_;  // under m_
  size_t finished_count_ = 0;   // under m_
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
  // Ctrl-C, SIGTERM and a hang-up stop the command, not a run in the middle
  // of a record: what has finished is told, the reports being written are
  // named, and no deck is begun after it.
  platform::catch_interrupts();
  pool.start(batch.jobs);

  size_t deck_width = 0;
  for (const std::string& d : batch.decks) deck_width = std::max(deck_width, char_count(d));
  Summary summary(out, batch.format, deck_width);
  Progress progress(err, a.out_fd >= 0 && platform::is_terminal(2));
  summary.begin();
  DeckStatus worst = DeckStatus::kNormal;
  size_t told = 0;
  const auto tell_finished = [&] {
    for (; told < pool.size() && pool.finished(told); ++told) {
      summary.deck(pool.result(told));
      worst = std::max(worst, pool.result(told).status);
    }
  };
  for (size_t seen = 0; told < pool.size();) {
    if (!pool.wait_for_more(seen)) {
      progress.clear();
      // The decks that finished after one still running are told as well,
      // in their order; only those being written are left out.
      const std::vector<size_t> unfinished = pool.running();
      size_t shown = 0;
      for (size_t k = told; k < pool.size(); ++k) {
        if (!pool.finished(k)) continue;
        summary.deck(pool.result(k));
        ++shown;
      }
      summary.end(seconds_since(start));
      for (size_t r : unfinished) {
        err << "levelprof-tools run: interrupted while " << pool.report(r) << " of " << pool.deck(r)
            << " was being written: that report is not whole\n";
      }
      err << "levelprof-tools run: interrupted: " << told + shown << " of " << pool.size()
          << " decks told, the reports above them whole\n";
      out.flush();
      err.flush();
      // The runs still going hold their files; ending the process is what
      // stops them, as it would have without the signal being caught.
      std::_Exit(platform::interrupted_status());
    }
    seen = pool.finished_count();
    progress.clear();
    tell_finished();
    progress.show(seen, pool.size());
  }
  progress.clear();
  summary.end(seconds_since(start));
  return static_cast<int>(worst);
}

}  // namespace levelprof::tools
