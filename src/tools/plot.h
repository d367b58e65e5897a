// The level profile of solved decks drawn as one self-contained SVG: a chart
// per case, or per case number with the decks overlaid (chart_svg.h).
#pragma once

#include <ostream>
#include <string>

#include "tools/chart_set.h"
#include "tools/cli.h"

namespace levelprof::tools {

extern const char* const kPlotHelp;

// plot DECK... -o FILE.svg [--case N]...: 0 drawn, 1 when a run stopped
// early (what it computed is drawn), 2 when nothing is written.
int plot_command(const Args& a, std::ostream& out, std::ostream& err);

}  // namespace levelprof::tools
