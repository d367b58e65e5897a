// Memory that does not grow with the deck: a run title record of 1 GiB and a
// deck of 100,000 cases, both streamed through a pipe as standard input and
// never stored, run under /usr/bin/time -v with a peak resident size below
// 8 MiB. The reports are checked too, the big one as it streams back.
//
// Slow (about a minute), so opt-in: LEVELPROF_SLOW=1 ctest -R FixedMemory
// on a build without sanitizers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "../support/run_exe.h"

namespace levelprof::testing {
namespace {

constexpr long kLimitKiB = 8 * 1024;
const std::string kStop = "\r\nStop - Program terminated.\r\n";

// Produces the next piece of a stream into `chunk`; false when it has ended.
using Producer = std::function<bool(std::string& chunk)>;
// Takes each piece of standard output as it arrives.
using Consumer = std::function<void(const char* p, size_t n)>;

struct Measured {
  int status = -1;
  long peak_kib = -1;
  std::string out;  // standard output unless a consumer took it
};

// Runs /usr/bin/time -v levelprof ARGS in `dir`, standard input fed from
// `feed` through a pipe, standard output read back through another.
Measured run_measured(const fs::path& dir, const std::vector<std::string>& args, Producer feed,
                      Consumer take = nullptr) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const fs::path time_path = dir / ".time";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  posix_spawn_file_actions_addopen(&fa, 2, time_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> words{"/usr/bin/time", "-v"};
  for (const std::string& w : command_for(LEVELPROF_EXE)) words.push_back(w);
  words.insert(words.end(), args.begin(), args.end());
  pid_t pid;
  const int spawned = spawn_words(&pid, words, &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  Measured m;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return m;
  }

  // A run that stops reading early must not kill the test with SIGPIPE.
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
  for (ssize_t k; (k = read(out[0], buf.data(), buf.size())) > 0;) {
    if (take) {
      take(buf.data(), static_cast<size_t>(k));
    } else {
      m.out.append(buf.data(), static_cast<size_t>(k));
    }
  }
  close(out[0]);
  writer.join();
  int ws = 0;
  waitpid(pid, &ws, 0);
  m.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  const std::string report = read_file(time_path);
  std::smatch match;
  if (std::regex_search(report, match,
                        std::regex(R"(Maximum resident set size \(kbytes\): (\d+))"))) {
    m.peak_kib = std::stol(match[1]);
  }
  fs::remove(time_path);
  return m;
}

// A producer that hands out the pieces of `parts` in order, each repeated.
Producer sequence(std::vector<std::pair<std::string, long>> parts) {
  size_t i = 0;
  long left = parts.empty() ? 0 : parts[0].second;
  return [parts = std::move(parts), i, left](std::string& chunk) mutable {
    while (i < parts.size() && left == 0) {
      if (++i < parts.size()) left = parts[i].second;
    }
    if (i >= parts.size()) return false;
    chunk = parts[i].first;
    --left;
    return true;
  };
}

const std::string kCase =
    "DECK A: ONE REACH OVER FOUR SECTIONS\r\n"
    "       4       2       2       0\r\n"
    "     1.0     2.0     3.0     4.0\r\n"
    "    10.0    20.0    30.0    40.0\r\n"
    "     1.0     1.0     1.0     1.0\r\n"
    "       1          1000.0          1000.0          1000.0\r\n"
    "       4          2000.0          2000.0          1000.0\r\n"
    "       1             0.0           100.0\r\n"
    "       4           101.0             0.0\r\n";

std::string field(long v, size_t w) {
  std::string s = std::to_string(v);
  return s.size() > w ? std::string(w, '*') : std::string(w - s.size(), ' ') + s;
}

class FixedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "peak memory means nothing under AddressSanitizer";
#endif
    const char* slow = std::getenv("LEVELPROF_SLOW");
    if (slow == nullptr || std::string(slow) != "1") {
      GTEST_SKIP() << "slow; set LEVELPROF_SLOW=1 to run";
    }
    ASSERT_TRUE(fs::exists("/usr/bin/time")) << "needs /usr/bin/time (Debian package time)";
  }
  ScratchDir dir_;
};

TEST_F(FixedMemory, RunTitleRecordOfOneGibibyte) {
  // The record's first 80 characters are the title; the rest is discarded
  // as it streams past, so the report equals that of the 80 characters alone.
  std::string line(1 << 20, ' ');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('A' + i % 26);
  const std::string rest = "\r\n       1\r\n" + kCase;
  Measured m =
      run_measured(dir_.path(), {"con", "report.txt"}, sequence({{line, 1024}, {rest, 1}}));
  ASSERT_EQ(m.status, 0) << m.out;
  EXPECT_EQ(m.out, kStop);
  const std::string report = read_file(dir_.path() / "report.txt");

  write_file(dir_.path() / "short.dat", line.substr(0, 80) + rest);
  RunResult ref = run_exe(dir_.path(), {"short.dat", "short.txt"});
  ASSERT_EQ(ref.status, 0);
  EXPECT_EQ("", first_difference(report, read_file(dir_.path() / "short.txt")));

  EXPECT_GT(m.peak_kib, 0);
  EXPECT_LT(m.peak_kib, kLimitKiB);
  std::printf("peak resident size, 1 GiB record: %ld KiB\n", m.peak_kib);
}

TEST_F(FixedMemory, HundredThousandCases) {
  // One case's block of the report, from a run of one case; the report of
  // n cases is the header, the block n times with its case number, and the
  // final separator. Every case number fills its I5 field (100000 shows as
  // asterisks), so every block has the same length.
  write_file(dir_.path() / "one.dat", "FIXED MEMORY\r\n       1\r\n" + kCase);
  ASSERT_EQ(run_exe(dir_.path(), {"one.dat", "one.txt"}).status, 0);
  const std::string one = read_file(dir_.path() / "one.txt");
  const std::string count_label = "NUMBER OF REGION =";
  const size_t count_at = one.find(count_label);
  ASSERT_NE(count_at, std::string::npos);
  const size_t header_end = one.find("\r\n", count_at) + 2;
  const std::string final_separator = " \r\n \r\n \r\n" + std::string(132, '*') + "\r\n \r\n \r\n";
  const std::string block =
      one.substr(header_end, one.size() - header_end - final_separator.size());
  const std::string case_label = "CASE =";
  const size_t case_at = block.find(case_label) + case_label.size();
  ASSERT_EQ(block.substr(case_at, 5), "    1");

  std::vector<long> peaks;
  for (long n : {1000L, 100000L}) {
    std::string header = one.substr(0, header_end);
    header.replace(count_at + count_label.size(), 8, field(n, 8));

    // Compares the report with the expected bytes as it streams back.
    long next_case = 0;
    std::string want = header;
    size_t pos = 0;
    uint64_t offset = 0, mismatch = UINT64_MAX;
    auto compare = [&](const char* p, size_t k) {
      while (k > 0) {
        if (pos == want.size()) {
          if (next_case == n) {
            if (mismatch == UINT64_MAX) mismatch = offset;  // more than expected
            return;
          }
          want = block;
          want.replace(case_at, 5, field(++next_case, 5));
          if (next_case == n) want += final_separator + kStop;
          pos = 0;
        }
        const size_t c = std::min(k, want.size() - pos);
        if (mismatch == UINT64_MAX && want.compare(pos, c, p, c) != 0) mismatch = offset;
        pos += c;
        p += c;
        k -= c;
        offset += c;
      }
    };
    // The report goes to standard output as a file unit, followed there by
    // the stop line, so nothing of it is kept on disk or in memory.
    std::string deck = "FIXED MEMORY\r\n" + field(n, 8) + "\r\n";
    Measured m = run_measured(dir_.path(), {"con", "/dev/stdout"},
                              sequence({{deck, 1}, {kCase, n}}), compare);
    EXPECT_EQ(m.status, 0) << n << " cases";
    EXPECT_EQ(mismatch, UINT64_MAX) << n << " cases: report differs from byte " << mismatch;
    EXPECT_TRUE(next_case == n && pos == want.size()) << n << " cases: report ends early";
    EXPECT_GT(m.peak_kib, 0);
    EXPECT_LT(m.peak_kib, kLimitKiB) << n << " cases";
    std::printf("peak resident size, %ld cases: %ld KiB\n", n, m.peak_kib);
    peaks.push_back(m.peak_kib);
  }
  // A hundred times the deck costs no more memory than page noise.
  EXPECT_LT(peaks[1] - peaks[0], 256) << "memory grows with the deck";
}

}  // namespace
}  // namespace levelprof::testing
