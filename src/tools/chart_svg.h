// One chart of a chart set drawn as SVG elements, for plot's picture and
// view's page alike: title, legend, axes with round ticks, reach limits,
// sections labelled by SEC.NO where legible, each series' levels with its
// sections, start and target levels, rejected reaches, and the notes.
//
// Every mark that stands at a distance carries it (data-dist; a polyline its
// data-dists, a marker moved aside its data-dx in pixels), and every mark of
// a section row its data-series and data-row, so that a page can place the
// marks anew for a zoomed DIST range and link them to a table.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/chart_set.h"

namespace levelprof::tools {

inline constexpr double kChartWidth = 960;

// Draws chart `index` of `set` with its top at `top`; returns its height.
double draw_chart(std::ostream& out, const ChartSet& set, size_t index, double top);

// The style sheet's rules for what draw_chart draws, one a line. On a page
// each selector is scoped to svg, since the page styles its own text, and the
// deck titles are the page's heading; in a picture each line is indented.
void write_chart_style(std::ostream& out, bool on_page);

// Text made safe for XML character data and attribute values. Well-formed
// UTF-8 is kept as it is; any other byte above 127 is taken as a Latin-1
// character; control characters become blanks.
std::string xml_escape(std::string_view s);

// A coordinate with two decimals.
std::string svg_num(double v);

}  // namespace levelprof::tools
