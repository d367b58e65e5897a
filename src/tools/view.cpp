#include "tools/view.h"

#include <sstream>
#include <string>
#include <vector>

#include "tools/chart_svg.h"
#include "tools/export.h"
#include "tools/wording.h"

namespace levelprof::tools {

const char* const kViewHelp =
    "Usage: levelprof-tools view DECK... -o FILE.html [--case N]...\n"
    "\n"
    "Writes one self-contained HTML page (nothing loaded from elsewhere; it opens\n"
    "from disk): per case the profile, drawn as plot draws it, above the case's\n"
    "table of every solved section (the report's columns and DIST, each value as\n"
    "the run computed it). Pointing at a section shows its row and all its values,\n"
    "clicking one picks its row; clicking a row marks its section on the chart.\n"
    "Zoom to a DIST range with the boxes above the chart or by dragging across it,\n"
    "and back with Whole chart or a double click. Clicking a legend entry hides or\n"
    "shows that series. A link downloads the shown table as CSV.\n"
    "\n"
    "Several decks are overlaid: one chart per case number, each deck in its own\n"
    "colour and line style; two or more --case choices of one deck share one\n"
    "chart. The table then shows the series chosen above it, with a column dHL:\n"
    "its HL less the first series' HL at the same SEC.NO.\n"
    "\n"
    "  -o FILE.html   the page; - writes it to standard output\n"
    "  --case N       show case N (repeat for more); without it the first 50\n"
    "                 cases, and the page and standard error say when there are\n"
    "                 more\n"
    "\n"
    "Exit status as for plot.\n";

namespace {

constexpr const char* kColumns[] = {"reach", "SEC.NO", "DIST", "LENGTH", "AVE.LE.", "WIDTH", "DS",
                                    "S",     "DB",     "BX",   "PO",     "PA",      "DY",    "HL"};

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

// Finds the marks of a chart by their data-dist and places them anew for a
// zoomed range; links marks and rows by data-series and data-row.
constexpr const char* kScript = R"(
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  function num(v) { return (Math.round(v * 100) / 100).toString(); }
  function tickStep(span, want) {
    var raw = span / want, p = Math.pow(10, Math.floor(Math.log10(raw)));
    var ms = [1, 2, 5];
    for (var i = 0; i < ms.length; i++) if (ms[i] * p >= raw) return ms[i] * p;
    return 10 * p;
  }
  function tickLabel(v, step) {
    var d = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    return (Math.abs(v) < step * 1e-6 ? 0 : v).toFixed(d);
  }
  function csvField(s) { return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s; }
  function each(list, f) { Array.prototype.forEach.call(list, f); }

  each(document.querySelectorAll('section.case'), function (sec) {
    var svg = sec.querySelector('svg.chart');
    var area = svg.querySelector('rect.plot-area');
    var select = sec.querySelector('select.table-series');
    var detail = sec.querySelector('.detail');
    var link = sec.querySelector('a.csv');
    var heads = Array.prototype.map.call(sec.querySelectorAll('thead th'), function (th) { return th.textContent; });
    var shown = '0';

    function rowOf(s, r) { return sec.querySelector('tr[data-series="' + s + '"][data-row="' + r + '"]'); }
    function markOf(s, r) { return svg.querySelector('circle.section[data-series="' + s + '"][data-row="' + r + '"]'); }
    function only(cls, el, scope) {
      each(scope.querySelectorAll('.' + cls), function (e) { e.classList.remove(cls); });
      if (el) el.classList.add(cls);
    }
    function tell(tr) {
      if (!tr) return;
      var cells = tr.querySelectorAll('td'), parts = [];
      for (var i = 0; i < cells.length; i++) if (cells[i].textContent !== '') parts.push(heads[i] + ' ' + cells[i].textContent);
      detail.textContent = tr.parentNode.getAttribute('data-label') + ': ' + parts.join(', ');
    }
    function csv() {
      var tb = sec.querySelector('tbody[data-series="' + shown + '"]');
      var lines = [['deck', 'case'].concat(heads).map(csvField).join(',')];
      each(tb.querySelectorAll('tr[data-row]'), function (tr) {
        var f = [tb.getAttribute('data-deck'), tb.getAttribute('data-case')];
        each(tr.querySelectorAll('td'), function (td) { f.push(td.textContent); });
        lines.push(f.map(csvField).join(','));
      });
      link.setAttribute('href', 'data:text/csv;charset=utf-8,' + encodeURIComponent(lines.join('\r\n') + '\r\n'));
      link.setAttribute('download', tb.getAttribute('data-file'));
    }
    function show(s) {
      shown = s;
      each(sec.querySelectorAll('tbody[data-series]'), function (tb) { tb.hidden = tb.getAttribute('data-series') !== s; });
      if (select) select.value = s;
      csv();
    }
    if (select) select.addEventListener('change', function () { show(select.value); });
    show('0');

    each(sec.querySelectorAll('tr[data-row]'), function (tr) {
      tr.addEventListener('click', function () {
        var s = tr.getAttribute('data-series'), r = tr.getAttribute('data-row');
        only('picked', tr, sec);
        var mark = markOf(s, r);
        only('picked', mark, svg);
        if (mark) pickLine(mark.getAttribute('data-dist'));
        tell(tr);
      });
    });
    if (!area || !area.hasAttribute('data-lo')) return;

    var x0 = +area.getAttribute('x'), w = +area.getAttribute('width');
    var top = +area.getAttribute('y'), h = +area.getAttribute('height');
    var inset = +area.getAttribute('data-inset');
    var full = [+area.getAttribute('data-lo'), +area.getAttribute('data-hi')];
    var range = full.slice();
    var marks = svg.querySelector('g.marks');
    var loBox = sec.querySelector('input.zoom-lo'), hiBox = sec.querySelector('input.zoom-hi');
    function px(v) { return x0 + inset + (v - range[0]) / (range[1] - range[0]) * (w - 2 * inset); }
    function dist(x) { return range[0] + (x - x0 - inset) / (w - 2 * inset) * (range[1] - range[0]); }

    function pickLine(d) {
      var line = marks.querySelector('line.pick-line');
      if (!line) {
        line = document.createElementNS(NS, 'line');
        line.setAttribute('class', 'pick-line');
        line.setAttribute('y1', top);
        line.setAttribute('y2', top + h);
        marks.appendChild(line);
      }
      line.setAttribute('data-dist', d);
      place();
    }

    function place() {
      each(svg.querySelectorAll('[data-dist]'), function (el) {
        var x = px(+el.getAttribute('data-dist')) + +(el.getAttribute('data-dx') || 0);
        var tag = el.tagName.toLowerCase();
        if (tag === 'circle') el.setAttribute('cx', num(x));
        else if (tag === 'text') el.setAttribute('x', num(x));
        else if (tag === 'line') { el.setAttribute('x1', num(x)); el.setAttribute('x2', num(x)); }
        else if (tag === 'rect') {
          el.setAttribute('x', num(x));
          el.setAttribute('width', num(px(+el.getAttribute('data-dist2')) - x));
        } else if (tag === 'path') {
          var y = /,([^)]+)\)/.exec(el.getAttribute('transform'))[1];
          el.setAttribute('transform', 'translate(' + num(x) + ',' + y + ')');
        }
      });
      each(svg.querySelectorAll('polyline[data-dists]'), function (pl) {
        var d = pl.getAttribute('data-dists').split(' ');
        var pts = pl.getAttribute('points').split(' ');
        pl.setAttribute('points', pts.map(function (p, i) {
          return num(px(+d[i])) + ',' + p.split(',')[1];
        }).join(' '));
      });
      var g = svg.querySelector('g.xticks');
      while (g.firstChild) g.removeChild(g.firstChild);
      var step = tickStep(range[1] - range[0], 8);
      for (var i = Math.ceil(range[0] / step - 1e-9); i <= Math.floor(range[1] / step + 1e-9); i++) {
        var v = i * step, x = px(v);
        var line = document.createElementNS(NS, 'line');
        line.setAttribute('class', 'grid');
        line.setAttribute('x1', num(x)); line.setAttribute('x2', num(x));
        line.setAttribute('y1', top); line.setAttribute('y2', top + h);
        var t = document.createElementNS(NS, 'text');
        t.setAttribute('class', 'tick');
        t.setAttribute('x', num(x)); t.setAttribute('y', top + h + 16);
        t.setAttribute('text-anchor', 'middle');
        t.textContent = tickLabel(v, step);
        g.appendChild(line); g.appendChild(t);
      }
      // SEC.NO labels in two rows: reach limits first, then every other
      // that fits.
      var taken = [[], []], rowStep = +area.getAttribute('data-label-row');
      [true, false].forEach(function (limits) {
        each(svg.querySelectorAll('text.secno'), function (t) {
          if ((t.getAttribute('data-limit') === '1') !== limits) return;
          var x = +t.getAttribute('x'), half = 5.6 * t.textContent.length / 2 + 2;
          t.setAttribute('display', 'none');
          if (x < x0 || x > x0 + w) return;
          for (var row = 0; row < taken.length; row++) {
            if (!taken[row].every(function (r) { return x + half <= r[0] || x - half >= r[1]; })) continue;
            taken[row].push([x - half, x + half]);
            t.removeAttribute('display');
            t.setAttribute('y', num(top + h - 6 - rowStep * row));
            return;
          }
        });
      });
      loBox.value = range[0];
      hiBox.value = range[1];
      sec.setAttribute('data-range', range[0] + ' ' + range[1]);
    }
    function zoom(lo, hi) {
      if (!(hi > lo) || !isFinite(lo) || !isFinite(hi)) return;
      range = [lo, hi];
      place();
    }
    sec.querySelector('button.zoom-apply').addEventListener('click', function () { zoom(+loBox.value, +hiBox.value); });
    sec.querySelector('button.zoom-reset').addEventListener('click', function () { zoom(full[0], full[1]); });
    svg.addEventListener('dblclick', function () { zoom(full[0], full[1]); });

    // Dragging across the frame picks the range to zoom to.
    function svgX(e) {
      var p = svg.createSVGPoint();
      p.x = e.clientX; p.y = e.clientY;
      return p.matrixTransform(svg.getScreenCTM().inverse()).x;
    }
    var from = null, band = null;
    svg.addEventListener('mousedown', function (e) {
      var x = svgX(e);
      if (x < x0 || x > x0 + w || e.target.classList.contains('section')) return;
      from = x;
      band = document.createElementNS(NS, 'rect');
      band.setAttribute('class', 'drag');
      band.setAttribute('y', top); band.setAttribute('height', h);
      band.setAttribute('x', x); band.setAttribute('width', 0);
      svg.appendChild(band);
    });
    svg.addEventListener('mousemove', function (e) {
      if (from === null) return;
      var x = Math.max(x0, Math.min(x0 + w, svgX(e)));
      band.setAttribute('x', Math.min(from, x)); band.setAttribute('width', Math.abs(x - from));
    });
    window.addEventListener('mouseup', function (e) {
      if (from === null) return;
      var x = Math.max(x0, Math.min(x0 + w, svgX(e)));
      svg.removeChild(band);
      if (Math.abs(x - from) > 4) zoom(dist(Math.min(from, x)), dist(Math.max(from, x)));
      from = null;
    });

    each(svg.querySelectorAll('g.legend-series'), function (item) {
      item.addEventListener('click', function () {
        var s = item.getAttribute('data-series');
        var off = !item.classList.contains('off');
        item.classList.toggle('off', off);
        each(marks.querySelectorAll('g.series[data-series="' + s + '"], rect.rejected-band[data-series="' + s + '"]'), function (el) {
          if (off) el.setAttribute('display', 'none'); else el.removeAttribute('display');
        });
      });
    });

    each(svg.querySelectorAll('circle.section'), function (c) {
      var s = c.getAttribute('data-series'), r = c.getAttribute('data-row');
      c.addEventListener('mouseover', function () {
        var tr = rowOf(s, r);
        only('hover', tr, sec);
        only('hover', c, svg);
        tell(tr);
      });
      c.addEventListener('click', function () {
        if (s !== shown) show(s);
        var tr = rowOf(s, r);
        only('picked', tr, sec);
        only('picked', c, svg);
        pickLine(c.getAttribute('data-dist'));
        tell(tr);
        if (tr && tr.scrollIntoView) tr.scrollIntoView({block: 'nearest'});
      });
    });
  });
})();
)";

// The file name a downloaded table takes: the deck's own name without its
// folder and extension, and the case.
std::string csv_name(const std::string& deck, int kase) {
  std::string base = deck.substr(deck.find_last_of("/\\") + 1);
  if (base == "-" || base.empty()) base = "deck";
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  for (char& ch : base) {
    if (ch == '"' || ch == '<' || ch == '>' || ch == '&' || ch == '\'') ch = '_';
  }
  return base + "-case-" + std::to_string(kase) + ".csv";
}

void write_table(std::ostream& out, const ChartSet& set, const Chart& c) {
  const bool diffs = c.series.size() > 1;
  out << "<table class=\"values\"><thead><tr>";
  for (const char* h : kColumns) out << "<th>" << h << "</th>";
  if (diffs) {
    out << "<th title=\"HL less the HL of " << xml_escape(c.series.front().label)
        << " at the same SEC.NO\">dHL</th>";
  }
  out << "</tr></thead>\n";
  const size_t width = std::size(kColumns) + (diffs ? 1 : 0);
  for (size_t s = 0; s < c.series.size(); ++s) {
    const ChartSeries& ser = c.series[s];
    const std::vector<std::optional<float>> d =
        diffs ? hl_differences(c, s) : std::vector<std::optional<float>>{};
    out << "<tbody data-series=\"" << s << "\" data-label=\"" << xml_escape(ser.label)
        << "\" data-deck=\"" << xml_escape(set.names[ser.deck]) << "\" data-case=\""
        << ser.kase->number << "\" data-file=\"" << csv_name(set.names[ser.deck], ser.kase->number)
        << "\"" << (s == 0 ? "" : " hidden") << ">\n";
    int row = 0;
    for (const SolvedReach& r : ser.kase->reaches) {
      out << "<tr class=\"reach-head\"><td colspan=\"" << width << "\">" << xml_escape(ser.label)
          << ", reach " << r.reach << ": SEC.NO " << shortest(r.rows.front().secno) << " to "
          << shortest(r.rows.back().secno) << ", HD = " << shortest(r.hd)
          << ", H = " << shortest(r.h) << ", K = " << shortest(r.k) << ", "
          << outcome_name(r.outcome) << " after " << plural(r.iterations, "iteration", "iterations")
          << "</td></tr>\n";
      for (const SectionRow& v : r.rows) {
        out << "<tr data-series=\"" << s << "\" data-row=\"" << row << "\"><td>" << r.reach
            << "</td>";
        for (const float x : section_values(v)) out << "<td>" << shortest(x) << "</td>";
        if (diffs) {
          const std::optional<float>& dh = d[static_cast<size_t>(row)];
          out << "<td>" << (dh ? shortest(*dh) : "") << "</td>";
        }
        out << "</tr>\n";
        ++row;
      }
    }
    out << "</tbody>\n";
  }
  out << "</table>\n";
}

void write_html(std::ostream& out, const ChartSet& set) {
  const std::string title = set.title();
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>Level profile: " << xml_escape(title) << "</title>\n"
      << "<style>" << kPageStyle;
  write_chart_style(out, true);
  out << kPageChartStyle << "</style>\n</head>\n<body>\n"
      << "<h1>" << xml_escape(title) << "</h1>\n<p class=\"decks\">";
  for (size_t d = 0; d < set.names.size(); ++d) {
    out << (d == 0 ? "" : "; ") << xml_escape(set.names[d]) << " ("
        << plural(set.decks[d].ncase, "case", "cases") << ")";
  }
  out << "</p>\n<ul class=\"notes\">\n";
  for (const std::string& n : set.notes) {
    out << "<li" << (n.rfind("warning:", 0) == 0 ? " class=\"warning\"" : "") << ">"
        << xml_escape(n) << "</li>\n";
  }
  for (size_t d = 0; d < set.decks.size(); ++d) {
    if (!set.decks[d].failure) continue;
    out << "<li class=\"stopped\">" << xml_escape(stopped_text(set.names[d], *set.decks[d].failure))
        << "</li>\n";
  }
  out << "</ul>\n";
  if (set.charts.empty()) out << "<p>The deck holds no case.</p>\n";
  for (size_t k = 0; k < set.charts.size(); ++k) {
    const Chart& c = set.charts[k];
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
        out << "<option value=\"" << s << "\">" << xml_escape(c.series[s].label) << "</option>";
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
  out << "<script>" << kScript << "</script>\n</body>\n</html>\n";
}

}  // namespace

int view_command(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.values("case").size() > kMaxViewCases) {
    err << "levelprof-tools view: " << a.values("case").size() << " --case choices; a page shows "
        << kMaxViewCases << " cases at most\n";
    return 2;
  }
  return chart_command(a, "view", ".html", kMaxViewCases, write_html, out, err);
}

}  // namespace levelprof::tools
