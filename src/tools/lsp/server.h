// The deck server: `levelprof-tools lsp` speaks the Language Server Protocol
// 3.17 over standard input and output. Its findings are check's, its quick
// fixes and formatting fix's, its hover and outline the deck grammar's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/json_reader.h"
#include "tools/lsp/deck_features.h"
#include "tools/lsp/text_document.h"

namespace levelprof::tools::lsp {

using Clock = std::chrono::steady_clock;

// Where the server's messages come from and go to.
class Channel {
 public:
  // Some bytes of the client's messages; 0 at the end of the stream.
  virtual size_t read(char* buf, size_t cap) = 0;
  // Whether bytes (or the end) wait within `timeout_ms`.
  virtual bool wait(int timeout_ms) = 0;
  // False when the client can no longer be written to.
  virtual bool write(const std::string& bytes) = 0;

 protected:
  ~Channel() = default;
};

class Server {
 public:
  // A change is checked once the client has paused this long, or this long
  // after the first change not yet checked, whichever comes first.
  static constexpr std::chrono::milliseconds kPause{150};
  static constexpr std::chrono::milliseconds kLongest{600};

  // One message's body, as received at `now`.
  void handle(const std::string& body, Clock::time_point now = Clock::now());
  // A message whose framing could not be read.
  void framing_fault(const std::string& why);
  // When the next findings are due; none while every document's are shown.
  std::optional<Clock::time_point> due() const;
  // Publishes the findings of the documents whose time has come.
  void publish_due(Clock::time_point now = Clock::now());
  // The framed messages to send, taken.
  std::string take_output();

  bool exited() const { return exited_; }
  // 0 after shutdown then exit, 1 after an exit without shutdown.
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  struct Document {
    TextDocument text;
    std::optional<Clock::time_point> first_change, last_change;  // not yet checked
    std::vector<Finding> findings;  // those shown, of version `findings_version`
    int64_t findings_version = -1;
    std::unique_ptr<DeckMap> map;                  // of the current text, made when asked
    std::map<int, std::vector<LineEdit>> repairs;  // of the current text, per kind of repair
    const DeckMap& deck_map();
    void changed(Clock::time_point now);
  };

  void request(const JsonValue& id, const std::string& method, const JsonValue* params);
  void notification(const std::string& method, const JsonValue* params, Clock::time_point now);
  void respond(const JsonValue& id, const std::string& result_json);
  void respond_error(const std::string& id_json, int code, const std::string& message);
  void send(const std::string& body);
  void publish(const std::string& uri, Document& d);

  std::string initialize(const JsonValue* params);
  std::string hover(const JsonValue& params);
  std::string symbols(const JsonValue& params);
  std::string code_actions(const JsonValue& params);
  std::string formatting(const JsonValue& params);
  std::string inlay_hints(const JsonValue& params);
  void did_open(const JsonValue& params, Clock::time_point now);
  void did_change(const JsonValue& params, Clock::time_point now);
  void did_close(const JsonValue& params);

  Document& document(const JsonValue& params, std::string* uri = nullptr);
  std::string range_json(const TextDocument& t, Span s) const;
  std::string edits_json(const TextDocument& t, const std::vector<const LineEdit*>& edits) const;

  std::map<std::string, Document> docs_;
  std::string out_;
  Encoding encoding_ = Encoding::kUtf16;
  bool initialized_ = false, shut_down_ = false, exited_ = false;
  bool inlay_hints_ = false;
};

// Serves the client on `channel` until it says exit or goes away; returns
// the exit status.
int serve(Channel& channel);

// levelprof-tools lsp: the server over standard input and output.
int lsp_command(std::ostream& out);

}  // namespace levelprof::tools::lsp
