// levelprof-tools fix as a stream: the deck comes in blocks that may split a
// CR LF or a line anywhere, each line goes out when it is finished, and a
// line longer than its record's fields is copied or cut without being held,
// so that memory stays small however long a line or how many lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "tools/fix.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

struct Told final : tools::FixSink {
  std::string text;
  void fixed(const tools::Fix& f) override {
    text += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what + "\n";
  }
};

// The deck fixed from blocks of `block` bytes (0: all at once).
std::pair<std::string, std::string> fixed_in_blocks(const std::string& deck,
                                                    const tools::FixOptions& o, size_t block) {
  std::string out;
  Told told;
  tools::DeckFixer fixer(o, out, told);
  if (block == 0) block = deck.size() + 1;
  for (size_t at = 0; at < deck.size(); at += block) {
    fixer.bytes(deck.data() + at, std::min(block, deck.size() - at));
  }
  fixer.end();
  return {out, told.text};
}

const std::string kHead = "RUN\r\n       1\r\nCASE\r\n";

// Each case gives its whole result; every case is also fed a byte at a time
// and in blocks of 3 and 64, which must change nothing.
TEST(FixStream, LineEndsTabsAndCutsWhereverTheBlocksSplitTheDeck) {
  const std::string note(200, 'n');
  const struct {
    const char* name;
    std::string deck;
    tools::FixOptions options;
    std::string want;
    std::string fixes;
  } cases[] = {
      {"CRs alone in a row each end a line; the empty lines are records too",
       "RUN\r\r\r       0\r\n",
       {},
       "RUN\r\n\r\n\r\n       0\r\n",
       "1:4: CR alone ends the line: made CR LF\n2:1: CR alone ends the line: made CR LF\n"
       "3:1: CR alone ends the line: made CR LF\n"},
      {"two CRs too many before a CR LF",
       "RUN\r\r\r\n       0\r\n",
       {},
       "RUN\r\n       0\r\n",
       "1:4: 2 CRs before the CR LF removed (the run would read them as characters)\n"},
      {"a CR alone before the end mark, which keeps what follows it",
       "RUN\r\n       0\r\x1a\r\n\tx\r",
       {},
       "RUN\r\n       0\r\n\x1a\r\n\tx\r",
       "2:9: CR alone ends the line: made CR LF\n"},
      {"a last line without a line end keeps none",
       "RUN\r\n\t      0",
       {},
       "RUN\r\n       0",
       "2:1: TAB made one blank, which reads the same\n"},
      {"a note cut with its TABs, which need no fix of their own",
       "RUN\r\n       1\t! one case\t!\r\n",
       {.trim = true},
       "RUN\r\n       1\r\n",
       "2:9: 13 characters after column 8, which the run does not read, cut: '! one case !'\n"},
      {"the same note, its TABs expanded before the cut is counted",
       "RUN\r\n       1\t! one case\t!\r\n",
       {.expand_tabs = true, .trim = true},
       "RUN\r\n       1\r\n",
       "2:9: 25 characters after column 8, which the run does not read, cut: '! one case      "
       "!'\n"},
      {"blanks alone cut",
       "RUN\r\n       1" + std::string(30, ' ') + "\n",
       {.trim = true},
       "RUN\r\n       1\r\n",
       "2:9: 30 characters after column 8, which the run does not read, cut (blanks)\n"
       "2:39: LF alone ends the line: made CR LF\n"},
      {"a long title cut after 80 columns, quoted in part",
       std::string(80, 'T') + note + "\r\n       0\r\n",
       {.trim = true},
       std::string(80, 'T') + "\r\n       0\r\n",
       "1:81: 200 characters after column 80, which the run does not read, cut: "
       "'nnnnnnnnnnnnnnnnnnnnnnnn...'\n"},
      {"the fields' fixes, then a TAB in a long note as it comes, then the line end",
       kHead + "       6       2       2" + "1       " + note + "\t" + note + "\n",
       {.align = true},
       kHead + "       6       2       2       1" + note + " " + note + "\r\n",
       "4:25: the print option OPTION in columns 25-32 right-aligned: '1' read 10000000, now "
       "reads 1\n"
       "4:233: TAB made one blank, which reads the same\n"
       "4:434: LF alone ends the line: made CR LF\n"},
      {"a line short of its fields: its fixes in column order",
       kHead + "\t      2       2       2\t1  \r",
       {.align = true},
       kHead + "       2       2       2       1\r\n",
       "4:1: TAB made one blank, which reads the same\n"
       "4:25: TAB made one blank, which reads the same\n"
       "4:25: the print option OPTION in columns 25-32 right-aligned: '1' read 100, now reads 1\n"
       "4:29: CR alone ends the line: made CR LF\n"},
      {"lines past the deck's last record: only their line ends",
       "RUN\n       0\n\tafter\t\n",
       {.expand_tabs = true, .trim = true, .align = true},
       "RUN\r\n       0\r\n\tafter\t\r\n",
       "1:4: LF alone ends the line: made CR LF\n2:9: LF alone ends the line: made CR LF\n"
       "3:8: LF alone ends the line: made CR LF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [bytes, fixes] = fixed_in_blocks(c.deck, c.options, 0);
    EXPECT_EQ(first_difference(bytes, c.want), "");
    EXPECT_EQ(fixes, c.fixes);
    for (size_t block : {1, 3, 64}) {
      const auto [b, f] = fixed_in_blocks(c.deck, c.options, block);
      EXPECT_EQ(first_difference(b, bytes), "") << "blocks of " << block;
      EXPECT_EQ(f, fixes) << "blocks of " << block;
    }
    // Fixed once, the deck has nothing more to fix.
    const auto [again, none] = fixed_in_blocks(bytes, c.options, 0);
    EXPECT_EQ(first_difference(again, bytes), "");
    EXPECT_EQ(none, "");
  }
}

TEST(FixStream, InPlaceLeavesADeckWithNothingToFixUntouched) {
  ScratchDir dir;
  const fs::path deck = dir.path() / "deck.dat";
  write_file(deck, crlf(deck_a()));
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(deck, old_time);
  struct stat before {};
  ASSERT_EQ(stat(deck.c_str(), &before), 0);

  const RunResult r = run_tools(dir.path(), {"fix", "--in-place", "--trim", "deck.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat after {};
  ASSERT_EQ(stat(deck.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the deck was replaced";
  EXPECT_EQ(fs::last_write_time(deck), old_time) << "the deck was rewritten";
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

// Memory: levelprof-tools fix fed through a pipe under an address-space
// limit that a deck held whole would exceed, its output read back as it
// streams, its peak resident size taken from the kernel.
constexpr rlim_t kAddressSpace = 256u << 20;
constexpr long kPeakLimitKiB = 16 * 1024;

struct Streamed {
  int status = -1;
  long peak_kib = -1;
};

// Produces the next piece of standard input; false when it has ended.
using Producer = std::function<bool(std::string& chunk)>;
// Takes each piece of standard output or standard error as it arrives.
using Consumer = std::function<void(const char* p, size_t n)>;

Streamed run_fix_streamed(const std::vector<std::string>& args, Producer feed, Consumer out,
                          Consumer err) {
  int in[2], o[2], e[2];
  if (pipe(in) != 0 || pipe(o) != 0 || pipe(e) != 0) return {};
  std::vector<std::string> words = {LEVELPROF_TOOLS_EXE, "fix"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
    dup2(in[0], 0);
    dup2(o[1], 1);
    dup2(e[1], 2);
    for (int fd : {in[0], in[1], o[0], o[1], e[0], e[1]}) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(o[1]);
  close(e[1]);
  Streamed s;
  if (pid < 0) {
    for (int fd : {in[1], o[0], e[0]}) close(fd);
    return s;
  }
  // A fix that stops reading early must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    std::string chunk;
    bool open = true;
    while (open && feed(chunk)) {
      for (size_t done = 0; done < chunk.size();) {
        const ssize_t k = write(in[1], chunk.data() + done, chunk.size() - done);
        if (k <= 0) {
          open = false;
          break;
        }
        done += static_cast<size_t>(k);
      }
    }
    close(in[1]);
  });
  std::vector<char> buf(1 << 16);
  pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t k = read(p.fd, buf.data(), buf.size());
      if (k <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == o[0] ? out : err)(buf.data(), static_cast<size_t>(k));
    }
  }
  writer.join();
  int ws = 0;
  rusage ru{};
  wait4(pid, &ws, 0, &ru);
  s.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  s.peak_kib = ru.ru_maxrss;
  return s;
}

// Hands out `chunk`, `times` times, then `rest` once.
Producer repeated(std::string chunk, long times, std::string rest) {
  return [=, left = times, done = false](std::string& c) mutable {
    if (left > 0) {
      --left;
      c = chunk;
      return true;
    }
    if (done) return false;
    done = true;
    c = rest;
    return true;
  };
}

// Compares a stream, piece by piece as it arrives, with the pieces that
// `want` produces, keeping neither.
class StreamCompare {
 public:
  explicit StreamCompare(Producer want) : want_(std::move(want)) {}
  void take(const char* p, size_t n) {
    while (n > 0) {
      if (at_ == chunk_.size()) {
        at_ = 0;
        if (!want_(chunk_)) chunk_.clear();
        if (chunk_.empty()) {
          if (first_bad_ == UINT64_MAX) first_bad_ = size_;  // more than wanted
          size_ += n;
          return;
        }
      }
      const size_t k = std::min(n, chunk_.size() - at_);
      if (first_bad_ == UINT64_MAX && std::memcmp(p, chunk_.data() + at_, k) != 0) {
        size_t i = 0;
        while (p[i] == chunk_[at_ + i]) ++i;
        first_bad_ = size_ + i;
      }
      at_ += k;
      size_ += k;
      p += k;
      n -= k;
    }
  }
  // The offset of the first byte that differs, or of the end of a stream
  // cut short; empty when all is as wanted.
  std::string difference() {
    std::string rest;
    if (first_bad_ == UINT64_MAX && at_ == chunk_.size() && want_(rest) && !rest.empty()) {
      return "output ends early, at byte " + std::to_string(size_);
    }
    return first_bad_ == UINT64_MAX ? "" : "output differs from byte " + std::to_string(first_bad_);
  }

 private:
  Producer want_;
  std::string chunk_;
  size_t at_ = 0;
  uint64_t size_ = 0;
  uint64_t first_bad_ = UINT64_MAX;
};

class FixMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit means nothing under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit means nothing under AddressSanitizer";
#endif
#endif
#ifdef LEVELPROF_EXE_RUNNER
    GTEST_SKIP() << "an emulator needs an address space of its own";
#endif
  }
};

// 128 MiB of a run title and 128 MiB of a note after the case count, a TAB
// in the note every KiB; with `tab` a blank, what fix makes of it. Handed
// out 64 KiB at a time.
constexpr long kKiBs = 128 * 1024;
constexpr long kPiece = 64;  // KiB
std::string title_piece() {
  std::string s(kPiece * 1024, ' ');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + i % 1024 % 26);
  return s;
}

Producer two_long_lines(char tab = '\t') {
  std::string note;
  for (long i = 0; i < kPiece; ++i) note += std::string(1023, 'n') + tab;
  return [title = title_piece(), note, k = 0L](std::string& c) mutable {
    constexpr long kPieces = kKiBs / kPiece;
    if (k < kPieces) {
      c = title;
    } else if (k == kPieces) {
      c = "\r\n       0";
    } else if (k <= 2 * kPieces) {
      c = note;
    } else if (k == 2 * kPieces + 1) {
      c = "\r\n";
    } else {
      return false;
    }
    ++k;
    return true;
  };
}

// Counts the lines of a stream and keeps its first and last.
struct Lines {
  uint64_t count = 0;
  std::string first, last, line;
  void take(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != '\n') {
        line += p[i];
        continue;
      }
      if (count++ == 0) first = line;
      last.swap(line);
      line.clear();
    }
  }
};

TEST_F(FixMemory, LinesOfOneHundredAndTwentyEightMebibytesCopiedThrough) {
  StreamCompare out(two_long_lines(' '));
  Lines err;
  const Streamed s = run_fix_streamed(
      {"-"}, two_long_lines(), [&](const char* p, size_t n) { out.take(p, n); },
      [&](const char* p, size_t n) { err.take(p, n); });
  ASSERT_EQ(s.status, 0) << err.first;
  EXPECT_EQ(out.difference(), "");
  EXPECT_EQ(err.count, static_cast<uint64_t>(kKiBs)) << "one fix for each TAB";
  EXPECT_EQ(err.first,
            "-:2:1032: fixed: TAB made one blank, which reads the same [LP404 tab-made-blank]");
  EXPECT_EQ(err.last,
            "-:2:" + std::to_string(8 + kKiBs * 1024) +
                ": fixed: TAB made one blank, which reads the same [LP404 tab-made-blank]");
  EXPECT_GT(s.peak_kib, 0);
  EXPECT_LT(s.peak_kib, kPeakLimitKiB);
}

TEST_F(FixMemory, LinesOfOneHundredAndTwentyEightMebibytesCut) {
  std::string out, err;
  const Streamed s = run_fix_streamed(
      {"-", "--trim"}, two_long_lines(), [&](const char* p, size_t n) { out.append(p, n); },
      [&](const char* p, size_t n) { err.append(p, n); });
  ASSERT_EQ(s.status, 0) << err.substr(0, 1000);
  EXPECT_EQ(out, title_piece().substr(0, 80) + "\r\n       0\r\n");
  EXPECT_EQ(err,
            "-:1:81: fixed: 134217648 characters after column 80, which the run does not read, "
            "cut: 'CDEFGHIJKLMNOPQRSTUVWXYZ...' [LP406 text-cut]\n"
            "-:2:9: fixed: 134217728 characters after column 8, which the run does not read, "
            "cut: 'nnnnnnnnnnnnnnnnnnnnnnnn...' [LP406 text-cut]\n");
  EXPECT_GT(s.peak_kib, 0);
  EXPECT_LT(s.peak_kib, kPeakLimitKiB);
}

TEST_F(FixMemory, TwoMebibytesOfBareLineFeeds) {
  constexpr long kLines = 2 * 1024 * 1024;
  std::string crlfs;
  for (long i = 0; i < kPiece * 1024; ++i) crlfs += "\r\n";
  StreamCompare out(repeated(crlfs, kLines / (kPiece * 1024), ""));
  Lines err;
  const Streamed s = run_fix_streamed(
      {"-"}, repeated(std::string(kPiece * 1024, '\n'), kLines / (kPiece * 1024), ""),
      [&](const char* p, size_t n) { out.take(p, n); },
      [&](const char* p, size_t n) { err.take(p, n); });
  ASSERT_EQ(s.status, 0) << err.first;
  EXPECT_EQ(out.difference(), "");
  // Told at the first line, the rest counted in one line at the end.
  EXPECT_EQ(err.count, 2u);
  EXPECT_EQ(err.first,
            "-:1:1: fixed: LF alone ends the line: made CR LF [LP401 lone-lf-made-crlf]");
  EXPECT_EQ(err.last,
            "-: fixed: and so do " + std::to_string(kLines - 1) +
                " more lines: LF alone ends the line: made CR LF [LP401 lone-lf-made-crlf]");
  EXPECT_GT(s.peak_kib, 0);
  EXPECT_LT(s.peak_kib, kPeakLimitKiB);
}

}  // namespace
}  // namespace levelprof::testing
