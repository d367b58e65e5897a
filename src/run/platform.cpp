#include "run/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace levelprof::platform {

namespace {

OsError from_errno(int e) {
  switch (e) {
    case ENOENT:
      return OsError::kNotFound;
    case ENOTDIR:
      return OsError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return OsError::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return OsError::kAccessDenied;
    case ENAMETOOLONG:
    case EINVAL:
      return OsError::kNameRejected;
    case ENOSPC:
    case EDQUOT:
      return OsError::kNoSpace;
    default:
      return OsError::kOther;
  }
}

bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

int open_retrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Waits until `fd` can be read or written: a parent may have left a shared
// standard stream non-blocking, and an empty pipe is not the end of a deck.
void wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool comparable(const struct stat& s) {
  return S_ISREG(s.st_mode) || S_ISFIFO(s.st_mode);
}

bool same_stat(const struct stat& a, const struct stat& b) {
  return comparable(a) && comparable(b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void prepare_process() {
  // A closed standard descriptor would go to the next file opened: the deck
  // would answer the unit prompts, the report would receive the stop line.
  // /dev/null opened the other way round holds the place and still acts as
  // closed, since reading or writing it fails with EBADF.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int open_read(const std::string& path, OsError& err) {
  if (has_nul(path)) {
    err = OsError::kNameRejected;
    return -1;
  }
  const int fd = open_retrying(path, O_RDONLY);
  if (fd < 0) {
    err = from_errno(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = OsError::kOther;
    return -1;
  }
  return fd;
}

int open_device_write(const std::string& path, OsError& err) {
  const int fd = open_retrying(path, O_WRONLY);
  if (fd < 0) err = from_errno(errno);
  return fd;
}

int open_report(const std::string& path, OsError& err) {
  if (has_nul(path)) {
    err = OsError::kNameRejected;
    return -1;
  }
  // Not emptied on opening: the file may be another run's report.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT);
  if (fd < 0) {
    err = from_errno(errno);
    return -1;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    err = OsError::kInUse;
    return -1;
  }
  // Any other failure means the file system keeps no locks: go on unlocked.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0) {
    while (::ftruncate(fd, 0) < 0) {
      if (errno == EINTR) continue;
      err = from_errno(errno);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

long read_some(int fd, char* buf, size_t n, OsError& err) {
  for (;;) {
    const ssize_t k = ::read(fd, buf, n);
    if (k >= 0) return static_cast<long>(k);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(fd, POLLIN);
      continue;
    }
    // A closed standard input has simply nothing more to give.
    if (errno == EBADF) return 0;
    err = from_errno(errno);
    return -1;
  }
}

bool write_all(int fd, const char* p, size_t n, OsError& err) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_ready(fd, POLLOUT);
        continue;
      }
      err = from_errno(errno);
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void close_fd(int fd) {
  ::close(fd);
}

bool same_file(int in_fd, int out_fd) {
  struct stat a, b;
  return in_fd >= 0 && out_fd >= 0 && ::fstat(in_fd, &a) == 0 && ::fstat(out_fd, &b) == 0 &&
         same_stat(a, b);
}

bool same_file(int in_fd, const std::string& out_path) {
  struct stat a, b;
  return in_fd >= 0 && !has_nul(out_path) && ::fstat(in_fd, &a) == 0 &&
         ::stat(out_path.c_str(), &b) == 0 && same_stat(a, b);
}

bool directory_part_exists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* serial_device() {
  return "/dev/ttyS0";
}

const char* printer_device() {
  return "/dev/lp0";
}

}  // namespace levelprof::platform
