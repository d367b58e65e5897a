// Running a season of decks: each deck through the program's own run, as
// `levelprof DECK REPORT` would run it, several at once on threads, with one
// summary line per deck. The `run` command of levelprof-tools.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"

namespace levelprof::tools {

extern const char* const kRunHelp;

// run DECK|FOLDER... [-o OUTDIR] [-j N] [--glob PATTERN] [--format text|csv|json]:
// 0 every deck ended normally, 1 some run ended with an error report, 2
// trouble (a deck that cannot be opened, a report refused or not written).
int run_command(const Args& a, std::ostream& out, std::ostream& err);
// The decks run_command runs: the DECKs, and the files of each FOLDER that
// match --glob; the operands as given where a folder cannot be listed.
std::vector<std::string> run_inputs(const Args& a);

// Whether `name` matches `pattern`: * any run of characters, ? one, [set]
// ([!set] for its complement, a-z ranges), anything else itself.
bool glob_match(std::string_view pattern, std::string_view name);

}  // namespace levelprof::tools
