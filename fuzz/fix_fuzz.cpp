// levelprof-tools fix on any bytes, with the options of the first byte
// (bit 0 --expand-tabs, bit 1 --trim, bit 2 --align). Besides crashes,
// sanitizer reports and hangs, this checks what a fixed deck must always be:
// - before its first Ctrl-Z, every CR is followed by an LF and every LF
//   follows a CR, so that the run sees the lines an editor shows;
// - from its first Ctrl-Z on, the bytes are those given;
// - it is unchanged exactly when no fix is told, and the fixes come in line
//   order;
// - fixing it again changes nothing and tells nothing;
// - fed in small blocks of varying size, the bytes and the fixes are the same
//   as fed at once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_io.h"
#include "tools/fix.h"

namespace {

using levelprof::tools::DeckFixer;
using levelprof::tools::Fix;
using levelprof::tools::FixOptions;
using levelprof::tools::FixResult;
using levelprof::tools::FixSink;

// Decks beyond this add nothing that a shorter one does not reach.
constexpr size_t kMaxDeck = 64 * 1024;
constexpr char kCtrlZ = 26;

[[noreturn]] void fail(const char* what, const std::string& deck) {
  std::fprintf(stderr, "fix_fuzz: %s (deck of %zu bytes)\n", what, deck.size());
  std::abort();
}

std::string told(const std::vector<Fix>& fixes) {
  std::string s;
  for (const Fix& f : fixes) {
    s += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what + "\n";
  }
  return s;
}

class Collect final : public FixSink {
 public:
  void fixed(const Fix& f) override { fixes.push_back(f); }
  std::vector<Fix> fixes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FixOptions o;
  o.expand_tabs = (data[0] & 1) != 0;
  o.trim = (data[0] & 2) != 0;
  o.align = (data[0] & 4) != 0;
  const std::string deck(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxDeck));

  const FixResult r = levelprof::tools::fix_deck(deck, o);
  const std::string& b = r.bytes;

  const size_t z_in = std::min(deck.find(kCtrlZ), deck.size());
  const size_t z_out = std::min(b.find(kCtrlZ), b.size());
  if (b.compare(z_out, std::string::npos, deck, z_in, std::string::npos) != 0) {
    fail("the bytes from the Ctrl-Z on changed", deck);
  }
  for (size_t i = 0; i < z_out; ++i) {
    if (b[i] == '\r' && (i + 1 >= z_out || b[i + 1] != '\n')) fail("a CR alone is left", deck);
    if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) fail("an LF alone is left", deck);
  }
  if ((b == deck) != r.fixes.empty())
    fail("changed without a fix, or a fix that changed nothing", deck);
  for (size_t k = 0; k < r.fixes.size(); ++k) {
    const Fix& f = r.fixes[k];
    if (f.line == 0 || f.column == 0 || f.what.empty()) fail("a fix without its place", deck);
    if (k > 0 && f.line < r.fixes[k - 1].line) fail("fixes out of line order", deck);
  }

  const FixResult again = levelprof::tools::fix_deck(b, o);
  if (again.bytes != b || !again.fixes.empty()) fail("fixing the fixed deck changed it", deck);

  // 1 to 13 bytes a block, as a pipe might give them.
  levelprof::fuzz::ChunkedReader in(reinterpret_cast<const uint8_t*>(deck.data()), deck.size());
  std::string out;
  Collect fixes;
  DeckFixer fixer(o, out, fixes);
  while (in.peek() != levelprof::recio::ByteReader::kEnd) {
    const size_t n = in.available();
    fixer.bytes(in.data(), n);
    in.skip(n);
  }
  fixer.end();
  if (out != b || told(fixes.fixes) != told(r.fixes)) {
    fail("fed in blocks, the deck came out otherwise", deck);
  }
  return 0;
}
