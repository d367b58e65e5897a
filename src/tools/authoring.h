// The deck-authoring commands of levelprof-tools: export --inputs, import
// and fix, run from the command table of cli.cpp.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "tools/cli.h"
#include "tools/deck_source.h"

namespace levelprof::tools {

extern const char* const kImportHelp;
extern const char* const kFixHelp;

// Opens a deck or file to read ("-" for standard input); null after a
// message on `err`.
std::unique_ptr<DeckSource> open_input(const std::string& name, std::ostream& err);

// export DECK --inputs [--format json|csv] [-o FILE]: 0 written, 2 when the
// deck does not read to its end or a file cannot be used.
int export_inputs(const Args& a, std::ostream& out, std::ostream& err);

// import FILE [-o DECK] [--format json|csv]: 0 written, 2 with errors (each
// on standard error, no deck written).
int import_command(const Args& a, std::ostream& out, std::ostream& err);

// fix DECK [-o OUT | --in-place] [--expand-tabs] [--trim] [--align]: each
// change on standard error; 0 written, 2 when a file cannot be used.
int fix_command(const Args& a, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
