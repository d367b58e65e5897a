// Where a command writes: standard output, or a file that is written whole
// or not at all. A file is written under a temporary name beside it and
// renamed into place once complete, so a failed run leaves the old file (or
// none), never half a file; a file that is one of the decks is refused.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace levelprof::tools {

// A stream buffer on a file descriptor that keeps the reason of the first
// failed write, so that a failure can be told in the system's words.
class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  ~FdStreamBuf() override { sync(); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool write_all(const char* p, size_t n);

  int fd_;
  int error_ = 0;
  char buf_[64 * 1024];
};

class Output {
 public:
  // `name` empty or "-" stands for `standard_out`.
  Output(std::string name, std::ostream& standard_out);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the temporary file; refuses a file that is one of `decks`. False
  // after a message on `err`.
  bool open(const std::vector<std::string>& decks, std::ostream& err);
  std::ostream& stream() { return *stream_; }
  // Flushes and, for a file, renames it into place. False after
  // "levelprof-tools: cannot write NAME: REASON" on `err`.
  bool commit(std::ostream& err);
  bool to_file() const { return !name_.empty() && name_ != "-"; }

 private:
  std::string name_;
  std::ostream& standard_out_;
  std::ostream* stream_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<FdStreamBuf> buf_;
  std::unique_ptr<std::ostream> file_stream_;
};

}  // namespace levelprof::tools
