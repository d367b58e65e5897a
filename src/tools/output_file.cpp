#include "tools/output_file.h"

#include <cerrno>
#include <cstring>

namespace levelprof::tools {

using platform::FileKind;
using platform::OsError;

bool FdStreamBuf::write_all(const char* p, size_t n) {
  if (!error_.empty()) return false;
  OsError e = OsError::kNone;
  if (n > 0 && !platform::write_all(fd_, p, n, e)) error_ = platform::failure_text(e);
  return error_.empty();
}

int FdStreamBuf::sync() {
  const bool ok = write_all(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buf_, buf_ + sizeof buf_);
  return ok ? 0 : -1;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n > epptr() - pptr() && sync() != 0) return 0;
  // What still does not fit in the emptied buffer goes straight out.
  if (n > epptr() - pptr()) return write_all(s, static_cast<size_t>(n)) ? n : 0;
  std::memcpy(pptr(), s, static_cast<size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

Output::Output(std::string name, std::ostream& standard_out, int standard_fd,
               std::optional<bool> force)
    : name_(std::move(name)),
      standard_out_(standard_out),
      standard_fd_(standard_fd),
      force_(force),
      stream_(&standard_out) {}

Output::~Output() {
  file_stream_.reset();
  buf_.reset();
  if (device_fd_ >= 0) platform::close_fd(device_fd_);
  platform::abandon_replacement(replacement_);
}

namespace {

std::string deck_shown(const std::string& deck) {
  return deck == "-" ? "- (standard input)" : deck;
}

}  // namespace

namespace {

// A standard stream, and what tells its file from others once: a batch of
// thousands of decks is then held against it by one stat each.
struct Stream {
  explicit Stream(int fd_) : fd(fd_), key(platform::stream_key(fd_)) {}
  int fd;
  platform::StreamKey key;
};

// Whether writing through `out` would write into `input`. The input as the
// file its path names: a deck called con.dat is that file for a command
// that takes its paths literally.
bool writes_into(const std::string& input, const Stream& out) {
  if (out.key.never) return false;
  if (input == "-") return platform::same_file(platform::kStandardInput, out.fd);
  const std::string literal = platform::literal_path(input);
  if (!out.key.key.empty()) return platform::file_key(literal) == out.key.key;
  return platform::same_file(literal, out.fd);
}

bool writes_into(const std::string& input, const std::string& file) {
  return input == "-" ? platform::same_file(platform::kStandardInput, file)
                      : platform::same_file(platform::literal_path(input), file);
}

}  // namespace

bool outputs_clear_of(const std::vector<std::string>& inputs, const std::string& noun,
                      const CommandOutputs& outputs, std::ostream& out, std::ostream& err) {
  const bool out_is_file = !outputs.file.empty() && outputs.file != "-";
  const std::string* out_input = nullptr;
  const std::string* err_input = nullptr;
  const std::string* file_input = nullptr;
  const Stream out_stream(outputs.out_fd), err_stream(outputs.err_fd);
  for (const std::string& input : inputs) {
    if (out_input == nullptr && writes_into(input, out_stream)) out_input = &input;
    if (err_input == nullptr && writes_into(input, err_stream)) err_input = &input;
    if (file_input == nullptr && out_is_file && writes_into(input, outputs.file))
      file_input = &input;
  }
  if (out_input == nullptr && err_input == nullptr && file_input == nullptr) return true;
  // Said where it harms nothing: standard error, or standard output when
  // standard error is the input; nowhere when both are.
  std::ostream* said = err_input == nullptr ? &err : out_input == nullptr ? &out : nullptr;
  const auto refuse = [&](const std::string& what, const std::string& input, const char* which) {
    if (said == nullptr) return;
    *said << "levelprof-tools: " << what << " is the " << noun << " " << deck_shown(input) << "; "
          << which << " would overwrite it\n";
  };
  if (out_input != nullptr) refuse("standard output", *out_input, "the output");
  if (err_input != nullptr) refuse("standard error", *err_input, "the messages");
  if (file_input != nullptr) refuse(outputs.file, *file_input, "the output");
  if (said != nullptr) said->flush();
  return false;
}

// Writing into a deck's file would destroy the deck, whether the output
// names it again, names standard input's file, or is standard output opened
// on it (`levelprof-tools check d.dat 1<>d.dat`).
bool Output::is_a_deck(const std::vector<std::string>& decks, std::ostream& err) const {
  for (const std::string& deck : decks) {
    bool same;
    if (to_file()) {
      same = deck == "-" ? platform::same_file(platform::kStandardInput, name_)
                         : platform::same_file(deck, name_);
    } else {
      same = standard_fd_ >= 0 &&
             (deck == "-" ? platform::same_file(platform::kStandardInput, standard_fd_)
                          : platform::same_file(deck, standard_fd_));
    }
    if (same) {
      err << "levelprof-tools: " << (to_file() ? name_ : "standard output") << " is the deck "
          << deck_shown(deck) << "; the output would overwrite it\n";
      return true;
    }
  }
  return false;
}

// A file the caller may not write, or whose other hard links would keep the
// old bytes while this name got the new ones, is replaced only with --force.
bool Output::refused(const platform::FileFacts& f, std::ostream& err) const {
  if (force_.value_or(false) || f.kind != FileKind::kRegular) return false;
  const char* hint = force_ ? " (--force replaces it all the same)" : "";
  if (f.read_only) {
    err << "levelprof-tools: cannot write " << name_ << ": it is read-only" << hint << "\n";
    return true;
  }
  if (f.links > 1) {
    err << "levelprof-tools: cannot write " << name_ << ": it has " << f.links
        << " hard links, and replacing it would part them" << hint << "\n";
    return true;
  }
  return false;
}

bool Output::open(const std::vector<std::string>& decks, std::ostream& err) {
  if (is_a_deck(decks, err)) return false;
  if (!to_file()) return true;
  const platform::FileFacts facts = platform::file_facts(name_);
  OsError e = OsError::kNone;
  int fd;
  if (facts.kind != FileKind::kMissing && facts.kind != FileKind::kRegular) {
    // A device, a pipe or a socket is written where it is: renaming a
    // temporary file onto /dev/null would replace the device itself.
    fd = device_fd_ = platform::open_device_write(name_, e);
  } else {
    if (refused(facts, err)) return false;
    fd = platform::begin_replacement(name_, replacement_, e) ? replacement_.fd : -1;
  }
  if (fd < 0) {
    err << "levelprof-tools: cannot write " << name_ << ": " << platform::failure_text(e) << "\n";
    return false;
  }
  buf_ = std::make_unique<FdStreamBuf>(fd);
  file_stream_ = std::make_unique<std::ostream>(buf_.get());
  stream_ = file_stream_.get();
  return true;
}

bool Output::commit(std::ostream& err) {
  stream_->flush();
  std::string error;
  if (buf_) {
    error = buf_->error();
    file_stream_.reset();
    buf_.reset();
    stream_ = &standard_out_;
    if (device_fd_ >= 0) {
      platform::close_fd(device_fd_);
      device_fd_ = -1;
    } else if (!error.empty()) {
      platform::abandon_replacement(replacement_);
    } else if (OsError e = OsError::kNone; !platform::commit_replacement(replacement_, e)) {
      error = platform::failure_text(e);
    }
  } else if (!*stream_) {
    const auto* fd_buf = dynamic_cast<const FdStreamBuf*>(stream_->rdbuf());
    error = fd_buf != nullptr && !fd_buf->error().empty() ? fd_buf->error() : std::strerror(EIO);
  }
  if (error.empty()) return true;
  err << "levelprof-tools: cannot write " << (to_file() ? name_ : "standard output") << ": "
      << error << "\n";
  return false;
}

}  // namespace levelprof::tools
