// What a program says of itself with --version: enough to trace a report
// back to the build that wrote it.
#pragma once

#include <string>
#include <string_view>

namespace levelprof {

// The --version text of `program`: its name and version on the first line
// (the form scripts already read), then the source revision it was built
// from (left out when the build had no git checkout to ask), the platform it
// was built for and the type its REAL formulas are evaluated in. Every line
// ends in LF.
std::string version_text(std::string_view program, std::string_view version);

}  // namespace levelprof
