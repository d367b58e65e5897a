// The two ways a run ends: the normal end with its stop line, and the error
// report after a failure. Both close every unit and give the exit status.
#pragma once

#include "diag/failure.h"
#include "recio/output.h"

namespace levelprof {

// The connected units, as the end of the run sees them.
class UnitCloser {
 public:
  // Hands the report's buffered bytes on; raises a write failure.
  virtual void flush_report() = 0;
  // Closes every unit, owing nothing; failures are not reported.
  virtual void close_all() noexcept = 0;

 protected:
  ~UnitCloser() = default;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Flushes the report (a failure there is raised, so no stop line claims a
// report that was lost), writes the stop line and closes the units.
int normal_end(recio::ByteSink& console, UnitCloser& units, bool prompted);

// Writes the error report, closes the units; write failures are ignored.
int failure_end(recio::ByteSink& console, UnitCloser& units, const Failure& f) noexcept;

}  // namespace levelprof
