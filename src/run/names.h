// The name buffer from which units take their names: the command line first,
// then whatever is typed at the "UNIT n? " prompts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace levelprof {

namespace recio {
class ByteReader;
class ByteSink;
}  // namespace recio

class NameBuffer {
 public:
  NameBuffer(recio::ByteReader& in, recio::ByteSink& out, std::vector<std::string> args)
      : in_(in), out_(out), args_(std::move(args)) {}

  // The name for unit `unit`, prompting on the console as often as needed.
  std::string take(int unit);
  // Whether a prompt was answered during the run.
  bool prompted() const { return prompted_; }

 private:
  void prompt(int unit);
  void empty() {
    buf_.clear();
    pos_ = 0;
    loaded_ = false;
  }

  recio::ByteReader& in_;
  recio::ByteSink& out_;
  std::vector<std::string> args_;
  bool args_used_ = false;
  bool prompted_ = false;
  bool loaded_ = false;  // the buffer holds text to scan, possibly only blanks
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace levelprof
