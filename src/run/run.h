// The run: connects the units, reads the deck case by case, has every case
// computed and reported, and ends the run.
#pragma once

#include <string>
#include <vector>

#include "profile/run_state.h"
#include "run/units.h"

namespace levelprof {

// Runs the whole program on the given standard streams; returns the exit
// status. `st` is the run's storage, zero at the start.
int run(RunState& st, Console& console, std::vector<std::string> args);

// The process entry: a fresh run state on the process's standard streams.
int run_main(int argc, char** argv);

}  // namespace levelprof
