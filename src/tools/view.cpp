/*
 * Writes the charts of one or more decks as a single HTML page with its style and script inline.
 * The command checks the number of cases chosen and passes the page writer to the shared chart
 * command, which calls for the page with a finished chart set. For each chart the writer puts out
 * controls, the drawing and a table. Script and markup meet in class names and data attributes,
 * and positions in a row's full values must agree between the table and the quantity selector.
 */
#include "tools/view.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "tools/chart_svg.h"
#include "tools/export.h"
#include "tools/wording.h"

namespace levelprof::tools {

// The page's script, view.js, embedded at build time.
extern const char* const kViewScript;

const char* const kViewHelp =
    "Usage: levelprof-tools view DECK... -o FILE.html [--case N]...\n"
    "\n"
    "Writes one self-contained HTML page (nothing loaded from elsewhere; it opens\n"
    "from disk): per case the profile, drawn as plot draws it across the page's\n"
    "width, above the case's table of every solved section (the report's columns\n"
    "and DIST, each value as the report prints it; pointing at a value shows it in\n"
    "full). Pointing at a section shows its row and all its values, clicking one\n"
    "picks its row; clicking a row marks its section on the chart. Zoom to a DIST\n"
    "range with the boxes above the chart or by dragging across it, and back with\n"
    "Whole chart or a double click. Clicking a legend entry hides or shows that\n"
    "series. A link downloads the shown table as CSV, every value in full.\n"
    "\n"
    "Several decks are overlaid: one chart per case number, each deck in its own\n"
    "colour and line style; two or more --case choices of one deck share one\n"
    "chart. The first series is the reference: under the profile a chart of each\n"
    "other series' HL less the reference's at the same SEC.NO along DIST (another\n"
    "column may be chosen), and the table, which opens on the first series\n"
    "compared, has a column dHL: its printed HL less the reference's.\n"
    "\n"
    "  -o FILE.html   the page; - writes it to standard output\n"
    "  --case N       show case N (repeat for more); without it the first 50\n"
    "                 cases, and the page and standard error say when there are\n"
    "                 more\n"
    "\n"
    "Exit status as for plot.\n";

namespace {

// The page's own style; the chart's follows it, then that of what the page adds to a chart.
constexpr const char* kPageStyle = R"(
body { font-family: sans-serif; font-size: 14px; color: #222; margin: 16px 24px; }
h1 { font-size: 20px; margin: 0 0 4px; }
.decks { color: #555; margin: 0 0 8px; }
.notes li { color: #8a4b00; }
.notes li.stopped, .notes li.warning { color: #b03a2e; }
section.case { border-top: 1px solid #ccc; padding-top: 8px; margin-top: 12px; }
.controls { margin: 4px 0; display: flex; flex-wrap: wrap; gap: 10px; align-items: center; }
.controls input { width: 7em; }
svg.chart { display: block; user-select: none; }
)";
// The order of rules matters: picked comes after hover with equal weight, so a section or row that
// is both shows as picked.
constexpr const char* kPageChartStyle = R"(svg .legend-series { cursor: pointer; }
svg .legend-series.off { opacity: 0.35; }
svg circle.section { cursor: pointer; }
svg circle.section.hover { stroke: #000; stroke-width: 2; }
svg circle.section.picked { stroke: #000; stroke-width: 3; r: 6; }
svg .pick-line { stroke: #000; stroke-width: 1; stroke-dasharray: 2 2; }
svg .drag { fill: #1f5fa8; fill-opacity: 0.12; }
.detail { min-height: 1.4em; margin: 4px 0 8px; font-family: monospace; }
table.values { border-collapse: collapse; font-size: 12px; }
table.values th, table.values td { padding: 2px 6px; text-align: right; border-bottom: 1px solid #eee; }
table.values th { position: sticky; top: 0; background: #f4f4f4; }
table.values tr.reach-head td { text-align: left; background: #fafafa; color: #555; }
table.values tr.hover td { background: #fff3c4; }
table.values tr.picked td { background: #ffd966; }
table.values tr[data-row] { cursor: pointer; }
)";

// The file name a downloaded table takes: the deck's own name without its
// folder and extension, and the case.
std::string csv_name(const std::string& deck, int kase) {
  // With no folder in the name, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
  // whole name.
  std::string base = deck.substr(deck.find_last_of("/\\") + 1);
  if (base == "-" || base.empty()) base = "deck";
  const size_t dot = base.rfind('.');
  // A dot in first place is kept, so a name such as .deck does not become empty. Only the last
  // extension goes: runs/a.b.dat gives a.b.
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  // The name is written into a quoted attribute without escaping, so the characters that mean
  // something in markup are replaced here.
  for (char& ch : base) {
    if (ch == '"' || ch == '<' || ch == '>' || ch == '&' || ch == '\'') ch = '_';
  }
  return base + "-case-" + std::to_string(kase) + ".csv";
}

// The table's columns: the reach, then the report's own, DIST after SEC.NO.
std::vector<std::string> column_names() {
  std::vector<std::string> names = {"reach"};
  for (const ReportField& f : report_fields(RecordKind::kTableRow)) {
    names.emplace_back(f.name);
    // The size is 2 just after the first field joins "reach", so DIST goes in once, as the third
    // name. Every name after "reach" then stands one place later than its value in section_values.
    if (names.size() == 2) names.emplace_back("DIST");
  }
  return names;
}

// Each value as the report prints it; the full values, as the run computed
// them, ride along on the row for the hover, the CSV and the difference
// panel.
void write_table(std::ostream& out, const ChartSet& set, const Chart& c) {
  // One table body is written per series, and only one is shown at first. The first series is the
  // reference that the others are matched against, so the chart must hold at least one series.
  const bool diffs = c.series.size() > 1;
  const std::vector<std::string> names = column_names();
  out << "<table class=\"values\"><thead><tr>";
  for (const std::string& h : names) out << "<th>" << h << "</th>";
  if (diffs) {
    out << "<th title=\"HL less the HL of " << xml_escape(c.series.front().label)
        << " at the same SEC.NO, as the two are printed\">dHL</th>";
  }
  out << "</tr></thead>\n";
  const size_t width = names.size() + (diffs ? 1 : 0);
  const std::vector<const SectionRow*> reference = rows_of(*c.series.front().kase);
  for (size_t s = 0; s < c.series.size(); ++s) {
    const ChartSeries& ser = c.series[s];
    // The reference's own dHL would be all zeros: the table opens on the
    // first series compared with it.
    const bool compared = diffs && s > 0;
    // Both vectors stay empty for the reference, so each use of them below tests `compared` before
    // it indexes.
    const std::vector<std::optional<size_t>> match =
        compared ? matched_rows(c, s) : std::vector<std::optional<size_t>>{};
    const std::vector<std::optional<float>> d =
        compared ? hl_differences(c, s) : std::vector<std::optional<float>>{};
    // Only the body shown at first lacks `hidden`: body 1 when there is something to compare, else
    // body 0. The series selector in write_html preselects the same one, and the two must change
    // together.
    out << "<tbody data-series=\"" << s << "\" data-label=\"" << xml_escape(ser.label)
        << "\" data-deck=\"" << xml_escape(set.names[ser.deck]) << "\" data-case=\""
        << ser.kase->number << "\" data-file=\"" << csv_name(set.names[ser.deck], ser.kase->number)
        << "\"" << (s == (diffs ? 1u : 0u) ? "" : " hidden") << ">\n";
    // Counts on through all reaches of the series and not from 0 in each, because match and d are
    // indexed over the whole case. A section shared by two reaches counts twice. The heading rows
    // are not counted.
    size_t row = 0;
    for (const SolvedReach& r : ser.kase->reaches) {
      out << "<tr class=\"reach-head\"><td colspan=\"" << width << "\">" << xml_escape(ser.label)
          << ", reach " << r.reach << ": SEC.NO "
          << printed(r.rows.front().secno, kSecnoColumn, true) << " to "
          << printed(r.rows.back().secno, kSecnoColumn, true)
          << ", HD = " << printed(r.hd, kHlColumn, true)
          << ", H = " << printed(r.h, kHlColumn, true) << ", K = " << printed_k(r.k) << ", "
          << outcome_name(r.outcome) << " after " << plural(r.iterations, "iteration", "iterations")
          << "</td></tr>\n";
      for (const SectionRow& v : r.rows) {
        const std::array<float, 13> values = section_values(v);
        out << "<tr data-series=\"" << s << "\" data-row=\"" << row << "\"";
        if (compared && match[row]) out << " data-match=\"" << *match[row] << "\"";
        // Fourteen entries parted by blanks: the 13 values in section_values order, then the HL
        // difference, or "-" where there is none. The placeholder keeps the number of entries the
        // same in every row.
        out << " data-full=\"";
        for (const float x : values) out << shortest(x) << ' ';
        out << (compared && d[row] ? shortest(*d[row]) : "-") << "\"><td>" << r.reach << "</td>";
        for (size_t k = 0; k < values.size(); ++k) {
          // values[1] is DIST, which the report does not print.
          out << "<td>"
              << (k == 1 ? printed_dist(values[k]) : printed(values[k], k == 0 ? 0 : k - 1))
              << "</td>";
        }
        // The cell is worked out from the two levels through printed_level_difference, while
        // data-full carries the entry from hl_differences, so the two may differ in their digits.
        // The reference and rows without a match get an empty cell, which keeps the columns in
        // line.
        if (diffs) {
          out << "<td>"
              << (compared && match[row]
                      ? printed_level_difference(v.hl, reference[*match[row]]->hl)
                      : "")
              << "</td>";
        }
        out << "</tr>\n";
        ++row;
      }
    }
    out << "</tbody>\n";
  }
  out << "</table>\n";
}

// Text that comes from decks, such as titles, names, notes and labels, goes through xml_escape
// before it enters the page.
void write_html(std::ostream& out, const ChartSet& set) {
  const std::string title = set.title();  // each deck's title once
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>Level profile: " << xml_escape(title) << "</title>\n"
      << "<style>" << kPageStyle;
  // The chart's rules go between the page's two blocks, so that where selectors weigh the same,
  // the page's additions to the chart win.
  write_chart_style(out, true);
  out << kPageChartStyle << "</style>\n</head>\n<body>\n"
      << "<h1>" << xml_escape(title) << "</h1>\n<p class=\"decks\">";
  for (size_t d = 0; d < set.names.size(); ++d) {
    out << (d == 0 ? "" : "; ") << xml_escape(set.names[d]) << " ("
        << plural(set.decks[d].ncase, "case", "cases") << ")";
  }
  out << "</p>\n<ul class=\"notes\">\n";
  for (const std::string& n : set.notes) {
    // rfind with position 0 can match only at the start, so a note that has "warning:" further in
    // is not marked.
    out << "<li" << (n.rfind("warning:", 0) == 0 ? " class=\"warning\"" : "") << ">"
        << xml_escape(n) << "</li>\n";
  }
  // names and decks run in parallel: index d means the same deck in both.
  for (size_t d = 0; d < set.decks.size(); ++d) {
    if (!set.decks[d].failure) continue;
    out << "<li class=\"stopped\">" << xml_escape(stopped_text(set.names[d], *set.decks[d].failure))
        << "</li>\n";
  }
  out << "</ul>\n";
  if (set.charts.empty()) out << "<p>The deck holds no case.</p>\n";
  for (size_t k = 0; k < set.charts.size(); ++k) {
    const Chart& c = set.charts[k];
    // Drawn into a string first, because the height that draw_chart returns is needed in the
    // opening svg tag, ahead of the drawing itself.
    std::ostringstream svg;
    const double height = draw_chart(svg, set, k, 0);
    out << "<section class=\"case\" data-chart=\"" << k << "\">\n<div class=\"controls\">"
        << "<label>DIST from <input type=\"number\" step=\"any\" class=\"zoom-lo\"></label>"
        << "<label>to <input type=\"number\" step=\"any\" class=\"zoom-hi\"></label>"
        << "<button type=\"button\" class=\"zoom-apply\">Zoom</button>"
        << "<button type=\"button\" class=\"zoom-reset\">Whole chart</button>"
        << "<span>(or drag across the chart)</span>";
    if (c.series.size() > 1) {
      out << "<label>Table of <select class=\"table-series\">";
      for (size_t s = 0; s < c.series.size(); ++s) {
        out << "<option value=\"" << s << "\"" << (s == 1 ? " selected" : "") << ">"
            << xml_escape(c.series[s].label) << "</option>";
      }
      out << "</select></label><label>Differences of <select class=\"diff-quantity\">";
      // The values of a row's data-full: SEC.NO, DIST, then LENGTH to HL.
      const std::vector<std::string> names = column_names();
      // Starts at 3 to pass over reach, SEC.NO and DIST. The option's value is the place in
      // data-full, one less than the place in names: LENGTH is name 3 and value 2. The last name,
      // HL, is name 13 and value 12, and is preselected.
      for (size_t n = 3; n < names.size(); ++n) {
        out << "<option value=\"" << n - 1 << "\"" << (n + 1 == names.size() ? " selected" : "")
            << ">" << names[n] << "</option>";
      }
      out << "</select></label>";
    }
    out << "<a class=\"csv\" href=\"#\">CSV of the table</a></div>\n"
        << "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << svg_num(kChartWidth) << "\" height=\"" << svg_num(height) << "\" viewBox=\"0 0 "
        << svg_num(kChartWidth) << ' ' << svg_num(height) << "\">\n"
        << svg.str() << "</svg>\n"
        << "<div class=\"detail\">Point at a section to see its values.</div>\n";
    write_table(out, set, c);
    out << "</section>\n";
  }
  // The script stands last in the body, so the sections and tables are already parsed when it
  // runs. It is written as it is: a closing script tag inside its text would end it early.
  out << "<script>" << kViewScript << "</script>\n</body>\n</html>\n";
}

}  // namespace

// Too many choices are refused with status 2 before chart_command is called, so nothing has gone
// to `out`. The same limit is passed on to chart_command, which also covers a call without any
// --case.
int view_command(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.values("case").size() > kMaxViewCases) {
    err << "levelprof-tools view: " << a.values("case").size() << " --case choices; a page shows "
        << kMaxViewCases << " cases at most\n";
    return 2;
  }
  return chart_command(a, "view", ".html", kMaxViewCases, write_html, out, err);
}

}  // namespace levelprof::tools
