// The deck server at the level of its protocol: framing, malformed messages,
// the lifecycle, document sync and positions, and each feature over a small
// deck, driven by a scripted client in process; the program itself over its
// standard streams at the end.
#include <gtest/gtest.h>

#include "tools/check.h"
#include "tools/fix.h"
#include "tools/json_reader.h"
#include "tools/lsp/json_rpc.h"
#include "tools/lsp/server.h"
#include "tools/lsp/text_document.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using tools::JsonValue;
using tools::lsp::Clock;
using tools::lsp::Encoding;
using tools::lsp::FrameReader;
using tools::lsp::Server;
using tools::lsp::TextDocument;
using tools::lsp::TextPosition;

JsonValue parse(const std::string& text) {
  tools::JsonFault fault;
  auto v = tools::read_json(
      text, "", [](const JsonValue&) {}, fault, tools::JsonEscapes::kUnicode);
  EXPECT_TRUE(v.has_value()) << fault.why << " in " << text;
  return v.value_or(JsonValue{});
}

// Walks one member name per step and throws at the first one absent, which gtest reports as a
// failed test instead of a null dereference. The result refers into `v`, so `v` must outlive it:
// with a temporary argument, copy what is needed within the same statement.
const JsonValue& at(const JsonValue& v, std::initializer_list<std::string_view> path) {
  const JsonValue* p = &v;
  for (std::string_view k : path) {
    p = p->member(k);
    if (p == nullptr) throw std::runtime_error("no member " + std::string(k));
  }
  return *p;
}

// The bodies of the framed messages in `bytes`; a fault in the framing fails.
std::vector<JsonValue> bodies(const std::string& bytes) {
  // A fresh reader gets the whole output at once, so a message split between two take_output calls
  // would show up here as left-over bytes.
  FrameReader r;
  r.add(bytes.data(), bytes.size());
  std::vector<JsonValue> out;
  std::string body, fault;
  // Each call to next yields one message or one fault; kNone means that no complete message is
  // left.
  for (FrameReader::Next n; (n = r.next(body, fault)) != FrameReader::Next::kNone;) {
    EXPECT_EQ(n, FrameReader::Next::kMessage) << fault;
    out.push_back(parse(body));
  }
  EXPECT_FALSE(r.holds_bytes()) << "bytes left after the last message";
  return out;
}

std::string quoted(const std::string& s) {
  return tools::lsp::json_string(s);
}

// A client that speaks to the server in process, its clock in its hands.
class Client {
 public:
  // Does the whole handshake, so a test starts with a server ready for documents. Both arguments
  // are spliced in as raw JSON and must be valid JSON themselves. The body may already use
  // `server` and `now`, since members are built before it runs.
  explicit Client(const std::string& capabilities = "{}", const std::string& options = "null") {
    const auto r = request("initialize", "{\"capabilities\":" + capabilities +
                                             ",\"initializationOptions\":" + options + "}");
    // Throws when the server refused to initialize, so no test goes on with a half-started client.
    encoding = at(r, {"result", "capabilities", "positionEncoding"}).text;
    notify("initialized", "{}");
  }

  // Sends a request and returns its answer; notifications the server sent
  // before it are kept in `seen`.
  JsonValue request(const std::string& method, const std::string& params) {
    // The first id is 1, taken by initialize in the constructor; a new id for each request lets
    // the check below tie the answer to its question.
    const int id = ++id_;
    server.handle("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                      "\",\"params\":" + params + "}",
                  now);
    // Stays a default value if the server sends no answer; the caller notices when it looks for
    // "result" or "error".
    JsonValue answer;
    for (JsonValue& m : bodies(server.take_output())) {
      // An answer has an id and no method. A message with a method is the server's own and goes to
      // `seen`, in the order sent.
      if (m.member("id") != nullptr && m.member("method") == nullptr) {
        EXPECT_EQ(at(m, {"id"}).text, std::to_string(id));
        answer = std::move(m);
      } else {
        seen.push_back(std::move(m));
      }
    }
    return answer;
  }
  void notify(const std::string& method, const std::string& params) {
    server.handle("{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"params\":" + params + "}",
                  now);
    // A notification gets no answer, so whatever the server sends while handling it is kept as its
    // own message.
    for (JsonValue& m : bodies(server.take_output())) seen.push_back(std::move(m));
  }
  // The text goes through quoted(), which escapes the line ends, TABs and quotes of a deck. The
  // version is 1, so the changes a test sends afterwards count from 2.
  void open(const std::string& text, const std::string& uri = "file:///deck.dat") {
    notify("textDocument/didOpen",
           "{\"textDocument\":{\"uri\":\"" + uri +
               "\",\"languageId\":\"levelprof\",\"version\":1,\"text\":" + quoted(text) + "}}");
  }
  // `changes` is a raw JSON array, which lets a test put several edits into one notification.
  void change(int version, const std::string& changes,
              const std::string& uri = "file:///deck.dat") {
    notify("textDocument/didChange", "{\"textDocument\":{\"uri\":\"" + uri +
                                         "\",\"version\":" + std::to_string(version) +
                                         "},\"contentChanges\":" + changes + "}");
  }
  // The diagnostics published once the clock reads `now`.
  std::vector<JsonValue> publish_at(Clock::time_point t) {
    // The clock stays at `t` after the call, so an edit sent next is stamped with that time. Tests
    // of the pause depend on this.
    now = t;
    server.publish_due(now);
    std::vector<JsonValue> out;
    for (JsonValue& m : bodies(server.take_output())) {
      // Just what publish_due sends is looked at here; output of earlier calls was already drained
      // into `seen`.
      EXPECT_EQ(at(m, {"method"}).text, "textDocument/publishDiagnostics");
      out.push_back(std::move(m));
    }
    return out;
  }
  JsonValue at_position(const std::string& method, int line, int character,
                        const std::string& uri = "file:///deck.dat") {
    return request(method, "{\"textDocument\":{\"uri\":\"" + uri +
                               "\"},\"position\":{\"line\":" + std::to_string(line) +
                               ",\"character\":" + std::to_string(character) + "}}");
  }

  Server server;
  // A fixed start that moves when a test sets it, so waits of milliseconds or seconds take no real
  // time and cannot make a test flaky.
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  // Grows over the client's life; nothing in the client empties it.
  std::vector<JsonValue> seen;
  std::string encoding;

 private:
  int id_ = 0;
};

std::string range_text(const JsonValue& range) {
  const auto n = [&](std::string_view a, std::string_view b) { return at(range, {a, b}).text; };
  return n("start", "line") + ":" + n("start", "character") + "-" + n("end", "line") + ":" +
         n("end", "character");
}

// --- Framing and JSON.

TEST(LspFraming, BodiesComeWholeHoweverTheBytesArrive) {
  // The second body is 10 bytes but 9 characters, so a reader that counted characters would take
  // the wrong length. Its header also has a lower-case name, two blanks before the number and a
  // second field.
  const std::string a = "{\"a\":1}", b = "{\"b\":\"\xC3\xA9\"}";
  const std::string stream = tools::lsp::frame(a) + "content-length:  " + std::to_string(b.size()) +
                             "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" +
                             b;
  // Pieces of 1 byte cut every header line and the two-byte character; the whole stream in one
  // piece puts two messages into a single add, which the inner loop must drain.
  for (size_t piece : {size_t{1}, size_t{7}, stream.size()}) {
    FrameReader r;
    std::vector<std::string> got;
    std::string body, fault;
    for (size_t k = 0; k < stream.size(); k += piece) {
      r.add(stream.data() + k, std::min(piece, stream.size() - k));
      while (r.next(body, fault) == FrameReader::Next::kMessage) got.push_back(body);
    }
    EXPECT_EQ(got, (std::vector<std::string>{a, b})) << "in pieces of " << piece;
    EXPECT_FALSE(r.holds_bytes());
  }
}

TEST(LspFraming, AFaultyHeaderIsPassedOverAndTheNextMessageRead) {
  const std::string good = tools::lsp::frame("{}");
  // `fault` is a part of the expected message, not the whole of it.
  const struct {
    std::string bytes, fault;
  } cases[] = {
      {"Content-Type: x\r\n\r\n", "without Content-Length"},
      {"Content-Length: 12x\r\n\r\n", "not a number"},
      {"Content-Length: -1\r\n\r\n", "not a number"},
      {"garbage\r\n\r\n", "without a colon"},
      {"Content-Length: 99999999999\r\n\r\n", "more than"},
  };
  for (const auto& c : cases) {
    FrameReader r;
    // The good message follows in the same bytes, so the reader has to find by itself where the
    // faulty header ends.
    const std::string stream = c.bytes + good;
    r.add(stream.data(), stream.size());
    std::string body, fault;
    ASSERT_EQ(r.next(body, fault), FrameReader::Next::kFault) << c.bytes;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    // After a length over the limit, what the reader does with the bytes that follow is left
    // unchecked.
    if (c.fault != "more than") {
      ASSERT_EQ(r.next(body, fault), FrameReader::Next::kMessage) << c.bytes;
      EXPECT_EQ(body, "{}");
    }
  }
  // No header end within reach: the bytes are no message.
  FrameReader r;
  // Ten bytes more than a header may have and no blank line among them: the reader must report a
  // fault and drop the bytes, not go on collecting.
  const std::string junk(FrameReader::kMaxHeader + 10, 'x');
  r.add(junk.data(), junk.size());
  std::string body, fault;
  EXPECT_EQ(r.next(body, fault), FrameReader::Next::kFault);
  EXPECT_FALSE(r.holds_bytes());
}

// Each byte that fits no well-formed character becomes one U+FFFD of its own: the cut E2 82 gives
// two, the overlong C0 AF gives two, the lone E9 gives one. Well-formed characters pass through
// unescaped.
TEST(LspJson, StringsAreWellFormedUtf8WhateverTheBytes) {
  EXPECT_EQ(quoted("a\"b\\c\r\n\t\x1A"), "\"a\\\"b\\\\c\\r\\n\\t\\u001a\"");
  EXPECT_EQ(quoted("\xC3\xA9\xF0\x9D\x84\x9E"), "\"\xC3\xA9\xF0\x9D\x84\x9E\"");
  // A Latin-1 byte of an old deck, a cut character, an overlong form.
  EXPECT_EQ(quoted("\xE9|\xE2\x82|\xC0\xAF"),
            "\"\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // Escapes read as characters, a surrogate pair as one.
  EXPECT_EQ(at(parse("{\"s\":\"\\u00e9\\ud834\\udd1e\"}"), {"s"}).text, "\xC3\xA9\xF0\x9D\x84\x9E");
  // A high surrogate needs a low one right after it. Here an x follows, so the read must fail
  // instead of giving half a character.
  tools::JsonFault fault;
  EXPECT_FALSE(tools::read_json(
      "{\"s\":\"\\ud834x\"}", "", [](const JsonValue&) {}, fault, tools::JsonEscapes::kUnicode));
}

// --- Positions.

TEST(LspText, PositionsCountUtf8BytesOrUtf16UnitsOnLinesOfAnyEnd) {
  // Lines ended by CR LF, LF and CR alone; an e acute and a character
  // outside the basic plane on the second.
  const TextDocument t("ab\r\n\xC3\xA9x\xF0\x9D\x84\x9Ey\ncd\rlast", 1);
  // The lines begin at bytes 0, 4, 13 and 16, and the text ends at 20. On the second line the e
  // acute takes bytes 4-5, x byte 6, the wide character bytes 7-10 and y byte 11.
  ASSERT_EQ(t.line_count(), 4u);
  // Each row gives a byte offset and its position in both encodings. Offset 11 is 11 - 4 = 7 bytes
  // into its line, but 1 + 1 + 2 = 4 UTF-16 units, the wide character counting as two.
  const struct {
    size_t offset;
    TextPosition utf8, utf16;
  } cases[] = {
      {0, {0, 0}, {0, 0}},  {2, {0, 2}, {0, 2}},  {3, {0, 2}, {0, 2}},  // inside CR LF
      {4, {1, 0}, {1, 0}},  {6, {1, 2}, {1, 1}},  {7, {1, 3}, {1, 2}},  {11, {1, 7}, {1, 4}},
      {13, {2, 0}, {2, 0}}, {16, {3, 0}, {3, 0}}, {20, {3, 4}, {3, 4}},
  };
  for (const auto& c : cases) {
    const TextPosition p8 = t.position(c.offset, Encoding::kUtf8);
    const TextPosition p16 = t.position(c.offset, Encoding::kUtf16);
    EXPECT_EQ(p8.line, c.utf8.line) << c.offset;
    EXPECT_EQ(p8.character, c.utf8.character) << c.offset;
    EXPECT_EQ(p16.line, c.utf16.line) << c.offset;
    EXPECT_EQ(p16.character, c.utf16.character) << c.offset;
    // Offset 3 lies between CR and LF and is given the position of the line's end, which leads
    // back to offset 2; the other offsets make the round trip.
    if (c.offset != 3) {
      EXPECT_EQ(t.offset(c.utf8, Encoding::kUtf8), c.offset);
      EXPECT_EQ(t.offset(c.utf16, Encoding::kUtf16), c.offset);
    }
  }
  // Past a line's end, its end; past the last line, the text's end; inside
  // a surrogate pair, the character's start.
  EXPECT_EQ(t.offset({0, 99}, Encoding::kUtf16), 2u);
  EXPECT_EQ(t.offset({9, 0}, Encoding::kUtf8), 20u);
  // Unit 2 of this line is the first half of the pair and unit 3 the second, so both belong to
  // byte 7.
  EXPECT_EQ(t.offset({1, 3}, Encoding::kUtf16), 7u);
}

TEST(LspText, AnEditCanJoinACrAndAnLfIntoOneLineEnd) {
  TextDocument t("a\rb\r\nc", 1);
  ASSERT_EQ(t.line_count(), 3u);
  // The arguments are begin and end, not begin and length: 2 to 3 is the b alone. The line count
  // stays 3, but the second line now begins at 3 instead of 2, so line starts before the edit's
  // end must be worked out anew as well.
  t.replace(2, 3, "\n");  // b becomes the LF after the CR
  EXPECT_EQ(t.text(), "a\r\n\r\nc");
  EXPECT_EQ(t.line_count(), 3u);
  EXPECT_EQ(t.line_begin(1), 3u);
  // An insertion at the very start shifts every line start. The text becomes x, a, an empty line
  // and c, and the last line, having no line end, ends with the text.
  t.replace(0, 0, "x\r");
  EXPECT_EQ(t.line_count(), 4u);
  EXPECT_EQ(t.line_end(3), t.text().size());
}

// --- The lifecycle and malformed messages.

TEST(LspServer, LifecycleAndProtocolErrors) {
  // Driven directly, since Client would have sent initialize already and the first request here
  // must come before it.
  Server s;
  const auto answer = [&](const std::string& body) {
    s.handle(body);
    const std::vector<JsonValue> m = bodies(s.take_output());
    return m.empty() ? JsonValue{} : m.front();
  };
  const auto error_code = [](const JsonValue& m) { return at(m, {"error", "code"}).text; };
  // -32002 is the protocol's code for a server not yet initialized. The request's params are
  // faulty too, so this shows that the state is judged before the params.
  EXPECT_EQ(
      error_code(answer(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})")),
      "-32002");
  const JsonValue init = answer(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})");
  // With no encodings offered, the protocol's default UTF-16 applies. Sync kind 2 means that the
  // client sends edits, not whole texts.
  EXPECT_EQ(at(init, {"result", "capabilities", "positionEncoding"}).text, "utf-16");
  EXPECT_EQ(at(init, {"result", "capabilities", "textDocumentSync", "change"}).text, "2");
  // The answer repeats the request's id where one can be used, and has a null id where the body
  // does not parse or the id has a wrong type. The codes tell apart bad JSON (-32700), a bad
  // request (-32600), an unknown method (-32601) and bad params (-32602), a document that was not
  // opened among the last.
  const struct {
    const char* body;
    const char* code;
    const char* id;
  } faults[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":3,", "-32700", "null"},
      {"[1,2]", "-32600", "null"},
      {R"({"jsonrpc":"2.0","id":4})", "-32600", "4"},
      {R"({"jsonrpc":"1.0","id":"five","method":"shutdown"})", "-32600", "five"},
      {R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})", "-32600", "null"},
      {R"({"jsonrpc":"2.0","id":6,"method":"no/such"})", "-32601", "6"},
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":{}}})",
       "-32602", "7"},
      {R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x"},"position":{"line":0,"character":0}}})",
       "-32602", "8"},
      {R"({"jsonrpc":"2.0","id":9,"method":"textDocument/hover","params":3})", "-32602", "9"},
      {R"({"jsonrpc":"2.0","id":10,"method":"initialize","params":{}})", "-32600", "10"},
  };
  for (const auto& f : faults) {
    const JsonValue m = answer(f.body);
    EXPECT_EQ(error_code(m), f.code) << f.body;
    EXPECT_EQ(at(m, {"id"}).text, f.id) << f.body;
  }
  // A notification is never answered, even when it cannot be used.
  s.handle(R"({"jsonrpc":"2.0","method":"no/such","params":{}})");
  // Id 3 names no request under way, and cancelling it must still give no answer. Both
  // notifications are sent before the output is looked at.
  s.handle(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":3}})");
  EXPECT_EQ(s.take_output(), "");
  // Success is a result that is present and null; an answer lacking the member would be malformed.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":11,"method":"shutdown"})").member("result")->type,
            JsonValue::Type::kNull);
  // After shutdown a request is refused as invalid, yet the server has not exited: that takes the
  // exit notification.
  EXPECT_EQ(
      error_code(answer(R"({"jsonrpc":"2.0","id":12,"method":"textDocument/hover","params":{}})")),
      "-32600");
  EXPECT_FALSE(s.exited());
  s.handle(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_TRUE(s.exited());
  // Status 0 depends on the shutdown before it; the server below gets exit alone and ends with 1.
  EXPECT_EQ(s.exit_status(), 0);

  Server abrupt;
  abrupt.handle(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_TRUE(abrupt.exited());
  EXPECT_EQ(abrupt.exit_status(), 1);
}

TEST(LspServer, Utf8PositionsWhenTheClientOffersThem) {
  // UTF-8 is taken although the client lists it second, so the client's order does not decide. An
  // offer without UTF-8 falls back to UTF-16.
  EXPECT_EQ(Client(R"({"general":{"positionEncodings":["utf-16","utf-8"]}})").encoding, "utf-8");
  EXPECT_EQ(Client(R"({"general":{"positionEncodings":["utf-32"]}})").encoding, "utf-16");
}

// --- Findings.

// Deck A with its grain point's P3 zero: the run stops on line 9, and a TAB
// stands on line 11, which it never reads.
std::string divisor_zero_deck() {
  std::vector<std::string> d = deck_a();
  // The line is 8 + 3 * 16 = 56 characters long, which puts P3 in columns 49-56.
  d[8] = "       4          2000.0          2000.0             0.0";
  // 24 characters, the TAB and "0.0" make 28, the end of the range that the unread lines get
  // below.
  d[10] = "       4           101.0\t0.0";
  return crlf(d);
}

TEST(LspServer, FindingsAreCheckFindingsOverTheirFieldsColumns) {
  Client c;
  const std::string deck = divisor_zero_deck();
  c.open(deck);
  const std::vector<JsonValue> p = c.publish_at(c.now);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(at(p[0], {"params", "version"}).text, "1");
  const auto& diags = at(p[0], {"params", "diagnostics"}).items;
  // The same bytes go through check directly, and its result is what the server's findings are
  // held against, in number and order; the extra one is the server's own note on the unread lines.
  const tools::CheckResult r = tools::check_deck(deck);
  ASSERT_EQ(diags.size(), r.diagnostics.size() + 1) << "check's findings and the unread lines";
  for (size_t k = 0; k < r.diagnostics.size(); ++k) {
    const tools::Diagnostic& d = r.diagnostics[k];
    EXPECT_EQ(at(diags[k], {"code"}).text, tools::code_id(d.code));
    // In the protocol 1 is an error and 2 a warning.
    EXPECT_EQ(at(diags[k], {"severity"}).text, d.severity == tools::Severity::kError ? "1" : "2");
    // Compared as a prefix, because the server may add to check's message, as it does for a
    // finding on a line the run does not reach.
    EXPECT_EQ(at(diags[k], {"message"}).text.substr(0, d.message.size()), d.message);
  }
  // P3 in columns 49-56 of line 9.
  EXPECT_EQ(at(diags[0], {"code"}).text, "LP206");
  EXPECT_EQ(range_text(at(diags[0], {"range"})), "8:48-8:56");
  // The lines the run never reaches: a note over them, shown faded.
  const JsonValue& unread = diags.back();
  EXPECT_EQ(range_text(at(unread, {"range"})), "9:0-10:28");
  // Severity 3 is information, and tag 1 marks text as unnecessary, which editors draw faded.
  EXPECT_EQ(at(unread, {"severity"}).text, "3");
  EXPECT_EQ(at(unread, {"tags"}).items.at(0).text, "1");
  EXPECT_NE(at(unread, {"message"}).text.find("it never reaches lines 10-11"), std::string::npos);
}

TEST(LspServer, AFindingPastWhereTheRunStopsSaysSo) {
  Client c;
  // The TAB on line 11 and an LF alone after it: the run stops on line 9.
  std::string deck = divisor_zero_deck();
  deck.replace(deck.rfind("\r\n"), 2, "\n");
  c.open(deck);
  // Copied, not bound by reference, because the messages it comes from are gone at the end of this
  // statement.
  const auto diags = at(c.publish_at(c.now).at(0), {"params", "diagnostics"}).items;
  bool told = false;
  for (const JsonValue& d : diags) {
    if (at(d, {"range", "start", "line"}).text != "10" || d.member("code") == nullptr) continue;
    EXPECT_NE(at(d, {"message"}).text.find("(the run stops at line 9 and never reads this line)"),
              std::string::npos)
        << at(d, {"message"}).text;
    told = true;
  }
  EXPECT_TRUE(told) << "no finding on line 11";
}

TEST(LspServer, FindingsWaitForAPauseAndAreOfTheNewestText) {
  Client c;
  c.open(crlf(deck_a()));
  ASSERT_EQ(c.publish_at(c.now).size(), 1u) << "a document opened is checked at once";
  // The first change is stamped t0 and the second t0 + 100 ms, as publish_at moves the clock. At
  // 200 ms the last edit is 100 ms old and nothing may come; at 400 ms it is 300 ms old and the
  // findings are due.
  const Clock::time_point t0 = c.now;
  // P3 of grain point 2 made zero, then typed on: each change puts the findings off.
  c.change(
      2,
      R"([{"range":{"start":{"line":8,"character":48},"end":{"line":8,"character":56}},"text":"     5.0"}])");
  EXPECT_TRUE(c.publish_at(t0 + std::chrono::milliseconds(100)).empty());
  c.change(
      3,
      R"([{"range":{"start":{"line":8,"character":53},"end":{"line":8,"character":54}},"text":"0"}])");
  EXPECT_TRUE(c.publish_at(t0 + std::chrono::milliseconds(200)).empty());
  const std::vector<JsonValue> p = c.publish_at(t0 + std::chrono::milliseconds(400));
  // Two edits give one publication, of the newest version. The second put a 0 over the 5 at
  // character 48 + 5 = 53, so P3 is zero again and LP206 is told.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(at(p[0], {"params", "version"}).text, "3");
  const auto& diags = at(p[0], {"params", "diagnostics"}).items;
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(at(diags[0], {"code"}).text, "LP206");
  EXPECT_EQ(range_text(at(diags[0], {"range"})), "8:48-8:56");
  // Typing without a pause is checked all the same, kLongest after its start.
  const Clock::time_point t1 = c.now;
  // An edit every 100 ms leaves no pause long enough to publish, so whatever comes out within this
  // second must come from the kLongest limit.
  for (int k = 1; k <= 10; ++k) {
    // The clock moves before the change is sent, so that the edit is stamped with its own time.
    c.now = t1 + k * std::chrono::milliseconds(100);
    c.change(
        3 + k,
        R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"X"}])");
    const auto q = c.publish_at(c.now);
    if (!q.empty()) {
      // The first publication settles the test: not before kLongest, and of the edit just made.
      EXPECT_GE(c.now - t1, Server::kLongest);
      EXPECT_EQ(at(q[0], {"params", "version"}).text, std::to_string(3 + k));
      return;
    }
  }
  ADD_FAILURE() << "never checked while typing";
}

TEST(LspServer, IncrementalChangesGiveTheTextAFullOneWould) {
  Client c;
  const std::string deck = crlf(deck_a());
  c.open(deck);
  // A line end typed, a field retyped over two lines, a line joined again.
  c.change(
      2,
      R"([{"range":{"start":{"line":4,"character":0},"end":{"line":4,"character":0}},"text":"\t   99.0\r\n"},
                  {"range":{"start":{"line":5,"character":0},"end":{"line":5,"character":8}},"text":""},
                  {"range":{"start":{"line":4,"character":8},"end":{"line":5,"character":0}},"text":""}])");
  // A second is longer than the pause. The opened text was not published before, so the single
  // publication expected is that of the changed one.
  const auto incremental = c.publish_at(c.now + std::chrono::seconds(1));
  Client full;
  std::vector<std::string> lines = deck_a();
  lines[4] = "\t   99.0    20.0    30.0    40.0";
  full.open(crlf(lines));
  const auto whole = full.publish_at(full.now);
  ASSERT_EQ(incremental.size(), 1u);
  ASSERT_EQ(whole.size(), 1u);
  // The two texts are compared through their findings, by message and range; the check that there
  // are some keeps two empty lists from passing.
  const auto& a = at(incremental[0], {"params", "diagnostics"}).items;
  const auto& b = at(whole[0], {"params", "diagnostics"}).items;
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty()) << "the TAB should be told";
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(at(a[k], {"message"}).text, at(b[k], {"message"}).text);
    EXPECT_EQ(range_text(at(a[k], {"range"})), range_text(at(b[k], {"range"})));
  }
}

// --- Hover.

TEST(LspServer, HoverTellsTheFieldAndWhatTheRunReads) {
  Client c;
  std::vector<std::string> d = deck_a();
  // Columns 9-16 hold blanks, so the other SECNO values stay in their own fields.
  d[4] = "     1.0        3.0     4.0";             // SECNO 2 blank
  // The field is F8.1 and "200" has no point, so its last digit is the decimal: 20.0.
  d[5] = "    10.0     200    30.0    40.0";        // LENGTH 2 without a decimal point
  d[9] = "1                  0.0           100.0";  // IB typed to the left
  c.open(crlf(d) + "NOT READ\r\n");
  const struct {
    int line, character;
    std::vector<std::string> says;
  } cases[] = {
      {6,
       10,
       {"**WIDTH of section 2, case 1**; F8.1 in columns 9-16", "The run reads 1.",
        "The report's WIDTH column shows `` "}},
      {4, 12, {"SECNO of section 2, case 1", "Blank: the run reads 0."}},
      {5,
       13,
       {"LENGTH of section 2, case 1", "The run reads 20",
        "no decimal point the last 1 digit is a decimal"}},
      {9,
       0,
       {"IB of boundary 1, case 1**; I8 in columns 1-8 (the section index IB)",
        "stands to the left", "right-aligned it would read 1"}},
      {7, 10, {"columns 9-16 of case 1, grain point 1: skipped"}},
      {3, 32, {"Column 33 of case 1, case-size record: after the record's last field (column 32)"}},
      {2, 3, {"The title of case 1"}},
      {11, 2, {"After the last record the deck's counts call for"}},
  };
  for (const auto& h : cases) {
    const JsonValue r = c.at_position("textDocument/hover", h.line, h.character);
    ASSERT_NE(r.member("result"), nullptr);
    // A null result, which the protocol allows for a hover with nothing to tell, stops the test
    // here with the position named.
    ASSERT_EQ(at(r, {"result"}).type, JsonValue::Type::kObject) << h.line << ":" << h.character;
    const std::string md = at(r, {"result", "contents", "value"}).text;
    for (const std::string& s : h.says)
      EXPECT_NE(md.find(s), std::string::npos) << md << "\n  lacks: " << s;
  }
  // A case of no section still has a line for each group, read and ignored.
  Client empty;
  // All four counts of the case are 0, and the x stands on the line of the SECNO group, where a
  // value would be ignored.
  empty.open(crlf({"T", "       1", "C", "       0       0       0       0", "x", "", ""}));
  const JsonValue ignored = empty.at_position("textDocument/hover", 4, 0);
  EXPECT_NE(at(ignored, {"result", "contents", "value"})
                .text.find("case 1, SECNO group: the case has no section"),
            std::string::npos)
      << at(ignored, {"result", "contents", "value"}).text;
  // The field's columns are the hover's range.
  EXPECT_EQ(range_text(at(c.at_position("textDocument/hover", 6, 10), {"result", "range"})),
            "6:8-6:16");
}

// --- Repairs.

// Deck A with IB of its first boundary typed to the left and a TAB between
// two SECNO values (a TAB reads as a blank, but moves the fields after it).
std::vector<std::string> deck_to_mend() {
  std::vector<std::string> d = deck_a();
  // The TAB stands in column 25, the first of SECNO 4, and the line keeps its 32 characters.
  d[4] = "     1.0     2.0     3.0\t    4.0";
  d[9] = "1                  0.0           100.0";
  return d;
}

// Does what an editor does with a set of edits. `text` must be the text of `t`, and the edits must
// come in ascending order without overlap, as nothing is sorted here.
std::string applied(std::string text, const TextDocument& t, const std::vector<JsonValue>& edits) {
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<std::string> texts;
  for (const JsonValue& e : edits) {
    // Ranges refer to the text before any edit, so they become offsets in `t` before the first
    // replacement. UTF-16 holds because these clients offer no other encoding.
    const auto pos = [&](const char* end) {
      return t.offset({std::stoull(at(e, {"range", end, "line"}).text),
                       std::stoull(at(e, {"range", end, "character"}).text)},
                      Encoding::kUtf16);
    };
    spans.emplace_back(pos("start"), pos("end"));
    texts.push_back(at(e, {"newText"}).text);
  }
  // From last to first, so that a replacement does not move the offsets still to be used.
  for (size_t k = spans.size(); k-- > 0;)
    text.replace(spans[k].first, spans[k].second - spans[k].first, texts[k]);
  return text;
}

TEST(LspServer, QuickFixesAreFixsRepairsOfTheLine) {
  Client c;
  const std::string deck = crlf(deck_to_mend());
  c.open(deck);
  c.publish_at(c.now);
  const TextDocument t(deck, 1);
  // Asks with an empty range at character 3. The TAB stands at character 24 and is still offered
  // for repair, so actions go by line, not by the exact spot.
  const auto actions = [&](int line) {
    return at(c.request("textDocument/codeAction",
                        R"({"textDocument":{"uri":"file:///deck.dat"},"range":{"start":{"line":)" +
                            std::to_string(line) + R"(,"character":3},"end":{"line":)" +
                            std::to_string(line) +
                            R"(,"character":3}},"context":{"diagnostics":[]}})"),
              {"result"})
        .items;
  };
  // The left-typed IB: fix --align's repair of line 10, nothing else.
  const auto ib = actions(9);
  ASSERT_EQ(ib.size(), 1u);
  EXPECT_EQ(at(ib[0], {"kind"}).text, "quickfix");
  EXPECT_NE(at(ib[0], {"title"}).text.find("fix line 10: "), std::string::npos);
  const std::string mended =
      applied(deck, t, at(ib[0], {"edit", "changes", "file:///deck.dat"}).items);
  tools::FixOptions align;
  align.align = true;
  std::vector<std::string> want = deck_to_mend();
  want[9] = split(tools::fix_deck(deck, align).bytes, "\r\n")[9];
  EXPECT_EQ(mended, crlf(want));
  EXPECT_EQ(split(mended, "\r\n")[9], "       1           0.0           100.0");
  // The TAB: one blank that reads the same, or blanks up to the tab stop.
  const auto tab = actions(4);
  // The TAB at character 24 reaches to the stop at 32, which is 8 blanks; with the 4 blanks after
  // it that makes the 12 of the second repair. The first puts in a single blank and keeps the
  // line's length.
  ASSERT_EQ(tab.size(), 2u);
  std::vector<std::string> lines;
  for (const JsonValue& a : tab)
    lines.push_back(
        split(applied(deck, t, at(a, {"edit", "changes", "file:///deck.dat"}).items), "\r\n")[4]);
  EXPECT_EQ(lines[0], "     1.0     2.0     3.0     4.0" + std::string(""));
  EXPECT_EQ(lines[0].size(), deck_to_mend()[4].size());
  EXPECT_EQ(lines[1], "     1.0     2.0     3.0" + std::string(12, ' ') + "4.0");
  // A line with nothing to mend has no action.
  EXPECT_TRUE(actions(6).empty());
}

TEST(LspServer, AShiftedLineIsMovedBackAsFixDoes) {
  Client c;
  std::vector<std::string> lines = deck_a();
  // One blank in front moves each field of the case-size record a column to the right.
  lines[3] = " " + lines[3];
  const std::string deck = crlf(lines);
  c.open(deck);
  c.publish_at(c.now);
  const TextDocument t(deck, 1);
  const auto actions =
      at(c.request(
             "textDocument/codeAction",
             R"({"textDocument":{"uri":"file:///deck.dat"},"range":{"start":{"line":3,"character":5},"end":{"line":3,"character":5}},"context":{"diagnostics":[]}})"),
         {"result"})
          .items;
  tools::FixOptions back;
  back.shift_back = true;
  const std::string want = tools::fix_deck(deck, back).bytes;
  // Makes sure that fix restores the deck exactly, so that matching its result below really means
  // the line is back in place.
  ASSERT_EQ(want, crlf(deck_a()));
  bool moved = false;
  // Other repairs of the line may be offered as well; one that gives fix's result is enough.
  for (const JsonValue& a : actions) {
    if (applied(deck, t, at(a, {"edit", "changes", "file:///deck.dat"}).items) == want)
      moved = true;
  }
  EXPECT_TRUE(moved) << actions.size() << " actions, none moves line 4 back";
}

TEST(LspServer, FormattingKeepsEveryValueTheRunReads) {
  Client c;
  const std::string deck = crlf(deck_to_mend());
  c.open(deck);
  const JsonValue r = c.request(
      "textDocument/formatting",
      R"({"textDocument":{"uri":"file:///deck.dat"},"options":{"tabSize":8,"insertSpaces":true}})");
  const auto& edits = at(r, {"result"}).items;
  // The TAB becomes one blank; the left-typed IB, whose value aligning would
  // change, is left as it stands.
  ASSERT_EQ(edits.size(), 1u);
  // The one edit covers just the TAB, not the whole line or document.
  EXPECT_EQ(range_text(at(edits[0], {"range"})), "4:24-4:25");
  EXPECT_EQ(at(edits[0], {"newText"}).text, " ");
  // A deck of LF line ends: ending them in CR LF makes other records, so
  // formatting leaves them to the quick fixes.
  Client lf;
  std::string unix_deck = crlf(deck_a());
  // Erases the CR of each pair and leaves its LF; the search ends when no pair is left.
  for (size_t k; (k = unix_deck.find("\r\n")) != std::string::npos;) unix_deck.erase(k, 1);
  lf.open(unix_deck);
  EXPECT_TRUE(at(lf.request("textDocument/formatting",
                            R"({"textDocument":{"uri":"file:///deck.dat"},"options":{}})"),
                 {"result"})
                  .items.empty());
}

// --- Outline and hints.

TEST(LspServer, SymbolsOutlineTheCases) {
  Client c;
  c.open(many_cases(2));
  // Kept in a variable because `top` refers into it.
  const JsonValue answer =
      c.request("textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///deck.dat"}})");
  const auto& top = at(answer, {"result"}).items;
  std::vector<std::string> names;
  for (const JsonValue& s : top) names.push_back(at(s, {"name"}).text);
  // The title and the count come before the cases, so Case 2 is top[3].
  EXPECT_EQ(names, (std::vector<std::string>{"Run title", "Case count", "Case 1", "Case 2"}));
  std::vector<std::string> kids;
  for (const JsonValue& s : at(top[3], {"children"}).items)
    kids.push_back(at(s, {"name"}).text + " (" + at(s, {"detail"}).text + ")");
  // Eight children for the nine records of the case: its title record is not listed as a child.
  EXPECT_EQ(kids, (std::vector<std::string>{
                      "Case size (N = 4, ND = 2, NE = 2, OPTION = 0)", "SECNO group (sections 1-4)",
                      "LENGTH group (sections 1-4)", "WIDTH group (sections 1-4)",
                      "Grain point 1 (IP = 1)", "Grain point 2 (IP = 4)",
                      "Boundary 1 (IB = 1, H = 0)", "Boundary 2 (IB = 4, H = 101)"}));
  EXPECT_EQ(range_text(at(top[3], {"range"})), "11:0-19:40");
}

TEST(LspServer, InlayHintsOnlyWhenAskedFor) {
  const std::string params =
      R"({"textDocument":{"uri":"file:///deck.dat"},"range":{"start":{"line":3,"character":0},"end":{"line":4,"character":0}}})";
  Client off;
  off.open(crlf(deck_a()));
  EXPECT_TRUE(at(off.request("textDocument/inlayHint", params), {"result"}).items.empty());
  // The setting arrives with initialize, so it has to be known before the document is opened.
  Client on("{}", R"({"inlayHints":true})");
  on.open(crlf(deck_a()));
  std::vector<std::string> labels;
  const JsonValue hints = on.request("textDocument/inlayHint", params);
  for (const JsonValue& h : at(hints, {"result"}).items)
    labels.push_back(at(h, {"label"}).text + "@" + at(h, {"position", "line"}).text + ":" +
                     at(h, {"position", "character"}).text);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"N@3:0", "ND@3:8", "NE@3:16", "OPTION@3:24", "SECNO 1@4:0",
                                      "SECNO 2@4:8", "SECNO 3@4:16", "SECNO 4@4:24"}));
}

// --- The program on its standard streams.

#ifndef _WIN32
TEST(LspProgram, WritesOnlyProtocolMessagesAndExitsOnExit) {
  ScratchDir dir;
  const auto framed = [](const std::string& body) { return tools::lsp::frame(body); };
  const std::string open =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///d.dat","languageId":"levelprof","version":1,"text":)" +
      quoted(divisor_zero_deck()) + "}}}";
  // The whole session is written beforehand. A length that is no number and a body that is no JSON
  // stand in its middle, and the program must answer both and go on to shutdown.
  const std::string session =
      framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})") +
      framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") + framed(open) +
      "Content-Length: nine\r\n\r\n" + framed("{not json") +
      framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
      framed(R"({"jsonrpc":"2.0","method":"exit"})");
  const RunResult r = run_exe(dir.path(), {"lsp"}, session, Stdin::kFile, LEVELPROF_TOOLS_EXE);
  EXPECT_EQ(r.status, 0) << r.err;
  // Anything else on standard output, such as a line of log, would break the framing and fail
  // here.
  const std::vector<JsonValue> m = bodies(r.out);
  std::vector<std::string> seen;
  for (const JsonValue& v : m) {
    // Names each message by its method, its error code or the id it answers, so one list shows
    // both what was sent and in which order.
    seen.push_back(v.member("method") != nullptr  ? at(v, {"method"}).text
                   : v.member("error") != nullptr ? at(v, {"error", "code"}).text
                                                  : "result " + at(v, {"id"}).text);
  }
  // The document is opened before the two faults, but its findings come after their errors and
  // still ahead of the answer to shutdown.
  EXPECT_EQ(seen, (std::vector<std::string>{"result 1", "-32700", "-32700",
                                            "textDocument/publishDiagnostics", "result 2"}));
  // Without shutdown, or with the client gone, the status says so.
  EXPECT_EQ(run_exe(dir.path(), {"lsp"}, framed(R"({"jsonrpc":"2.0","method":"exit"})"),
                    Stdin::kFile, LEVELPROF_TOOLS_EXE)
                .status,
            1);
  // Input that ends without an exit message gives 1, the same as exit without shutdown; an
  // argument after "lsp" is wrong usage and gives 2.
  EXPECT_EQ(run_exe(dir.path(), {"lsp"}, "", Stdin::kFile, LEVELPROF_TOOLS_EXE).status, 1);
  EXPECT_EQ(run_exe(dir.path(), {"lsp", "deck.dat"}, "", Stdin::kFile, LEVELPROF_TOOLS_EXE).status,
            2);
}
#endif

}  // namespace
}  // namespace levelprof::testing
