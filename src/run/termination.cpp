/*
 * Writes the closing text of a run to the console; on the failure path exceptions are swallowed so
 * that the units still close.
 */
#include "run/termination.h"

#include <string>

namespace levelprof {

int normal_end(recio::ByteSink& console, UnitCloser& units, bool prompted) {
  units.flush_report();
  if (!prompted) console.write("\r\n", 2);
  static constexpr char kStop[] = "Stop - Program terminated.\r\n";
  // The length leaves out the terminating NUL, which must not reach the console.
  console.write(kStop, sizeof kStop - 1);
  units.close_all();
  console.flush();
  return kExitSuccess;
}

int failure_end(recio::ByteSink& console, UnitCloser& units, const Failure& f) noexcept {
  try {
    std::string report = error_report(f);
    console.write(report.data(), report.size());
  } catch (...) {
  }
  units.close_all();
  try {
    console.flush();
  } catch (...) {
  }
  return kExitFailure;
}

}  // namespace levelprof
