// The run: connects the units, reads the deck case by case, has every case
// computed and reported, and ends the run.
#pragma once

#include <string>
#include <vector>

#include "diag/failure.h"
#include "profile/reach.h"
#include "profile/run_state.h"
#include "recio/input.h"
#include "run/units.h"

namespace levelprof {

// The steps of a run that an observer hears of, in run order.
enum class RunStep {
  kRunTitle,        // read the run title record
  kCaseCount,       // read the case-count record
  kCaseTitle,       // read the case title record of case ICASE
  kCaseSize,        // read the case-size record, then check the counts
  kSectionGroups,   // read the SECNO, LENGTH and WIDTH groups
  kDistances,       // derive DIST and AVELE
  kGrainPointRead,  // read grain-point record d, then check IP(d)
  kGrainPoint,      // derive grain point d
  kBoundaryRead,    // read boundary record b, then check IB(b)
  kInterpolation,   // interpolate between the grain points
  kReaches,         // prepare the reaches
  kReach,           // solve reach j
};

// How a case ended.
enum class CaseEnding { kCompleted, kCutShort, kRejected };

// Watches a run without changing it. levelprof runs with none; levelprof-tools
// learns from one where the deck is being read and what every reach gave.
class RunObserver {
 public:
  // Just before a step; `index` is d, b or j for the steps that have one and
  // 0 otherwise. `deck` is unit 5, positioned at the step's first record.
  virtual void step(RunStep, int /*index*/, const RunState&, const recio::InputUnit& /*deck*/) {}
  // After reach j of case st.icase is solved, before anything is written for it.
  virtual void reach_solved(const RunState&, int /*j*/, Outcome, int /*iterations*/) {}
  virtual void case_ended(const RunState&, CaseEnding) {}
  // Once, as the run ends: `failure` is null after the normal end; `deck` is
  // null when unit 5 was never connected.
  virtual void finished(const RunState&, const Failure* /*failure*/,
                        const recio::InputUnit* /*deck*/) {}

 protected:
  ~RunObserver() = default;
};

// Runs the whole program on the given standard streams; returns the exit
// status. `st` is the run's storage, zero at the start.
int run(RunState& st, Console& console, std::vector<std::string> args,
        RunObserver* observer = nullptr);
// The same with units 5 and 6 connected to the files `files` names, each
// path taken as it stands.
int run_files(RunState& st, Console& console, const UnitFiles& files,
              RunObserver* observer = nullptr);

// The process entry: a fresh run state on the process's standard streams.
// A lone --help or --version prints the usage or `version` instead.
int run_main(int argc, char** argv, const char* version);

}  // namespace levelprof
