// The whole run on a deck given as bytes: the deck is standard input (unit 5
// named con), the report goes to standard error as a device unit (ERR) or,
// when the input starts with the byte FF, to /dev/null as a file unit.
// Besides crashes, sanitizer reports and hangs, this checks what a run must
// always give: exit status 0 with the stop line alone, or 1 with one
// well-formed error report, and no report line wider than the report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "diag/codes.h"
#include "fuzz_io.h"
#include "profile/run_state.h"
#include "run/run.h"

namespace {

using levelprof::fuzz::ChunkedReader;
using levelprof::fuzz::LineSink;
using levelprof::fuzz::StringSink;

// Decks beyond this add nothing that a shorter one does not reach, and keep
// one input well under a second under the sanitizers.
constexpr size_t kMaxDeck = 64 * 1024;

constexpr std::string_view kStop = "\r\nStop - Program terminated.\r\n";
constexpr std::string_view kLocation = "\r\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n";

[[noreturn]] void fail(const char* what, const std::string& out) {
  std::fprintf(stderr, "run_fuzz: %s\nstandard output was:\n%s\n", what, out.c_str());
  std::abort();
}

// "\r\n? Error: TEXT\r\n  Error CodeNNNNN[, Status  HHHH]" + location line.
void check_error_report(const std::string& out) {
  constexpr std::string_view kHead = "\r\n? Error: ";
  constexpr std::string_view kCode = "\r\n  Error Code";
  if (out.compare(0, kHead.size(), kHead) != 0) fail("error report does not start the output", out);
  if (out.size() < kLocation.size() ||
      out.compare(out.size() - kLocation.size(), kLocation.size(), kLocation) != 0) {
    fail("error report does not end with the location line", out);
  }
  const size_t code_at = out.find(kCode, kHead.size());
  if (code_at == std::string::npos) fail("no code line", out);
  const std::string text = out.substr(kHead.size(), code_at - kHead.size());
  if (text.empty() || text.size() > 78 || text.find_first_of("\r\n") != std::string::npos) {
    fail("error text empty, too long or broken", out);
  }
  const size_t num = code_at + kCode.size();
  const size_t line_end = out.size() - kLocation.size();
  const std::string rest = out.substr(num, line_end - num);
  if (rest.size() != 5 && rest.size() != 19) fail("code line has the wrong length", out);
  const int code = std::atoi(rest.substr(0, 5).c_str());
  if (!levelprof::code::known(code)) fail("unknown error code", out);
  if (rest.size() == 19 && rest.compare(5, 10, ", Status  ") != 0) fail("bad status", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool file_unit = false;
  if (size > 0 && data[0] == 0xFF) {
    file_unit = true;
    ++data;
    --size;
  }
  if (size > kMaxDeck) size = kMaxDeck;

  auto state = std::make_unique<levelprof::RunState>();
  auto in = std::make_unique<ChunkedReader>(data, size);
  StringSink out;
  LineSink err;
  levelprof::Console console{*in, out, err, -1};
  const int status = levelprof::run(*state, console, {"con", file_unit ? "/dev/null" : "ERR"});

  if (status == 0) {
    if (out.bytes != kStop) fail("normal end without exactly the stop line", out.bytes);
  } else if (status == 1) {
    check_error_report(out.bytes);
  } else {
    fail("exit status neither 0 nor 1", out.bytes);
  }
  // A device unit does not print the carriage-control column: 131 at most.
  if (err.longest > 131) fail("report line wider than 132 columns", out.bytes);
  return 0;
}
