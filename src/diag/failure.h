// A failure ends the run: it is thrown where it happens and turned into the
// error report in exactly one place (run/run.cpp).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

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

// I/O error codes the program can meet.
namespace code {
inline constexpr int kFileNameRejected = 1027;
inline constexpr int kDeviceFull = 1028;
inline constexpr int kFileSystem = 1030;  // any other operating-system error
inline constexpr int kFileNotFound = 1032;
inline constexpr int kPathNotFound = 1033;
inline constexpr int kTooManyFiles = 1034;
inline constexpr int kAccessDenied = 1035;
inline constexpr int kFileInUse = 1036;
inline constexpr int kIntItemDescriptor = 1233;
inline constexpr int kRealItemDescriptor = 1234;
inline constexpr int kRealField = 1236;
inline constexpr int kTemplateSyntax = 1240;
inline constexpr int kTemplateNoDescriptor = 1241;
inline constexpr int kTemplatePairing = 1242;
inline constexpr int kTemplateLiteralOnRead = 1243;
inline constexpr int kFieldTooLong = 1251;
inline constexpr int kCapacity = 1260;
inline constexpr int kIntField = 1274;
inline constexpr int kIntNotRenderable = 1275;
inline constexpr int kEndOfFile = 1298;

inline constexpr int kZeroDivide = 2100;
inline constexpr int kOverflow = 2101;
inline constexpr int kPowerOverflow = 2103;
inline constexpr int kPowerDomain = 2133;
inline constexpr int kInvalid = 2136;
inline constexpr int kNoConvergence = 2150;
}  // namespace code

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
