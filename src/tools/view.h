// The level profile of solved decks as one self-contained HTML page to
// explore: per chart the profile (chart_svg.h) above the table of the
// shown series, linked both ways, with zoom, legend toggles, a chart of the
// differences against the first series and the shown table as CSV. The
// page's script is view.js.
#pragma once

#include <ostream>

#include "tools/chart_set.h"
#include "tools/cli.h"

namespace levelprof::tools {

extern const char* const kViewHelp;

// The most cases a page shows; a page of more would be too large to use.
inline constexpr size_t kMaxViewCases = 50;

// view DECK... -o FILE.html [--case N]...: 0 written, 1 when a run stopped
// early (what it computed is shown), 2 when nothing is written.
int view_command(const Args& a, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
