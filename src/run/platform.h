// The operating system as the units see it: opening, reading and writing
// descriptors, telling whether two streams are one file, and the process
// set-up a batch run needs. Everything system-specific lives behind this file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace levelprof::platform {

// Why an operation on a file failed, in the terms the error report uses.
enum class OsError {
  kNone,
  kNotFound,      // the file does not exist
  kPathNotFound,  // a directory of its path does not exist
  kTooManyFiles,  // no descriptor left
  kAccessDenied,  // permission, read-only medium
  kNameRejected,  // the name cannot be a file name here
  kNoSpace,       // the medium is full
  kInUse,         // another run holds the report file
  kOther,         // anything else: a directory, a size limit, an I/O fault
};

// Ignores the signals that would end a batch run in the middle of a write
// (a reader gone from a pipe, a file-size limit) so that the write fails
// and is reported, holds the places of closed standard descriptors, and
// puts the standard streams in binary mode where the system has text mode.
void prepare_process();

// Opens an existing file for reading; -1 with `err` set on failure. A
// directory fails as kOther.
int open_read(const std::string& path, OsError& err);

// Opens a device for writing, as it is.
int open_device_write(const std::string& path, OsError& err);

// Opens a report file for writing and empties it, but only once it holds
// the exclusive lock of this run: a report another run is writing is never
// emptied or mixed (kInUse). Where the file system has no locks the file is
// emptied all the same.
int open_report(const std::string& path, OsError& err);

// Reads up to n bytes; 0 at the end. Waits on a stream that is not ready
// (a non-blocking descriptor shared with a parent). Returns -1 with `err`
// set on failure; a closed descriptor reads as the end.
long read_some(int fd, char* buf, size_t n, OsError& err);

// Writes all n bytes, waiting on a stream that is not ready; false with
// `err` set on failure.
bool write_all(int fd, const char* p, size_t n, OsError& err);

void close_fd(int fd);

// Whether writing through `out_fd` would write into the file that `in_fd`
// reads. Regular files and pipes count; a terminal, a socket or another
// device is never the same file, since reading it does not read back what
// was written. A file whose identity cannot be read counts as the same.
bool same_file(int in_fd, int out_fd);
// The same for a file still to be opened by name; false when it does not exist.
bool same_file(int in_fd, const std::string& out_path);

// Whether `fd` is a regular file on disk: not a terminal, a pipe or a device.
bool is_disk_file(int fd);

// Whether the part of `path` before its last separator names a directory
// (true when there is none).
bool directory_part_exists(const std::string& path);

// The system's names of the auxiliary serial device and the printer.
const char* serial_device();
const char* printer_device();

// The system and processor this program was built for, as the release
// packages name them ("linux-x86_64", "linux-aarch64", "windows-x64"), so a
// report can be traced to the package whose program wrote it.
const char* target_name();

// --- The files of levelprof-tools: decks named or read from standard
// input, and outputs written whole through a temporary file and a rename.

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The system's words for the failure of kind `err` that a call of this
// layer has just reported ("No such file or directory"); call it before any
// other call of the layer.
std::string failure_text(OsError err);

// same_file for a file known by name: whether writing through `out_fd`, or
// to the file named `out_path`, would write into the file named `in_path`.
// Telling does not open the name for reading, so a pipe is not waited on,
// and a name that does not exist is no file.
bool same_file(const std::string& in_path, int out_fd);
bool same_file(const std::string& in_path, const std::string& out_path);

enum class FileKind {
  kMissing,  // nothing by that name
  kRegular,
  kDirectory,
  kPipe,
  kDevice,  // a terminal, a device, a socket
};

struct FileFacts {
  FileKind kind = FileKind::kMissing;
  // The caller may not write it, or nobody may: root writes a file without
  // any write bit all the same, as an administrator does not write a file
  // with Windows' read-only attribute.
  bool read_only = false;
  unsigned long links = 0;  // its hard links
};

// What `path` names, its links followed.
FileFacts file_facts(const std::string& path);

// The names of the regular files of the folder `dir` (links to them
// included) that do not begin with a dot, sorted; false with `why` in the
// system's words when the folder cannot be read.
bool folder_files(const std::string& dir, std::vector<std::string>& names, std::string& why);
// Makes the folder `dir` and any of its parents missing; true when it
// exists afterwards, else false with `why` in the system's words.
bool make_folder(const std::string& dir, std::string& why);
// `name` in the folder `dir`, with the system's separator.
std::string path_in(const std::string& dir, const std::string& name);

// A file name as UTF-8 text where the system knows its encoding: on Windows
// the names the tools get are in the system's code page and are converted;
// elsewhere a name is bytes and comes back as it is.
std::string name_text(const std::string& name);

// Whether `fd` has bytes to read (or its end) within `timeout_ms`
// milliseconds; a file or a device that cannot be waited on counts as
// ready. A server waits with it for its client's next message.
bool wait_readable(int fd, int timeout_ms);

// Whether `fd` is a terminal (a progress line is drawn only there).
bool is_terminal(int fd);

// From now on an interrupt from the terminal (Ctrl-C), a request to end
// (SIGTERM, as `timeout` and batch schedulers send it) and a hang-up (the
// terminal closed; on Windows, its console window) no longer end the
// process: the first is noted, and `interrupted` tells it, so that a
// command running many decks can say which report it leaves unfinished. A
// signal the process was started ignoring (nohup, `&` in a script) stays
// ignored.
void catch_interrupts();
bool interrupted();
// The status a shell gives a process that the noted signal ended: 128 and
// its number (130 for Ctrl-C, 143 for SIGTERM, 129 for a hang-up).
int interrupted_status();

// --- Paths taken literally, as the tools name files.

// The separators of a path's folders here: "/" and, on Windows, "\" too.
const char* path_separators();

// `path` as the system opens the file it names and nothing else: on Windows
// the full path behind \\?\, so that a file called con.dat, aux.dat or
// "name." is that file and not a device or another name; elsewhere `path`
// itself. `path` where the full form is longer than the system takes.
std::string literal_path(const std::string& path);

// Which file `path` names, links followed, as a key that two names of one
// file share: the device and inode (on Windows, the volume and file id)
// of a regular file or a pipe that exists; for a name still to be made,
// its folder's resolved path and the name. Empty for another kind of file
// (a device, a directory), which no run writes as a report in its place.
std::string file_key(const std::string& path);

// The file behind a standard stream, for comparing it with many files by
// file_key: `never` for one that cannot be any file read (a terminal, a
// device, a closed stream); else its key, or empty where only same_file can
// tell (Windows, where a stream's id may lack its volume).
struct StreamKey {
  bool never = false;
  std::string key;
};
StreamKey stream_key(int fd);

// How many processors this process may run on at once: those of its
// affinity mask, fewer under a CPU quota of its container (a cgroup's
// cpu.max on Linux, rounded up); at least 1.
unsigned usable_cpus();

// A file written under a temporary name in the directory of the file it
// replaces, so that the old file stays whole until the new one is.
struct Replacement {
  int fd = -1;
  std::string temp;    // the temporary file, while it exists
  std::string target;  // the file it becomes: the name given, its links followed
  bool existed = false;
  unsigned long attributes = 0;  // Windows: the replaced file's, given back after the rename
};

// Creates the temporary file for `path`. It has the owner, the group and the
// mode of the file it replaces where the system allows, or the mode a new
// file gets (0666 less the umask).
bool begin_replacement(const std::string& path, Replacement& r, OsError& err);
// Flushes the temporary file to its medium, closes it and renames it over
// the target; on failure removes it, and the target stays as it was.
bool commit_replacement(Replacement& r, OsError& err);
// Closes and removes the temporary file, if there is one.
void abandon_replacement(Replacement& r) noexcept;

}  // namespace levelprof::platform
