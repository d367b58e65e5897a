// A failure ends the run: it is thrown where it happens and turned into the
// error report in exactly one place (run/run.cpp).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "diag/codes.h"

namespace levelprof {

// Class numbers of I/O errors; the report prints the matching text.
enum class IoClass : int {
  kHardData = 1,
  kDeviceName = 2,
  kOperation = 3,
  kFileSystem = 4,
  kDeviceOffline = 5,
  kLostFile = 6,
  kFileName = 7,
  kDeviceFull = 8,
  kUnknownDevice = 9,
  kFileNotFound = 10,
  kProtectedFile = 11,
  kFileInUse = 12,
  kFileNotOpen = 13,
  kDataFormat = 14,
  kLineTooLong = 15,
  kLocking = 16,
  kListDirected = 17,
  kBlocking = 18,
};

std::string_view io_class_text(IoClass cls);

// Everything the error report needs: its second line (after "? Error: "),
// the code, and the status (the class number; 0 prints no status).
class Failure : public std::exception {
 public:
  Failure(std::string text, int code, int status)
      : text_(std::move(text)), code_(code), status_(status) {}

  // An I/O error on the unit connected to `unit_name`.
  static Failure io(int code, IoClass cls, std::string_view unit_name);
  // An I/O error with no unit: "Operation error in runtime", no status.
  static Failure io_runtime(int code);
  // An arithmetic error: fixed text, no status.
  static Failure arith(int code, std::string_view text);
  static Failure zero_divide();
  static Failure invalid();
  static Failure overflow();

  const std::string& text() const { return text_; }
  int code() const { return code_; }
  int status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
  int code_;
  int status_;
};

// The five lines of the error report, CR LF ended, as bytes.
std::string error_report(const Failure& f);

}  // namespace levelprof
