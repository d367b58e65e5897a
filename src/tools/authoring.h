// The deck-authoring commands of levelprof-tools: export --inputs, import
// and fix. Each takes the arguments after its command word.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace levelprof::tools {

extern const char* const kImportHelp;
extern const char* const kFixHelp;

// export DECK --inputs [--format json|csv] [-o FILE]: 0 written, 2 when the
// deck does not read to its end or a file cannot be used.
int export_inputs(const std::string& deck, const std::string& format, const std::string& output,
                  std::ostream& out, std::ostream& err);

// import FILE [-o DECK] [--format json|csv]: 0 written, 2 with errors (each
// on standard error, no deck written).
int import_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// fix DECK [-o OUT | --in-place] [--expand-tabs] [--trim] [--align]: each
// change on standard error; 0 written, 2 when a file cannot be used.
int fix_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
