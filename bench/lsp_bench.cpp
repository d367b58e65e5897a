// How long the deck server takes to answer a change of a big deck: the
// findings of check published after an edit of one field (the edit applied,
// the deck checked, the message written), and a hover and the quick fixes
// asked right after an edit, when the server must read the records again.
//
//   LEVELPROF_LSP_DECK=DECK lsp_bench [--benchmark_repetitions=N ...]
//
// bench/lsp.sh makes the decks with deck_gen and runs this on each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/lsp/deck_features.h"
#include "tools/lsp/json_rpc.h"
#include "tools/lsp/server.h"

namespace {

using levelprof::tools::lsp::Clock;
using levelprof::tools::lsp::Server;

std::string deck_text() {
  const char* path = std::getenv("LEVELPROF_LSP_DECK");
  if (path == nullptr) {
    std::fprintf(stderr, "lsp_bench: set LEVELPROF_LSP_DECK to a deck (bench/lsp.sh does)\n");
    std::exit(2);
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A server with the deck open and its first findings shown.
struct Session {
  Server server;
  std::string uri = "file:///big.dat";
  int version = 1;

  explicit Session(const std::string& deck) {
    server.handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    server.handle(
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
        uri + R"(","languageId":"levelprof","version":1,"text":)" +
        levelprof::tools::lsp::json_string(deck) + "}}}");
    server.publish_due(Clock::time_point::max());
    server.take_output();
  }
  // WIDTH of section 1 in the middle of the deck retyped, by turns 20.0 and 21.0.
  void edit(int line) {
    ++version;
    const char* width = version % 2 == 0 ? "    21.0" : "    20.0";
    server.handle(
        R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
        uri + R"(","version":)" + std::to_string(version) +
        R"(},"contentChanges":[{"range":{"start":{"line":)" + std::to_string(line) +
        R"(,"character":0},"end":{"line":)" + std::to_string(line) +
        R"(,"character":8}},"text":")" + width + R"("}]}})");
  }
  std::string ask(const std::string& method, const std::string& params) {
    server.handle(R"({"jsonrpc":"2.0","id":2,"method":")" + method + R"(","params":)" + params +
                  "}");
    return server.take_output();
  }
};

// The line of the first WIDTH group line of the first case past the
// deck's middle.
int middle_width_line(const std::string& deck) {
  const levelprof::tools::lsp::DeckMap map(deck);
  for (const auto& rec : map.records()) {
    if (rec.begin < deck.size() / 2 || !rec.role) continue;
    if (rec.role->kind != levelprof::deck::RecordKind::kGroupLine ||
        rec.role->group != levelprof::deck::Group::kWidth || rec.role->first != 1)
      continue;
    return static_cast<int>(
        std::count(deck.begin(), deck.begin() + static_cast<long>(rec.begin), '\n'));
  }
  std::fprintf(stderr, "lsp_bench: no WIDTH group past the deck's middle\n");
  std::exit(2);
}

void BM_FindingsAfterAnEdit(benchmark::State& state) {
  static const std::string deck = deck_text();
  Session s(deck);
  const int line = middle_width_line(deck);
  for (auto _ : state) {
    s.edit(line);
    s.server.publish_due(Clock::time_point::max());
    benchmark::DoNotOptimize(s.server.take_output());
  }
  state.counters["deck_MB"] = static_cast<double>(deck.size()) / 1e6;
}
BENCHMARK(BM_FindingsAfterAnEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoverAfterAnEdit(benchmark::State& state) {
  static const std::string deck = deck_text();
  Session s(deck);
  const int line = middle_width_line(deck);
  const std::string params = R"({"textDocument":{"uri":"file:///big.dat"},"position":{"line":)" +
                             std::to_string(line) + R"(,"character":3}})";
  for (auto _ : state) {
    s.edit(line);
    benchmark::DoNotOptimize(s.ask("textDocument/hover", params));
  }
}
BENCHMARK(BM_HoverAfterAnEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickFixesAfterAnEdit(benchmark::State& state) {
  static const std::string deck = deck_text();
  Session s(deck);
  const int line = middle_width_line(deck);
  // The client names a TAB finding on the line: fix runs over the whole deck.
  const std::string params =
      R"({"textDocument":{"uri":"file:///big.dat"},"range":{"start":{"line":)" +
      std::to_string(line) + R"(,"character":0},"end":{"line":)" + std::to_string(line) +
      R"(,"character":0}},"context":{"diagnostics":[{"code":"LP101"}]}})";
  for (auto _ : state) {
    s.edit(line);
    benchmark::DoNotOptimize(s.ask("textDocument/codeAction", params));
  }
}
BENCHMARK(BM_QuickFixesAfterAnEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
