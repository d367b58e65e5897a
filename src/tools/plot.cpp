/*
 * Turns a set of solved decks into one standalone SVG picture. plot_command hands write_svg to
 * chart_command as a callback together with the command's name, file suffix and case limit, and
 * returns the status it gets back. write_svg lays the page out from top to bottom: titles, charts,
 * then footer lines, with one running height that each part pushes down. The charts go to a memory
 * buffer first and are copied in after the SVG header, which has to state the total height.
 */
#include "tools/plot.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "tools/chart_svg.h"

namespace levelprof::tools {

const char* const kPlotHelp =
    "Usage: levelprof-tools plot DECK... -o FILE.svg [--case N]...\n"
    "\n"
    "Draws a self-contained SVG: for each case a chart with the level HL along the\n"
    "cumulative distance DIST (both unit-free: the deck's own units), a mark at\n"
    "every section with its SEC.NO below wherever legible (all values on hover),\n"
    "the start level HD and the target level H of each reach (set apart where they\n"
    "meet), the reach limits labelled with their SEC.NO, axes that end at the data\n"
    "with round ticks, and a legend of what the chart draws. Rejected reaches are\n"
    "shaded and dashed.\n"
    "Sections that do not run forward (DIST falling) are named under the chart and\n"
    "on standard error.\n"
    "\n"
    "Several decks are overlaid: one chart per case number, each deck in its own\n"
    "colour and line style. Two or more --case choices of one deck are overlaid on\n"
    "one chart. At most 8 series share a chart. Under a chart of two or more, the\n"
    "HL of each series less the first series' HL at the same SEC.NO, along DIST.\n"
    "Labels and hover texts show values as the report prints them.\n"
    "\n"
    "  -o FILE.svg    the picture; - writes it to standard output\n"
    "  --case N       draw case N (repeat for more); without it the first 12 cases\n"
    "\n"
    "Exit status as for export; a case N no deck holds is an error (2, and no\n"
    "picture is written).\n";

namespace {

constexpr double kTitleRow = 22;  // a deck's title
constexpr double kFooterRow = 18;

void write_svg(std::ostream& out, const ChartSet& set) {
  // The charts are drawn first, so that the picture's height is known.
  std::ostringstream body;
  // Each title once, with the decks that carry it when there are several.
  std::vector<std::string> heads;
  // Decks with equal titles share one heading. These strings are escaped here and written raw
  // later, whereas footer lines stay raw until they are written; escaping either twice would show
  // entities as text.
  for (const std::string& title : set.titles()) {
    std::string names;
    for (size_t d = 0; d < set.decks.size(); ++d) {
      if (set.decks[d].title == title) names += (names.empty() ? "" : ", ") + set.names[d];
    }
    heads.push_back(xml_escape(title) +
                    (set.decks.size() > 1 ? " (" + xml_escape(names) + ")" : std::string()));
  }
  // One title row is reserved even without a title. One title puts the first chart at 16 + 22 =
  // 38, three at 82, which is 10 below the last title's baseline.
  double top = 16 + kTitleRow * static_cast<double>(std::max<size_t>(heads.size(), 1));
  // draw_chart receives the y where its chart begins, and its result is added as the height used,
  // so the next chart starts below it.
  for (size_t k = 0; k < set.charts.size(); ++k) top += draw_chart(body, set, k, top);
  if (set.charts.empty()) {
    body << " <text class=\"note\" x=\"" << svg_num(kChartWidth / 2) << "\" y=\""
         << svg_num(top + 40) << "\" text-anchor=\"middle\">the deck holds no case</text>\n";
    top += 80;
  }
  std::vector<std::string> foot;
  for (size_t d = 0; d < set.decks.size(); ++d) {
    const std::optional<Failure>& f = set.decks[d].failure;
    foot.push_back(f ? stopped_text(set.names[d], *f) : set.names[d]);
  }
  // Warnings stand under their chart already.
  for (const std::string& n : set.notes) {
    // Position 0 makes this a prefix test: a note with "warning:" further in is still kept.
    if (n.rfind("warning:", 0) != 0) foot.push_back(n);
  }
  // Must agree with the footer loop below: two lines have baselines at top + 20 and top + 38, and
  // the height top + 52 leaves 14 under the last.
  const double height = top + 16 + kFooterRow * static_cast<double>(foot.size());
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << svg_num(kChartWidth)
      << "\" height=\"" << svg_num(height) << "\" viewBox=\"0 0 " << svg_num(kChartWidth) << ' '
      << svg_num(height) << "\">\n"
      << " <title>Level profile: " << xml_escape(set.title()) << "</title>\n"
      << " <style>\n";
  write_chart_style(out, false);
  out << " </style>\n"
      << " <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  // Each title on a line of its own: several would not fit on one.
  for (size_t d = 0; d < heads.size(); ++d) {
    out << " <text class=\"deck-title\" x=\"90\" y=\""
        << svg_num(28 + kTitleRow * static_cast<double>(d)) << "\">" << heads[d] << "</text>\n";
  }
  out << body.str();
  double y = top + 20;
  for (const std::string& line : foot) {
    out << " <text class=\"footer\" x=\"90\" y=\"" << svg_num(y) << "\">" << xml_escape(line)
        << "</text>\n";
    y += kFooterRow;
  }
  out << "</svg>\n";
}

}  // namespace

int plot_command(const Args& a, std::ostream& out, std::ostream& err) {
  // The 12 matches the default number of cases promised in kPlotHelp; change both together.
  return chart_command(a, "plot", ".svg", 12, write_svg, out, err);
}

}  // namespace levelprof::tools
