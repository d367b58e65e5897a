// What only the tools ask of the system: how many processors they may use
// and the files of a folder. Apart from the rest of the platform layer so
// that levelprof, which never asks, links without the stream and folder
// libraries: a smaller program starts faster, and a small deck's run is
// mostly its start.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "run/platform.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#ifdef __linux__
#include <sched.h>
#endif
#endif

namespace levelprof::platform {

#ifdef _WIN32

std::string name_text(const std::string& name) {
  if (name.empty()) return name;
  const int size = static_cast<int>(name.size());
  const int wide_n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (wide_n <= 0) return name;
  std::wstring wide(static_cast<size_t>(wide_n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), wide_n);
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_n, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return name;
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_n, text.data(), n, nullptr, nullptr);
  return text;
}

unsigned usable_cpus() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n == 0 ? 1 : n;
}

bool wait_readable(int fd, int timeout_ms) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return true;
  // An anonymous pipe cannot be waited on: it is looked into every 5 ms,
  // well inside the pause a server keeps after a change.
  for (int waited = 0;; waited += 5) {
    DWORD available = 0;
    // A broken pipe is the end, which a read reports.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
    if (waited >= timeout_ms) return false;
    Sleep(5);
  }
}

#else  // POSIX

namespace {

#ifdef __linux__
// Whole processors for a quota of `quota` per `period` (microseconds), rounded
// up; 0 for no quota.
unsigned quota_cpus(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  const double whole = quota / period;
  unsigned n = static_cast<unsigned>(whole);
  if (static_cast<double>(n) < whole) ++n;
  return n == 0 ? 1 : n;
}

// The processors a container's CPU quota allows, 0 for none. cgroup v2: the
// smallest cpu.max ("QUOTA PERIOD" or "max PERIOD") of the process's cgroup
// and its ancestors; cgroup v1: cpu.cfs_quota_us over cpu.cfs_period_us as
// the container sees its own cgroup.
unsigned cgroup_quota_cpus() {
  const std::filesystem::path root = "/sys/fs/cgroup";
  std::ifstream self("/proc/self/cgroup");
  std::string line, rel;
  bool v2 = false;
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) {
      v2 = true;
      rel = line.substr(3);
    }
  }
  if (!v2) {
    std::ifstream q(root / "cpu" / "cpu.cfs_quota_us"), p(root / "cpu" / "cpu.cfs_period_us");
    double quota = 0, period = 0;
    return q >> quota && p >> period ? quota_cpus(quota, period) : 0;
  }
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  unsigned best = 0;
  for (std::filesystem::path p = root / rel;; p = p.parent_path()) {
    std::ifstream f(p / "cpu.max");
    std::string quota;
    double period = 0;
    if (f >> quota >> period && quota != "max") {
      const unsigned n = quota_cpus(std::strtod(quota.c_str(), nullptr), period);
      if (n != 0 && (best == 0 || n < best)) best = n;
    }
    if (p == root || p.parent_path() == p) break;
  }
  return best;
}
#endif

}  // namespace

std::string name_text(const std::string& name) {
  return name;
}

unsigned usable_cpus() {
  unsigned n = 0;
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned quota = cgroup_quota_cpus();
  if (quota != 0 && (n == 0 || quota < n)) n = quota;
#endif
  if (n == 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    n = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  return n;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int k = ::poll(&p, 1, timeout_ms);
    if (k >= 0) return k > 0;
    // Interrupted: waiting again may wait up to twice as long, which only
    // delays a message that is not needed sooner.
    if (errno != EINTR) return true;
  }
}

#endif

#ifdef _WIN32

// Listed by the system's own records of the folder: asking for each name's
// kind would ask about the device that con.dat, aux.dat or nul.dat stands
// for, and lose the deck of that name.
bool folder_files(const std::string& dir, std::vector<std::string>& names, std::string& why) {
  std::string pattern = literal_path(dir);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  const HANDLE h =
      FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;
    why = std::system_category().message(static_cast<int>(e));
    return false;
  }
  do {
    const std::string name = found.cFileName;
    if (name.empty() || name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    names.push_back(name);
  } while (FindNextFileA(h, &found) != 0);
  FindClose(h);
  std::sort(names.begin(), names.end());
  return true;
}

#else

bool folder_files(const std::string& dir, std::vector<std::string>& names, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.empty() || name[0] == '.' || !it->is_regular_file(kind)) continue;
    names.push_back(name);
  }
  if (ec) {
    why = ec.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

#endif

bool make_folder(const std::string& dir, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
  if (!ec || std::filesystem::is_directory(std::filesystem::path(dir))) return true;
  why = ec.message();
  return false;
}

std::string path_in(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace levelprof::platform
