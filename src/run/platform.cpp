#include "run/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#else
#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace levelprof::platform {

const char* target_name() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  return "windows-x64";
#elif defined(_WIN32)
  return "windows";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

namespace {

// An interrupt is a signal to the whole process: its one flag is the
// process's, set by the handler and read by whoever asks. It holds the first
// signal's number, 0 before any.
std::atomic<int> interrupt_seen{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only set a lock-free flag");

void note_signal(int number) {
  int none = 0;
  interrupt_seen.compare_exchange_strong(none, number);
}

}  // namespace

bool interrupted() {
  return interrupt_seen.load() != 0;
}

int interrupted_status() {
  return 128 + interrupt_seen.load();
}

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
#ifdef EDQUOT
    case EDQUOT:
#endif
      return OsError::kNoSpace;
    default:
      return OsError::kOther;
  }
}

bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

}  // namespace

#ifdef _WIN32

namespace {

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What tells one disk file from another, as far as the system shows it.
// Under wine a standard handle inherited from the shell is a disk file whose
// file index and final path cannot be read (error 6) and whose id carries no
// volume (0): the id alone then has to decide.
struct FileIdentity {
  enum class IdKind { kNone, kFileId, kIndex } kind = IdKind::kNone;
  ULONGLONG volume = 0;  // 0: not known
  FILE_ID_128 id{};
  std::wstring path;  // the final path, normalised; empty when not known
};

// Only files on a disk count; pipes, the console and devices are never the
// deck.
bool identity(HANDLE h, FileIdentity& out) {
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
  FILE_ID_INFO fid;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &fid, sizeof fid) != 0) {
    out.kind = FileIdentity::IdKind::kFileId;
    out.volume = fid.VolumeSerialNumber;
    out.id = fid.FileId;
  } else if (GetFileInformationByHandle(h, &info) != 0) {
    // A file system without 128-bit ids (FAT): the 64-bit index.
    out.kind = FileIdentity::IdKind::kIndex;
    out.volume = info.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(out.id.Identifier, &index, sizeof index);
  }
  // The NT form names the volume by its device, so one file reached through
  // two drive letters or mount points still has one path.
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_NT;
  const DWORD need = GetFinalPathNameByHandleW(h, nullptr, 0, kForm);
  if (need > 0) {
    out.path.resize(need);
    const DWORD got = GetFinalPathNameByHandleW(h, out.path.data(), need, kForm);
    out.path.resize(got < need ? got : 0);
  }
  return true;
}

// A disk file whose identity cannot be told from the other's counts as the
// same file: writing into the deck as if it were another file loses it,
// while a report refused by mistake loses nothing.
bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  if (a.kind != FileIdentity::IdKind::kNone && a.kind == b.kind) {
    const bool volumes_differ = a.volume != 0 && b.volume != 0 && a.volume != b.volume;
    return !volumes_differ && std::memcmp(&a.id, &b.id, sizeof a.id) == 0;
  }
  if (!a.path.empty() && !b.path.empty()) {
    // Names on Windows volumes are compared without regard to case.
    return CompareStringOrdinal(a.path.data(), static_cast<int>(a.path.size()), b.path.data(),
                                static_cast<int>(b.path.size()), TRUE) == CSTR_EQUAL;
  }
  return true;
}

HANDLE os_handle(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Every file system here holds a name of at most 255 UTF-16 units. wine
// reports a longer one as not found, and the C runtime turns
// ERROR_FILENAME_EXCED_RANGE into ENOENT as well.
bool has_overlong_component(const std::string& path) {
  const int n =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  size_t run = 0;
  for (const wchar_t c : wide) {
    run = c == L'\\' || c == L'/' ? 0 : run + 1;
    if (run > 255) return true;
  }
  return false;
}

// Why `path` could not be opened. The C runtime keeps the system's own
// error beside errno: a name the system cannot take is told apart only there.
OsError open_error(const std::string& path, int e, unsigned long system_error) {
  switch (system_error) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return OsError::kNameRejected;
    default:
      break;
  }
  if (e == ENOENT && has_overlong_component(path)) return OsError::kNameRejected;
  return from_errno(e);
}

int open_fd(const std::string& path, int flags, OsError& err) {
  _doserrno = 0;
  const int fd = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) err = open_error(path, errno, _doserrno);
  return fd;
}

// Why a write failed. Taken from the system rather than from _write, which
// reports a write that fills the disk part way as EINVAL.
OsError write_error(DWORD e) {
  switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return OsError::kNoSpace;
    case ERROR_WRITE_PROTECT:
      return OsError::kAccessDenied;
    default:
      // ERROR_ACCESS_DENIED included: it is a handle open for reading only,
      // such as the NUL that holds a closed standard output's place.
      return OsError::kOther;
  }
}

}  // namespace

void prepare_process() {
  // A closed standard descriptor would go to the next file opened; NUL
  // opened the other way round holds its place and still fails as closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (os_handle(fd) == INVALID_HANDLE_VALUE) {
      _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
    }
  }
  // Text mode would add a CR before every LF written and drop CRs read: the
  // deck, the prompts and the report are bytes, CR LF included.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

int open_read(const std::string& path, OsError& err) {
  if (is_directory(path)) {
    err = OsError::kOther;
    return -1;
  }
  return open_fd(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, err);
}

int open_device_write(const std::string& path, OsError& err) {
  return open_fd(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT, err);
}

int open_report(const std::string& path, OsError& err) {
  if (is_directory(path)) {
    err = OsError::kOther;
    return -1;
  }
  // Not emptied on opening: the file may be another run's report.
  const int fd = open_fd(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, err);
  if (fd < 0) return -1;
  const HANDLE h = os_handle(fd);
  if (GetFileType(h) == FILE_TYPE_DISK) {
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &at) == 0 &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
      _close(fd);
      err = OsError::kInUse;
      return -1;
    }
    // Any other failure means the file system keeps no locks: go on unlocked.
    if (_chsize_s(fd, 0) != 0) {
      err = from_errno(errno);
      _close(fd);
      return -1;
    }
  }
  return fd;
}

long read_some(int fd, char* buf, size_t n, OsError& err) {
  const unsigned cap = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
  const int k = _read(fd, buf, cap);
  if (k >= 0) return k;
  // A closed standard input has simply nothing more to give.
  if (errno == EBADF) return 0;
  err = from_errno(errno);
  return -1;
}

bool write_all(int fd, const char* p, size_t n, OsError& err) {
  const HANDLE h = os_handle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    err = OsError::kOther;
    return false;
  }
  while (n > 0) {
    const DWORD part = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD done = 0;
    if (WriteFile(h, p, part, &done, nullptr) == 0) {
      err = write_error(GetLastError());
      return false;
    }
    // Nothing taken and no error: a medium with no room left.
    if (done == 0) {
      err = OsError::kNoSpace;
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

void close_fd(int fd) {
  _close(fd);
}

bool same_file(int in_fd, int out_fd) {
  FileIdentity a, b;
  return identity(os_handle(in_fd), a) && identity(os_handle(out_fd), b) && same_identity(a, b);
}

bool same_file(int in_fd, const std::string& out_path) {
  FileIdentity a, b;
  if (has_nul(out_path) || !identity(os_handle(in_fd), a)) return false;
  const HANDLE h =
      CreateFileA(out_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool same = identity(h, b) && same_identity(a, b);
  CloseHandle(h);
  return same;
}

bool is_disk_file(int fd) {
  const HANDLE h = os_handle(fd);
  BY_HANDLE_FILE_INFORMATION info;
  // The NUL device that holds a closed stream's place is a character device.
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
         (GetFileInformationByHandle(h, &info) == 0 ||
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
}

bool directory_part_exists(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos) return true;
  // "C:\x" and "\x" have their root as the directory part.
  const std::string dir = path.substr(0, sep == 0 || (sep == 2 && path[1] == ':') ? sep + 1 : sep);
  return is_directory(dir);
}

const char* serial_device() {
  return "COM1";
}

const char* printer_device() {
  return "LPT1";
}

namespace {

// errno for the Windows error `e`, so that failure_text words it.
int errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

// Fails with the system's last error: errno and `err` say it.
bool failed_with_last_error(OsError& err) {
  errno = errno_of(GetLastError());
  err = from_errno(errno);
  return false;
}

// A handle that only tells which file `path` is: no access asked, nothing read.
HANDLE open_to_identify(const std::string& path) {
  if (has_nul(path)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int identity_fd(const std::string& path) {
  const HANDLE h = open_to_identify(path);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// The file `path` names, its links followed (\\?\C:\... made C:\...);
// `path` itself when the system cannot say.
std::string link_target(const std::string& path) {
  const HANDLE h = open_to_identify(path);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::string buf(MAX_PATH, '\0');
  DWORD n = GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  if (n >= buf.size()) {
    buf.assign(n + 1, '\0');
    n = GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return path;
  buf.resize(n);
  if (buf.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + buf.substr(7);
  if (buf.rfind("\\\\?\\", 0) == 0 && buf.size() > 6 && buf[5] == ':') return buf.substr(4);
  return buf;
}

}  // namespace

bool same_file(const std::string& in_path, int out_fd) {
  const int fd = identity_fd(in_path);
  if (fd < 0) return false;
  const bool same = same_file(fd, out_fd);
  _close(fd);
  return same;
}

bool same_file(const std::string& in_path, const std::string& out_path) {
  const int fd = identity_fd(in_path);
  if (fd < 0) return false;
  const bool same = same_file(fd, out_path);
  _close(fd);
  return same;
}

const char* path_separators() {
  return "/\\";
}

std::string literal_path(const std::string& path) {
  if (path.empty() || has_nul(path)) return path;
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) return path;
  const bool drive_absolute = p.size() >= 3 && p[1] == ':' && p[2] == '\\';
  const bool unc = p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
  std::string full = p;
  if (!drive_absolute && !unc) {
    // "C:name" is relative to that drive's own current folder, which only
    // the system knows: such a name is left to it.
    if (p.size() >= 2 && p[1] == ':') return path;
    const DWORD need = GetCurrentDirectoryA(0, nullptr);
    std::string cwd(need, '\0');
    const DWORD got = GetCurrentDirectoryA(need, cwd.data());
    if (got == 0 || got >= need) return path;
    cwd.resize(got);
    if (p[0] == '\\') {
      // Rooted: on the current folder's drive (or share).
      const size_t root =
          cwd.size() >= 2 && cwd[1] == ':' ? 2 : cwd.find('\\', cwd.find('\\', 2) + 1);
      full = cwd.substr(0, root == std::string::npos ? cwd.size() : root) + p;
    } else {
      full = cwd + (cwd.back() == '\\' ? "" : "\\") + p;
    }
  }
  // Behind \\?\ the system no longer removes . and .. itself.
  std::vector<std::string> parts;
  size_t fixed = 1;  // "C:", or "UNC", the server and the share
  std::string rest = full;
  if (rest.rfind("\\\\", 0) == 0) {
    parts.push_back("UNC");
    rest = rest.substr(2);
    fixed = 3;
  }
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('\\', at);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > fixed) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string literal = "\\\\?\\";
  for (size_t k = 0; k < parts.size(); ++k) literal += (k == 0 ? "" : "\\") + parts[k];
  // The ANSI calls take no more than MAX_PATH, prefix included.
  return literal.size() < MAX_PATH ? literal : path;
}

StreamKey stream_key(int fd) {
  StreamKey k;
  const HANDLE h = os_handle(fd);
  k.never = h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK;
  return k;
}

std::string file_key(const std::string& path) {
  const std::string literal = literal_path(path);
  HANDLE h = open_to_identify(literal);
  std::string suffix;
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return "";
    // A name still to be made: the folder it will be made in and its name.
    const size_t sep = literal.find_last_of('\\');
    if (sep == std::string::npos) return "";
    suffix = literal.substr(sep);
    h = open_to_identify(literal.substr(0, sep + 1));
    if (h == INVALID_HANDLE_VALUE) return "";
  }
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk = identity(h, id);
  const bool directory = GetFileInformationByHandle(h, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(h);
  if (!disk || directory != !suffix.empty()) return "";
  std::string key;
  if (id.kind != FileIdentity::IdKind::kNone) {
    char head[40];
    std::snprintf(head, sizeof head, "id %llx ", static_cast<unsigned long long>(id.volume));
    key = head;
    for (const BYTE b : id.id.Identifier) {
      std::snprintf(head, sizeof head, "%02x", b);
      key += head;
    }
  } else if (!id.path.empty()) {
    key = "path ";
    for (const wchar_t c : id.path) key += std::to_string(static_cast<unsigned>(towupper(c))) + ".";
  } else {
    return "";
  }
  if (suffix.empty()) return key;
  // Names in a folder are told apart without regard to case.
  for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "new " + key + suffix;
}

FileFacts file_facts(const std::string& path) {
  FileFacts f;
  const HANDLE h = open_to_identify(path);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD a = has_nul(path) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return f;
    f.kind = (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
    f.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
    f.links = 1;
    return f;
  }
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info;
      f.kind = FileKind::kRegular;
      f.links = 1;
      if (GetFileInformationByHandle(h, &info) != 0) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) f.kind = FileKind::kDirectory;
        f.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        f.links = info.nNumberOfLinks;
      }
      break;
    }
    case FILE_TYPE_PIPE:
      f.kind = FileKind::kPipe;
      break;
    default:
      f.kind = FileKind::kDevice;
      break;
  }
  CloseHandle(h);
  return f;
}

bool begin_replacement(const std::string& path, Replacement& r, OsError& err) {
  r = Replacement{};
  if (has_nul(path)) {
    errno = EINVAL;
    err = OsError::kNameRejected;
    return false;
  }
  r.target = link_target(path);
  const DWORD a = GetFileAttributesA(r.target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    r.existed = true;
    r.attributes = a;
  }
  const size_t sep = r.target.find_last_of("/\\:");
  const std::string dir = sep == std::string::npos ? "" : r.target.substr(0, sep + 1);
  const std::string base = sep == std::string::npos ? r.target : r.target.substr(sep + 1);
  // A name of its own beside the target: the process, the time, a count.
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    std::snprintf(unique, sizeof unique, ".%lx%lx%x", GetCurrentProcessId(), GetTickCount(),
                  ++count);
    const std::string temp = dir + "." + base + unique;
    const int fd = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      r.fd = fd;
      r.temp = temp;
      return true;
    }
    if (errno != EEXIST) break;
  }
  err = from_errno(errno);
  return false;
}

bool commit_replacement(Replacement& r, OsError& err) {
  bool ok = FlushFileBuffers(os_handle(r.fd)) != 0;
  if (!ok) failed_with_last_error(err);
  if (_close(r.fd) != 0 && ok) {
    ok = false;
    err = from_errno(errno);
  }
  r.fd = -1;
  // A read-only file (replaced with --force) takes no rename over it; the
  // new file gets its attributes, read-only included, afterwards.
  const DWORD kept = r.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  if (ok && r.existed && (r.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(r.target.c_str(),
                       r.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (ok && MoveFileExA(r.temp.c_str(), r.target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ok = failed_with_last_error(err);
    if (r.existed) SetFileAttributesA(r.target.c_str(), r.attributes);
  }
  if (!ok) {
    const int e = errno;
    abandon_replacement(r);
    errno = e;
    return false;
  }
  r.temp.clear();
  if (r.existed && kept != 0) SetFileAttributesA(r.target.c_str(), kept);
  return true;
}

void abandon_replacement(Replacement& r) noexcept {
  const int e = errno;
  if (r.fd >= 0) _close(r.fd);
  r.fd = -1;
  if (!r.temp.empty()) DeleteFileA(r.temp.c_str());
  r.temp.clear();
  errno = e;
}

bool is_terminal(int fd) {
  return _isatty(fd) != 0;
}

namespace {

// The numbers a POSIX shell would give: SIGINT for Ctrl-C and Ctrl-Break,
// SIGHUP for the console window closed. A process started with Ctrl-C
// ignored is not called here for it: the system keeps that flag itself.
BOOL WINAPI note_interrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      note_signal(2);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      note_signal(1);
      // The process ends when this returns: the main thread, which polls
      // every 50 ms, says what it leaves unfinished and exits first. The
      // system allows a closing console 5 s.
      Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void catch_interrupts() {
  SetConsoleCtrlHandler(note_interrupt, TRUE);
}

#else  // POSIX

namespace {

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
  // Not emptied on opening: the file may be another run's report.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT);
  if (fd < 0) {
    err = from_errno(errno);
    return -1;
  }
  // Only a regular file is a report another run may be writing; a device
  // such as /dev/full or a pipe is shared by whoever names it.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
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
  while (::ftruncate(fd, 0) < 0) {
    if (errno == EINTR) continue;
    err = from_errno(errno);
    ::close(fd);
    return -1;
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

bool is_disk_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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

namespace {

// A descriptor that only tells which file `path` is: nothing is read, so a
// pipe is not waited on and a device is not started.
int open_to_identify(const std::string& path) {
  if (has_nul(path)) return -1;
#ifdef O_PATH
  const int flags = O_PATH;
#else
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#endif
  return open_retrying(path, flags);
}

// The file a link names, links followed, even where the last one names a
// file still to be made; `path` itself when it is no link.
std::string link_target(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string s(real);
    std::free(real);
    return s;
  }
  std::string p = path;
  // 40: the kernel's own limit of links in one lookup (ELOOP after it).
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to(PATH_MAX, '\0');
    const ssize_t k = ::readlink(p.c_str(), to.data(), to.size());
    if (k <= 0) break;
    to.resize(static_cast<size_t>(k));
    const size_t slash = p.rfind('/');
    p = to[0] == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
  }
  return p;
}

}  // namespace

bool same_file(const std::string& in_path, int out_fd) {
  const int fd = open_to_identify(in_path);
  if (fd < 0) return false;
  const bool same = same_file(fd, out_fd);
  ::close(fd);
  return same;
}

bool same_file(const std::string& in_path, const std::string& out_path) {
  const int fd = open_to_identify(in_path);
  if (fd < 0) return false;
  const bool same = same_file(fd, out_path);
  ::close(fd);
  return same;
}

const char* path_separators() {
  return "/";
}

std::string literal_path(const std::string& path) {
  return path;
}

StreamKey stream_key(int fd) {
  struct stat st;
  StreamKey k;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !comparable(st)) {
    k.never = true;
  } else {
    k.key = "id " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  }
  return k;
}

std::string file_key(const std::string& path) {
  if (has_nul(path)) return "";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!comparable(st)) return "";
    return "id " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  }
  if (errno != ENOENT) return "";
  // A name still to be made, perhaps through a link that names it: the
  // folder it will be made in, resolved, and its name there.
  const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const std::string target = link ? link_target(path) : path;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string key = std::string("new ") + real + "/" + target.substr(slash + 1);
  std::free(real);
  return key;
}

FileFacts file_facts(const std::string& path) {
  FileFacts f;
  struct stat st;
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0) return f;
  f.kind = S_ISREG(st.st_mode) ? FileKind::kRegular
           : S_ISDIR(st.st_mode) ? FileKind::kDirectory
           : S_ISFIFO(st.st_mode) ? FileKind::kPipe
                                  : FileKind::kDevice;
  f.links = static_cast<unsigned long>(st.st_nlink);
  f.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
  return f;
}

bool begin_replacement(const std::string& path, Replacement& r, OsError& err) {
  r = Replacement{};
  if (has_nul(path)) {
    errno = EINVAL;
    err = OsError::kNameRejected;
    return false;
  }
  r.target = link_target(path);
  const size_t slash = r.target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : r.target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? r.target : r.target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    err = from_errno(errno);
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  r.fd = fd;
  r.temp = temp;
  struct stat old;
  if (::stat(r.target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    r.existed = true;
    // The owner first: changing it clears the set-user-ID bits that the mode
    // then gives back. Only root may give a file away; anyone may give it
    // a group of theirs.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  return true;
}

bool commit_replacement(Replacement& r, OsError& err) {
  int rc;
  do {
    rc = ::fsync(r.fd);
  } while (rc != 0 && errno == EINTR);
  // EINVAL: a file system that keeps nothing to flush.
  int e = rc != 0 && errno != EINVAL ? errno : 0;
  if (::close(r.fd) != 0 && e == 0 && errno != EINTR) e = errno;
  r.fd = -1;
  if (e == 0 && ::rename(r.temp.c_str(), r.target.c_str()) != 0) e = errno;
  if (e != 0) {
    abandon_replacement(r);
    errno = e;
    err = from_errno(e);
    return false;
  }
  r.temp.clear();
  // The new name reaches the medium with the directory that holds it.
  const size_t slash = r.target.rfind('/');
  const int dir = open_retrying(slash == std::string::npos ? "." : r.target.substr(0, slash + 1),
                                O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void abandon_replacement(Replacement& r) noexcept {
  const int e = errno;
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
  if (!r.temp.empty()) ::unlink(r.temp.c_str());
  r.temp.clear();
  errno = e;
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

namespace {

void note_interrupt(int number) {
  note_signal(number);
}

}  // namespace

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = note_interrupt;
  sigemptyset(&sa.sa_mask);
  // Reads and writes of the runs go on where they were.
  sa.sa_flags = SA_RESTART;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored at the start (nohup, a job started with & by a script): the
    // caller asked for the run to go on, and it does.
    struct sigaction old {};
    if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &sa, nullptr);
  }
}

#endif

std::string failure_text(OsError err) {
  const int e = errno;
  if (e != 0 && from_errno(e) == err) return std::strerror(e);
  // The system's words for the kind, where errno tells another story.
  switch (err) {
    case OsError::kNotFound:
      return std::strerror(ENOENT);
    case OsError::kPathNotFound:
      return std::strerror(ENOTDIR);
    case OsError::kTooManyFiles:
      return std::strerror(EMFILE);
    case OsError::kAccessDenied:
      return std::strerror(EACCES);
    case OsError::kNameRejected:
      return std::strerror(EINVAL);
    case OsError::kNoSpace:
      return std::strerror(ENOSPC);
    case OsError::kInUse:
      return "the file is in use by another run";
    case OsError::kNone:
    case OsError::kOther:
      break;
  }
  return std::strerror(EIO);
}

}  // namespace levelprof::platform
