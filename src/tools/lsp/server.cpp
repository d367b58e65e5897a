/*
 * Serves decks to an editor over JSON-RPC: it answers requests on open documents and pushes a
 * document's findings once its changes pause. serve reads bytes, FrameReader cuts them into
 * bodies, and handle parses one and passes it to request if it has an id, or else to notification.
 * Their replies gather in out_ until serve takes and writes them. Documents are kept by URI, each
 * with a map and repairs made on demand and dropped on a change. Handlers report bad params by
 * throwing ParamsError. initialize has to come first, and it fixes encoding_, which governs every
 * conversion between positions and byte offsets.
 */
#include "tools/lsp/server.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "run/platform.h"
#include "tools/lsp/json_rpc.h"

namespace levelprof::tools::lsp {

namespace {

// The protocol's error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601,
              kInvalidParams = -32602, kInternalError = -32603, kServerNotInitialized = -32002;

// Params that do not have the shape the method needs.
struct ParamsError {
  // Goes to the client word for word, as the error of a request or as a log message for a
  // notification.
  std::string why;
};

using Type = JsonValue::Type;

// The article is part of each phrase because need puts it straight after "must be".
const char* type_name(Type t) {
  switch (t) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return "a boolean";
    case Type::kNumber:
      return "a number";
    case Type::kString:
      return "a string";
    case Type::kArray:
      return "an array";
    case Type::kObject:
      return "an object";
  }
  return "a value";
}

// The result points into the parsed message and lives no longer than it. When `o` is itself no
// object the key is reported as missing, not the type of `o` as wrong.
const JsonValue& need(const JsonValue& o, std::string_view key, Type t) {
  const JsonValue* v = o.type == Type::kObject ? o.member(key) : nullptr;
  if (v == nullptr) throw ParamsError{"\"" + std::string(key) + "\" is missing"};
  if (v->type != t) throw ParamsError{"\"" + std::string(key) + "\" must be " + type_name(t)};
  return *v;
}

// A member of the wrong type counts as absent, so a malformed optional setting is passed over
// where need would fail the whole message.
const JsonValue* maybe(const JsonValue& o, std::string_view key, Type t) {
  const JsonValue* v = o.type == Type::kObject ? o.member(key) : nullptr;
  return v != nullptr && v->type == t ? v : nullptr;
}

// from_chars has to use up the whole text: "12" gives 12, while "1.5" stops at the point and "1e3"
// at the e, so both give nothing. A number beyond int64_t gives nothing either.
std::optional<int64_t> whole(const JsonValue& v) {
  if (v.type != Type::kNumber) return std::nullopt;
  int64_t n = 0;
  const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (r.ec != std::errc() || r.ptr != v.text.data() + v.text.size()) return std::nullopt;
  return n;
}

uint64_t count(const JsonValue& o, std::string_view key) {
  const std::optional<int64_t> n = whole(need(o, key, Type::kNumber));
  // The sign is tested before the cast below, which would turn -1 into 2^64 - 1.
  if (!n || *n < 0) throw ParamsError{"\"" + std::string(key) + "\" must be a whole number >= 0"};
  return static_cast<uint64_t>(*n);
}

// The unit of "character" is not settled here: it depends on encoding_, which the callers hand to
// TextDocument::offset along with the position.
TextPosition position_of(const JsonValue& p) {
  if (p.type != Type::kObject) throw ParamsError{"a position must be an object"};
  return {count(p, "line"), count(p, "character")};
}

// Takes only ids that handle has let through, strings and whole numbers. A number goes back digit
// for digit as it came; a string is escaped anew.
std::string id_json(const JsonValue& id) {
  return id.type == Type::kString ? json_string(id.text) : id.text;
}

// The repairs that answer findings: which option of fix makes them, which
// findings of check they answer, and which fixes of its own they are.
struct Repair {
  // Used in the title of the action that repairs the whole deck.
  const char* label;
  FixOptions options;
  // `answers` decides whether the repair is offered at all; `makes` then picks, from the edits
  // fix_edits returns, those that belong to it.
  std::vector<FindingCode> answers, makes;
};

// The order matters: code_actions uses the index as the key of Document::repairs and marks entries
// 0 and 2 as preferred, so an entry put in between shifts both. A code may stand in several rows:
// kTabInRecord is answered by making the tab a blank and by expanding it.
const std::vector<Repair>& repairs() {
  using C = FindingCode;
  static const std::vector<Repair> table = {
      {"line ends",
       {},
       {C::kLoneLf, C::kLoneCr, C::kTabInRecord},
       {C::kFixLoneLf, C::kFixLoneCr, C::kFixCrsRemoved, C::kFixTabMadeBlank}},
      {"--expand-tabs", {.expand_tabs = true}, {C::kTabInRecord}, {C::kFixTabExpanded}},
      {"--align", {.align = true}, {C::kLeftTypedValue}, {C::kFixRightAligned}},
      {"--trim", {.trim = true}, {C::kTextAfterLastField}, {C::kFixTextCut}},
      {"--tab-separated", {.tab_separated = true}, {C::kTabSeparatedRecord}, {C::kFixTabSeparated}},
      {"--shift-back", {.shift_back = true}, {C::kShiftedLine}, {C::kFixShiftedBack}},
  };
  return table;
}

}  // namespace

// --- Documents.

const DeckMap& Server::Document::deck_map() {
  // Built on the first request that needs it and shared by the later ones until changed drops it.
  if (!map) map = std::make_unique<DeckMap>(text.text());
  return *map;
}

// The map and repairs hold offsets of the old text and have to go. The findings stay, and
// code_actions compares their version with the text's before it uses them.
void Server::Document::changed(Clock::time_point now) {
  map.reset();
  repairs.clear();
  // Only the first change of a burst sets this, so that steady typing cannot put the check off
  // beyond kLongest; last_change moves with every change.
  if (!first_change) first_change = now;
  last_change = now;
}

// The reference stays good while other documents come and go, since a std::map does not move its
// elements, but ends when this one is erased. `uri` receives a copy.
Server::Document& Server::document(const JsonValue& params, std::string* uri) {
  const std::string& u =
      need(need(params, "textDocument", Type::kObject), "uri", Type::kString).text;
  const auto it = docs_.find(u);
  if (it == docs_.end()) throw ParamsError{"the document " + u + " is not open"};
  if (uri != nullptr) *uri = u;
  return it->second;
}

// --- Messages in and out.

void Server::send(const std::string& body) {
  // Nothing is written here: messages queue up in the order they were sent.
  out_ += frame(body);
}

// The swap leaves out_ empty, so no message is handed out twice.
std::string Server::take_output() {
  std::string s;
  s.swap(out_);
  return s;
}

// `result_json` is spliced in as it is and must be one complete JSON value, such as "null" or
// "[]".
void Server::respond(const JsonValue& id, const std::string& result_json) {
  send("{\"jsonrpc\":\"2.0\",\"id\":" + id_json(id) + ",\"result\":" + result_json + "}");
}

// `id` is JSON text already, either "null" or what id_json made; a bare string id would break the
// message.
void Server::respond_error(const std::string& id, int code, const std::string& message) {
  JsonOut e;
  e.begin_object().key("code").number(code).key("message").string(message).end_object();
  send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":" + e.text() + "}");
}

// With no body read there is no id to answer to, hence null.
void Server::framing_fault(const std::string& why) {
  respond_error("null", kParseError, "the message cannot be read: " + why);
}

// A body that is not JSON, not an object or not a valid message is answered with an error even
// when its id is unknown. Past those checks only a message with an id gets an answer, as JSON-RPC
// asks.
void Server::handle(const std::string& body, Clock::time_point now) {
  JsonFault fault;
  const std::optional<JsonValue> m = read_json(
      body, "", [](const JsonValue&) {}, fault, JsonEscapes::kUnicode);
  if (!m) {
    respond_error("null", kParseError,
                  "the message is not JSON: " + fault.why + " at line " +
                      std::to_string(fault.line) + ", column " + std::to_string(fault.column));
    return;
  }
  if (m->type != Type::kObject) {
    respond_error("null", kInvalidRequest, "a message is one JSON object");
    return;
  }
  // An id that is present but null or fractional is not the same as none: with "id": 1.5 the
  // message is refused under the id null, not taken as a notification.
  const JsonValue* id = m->member("id");
  const bool id_ok = id != nullptr && (id->type == Type::kString ||
                                       (id->type == Type::kNumber && whole(*id).has_value()));
  const JsonValue* method = m->member("method");
  const JsonValue* version = m->member("jsonrpc");
  // This has to precede the next check, which would answer a reply with an error for having no
  // method.
  if (method == nullptr && id != nullptr && (m->member("result") || m->member("error"))) {
    return;  // the answer to a request of ours: none is asked
  }
  if (version == nullptr || version->type != Type::kString || version->text != "2.0" ||
      method == nullptr || method->type != Type::kString || (id != nullptr && !id_ok)) {
    respond_error(id_ok ? id_json(*id) : "null", kInvalidRequest,
                  "a request needs \"jsonrpc\": \"2.0\", a \"method\" string and, if any, an "
                  "\"id\" that is a string or a whole number");
    return;
  }
  const JsonValue* params = m->member("params");
  // An array gets through, as JSON-RPC allows one; need then finds no members in it and reports
  // the key as missing.
  if (params != nullptr && params->type != Type::kObject && params->type != Type::kArray) {
    if (id != nullptr) respond_error(id_json(*id), kInvalidParams, "\"params\" must be an object");
    return;
  }
  // A failing handler costs one message, not the session. Results are built in full before respond
  // is called, so a throw leaves no half-written answer in out_. ParamsError does not derive from
  // std::exception and needs its own catch.
  try {
    if (id != nullptr) {
      request(*id, method->text, params);
    } else {
      notification(method->text, params, now);
    }
  } catch (const ParamsError& e) {
    if (id != nullptr) respond_error(id_json(*id), kInvalidParams, e.why);
  } catch (const std::exception& e) {
    if (id != nullptr) respond_error(id_json(*id), kInternalError, e.what());
  }
}

// The order of the checks sets which error a client sees: a second initialize is refused first,
// then anything before initialize, then anything after shutdown.
void Server::request(const JsonValue& id, const std::string& method, const JsonValue* params) {
  // Stands in for absent params so that the handlers can take a reference; those that need a
  // member then report it as missing.
  static const JsonValue kNoParams{};
  const JsonValue& p = params != nullptr ? *params : kNoParams;
  if (method == "initialize") {
    if (initialized_) {
      respond_error(id_json(id), kInvalidRequest, "the server is initialized already");
      return;
    }
    respond(id, initialize(params));
    // Set only after initialize has returned, so a client may try again if it threw.
    initialized_ = true;
    return;
  }
  if (!initialized_) {
    respond_error(id_json(id), kServerNotInitialized, "initialize comes first");
    return;
  }
  if (shut_down_) {
    respond_error(id_json(id), kInvalidRequest, "the server is shut down: only exit is taken");
    return;
  }
  if (method == "shutdown") {
    // What was changed last is still shown before the server goes.
    publish_due(Clock::time_point::max());
    shut_down_ = true;
    respond(id, "null");
  } else if (method == "textDocument/hover") {
    respond(id, hover(p));
  } else if (method == "textDocument/documentSymbol") {
    respond(id, symbols(p));
  } else if (method == "textDocument/codeAction") {
    respond(id, code_actions(p));
  } else if (method == "textDocument/formatting") {
    respond(id, formatting(p));
  } else if (method == "textDocument/inlayHint") {
    respond(id, inlay_hints(p));
  } else {
    // A request must be answered even if unknown; notification drops unknown methods in silence.
    respond_error(id_json(id), kMethodNotFound, "no method " + method);
  }
}

void Server::notification(const std::string& method, const JsonValue* params,
                          Clock::time_point now) {
  // Taken before the state check below, so that exit works even before initialize or after
  // shutdown.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shut_down_ || params == nullptr) return;
  // Caught here because handle has no id to answer a notification with and would drop the reason.
  try {
    if (method == "textDocument/didOpen") {
      did_open(*params, now);
    } else if (method == "textDocument/didChange") {
      did_change(*params, now);
    } else if (method == "textDocument/didClose") {
      did_close(*params);
    } else if (method == "workspace/didChangeConfiguration") {
      // The flag changes only if the whole path settings, levelprof, inlayHints is there and ends
      // in a boolean; otherwise the present value stands.
      const JsonValue* settings = maybe(*params, "settings", Type::kObject);
      const JsonValue* ours = settings ? maybe(*settings, "levelprof", Type::kObject) : nullptr;
      if (const JsonValue* h = ours ? maybe(*ours, "inlayHints", Type::kBool) : nullptr)
        inlay_hints_ = h->text == "true";
    }
  } catch (const ParamsError& e) {
    // A notification has no answer: the client hears of it in its log.
    JsonOut m;
    // Type 1 is the protocol's level for errors.
    m.begin_object()
        .key("type")
        .number(1)
        .key("message")
        .string(method + ": " + e.why)
        .end_object();
    send("{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":" + m.text() + "}");
  }
}

// --- Lifecycle.

std::string Server::initialize(const JsonValue* params) {
  // All of the client's offers are optional: whatever is missing or of the wrong type leaves the
  // defaults, UTF-16 positions and no inlay hints.
  if (params != nullptr) {
    const JsonValue* caps = maybe(*params, "capabilities", Type::kObject);
    const JsonValue* general = caps ? maybe(*caps, "general", Type::kObject) : nullptr;
    const JsonValue* encodings =
        general ? maybe(*general, "positionEncodings", Type::kArray) : nullptr;
    if (encodings != nullptr) {
      for (const JsonValue& e : encodings->items) {
        // "utf-8" wins wherever it stands in the client's list. Without it the encoding stays
        // UTF-16, which the protocol has every client support.
        if (e.type == Type::kString && e.text == "utf-8") encoding_ = Encoding::kUtf8;
      }
    }
    const JsonValue* options = maybe(*params, "initializationOptions", Type::kObject);
    if (const JsonValue* h = options ? maybe(*options, "inlayHints", Type::kBool) : nullptr)
      inlay_hints_ = h->text == "true";
  }
  JsonOut r;
  r.begin_object().key("capabilities").begin_object();
  r.key("positionEncoding").string(encoding_ == Encoding::kUtf8 ? "utf-8" : "utf-16");
  // Change 2 asks for incremental changes, which did_change applies range by range.
  r.key("textDocumentSync")
      .begin_object()
      .key("openClose")
      .boolean(true)
      .key("change")
      .number(2)
      .end_object();
  r.key("hoverProvider").boolean(true);
  r.key("documentSymbolProvider").boolean(true);
  r.key("codeActionProvider")
      .begin_object()
      .key("codeActionKinds")
      .begin_array()
      .string("quickfix")
      .end_array()
      .end_object();
  r.key("documentFormattingProvider").boolean(true);
  r.key("inlayHintProvider").boolean(true);
  r.end_object();
  r.key("serverInfo")
      .begin_object()
      .key("name")
      .string("levelprof-tools lsp")
      .key("version")
      .string(LEVELPROF_VERSION)
      .end_object();
  r.end_object();
  return r.text();
}

// --- Text.

void Server::did_open(const JsonValue& params, Clock::time_point now) {
  const JsonValue& td = need(params, "textDocument", Type::kObject);
  const std::string& uri = need(td, "uri", Type::kString).text;
  const std::optional<int64_t> version = whole(need(td, "version", Type::kNumber));
  // Copied out of the constant message, then moved into the document.
  std::string text = need(td, "text", Type::kString).text;
  // emplace does nothing when the key exists, so without the erase a document opened twice would
  // keep its old text, map and findings.
  docs_.erase(uri);
  Document& d =
      docs_
          .emplace(
              uri,
              Document{
                  TextDocument(std::move(text), version.value_or(0)), {}, {}, {}, -1, nullptr, {}})
          .first->second;
  // Findings of a document just opened are due at once.
  d.first_change = now - kLongest;
  // With both times set back, due gives min(now - 150 + 150, now - 600 + 600) = now, and serve
  // publishes without waiting for a pause.
  d.last_change = now - kPause;
}

void Server::did_change(const JsonValue& params, Clock::time_point now) {
  std::string uri;
  Document& d = document(params, &uri);
  const std::optional<int64_t> version =
      whole(need(need(params, "textDocument", Type::kObject), "version", Type::kNumber));
  // The changes build on one another: each range counts in the text the one before it left, so the
  // offsets have to be worked out inside the loop.
  for (const JsonValue& c : need(params, "contentChanges", Type::kArray).items) {
    const std::string& text = need(c, "text", Type::kString).text;
    if (const JsonValue* range = maybe(c, "range", Type::kObject)) {
      const size_t b = d.text.offset(position_of(need(*range, "start", Type::kObject)), encoding_);
      const size_t e = d.text.offset(position_of(need(*range, "end", Type::kObject)), encoding_);
      // A range given back to front is taken as the same stretch of text.
      d.text.replace(std::min(b, e), std::max(b, e), text);
    } else {
      d.text.set(text);
    }
  }
  // A version that is no whole number still moves the text on by one, so findings of the text
  // before do not pass for current.
  d.text.set_version(version.value_or(d.text.version() + 1));
  d.changed(now);
}

// The empty list makes the client clear what it shows; with the document gone, nothing would
// replace those findings later.
void Server::did_close(const JsonValue& params) {
  std::string uri;
  // Called for its check and for the URI: a document that is not open throws before anything is
  // erased.
  document(params, &uri);
  docs_.erase(uri);
  JsonOut p;
  p.begin_object().key("uri").string(uri).key("diagnostics").begin_array().end_array().end_object();
  send("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":" +
       p.text() + "}");
}

// --- Findings.

std::optional<Clock::time_point> Server::due() const {
  std::optional<Clock::time_point> first;
  for (const auto& [uri, d] : docs_) {
    // Both times are set and cleared together, so testing one allows reading both.
    if (!d.last_change) continue;
    // After changes at 0 and 100 ms this is min(250, 600) = 250. If they go on every 100 ms up to
    // 500, it is min(650, 600) = 600, and the findings come while the client is still typing.
    const Clock::time_point t = std::min(*d.last_change + kPause, *d.first_change + kLongest);
    if (!first || t < *first) first = t;
  }
  return first;
}

// The time test must agree with due: if due named an earlier moment, serve would wake, publish
// nothing and go round again at once. time_point::max() publishes every document with an unchecked
// change, as shutdown wants.
void Server::publish_due(Clock::time_point now) {
  for (auto& [uri, d] : docs_) {
    if (!d.last_change) continue;
    if (now != Clock::time_point::max() &&
        std::min(*d.last_change + kPause, *d.first_change + kLongest) > now)
      continue;
    publish(uri, d);
  }
}

// The span must come from this very text: its byte offsets are turned into lines and characters by
// the text `t` holds now.
std::string Server::range_json(const TextDocument& t, Span s) const {
  const TextPosition b = t.position(s.begin, encoding_), e = t.position(s.end, encoding_);
  JsonOut r;
  r.begin_object()
      .key("start")
      .begin_object()
      .key("line")
      .number(static_cast<int64_t>(b.line))
      .key("character")
      .number(static_cast<int64_t>(b.character))
      .end_object()
      .key("end")
      .begin_object()
      .key("line")
      .number(static_cast<int64_t>(e.line))
      .key("character")
      .number(static_cast<int64_t>(e.character))
      .end_object()
      .end_object();
  return r.text();
}

void Server::publish(const std::string& uri, Document& d) {
  // The findings are those of the text as it stands now, and carry its
  // version: nothing older can be shown over them.
  d.findings = deck_findings(d.text.text());
  d.findings_version = d.text.version();
  // Clearing both times takes the document out of due until its next change.
  d.first_change.reset();
  d.last_change.reset();
  JsonOut p;
  p.begin_object().key("uri").string(uri).key("version").number(d.findings_version);
  p.key("diagnostics").begin_array();
  for (const Finding& f : d.findings) {
    p.begin_object().key("range").raw(range_json(d.text, f.span));
    // The level goes out as its number, so its enumerators have to carry the protocol's
    // severities.
    p.key("severity").number(static_cast<int>(f.level));
    if (!f.code.empty()) p.key("code").string(f.code);
    p.key("source").string("levelprof-tools check");
    p.key("message").string(f.message);
    if (f.unread) p.key("tags").begin_array().number(1).end_array();  // shown faded
    if (!f.name.empty()) p.key("data").begin_object().key("name").string(f.name).end_object();
    p.end_object();
  }
  p.end_array().end_object();
  send("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":" +
       p.text() + "}");
}

// --- Requests on a document.

std::string Server::hover(const JsonValue& params) {
  Document& d = document(params);
  const size_t at = d.text.offset(position_of(need(params, "position", Type::kObject)), encoding_);
  // Nothing to say at this place is a valid result, null, and not an error.
  const std::optional<HoverText> h = hover_at(d.deck_map(), d.text.text(), at);
  if (!h) return "null";
  JsonOut r;
  r.begin_object()
      .key("contents")
      .begin_object()
      .key("kind")
      .string("markdown")
      .key("value")
      .string(h->markdown)
      .end_object()
      .key("range")
      .raw(range_json(d.text, h->span))
      .end_object();
  return r.text();
}

std::string Server::symbols(const JsonValue& params) {
  Document& d = document(params);
  JsonOut r;
  // A lambda cannot name itself, so it is passed along as `self`. The return type is spelled out
  // because the recursive call needs it before it could be deduced.
  const auto write = [&](const auto& self, const DeckSymbol& s) -> void {
    r.begin_object().key("name").string(s.name);
    if (!s.detail.empty()) r.key("detail").string(s.detail);
    r.key("kind").number(s.kind);
    r.key("range").raw(range_json(d.text, s.span));
    r.key("selectionRange").raw(range_json(d.text, s.selection));
    if (!s.children.empty()) {
      r.key("children").begin_array();
      for (const DeckSymbol& c : s.children) self(self, c);
      r.end_array();
    }
    r.end_object();
  };
  r.begin_array();
  for (const DeckSymbol& s : deck_symbols(d.deck_map(), d.text.text())) write(write, s);
  r.end_array();
  return r.text();
}

// The protocol counts all ranges of one list in the text before any edit, so the spans go out
// unshifted. The pointers are borrowed and must last through the call.
std::string Server::edits_json(const TextDocument& t,
                               const std::vector<const LineEdit*>& edits) const {
  JsonOut r;
  r.begin_array();
  for (const LineEdit* e : edits) {
    r.begin_object().key("range").raw(range_json(t, e->span)).key("newText").string(e->text);
    r.end_object();
  }
  r.end_array();
  return r.text();
}

// Collects the finding codes on the chosen lines, runs the repairs that answer them, and offers
// one action per edited line there, plus one for the whole deck where that does more.
std::string Server::code_actions(const JsonValue& params) {
  std::string uri;
  Document& d = document(params, &uri);
  const JsonValue& range = need(params, "range", Type::kObject);
  const TextDocument& t = d.text;
  // Whole lines: a repair is offered anywhere on its line.
  const size_t l1 =
      t.line_of(t.offset(position_of(need(range, "start", Type::kObject)), encoding_));
  const size_t l2 = t.line_of(t.offset(position_of(need(range, "end", Type::kObject)), encoding_));
  const Span window{t.line_begin(std::min(l1, l2)), t.line_end(std::max(l1, l2))};
  // Touching counts as meeting, so that an empty span at the edge is found: with a window of 10 to
  // 20, a span at 20 to 20 meets it and one at 21 to 21 does not.
  const auto meets = [&](Span s) { return s.begin <= window.end && s.end >= window.begin; };
  // The findings there: those shown for this text, and those the client names.
  std::set<std::string> codes;
  // After a change the old spans no longer fit the text. Until the next publish only the codes the
  // client sends along can call up a repair.
  if (d.findings_version == t.version()) {
    for (const Finding& f : d.findings) {
      if (!f.code.empty() && meets(f.span)) codes.insert(f.code);
    }
  }
  if (const JsonValue* context = maybe(params, "context", Type::kObject)) {
    if (const JsonValue* diags = maybe(*context, "diagnostics", Type::kArray)) {
      for (const JsonValue& g : diags->items) {
        if (const JsonValue* c = maybe(g, "code", Type::kString)) codes.insert(c->text);
      }
    }
  }
  JsonOut r;
  r.begin_array();
  for (size_t k = 0; k < repairs().size(); ++k) {
    const Repair& rep = repairs()[k];
    // Tested before fix_edits runs, so a repair nobody asked for costs nothing.
    if (std::none_of(rep.answers.begin(), rep.answers.end(),
                     [&](FindingCode c) { return codes.count(code_id(c)) != 0; }))
      continue;
    // Kept by the repair's index until the text changes, as clients tend to ask again on every
    // move of the cursor.
    auto cached = d.repairs.find(static_cast<int>(k));
    if (cached == d.repairs.end())
      cached = d.repairs.emplace(static_cast<int>(k), fix_edits(t.text(), rep.options)).first;
    // fix_edits returns all the edits its options lead to; one is kept if at least one of its
    // fixes is in `makes`.
    const auto its_own = [&](const LineEdit& e) {
      return std::any_of(e.fixes.begin(), e.fixes.end(), [&](const Fix& f) {
        return std::find(rep.makes.begin(), rep.makes.end(), f.code) != rep.makes.end();
      });
    };
    // Both lists point into the cached vector, which is not altered while they are in use.
    std::vector<const LineEdit*> all, here;
    for (const LineEdit& e : cached->second) {
      if (!its_own(e)) continue;
      all.push_back(&e);
      if (meets(e.span)) here.push_back(&e);
    }
    const auto action = [&](const std::string& title, const std::vector<const LineEdit*>& edits,
                            bool preferred) {
      r.begin_object().key("title").string(title).key("kind").string("quickfix");
      if (preferred) r.key("isPreferred").boolean(true);
      r.key("edit").begin_object().key("changes").begin_object().key(uri).raw(edits_json(t, edits));
      // Closes "changes", "edit" and the action itself, in that order.
      r.end_object().end_object().end_object();
    };
    for (const LineEdit* e : here) {
      std::string what;
      // An edit is applied as a whole, so the title names all its fixes, joined by "; ", even
      // those that belong to another repair.
      for (const Fix& f : e->fixes) what += (what.empty() ? "" : "; ") + f.what;
      action("fix line " + std::to_string(e->line) + ": " + what, {e}, k == 0 || k == 2);
    }
    // Offered only when it reaches beyond the chosen lines: with one edit here and five in all the
    // title says "(5 lines)"; with one of one it would repeat the action above.
    if (!here.empty() && all.size() > here.size()) {
      action("fix " + std::string(rep.label) + " on every line of the deck (" +
                 std::to_string(all.size()) + " lines)",
             all, false);
    }
  }
  r.end_array();
  return r.text();
}

// The formatting options the client sends are not read; the edits follow from the text and its map
// alone.
std::string Server::formatting(const JsonValue& params) {
  Document& d = document(params);
  const std::vector<LineEdit> edits = formatting_edits(d.text.text(), d.deck_map());
  std::vector<const LineEdit*> list;
  // The pointers refer to `edits`, which has to outlive the call below.
  for (const LineEdit& e : edits) list.push_back(&e);
  return edits_json(d.text, list);
}

std::string Server::inlay_hints(const JsonValue& params) {
  Document& d = document(params);
  // Comes after the lookup, so a document that is not open is an error even with hints off.
  if (!inlay_hints_) return "[]";
  const JsonValue& range = need(params, "range", Type::kObject);
  const Span within{d.text.offset(position_of(need(range, "start", Type::kObject)), encoding_),
                    d.text.offset(position_of(need(range, "end", Type::kObject)), encoding_)};
  JsonOut r;
  r.begin_array();
  for (const InlayName& h : inlay_names(d.deck_map(), within)) {
    const TextPosition p = d.text.position(h.at, encoding_);
    // Kind 2 is the protocol's kind for parameter hints; the right padding sets the label off from
    // the text after it.
    r.begin_object()
        .key("position")
        .begin_object()
        .key("line")
        .number(static_cast<int64_t>(p.line))
        .key("character")
        .number(static_cast<int64_t>(p.character))
        .end_object()
        .key("label")
        .string(h.label)
        .key("kind")
        .number(2)
        .key("paddingRight")
        .boolean(true)
        .end_object();
  }
  r.end_array();
  return r.text();
}

// --- The loop.

int serve(Channel& channel) {
  Server server;
  FrameReader frames;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    std::string body, fault;
    // All complete messages already held are handled before any waiting, and each one's output is
    // written before the next is taken. The output of exit's turn is written too, before the
    // status is returned.
    for (FrameReader::Next n; (n = frames.next(body, fault)) != FrameReader::Next::kNone;) {
      if (n == FrameReader::Next::kFault) {
        server.framing_fault(fault);
      } else {
        server.handle(body);
      }
      if (!channel.write(server.take_output())) return 1;
      if (server.exited()) return server.exit_status();
    }
    // Findings wait for a pause in the client's changes; a message that
    // comes first is taken first, so they are always of the newest text.
    if (const std::optional<Clock::time_point> due = server.due()) {
      // Rounded up, because a wait cut short by part of a millisecond would end before the
      // findings are due and publish nothing.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
      // Once the time has come, findings go out without a look at the input, so a steady stream of
      // messages cannot hold them back. The cap keeps the cast to int in range; a longer wait just
      // goes round the loop again.
      if (wait <= 0 || !channel.wait(static_cast<int>(std::min<int64_t>(wait, 60000)))) {
        server.publish_due();
        if (!channel.write(server.take_output())) return 1;
        continue;
      }
    }
    // This may block without harm to the findings: either none are due, or wait has said that
    // bytes or the end are there.
    const size_t n = channel.read(buf.data(), buf.size());
    // The client gone without exit.
    if (n == 0) return 1;
    frames.add(buf.data(), n);
  }
}

namespace {

class StandardChannel final : public Channel {
 public:
  explicit StandardChannel(std::ostream& out) : out_(out) {}
  size_t read(char* buf, size_t cap) override {
    platform::OsError err = platform::OsError::kNone;
    const long n = platform::read_some(platform::kStandardInput, buf, cap, err);
    // A failed read counts as the end of the stream, and serve stops with status 1 for either.
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool wait(int timeout_ms) override {
    return platform::wait_readable(platform::kStandardInput, timeout_ms);
  }
  bool write(const std::string& bytes) override {
    // Common, since many notifications produce no output.
    if (bytes.empty()) return true;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The client waits for whole messages; one left in the stream's buffer could stall both sides.
    out_.flush();
    return out_.good();
  }

 private:
  // Borrowed: the stream has to outlive the channel.
  std::ostream& out_;
};

}  // namespace

// `out` carries the protocol's frames, so anything else written to it while the server runs would
// break the client's reading.
int lsp_command(std::ostream& out) {
  StandardChannel channel(out);
  return serve(channel);
}

}  // namespace levelprof::tools::lsp
