// A run of the program on a deck for the tools: unit 5 reads the deck's
// bytes, the report and the console output go nowhere, and an observer
// watches the run.
#pragma once

#include "run/run.h"
#include "tools/deck_source.h"

namespace levelprof::tools {

// Runs the whole program on `deck` exactly as levelprof would, with unit 5
// and unit 6 connected to the console. Returns the run's exit status. A
// deck that cannot be read to its end throws DeckReadError.
int run_deck(DeckSource& deck, RunObserver& observer);

}  // namespace levelprof::tools
