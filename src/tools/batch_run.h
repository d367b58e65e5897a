// Running a season of decks: each deck through the program's own run, as
// `levelprof DECK REPORT` would run it, several at once on threads, with one
// summary line per deck. The `run` command of levelprof-tools.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "tools/cli.h"

namespace levelprof::tools {

extern const char* const kRunHelp;

// run DECK|FOLDER... [-o OUTDIR] [-j N] [--glob PATTERN] [--format text|csv|json]:
// 0 every deck ended normally, 1 some run ended with an error report, 2
// trouble (a deck that cannot be opened, a report refused or not written).
int run_command(const Args& a, std::ostream& out, std::ostream& err);

// How one deck's run ended, worst last.
enum class DeckStatus { kNormal, kError, kTrouble };

struct DeckResult {
  std::string deck;
  std::string report;
  long cases = 0;     // cases whose computation ended, cut short or not
  long reaches = 0;   // reaches solved
  long rejected = 0;  // of them, rejected
  DeckStatus status = DeckStatus::kNormal;
  int code = 0;         // the error code; 0 after the normal end
  std::string text;     // the failure's text, or the stop line
  std::string console;  // every byte the run wrote on its console
  double seconds = 0;
};

// Runs `deck` with its report to `report`, the console in memory.
DeckResult run_deck_to_report(const std::string& deck, const std::string& report);

// OUTDIR/NAME.rep for the deck NAME.EXT (beside the deck when `outdir` is empty).
std::string report_name_for(const std::string& deck, const std::string& outdir);

// Whether `name` matches `pattern`: * any run of characters, ? one, [set]
// ([!set] for its complement, a-z ranges), anything else itself.
bool glob_match(std::string_view pattern, std::string_view name);

}  // namespace levelprof::tools
