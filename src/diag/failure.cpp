/*
 * Builds the failures that end a run and renders one as the bytes of its report. The factories
 * settle text, code and status when the failure is made, so error_report only formats them.
 * Arithmetic and runtime failures carry status 0, which leaves the Status part out.
 */
#include "diag/failure.h"

#include <array>
#include <cstdio>

namespace levelprof {

std::string_view io_class_text(IoClass cls) {
  static constexpr std::array<std::string_view, 18> kTexts = {
      "Hard data",      "Device name",   "Operation",     "File system",    "Device offline",
      "Lost file",      "File name",     "Device full",   "Unknown device", "File not found",
      "Protected file", "File in use",   "File not open", "Data format",    "Line too long",
      "Locking",        "List directed", "Blocking"};
  int i = static_cast<int>(cls);
  // Classes count from 1, so class 10 reads kTexts[9], "File not found"; a number outside 1 to 18
  // gets the text of class 4.
  return (i >= 1 && i <= 18) ? kTexts[i - 1] : std::string_view("File system");
}

Failure Failure::io(int code, IoClass cls, std::string_view unit_name) {
  while (!unit_name.empty() && unit_name.back() == ' ') unit_name.remove_suffix(1);
  std::string text(io_class_text(cls));
  text += " error in file ";
  text += unit_name;
  // The class text comes first, so the cut only ever shortens the unit name.
  if (text.size() > 78) text.resize(78);
  return Failure(std::move(text), code, static_cast<int>(cls));
}

Failure Failure::io_runtime(int code) {
  return Failure("Operation error in runtime", code, 0);
}

Failure Failure::arith(int code, std::string_view text) {
  return Failure(std::string(text), code, 0);
}

Failure Failure::zero_divide() {
  return arith(code::kZeroDivide, "REAL divide by zero ");
}
Failure Failure::invalid() {
  return arith(code::kInvalid, "REAL Indefinite (uninitialized or previous error)");
}
Failure Failure::overflow() {
  return arith(code::kOverflow, "REAL math overflow ");
}

std::string error_report(const Failure& f) {
  std::string out = "\r\n? Error: ";
  out += f.text();
  out += "\r\n  Error Code";
  char buf[32];
  // The mask keeps the value within 65535, so the field is exactly five characters wide: 1027
  // prints with one leading blank.
  std::snprintf(buf, sizeof buf, "%5d", f.code() & 0xFFFF);
  out += buf;
  if (f.status() != 0) {
    // Hexadecimal, so class 10 prints as 000A.
    std::snprintf(buf, sizeof buf, ", Status  %04X", static_cast<unsigned>(f.status()) & 0xFFFFu);
    out += buf;
  }
  // The location fields identify nothing a user can act on; fixed zeros keep
  // the report of a deck the same on every run.
  out += "\r\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n";
  return out;
}

}  // namespace levelprof
