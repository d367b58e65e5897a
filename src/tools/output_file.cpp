#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace levelprof::tools {

namespace fs = std::filesystem;

bool FdStreamBuf::write_all(const char* p, size_t n) {
  while (n > 0 && error_ == 0) {
    const ssize_t k = ::write(fd_, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return error_ == 0;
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
  const auto room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (sync() != 0) return 0;
  if (n < static_cast<std::streamsize>(sizeof buf_)) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  return write_all(s, static_cast<size_t>(n)) ? n : 0;
}

Output::Output(std::string name, std::ostream& standard_out)
    : name_(std::move(name)), standard_out_(standard_out), stream_(&standard_out) {}

Output::~Output() {
  if (fd_ >= 0) {
    file_stream_.reset();
    buf_.reset();
    ::close(fd_);
  }
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool Output::open(const std::vector<std::string>& decks, std::ostream& err) {
  if (!to_file()) return true;
  for (const std::string& deck : decks) {
    std::error_code ec;
    if (deck != "-" && fs::equivalent(name_, deck, ec)) {
      err << "levelprof-tools: " << name_ << " is the deck " << deck
          << "; the output would overwrite it\n";
      return false;
    }
  }
  const fs::path target(name_);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(tmpl.data());
  if (fd_ < 0) {
    err << "levelprof-tools: cannot write " << name_ << ": " << std::strerror(errno) << "\n";
    return false;
  }
  temp_ = tmpl;
  // The file gets the permissions a newly created file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  buf_ = std::make_unique<FdStreamBuf>(fd_);
  file_stream_ = std::make_unique<std::ostream>(buf_.get());
  stream_ = file_stream_.get();
  return true;
}

bool Output::commit(std::ostream& err) {
  stream_->flush();
  int error = 0;
  if (buf_) {
    error = buf_->error();
    if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), name_.c_str()) != 0) error = errno;
    if (error == 0) temp_.clear();
  } else if (!*stream_) {
    const auto* fd_buf = dynamic_cast<const FdStreamBuf*>(stream_->rdbuf());
    error = fd_buf != nullptr && fd_buf->error() != 0 ? fd_buf->error() : EIO;
  }
  if (error == 0) return true;
  err << "levelprof-tools: cannot write " << (to_file() ? name_ : "standard output") << ": "
      << std::strerror(error) << "\n";
  return false;
}

}  // namespace levelprof::tools
