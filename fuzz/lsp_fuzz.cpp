// levelprof-tools lsp on any bytes. Input that begins with "Content-Length"
// is a client's byte stream, read after an initialize as the server reads
// its standard input; any other input is a deck, opened in an editor and
// asked everything: findings, a hover at every few bytes, the outline, the
// value names, the quick fixes of every line and formatting. Besides
// crashes, sanitizer reports and hangs, this checks that everything the
// server writes is framed, well-formed JSON, whatever bytes the deck holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/json_reader.h"
#include "tools/lsp/json_rpc.h"
#include "tools/lsp/server.h"

namespace {

using levelprof::tools::lsp::Clock;
using levelprof::tools::lsp::FrameReader;
using levelprof::tools::lsp::json_string;
using levelprof::tools::lsp::Server;

// Decks beyond this add nothing that a shorter one does not reach.
constexpr size_t kMaxInput = 16 * 1024;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "lsp_fuzz: %s\n", why.c_str());
  std::abort();
}

// Every message the server wrote: framed, and one JSON object.
void expect_messages(const std::string& out) {
  FrameReader r;
  r.add(out.data(), out.size());
  std::string body, fault;
  for (FrameReader::Next n; (n = r.next(body, fault)) != FrameReader::Next::kNone;) {
    if (n == FrameReader::Next::kFault) fail("a frame of the server cannot be read: " + fault);
    levelprof::tools::JsonFault jf;
    const auto v = levelprof::tools::read_json(
        body, "", [](const levelprof::tools::JsonValue&) {}, jf,
        levelprof::tools::JsonEscapes::kUnicode);
    if (!v || v->type != levelprof::tools::JsonValue::Type::kObject)
      fail("the server wrote no JSON object: " + jf.why + ": " + body.substr(0, 200));
  }
  if (r.holds_bytes()) fail("the server wrote part of a frame");
}

void send(Server& s, const std::string& body) {
  s.handle(body);
  expect_messages(s.take_output());
}

std::string request(int id, const char* method, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
         R"(","params":)" + params + "}";
}

std::string at(const char* member, size_t line, size_t character) {
  return std::string("\"") + member + R"(":{"line":)" + std::to_string(line) + R"(,"character":)" +
         std::to_string(character) + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  Server s;
  const std::string doc = R"({"textDocument":{"uri":"file:///f.dat"})";
  send(s, request(1, "initialize", R"({"initializationOptions":{"inlayHints":true}})"));
  if (input.rfind("Content-Length", 0) == 0) {
    FrameReader frames;
    frames.add(input.data(), input.size());
    std::string body, fault;
    for (FrameReader::Next n; (n = frames.next(body, fault)) != FrameReader::Next::kNone;) {
      if (n == FrameReader::Next::kFault) {
        s.framing_fault(fault);
        expect_messages(s.take_output());
      } else {
        send(s, body);
      }
      if (s.exited()) return 0;
    }
    s.publish_due(Clock::time_point::max());
    expect_messages(s.take_output());
    return 0;
  }
  // The deck's bytes as the editor's text: the protocol's strings are
  // UTF-8, so a byte that starts no character is sent as U+FFFD.
  send(
      s,
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///f.dat","languageId":"levelprof","version":1,"text":)" +
          json_string(input) + "}}}");
  s.publish_due(Clock::time_point::max());
  expect_messages(s.take_output());
  size_t lines = 1;
  for (char c : input) lines += c == '\n' || c == '\r';
  int id = 2;
  send(s, request(id++, "textDocument/documentSymbol", doc + "}"));
  send(s, request(id++, "textDocument/formatting", doc + R"(,"options":{}})"));
  send(s, request(id++, "textDocument/inlayHint",
                  doc + R"(,"range":{)" + at("start", 0, 0) + "," + at("end", lines, 0) + "}}"));
  for (size_t line = 0; line < lines && line < 64; ++line) {
    for (size_t character : {size_t{0}, size_t{5}, size_t{20}, size_t{50}, size_t{81}}) {
      send(s,
           request(id++, "textDocument/hover", doc + "," + at("position", line, character) + "}"));
    }
    send(
        s,
        request(
            id++, "textDocument/codeAction",
            doc + R"(,"range":{)" + at("start", line, 0) + "," + at("end", line, 3) +
                R"(},"context":{"diagnostics":[{"code":"LP101"},{"code":"LP103"},{"code":"LP105"},{"code":"LP107"},{"code":"LP108"},{"code":"LP112"}]}})"));
  }
  // An edit across the whole text, then its findings.
  send(
      s,
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///f.dat","version":2},"contentChanges":[{"range":{)" +
          at("start", 0, 3) + "," + at("end", lines / 2, 7) + R"(},"text":"\r\n  1\t"}]}})");
  s.publish_due(Clock::time_point::max());
  expect_messages(s.take_output());
  return 0;
}
