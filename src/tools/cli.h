// The command line of levelprof-tools: subcommands, options and help texts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace levelprof::tools {

// Runs the tool with the arguments after the program name. Exit statuses:
// check: 0 clean, 1 warnings only, 2 errors; export and plot: 0 after the
// normal end of the run, 1 when the run stopped early (what it computed is
// still written); 2 for a command line or a file that cannot be used.
int tools_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
