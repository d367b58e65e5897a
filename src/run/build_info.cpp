#include "run/build_info.h"

#include "profile/real_math.h"
#include "run/platform.h"

// Written into the build tree at every build by cmake/revision.cmake; a
// build without it (the fuzz build compiles the sources on its own) names
// no revision.
#if __has_include("levelprof_revision.h")
#include "levelprof_revision.h"
#else
#define LEVELPROF_REVISION ""
#endif

namespace levelprof {

std::string version_text(std::string_view program, std::string_view version) {
  std::string text;
  text.append(program).append(" ").append(version).append("\n");
  const std::string_view revision = LEVELPROF_REVISION;
  if (!revision.empty()) text.append("revision: ").append(revision).append("\n");
  text.append("platform: ").append(platform::target_name()).append("\n");
  // Both types give the same report to the byte; which one ran still
  // matters when a report is to be traced to its build.
#if LEVELPROF_EXT_IS_SOFT
  text.append("REAL arithmetic: integer-only 64-bit significand (SoftExt)\n");
#else
  text.append("REAL arithmetic: hardware 64-bit significand (x87 long double)\n");
#endif
  return text;
}

}  // namespace levelprof
