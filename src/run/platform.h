// The operating system as the units see it: opening, reading and writing
// descriptors, telling whether two streams are one file, and the process
// set-up a batch run needs. Everything system-specific lives behind this file.
#pragma once

#include <cstddef>
#include <string>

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

// Whether the part of `path` before its last separator names a directory
// (true when there is none).
bool directory_part_exists(const std::string& path);

// The system's names of the auxiliary serial device and the printer.
const char* serial_device();
const char* printer_device();

}  // namespace levelprof::platform
