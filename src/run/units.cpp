#include "run/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diag/failure.h"

namespace levelprof {

FdWriter::FdWriter(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {}

FdWriter::~FdWriter() {
  close_quietly();
}

void FdWriter::drain(const char* p, size_t n) {
  if (failed_) return;
  while (n > 0) {
    ssize_t k = ::write(fd_, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      error_ = errno;
      raise();
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
}

void FdWriter::raise() const {
  if (error_ == ENOSPC) throw Failure::io(code::kDeviceFull, IoClass::kDeviceFull, name_);
  throw Failure::io(code::kFileSystem, IoClass::kFileSystem, name_);
}

void FdWriter::flush() {
  // A write that failed earlier still counts: its bytes are lost.
  if (error_ != 0) raise();
  BufferedSink::flush();
}

void FdWriter::close_quietly() noexcept {
  try {
    flush();
  } catch (const Failure&) {
  }
  failed_ = true;  // nothing more goes out after the close
  if (owned_ && fd_ >= 0) ::close(fd_);
  owned_ = false;
}

FdReader::FdReader(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {}

FdReader::~FdReader() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

size_t FdReader::read_some(char* buf, size_t cap) {
  for (;;) {
    ssize_t k = ::read(fd_, buf, cap);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno == EINTR) continue;
    // A closed standard input has simply nothing more to give.
    if (errno == EBADF) return 0;
    throw Failure::io(code::kFileSystem, IoClass::kFileSystem, name_);
  }
}

DeviceKind classify_name(std::string_view name) {
  std::string_view base = name;
  if (!base.empty() && base.back() == ':') {
    base.remove_suffix(1);
  } else if (size_t dot = base.rfind('.'); dot != std::string_view::npos) {
    base = base.substr(0, dot);
  }
  if (base.empty() || base.size() > 4) return DeviceKind::kFile;
  char up[4];
  for (size_t i = 0; i < base.size(); ++i) {
    char c = base[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(up, base.size());
  if (u == "USER" || u == "CON") return DeviceKind::kConsole;
  if (u == "ERR") return DeviceKind::kError;
  if (u == "LINE") return DeviceKind::kLine;
  if (u == "PRN" || u == "LPT1") return DeviceKind::kPrinter;
  return DeviceKind::kFile;
}

namespace {

constexpr const char* kSerialDevice = "/dev/ttyS0";
constexpr const char* kPrinterDevice = "/dev/lp0";

bool directory_part_exists(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : name.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void raise_open_error(int err, const std::string& name, const std::string& path) {
  switch (err) {
    case ENOENT:
      if (directory_part_exists(path)) {
        throw Failure::io(code::kFileNotFound, IoClass::kFileNotFound, name);
      }
      throw Failure::io(code::kPathNotFound, IoClass::kFileNotFound, name);
    case ENOTDIR:
      throw Failure::io(code::kPathNotFound, IoClass::kFileNotFound, name);
    case EMFILE:
    case ENFILE:
      throw Failure::io(code::kTooManyFiles, IoClass::kFileSystem, name);
    case EACCES:
    case EPERM:
    case EROFS:
      throw Failure::io(code::kAccessDenied, IoClass::kProtectedFile, name);
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
      throw Failure::io(code::kFileNameRejected, IoClass::kFileName, name);
    case ENOSPC:
      throw Failure::io(code::kDeviceFull, IoClass::kDeviceFull, name);
    default:
      throw Failure::io(code::kFileSystem, IoClass::kFileSystem, name);
  }
}

int open_or_raise(const std::string& name, const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) raise_open_error(errno, name, path);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    raise_open_error(EISDIR, name, path);
  }
  return fd;
}

}  // namespace

void Units::connect5() {
  std::string name = names_.take(5);
  DeviceKind kind = classify_name(name);
  recio::ByteReader* reader = nullptr;
  switch (kind) {
    case DeviceKind::kConsole:
      reader = &console_.in;
      fd5_ = console_.in_fd;
      break;
    case DeviceKind::kError:
      file_in_ = std::make_unique<FdReader>(2, name, false);
      break;
    case DeviceKind::kLine:
    case DeviceKind::kPrinter: {
      const char* path = kind == DeviceKind::kLine ? kSerialDevice : kPrinterDevice;
      file_in_ = std::make_unique<FdReader>(open_or_raise(name, path, O_RDONLY), name, true);
      break;
    }
    case DeviceKind::kFile:
      file_in_ = std::make_unique<FdReader>(open_or_raise(name, name, O_RDONLY), name, true);
      break;
  }
  if (file_in_) {
    reader = file_in_.get();
    fd5_ = file_in_->fd();
  }
  unit5_ = std::make_unique<recio::InputUnit>(*reader, name);
}

void Units::connect6() {
  std::string name = names_.take(6);
  DeviceKind kind = classify_name(name);
  switch (kind) {
    case DeviceKind::kConsole:
      sink6_ = &console_.out;
      break;
    case DeviceKind::kError:
      sink6_ = &console_.err;
      break;
    case DeviceKind::kLine:
    case DeviceKind::kPrinter: {
      const char* path = kind == DeviceKind::kLine ? kSerialDevice : kPrinterDevice;
      file_out_ = std::make_unique<FdWriter>(open_or_raise(name, path, O_WRONLY), name, true);
      break;
    }
    case DeviceKind::kFile: {
      // Emptying the file that unit 5 reads would destroy the deck.
      struct stat in_st, out_st;
      if (fd5_ >= 0 && ::fstat(fd5_, &in_st) == 0 && ::stat(name.c_str(), &out_st) == 0 &&
          in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
        throw Failure::io(code::kFileInUse, IoClass::kFileInUse, name);
      }
      file_out_ = std::make_unique<FdWriter>(
          open_or_raise(name, name, O_WRONLY | O_CREAT | O_TRUNC), name, true);
      break;
    }
  }
  if (file_out_) sink6_ = file_out_.get();
  unit6_ = std::make_unique<recio::OutputUnit>(*sink6_, kind != DeviceKind::kFile, name);
}

recio::InputUnit& Units::unit5() {
  if (!unit5_) connect5();
  return *unit5_;
}

recio::OutputUnit& Units::unit6() {
  if (!unit6_) connect6();
  return *unit6_;
}

void Units::flush_report() {
  if (sink6_ != nullptr) sink6_->flush();
}

Failure Units::earlier_failure(const Failure& f) {
  try {
    flush_report();
  } catch (const Failure& earlier) {
    return earlier;
  }
  return f;
}

void Units::close_all() noexcept {
  if (unit6_) {
    try {
      unit6_->close();
      sink6_->flush();
    } catch (const Failure&) {
    }
  }
  if (file_out_) file_out_->close_quietly();
}

}  // namespace levelprof
