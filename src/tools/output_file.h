// Where a command writes: standard output, or a file that is written whole
// or not at all. A file is written under a temporary name beside it and
// renamed into place once complete, so a failed run leaves the old file (or
// none), never half a file; a device or a pipe is written where it is. An
// output that is one of the decks, by name or through a standard stream, is
// refused before anything is written. The files themselves are the run's
// platform layer's (run/platform.h).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "run/platform.h"

namespace levelprof::tools {

// A stream buffer on a file descriptor that keeps the reason of the first
// failed write, so that a failure can be told in the system's words.
class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  ~FdStreamBuf() override { sync(); }
  // Why the first failed write failed; empty while none has.
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool write_all(const char* p, size_t n);

  int fd_;
  std::string error_;
  char buf_[64 * 1024];
};

// What a command writes besides its reports: standard output, standard
// error (their descriptors, -1 when in memory) and the file named by -o
// (empty: none, or standard output).
struct CommandOutputs {
  int out_fd = -1;
  int err_fd = -1;
  std::string file;
};

// Refuses every output of a command that is the file of one of `inputs`
// ("-" being standard input's), by the identity of the files whatever their
// names: writing there would overwrite what the command reads. `noun` names
// an input in the message ("deck"). False after saying which on whichever
// standard stream is not an input itself (on neither when both are).
bool outputs_clear_of(const std::vector<std::string>& inputs, const std::string& noun,
                      const CommandOutputs& outputs, std::ostream& out, std::ostream& err);

class Output {
 public:
  // `name` empty or "-" stands for `standard_out`, whose descriptor is
  // `standard_fd` (-1 when it is in memory). With `force` true (--force), a
  // read-only file or one with several hard links is replaced all the same;
  // without a value, the command has no --force to offer.
  Output(std::string name, std::ostream& standard_out, int standard_fd,
         std::optional<bool> force = std::nullopt);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Refuses an output that is one of `decks` ("-" being standard input's
  // file), then opens the temporary file. False after a message on `err`.
  bool open(const std::vector<std::string>& decks, std::ostream& err);
  std::ostream& stream() { return *stream_; }
  // Flushes and, for a file, renames it into place. False after
  // "levelprof-tools: cannot write NAME: REASON" on `err`.
  bool commit(std::ostream& err);
  bool to_file() const { return !name_.empty() && name_ != "-"; }

 private:
  bool is_a_deck(const std::vector<std::string>& decks, std::ostream& err) const;
  bool refused(const platform::FileFacts& f, std::ostream& err) const;

  std::string name_;
  std::ostream& standard_out_;
  int standard_fd_;
  std::optional<bool> force_;
  std::ostream* stream_;
  platform::Replacement replacement_;  // a file written whole, while it is written
  int device_fd_ = -1;                 // a device or a pipe written where it is
  std::unique_ptr<FdStreamBuf> buf_;
  std::unique_ptr<std::ostream> file_stream_;
};

}  // namespace levelprof::tools
