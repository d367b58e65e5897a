// The error codes the program raises: the names the code uses, and the one
// table that the fuzz targets and tests check a raised code against.
#pragma once

#include <cstdint>

namespace levelprof::code {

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

// What raises a code: connecting or writing a unit, a transfer (template,
// field conversion or rendering, record reading), the run's own checks, or
// REAL arithmetic.
enum class Source : std::uint8_t { kUnit, kTransfer, kRun, kArithmetic };

struct Entry {
  int code;
  Source source;
};

inline constexpr Entry kTable[] = {
    {kFileNameRejected, Source::kUnit},
    {kDeviceFull, Source::kUnit},
    {kFileSystem, Source::kUnit},
    {kFileNotFound, Source::kUnit},
    {kPathNotFound, Source::kUnit},
    {kTooManyFiles, Source::kUnit},
    {kAccessDenied, Source::kUnit},
    {kFileInUse, Source::kUnit},
    {kIntItemDescriptor, Source::kTransfer},
    {kRealItemDescriptor, Source::kTransfer},
    {kRealField, Source::kTransfer},
    {kTemplateSyntax, Source::kTransfer},
    {kTemplateNoDescriptor, Source::kTransfer},
    {kTemplatePairing, Source::kTransfer},
    {kTemplateLiteralOnRead, Source::kTransfer},
    {kFieldTooLong, Source::kTransfer},
    {kCapacity, Source::kRun},
    {kIntField, Source::kTransfer},
    {kIntNotRenderable, Source::kTransfer},
    {kEndOfFile, Source::kTransfer},
    {kZeroDivide, Source::kArithmetic},
    {kOverflow, Source::kArithmetic},
    {kPowerOverflow, Source::kArithmetic},
    {kPowerDomain, Source::kArithmetic},
    {kInvalid, Source::kArithmetic},
    {kNoConvergence, Source::kArithmetic},
};

// True when the program raises `c` at all.
constexpr bool known(int c) {
  for (const Entry& e : kTable) {
    if (e.code == c) return true;
  }
  return false;
}

// True when a transfer may raise `c`.
constexpr bool raised_by_transfer(int c) {
  for (const Entry& e : kTable) {
    if (e.code == c) return e.source == Source::kTransfer;
  }
  return false;
}

}  // namespace levelprof::code
