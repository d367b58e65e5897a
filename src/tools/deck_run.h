// A run of the program on a deck held in memory, for the tools: unit 5 reads
// the deck's bytes, the report and the console output go nowhere, and an
// observer watches the run.
#pragma once

#include <string>

#include "run/run.h"

namespace levelprof::tools {

// Runs the whole program on `deck` exactly as levelprof would, with unit 5
// and unit 6 connected to the console. Returns the run's exit status.
int run_deck(const std::string& deck, RunObserver& observer);

// Reads a whole file; false when it cannot be read.
bool read_deck_file(const std::string& path, std::string& bytes);

}  // namespace levelprof::tools
