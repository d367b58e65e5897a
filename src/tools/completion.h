// Shell completion for levelprof-tools, written from its command table so
// that a command or option added there is completed without further edits.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"

namespace levelprof::tools {

// Writes the completion script for `shell` ("bash" or "zsh") covering
// `commands`. Returns false, writing nothing, for any other shell.
bool write_completion(std::ostream& out, std::string_view shell,
                      const std::vector<Command>& commands);

// `levelprof-tools completion bash|zsh`: the script on standard output.
int completion_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
