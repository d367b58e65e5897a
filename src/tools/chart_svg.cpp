#include "tools/chart_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/export.h"

namespace levelprof::tools {

namespace {

// The length of the well-formed UTF-8 sequence at s[at] of two to four
// bytes (no overlong form, no surrogate, nothing past U+10FFFF); 0 when
// there is none.
size_t utf8_length(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char c = byte(0);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at + n > s.size() || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string xml_escape(std::string_view s) {
  static constexpr std::pair<char, const char*> kEntities[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
  std::string out;
  for (size_t at = 0; at < s.size(); ++at) {
    const char ch = s[at];
    const auto c = static_cast<unsigned char>(ch);
    const auto* e = std::find_if(std::begin(kEntities), std::end(kEntities),
                                 [&](const auto& x) { return x.first == ch; });
    if (e != std::end(kEntities)) {
      out += e->second;
    } else if (c < 0x20 || c == 0x7F) {
      out += ' ';  // XML 1.0 has no place for control characters
    } else if (c >= 0x80) {
      // A title typed on a system of UTF-8 stays itself; any other byte is
      // the Latin-1 character of its code, as older decks hold them.
      if (const size_t n = utf8_length(s, at); n > 0) {
        out.append(s.substr(at, n));
        at += n - 1;
        continue;
      }
      char buf[12];
      std::snprintf(buf, sizeof buf, "&#x%02X;", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string svg_num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

namespace {

struct StyleRule {
  std::array<const char*, 2> selectors;  // the second may be nullptr
  const char* declarations;
  bool picture_only = false;
};

constexpr StyleRule kChartStyle[] = {
    {{"text"}, "font-family: sans-serif; font-size: 12px; fill: #222222;"},
    {{".deck-title"}, "font-size: 17px; font-weight: bold;", true},
    {{".panel-title"}, "font-size: 14px; font-weight: bold;"},
    {{".axis-label"}, "font-size: 13px;"},
    {{".tick", ".limit-label"}, "font-size: 11px; fill: #444444;"},
    {{".secno"}, "font-size: 10px; fill: #555555;"},
    {{".warning"}, "fill: #b03a2e;"},
    {{".grid"}, "stroke: #e4e4e4; stroke-width: 1;"},
    {{".limit"}, "stroke: #888888; stroke-width: 1.2; stroke-dasharray: 4 3;"},
    {{".rejected-band"}, "fill: #f6d8d3;"},
    {{".zero"}, "stroke: #555555; stroke-width: 1;"},
    {{".diff-title"}, "font-size: 13px; font-weight: bold;"},
};

}  // namespace

void write_chart_style(std::ostream& out, bool on_page) {
  for (const StyleRule& r : kChartStyle) {
    if (on_page && r.picture_only) continue;
    out << (on_page ? "svg " : "  ") << r.selectors[0];
    if (r.selectors[1] != nullptr) out << ", " << (on_page ? "svg " : "") << r.selectors[1];
    out << " { " << r.declarations << " }\n";
  }
}

namespace {

const auto num = svg_num;

constexpr double kLeft = 90, kRight = 30;
constexpr double kFrameHeight = 276;
constexpr double kDifferenceHeight = 150;
constexpr double kLegendRow = 18;
constexpr double kNoteRow = 16;
// Values are drawn inside the frame with room on every side, so no mark
// sits on the frame, none under the reach limits' labels at the top and
// none over the SEC.NO labels at the bottom.
constexpr double kInsetX = 24, kInsetTop = 24, kInsetBottom = 46;
// SEC.NO labels show three decimals, as the report prints them: three rows
// let close sections each keep theirs.
constexpr int kLabelRows = 3;
constexpr double kLabelRow = 11;
// Two markers nearer than this in both directions would hide each other.
constexpr double kMarkerClash = 10, kMarkerShift = 7;
// Sans-serif digits at 10 px are about 5.6 px wide.
constexpr double kLabelCharWidth = 5.6, kLegendCharWidth = 6.6;

struct Range {
  double lo = 0, hi = 0;
  bool empty = true;
  void add(double v) {
    if (empty) {
      lo = hi = v;
      empty = false;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
};

// A range end: the value of the data it ends at, in digits enough to read
// back the same float.
std::string exact(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// A tick step of 1, 2 or 5 times a power of ten that gives about `want` ticks.
double tick_step(double span, int want) {
  const double raw = span / want;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

std::string tick_label(double v, double step) {
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(v) < step * 1e-6 ? 0.0 : v);
  return buf;
}

// Ticks from lo to hi inclusive, `step` apart (hi lies on a step or just
// past the last one).
int tick_count(const Range& r, double step) {
  return static_cast<int>(std::floor((r.hi - r.lo) / step + 1e-6)) + 1;
}

// The axis ends at the data (the frame's inset keeps marks off its edges);
// a flat range gets some air, so that it has a span to map.
Range spanned(Range r) {
  if (r.hi - r.lo < 1e-9 * std::max(1.0, std::abs(r.hi))) {
    const double air = std::max(1e-3, std::abs(r.hi) * 1e-3);
    r.lo -= air;
    r.hi += air;
  }
  return r;
}

// The part of a range that lies on whole multiples of `step`: every tick
// label is then a round number.
Range on_ticks(Range r, double step) {
  r.lo = std::ceil(r.lo / step - 1e-9) * step;
  r.hi = std::floor(r.hi / step + 1e-9) * step;
  return r;
}

class Frame {
 public:
  // `kind` names the frame's rectangle (plot-area, diff-area) and `y_label`
  // its vertical axis.
  Frame(double top, double height, Range x, Range y, const char* kind, std::string y_label)
      : x0_(kLeft),
        y0_(top),
        w_(kChartWidth - kLeft - kRight),
        h_(height),
        x_(spanned(x)),
        y_(spanned(y)),
        kind_(kind),
        y_label_(std::move(y_label)) {}

  double px(double v) const {
    return x0_ + kInsetX + (v - x_.lo) / (x_.hi - x_.lo) * (w_ - 2 * kInsetX);
  }
  double py(double v) const {
    return y0_ + inset_top() + (y_.hi - v) / (y_.hi - y_.lo) * (h_ - inset_top() - inset_bottom());
  }
  double top() const { return y0_; }
  double bottom() const { return y0_ + h_; }
  double left() const { return x0_; }
  double width() const { return w_; }

  // The frame, grid, ticks and axis titles. The frame names its DIST range
  // and inset, from which a page maps distances anew when zoomed, and its
  // level range and insets, from which it draws a panel anew. Lines that
  // span the frame (ygrid) are marked, so that a page can widen it.
  void draw(std::ostream& out, const std::string& clip_id, bool dist_label) const {
    out << "  <rect class=\"" << kind_ << "\" x=\"" << num(x0_) << "\" y=\"" << num(y0_)
        << "\" width=\"" << num(w_) << "\" height=\"" << num(h_)
        << "\" fill=\"#ffffff\" stroke=\"#555555\" data-lo=\"" << exact(x_.lo) << "\" data-hi=\""
        << exact(x_.hi) << "\" data-inset=\"" << kInsetX << "\" data-label-row=\"" << kLabelRow
        << "\" data-label-rows=\"" << kLabelRows << "\" data-ylo=\"" << exact(y_.lo)
        << "\" data-yhi=\"" << exact(y_.hi) << "\" data-inset-top=\"" << inset_top()
        << "\" data-inset-bottom=\"" << inset_bottom() << "\"/>\n"
        << "  <clipPath id=\"" << clip_id << "\"><rect x=\"" << num(x0_) << "\" y=\"" << num(y0_)
        << "\" width=\"" << num(w_) << "\" height=\"" << num(h_) << "\"/></clipPath>\n";
    const double xs = tick_step(x_.hi - x_.lo, 8);
    // Ticks are counted, not stepped in floating point, so none is lost or
    // added by accumulated rounding.
    const Range xt = on_ticks(x_, xs);
    const int nx = tick_count(xt, xs);
    out << "  <g class=\"xticks\" data-y1=\"" << num(y0_) << "\" data-y2=\"" << num(y0_ + h_)
        << "\">\n";
    for (int i = 0; i < nx; ++i) {
      const double v = xt.lo + i * xs;
      out << "  <line class=\"grid\" x1=\"" << num(px(v)) << "\" y1=\"" << num(y0_) << "\" x2=\""
          << num(px(v)) << "\" y2=\"" << num(y0_ + h_) << "\"/>\n"
          << "  <text class=\"tick\" x=\"" << num(px(v)) << "\" y=\"" << num(y0_ + h_ + 16)
          << "\" text-anchor=\"middle\">" << tick_label(v, xs) << "</text>\n";
    }
    out << "  </g>\n";
    draw_y_ticks(out);
    // The program takes every value as the deck gives it and fixes no unit:
    // a unit named here would be invented.
    if (dist_label) {
      out << "  <text class=\"axis-label\" data-axis=\"x\" x=\"" << num(x0_ + w_ / 2) << "\" y=\""
          << num(y0_ + h_ + 40)
          << "\" text-anchor=\"middle\">cumulative distance DIST (unit-free)</text>\n";
    }
    out << "  <text class=\"axis-label\" data-axis=\"y\" transform=\"translate(" << num(x0_ - 62)
        << "," << num(y0_ + h_ / 2) << ") rotate(-90)\" text-anchor=\"middle\">"
        << xml_escape(y_label_) << "</text>\n";
  }

 private:
  double inset_top() const { return std::min(kInsetTop, h_ / 6); }
  double inset_bottom() const { return std::min(kInsetBottom, h_ / 6); }

  void draw_y_ticks(std::ostream& out) const {
    const double ys = tick_step(y_.hi - y_.lo, h_ < kFrameHeight ? 4 : 6);
    const Range yt = on_ticks(y_, ys);
    const int ny = tick_count(yt, ys);
    out << "  <g class=\"yticks\">\n";
    for (int i = 0; i < ny; ++i) {
      const double v = yt.lo + i * ys;
      out << "  <line class=\"grid ygrid\" x1=\"" << num(x0_) << "\" y1=\"" << num(py(v))
          << "\" x2=\"" << num(x0_ + w_) << "\" y2=\"" << num(py(v)) << "\"/>\n"
          << "  <text class=\"tick\" x=\"" << num(x0_ - 6) << "\" y=\"" << num(py(v) + 4)
          << "\" text-anchor=\"end\">" << tick_label(v, ys) << "</text>\n";
    }
    out << "  </g>\n";
  }

  double x0_, y0_, w_, h_;
  Range x_, y_;
  const char* kind_;
  std::string y_label_;
};

// The legend of one chart, entries flowing into rows; only what the chart
// draws is listed. Returns the rows used.
int legend(std::ostream& out, const ChartSet& set, const Chart& c, double top) {
  double x = kLeft, y = top;
  int rows = 1;
  auto place = [&](double width) {
    if (x > kLeft && x + width > kChartWidth - kRight) {
      x = kLeft;
      y += kLegendRow;
      ++rows;
    }
    const double at = x;
    x += width + 18;
    return at;
  };
  auto label_width = [](const std::string& text) {
    return 40 + kLegendCharWidth * static_cast<double>(text.size());
  };
  // Each entry: its mark at `at`, then its text.
  auto entry = [&](const std::string& attributes, const std::string& text, auto mark) {
    const double at = place(label_width(text));
    out << "   <g " << attributes << ">";
    mark(at);
    out << "<text x=\"" << num(at + 38) << "\" y=\"" << num(y + 4) << "\">" << xml_escape(text)
        << "</text></g>\n";
  };
  out << "  <g class=\"legend\">\n";
  for (size_t s = 0; s < c.series.size(); ++s) {
    const ChartSeries& ser = c.series[s];
    const std::string dashes = series_dashes(ser.style);
    entry("class=\"legend-series\" data-series=\"" + std::to_string(s) + "\"",
          set.overlaid ? ser.label : "level HL", [&](double at) {
            out << "<line x1=\"" << num(at) << "\" y1=\"" << num(y) << "\" x2=\"" << num(at + 32)
                << "\" y2=\"" << num(y) << "\" stroke=\"" << series_colour(ser.key)
                << "\" stroke-width=\"2.5\"";
            if (!dashes.empty()) out << " stroke-dasharray=\"" << dashes << "\"";
            out << "/>";
          });
  }
  if (c.any_rejected()) {
    entry("class=\"legend-rejected\"", "rejected reach", [&](double at) {
      out << "<rect x=\"" << num(at) << "\" y=\"" << num(y - 7)
          << "\" width=\"32\" height=\"14\" class=\"rejected-band\"/><line x1=\"" << num(at)
          << "\" y1=\"" << num(y) << "\" x2=\"" << num(at + 32) << "\" y2=\"" << num(y)
          << "\" stroke=\"#444444\" stroke-width=\"2.5\" stroke-dasharray=\"6 4\"/>";
    });
  }
  if (c.any_reach()) {
    entry("class=\"legend-start\"", "start level HD", [&](double at) {
      out << "<circle cx=\"" << num(at + 16) << "\" cy=\"" << num(y)
          << "\" r=\"5\" fill=\"#ffffff\" stroke=\"#222222\" stroke-width=\"2\"/>";
    });
    entry("class=\"legend-target\"", "target level H", [&](double at) {
      out << "<path d=\"M " << num(at + 11) << ' ' << num(y - 5) << " L " << num(at + 21) << ' '
          << num(y - 5) << " L " << num(at + 16) << ' ' << num(y + 4) << " Z\" fill=\"#222222\"/>";
    });
    entry("class=\"legend-limit\"", "reach limit (SEC.NO)", [&](double at) {
      out << "<line x1=\"" << num(at + 16) << "\" y1=\"" << num(y - 8) << "\" x2=\"" << num(at + 16)
          << "\" y2=\"" << num(y + 8) << "\" class=\"limit\"/>";
    });
    entry("class=\"legend-section\"", "section (SEC.NO)", [&](double at) {
      out << "<circle cx=\"" << num(at + 16) << "\" cy=\"" << num(y)
          << "\" r=\"3\" fill=\"#444444\"/>";
    });
  }
  out << "  </g>\n";
  return rows;
}

// The SEC.NO of every section of the labelled series along the bottom of the
// frame; reach limits first, then the others wherever a label fits between
// those already placed. The rest are kept, hidden, for a zoomed page.
void section_labels(std::ostream& out, const Chart& c, const Frame& f) {
  struct Label {
    int section;
    float dist, secno;
    bool limit;
  };
  std::vector<Label> labels;
  for (const SolvedReach& r : c.labelled().kase->reaches) {
    for (size_t k = 0; k < r.rows.size(); ++k) {
      const SectionRow& row = r.rows[k];
      const bool limit = k == 0 || k + 1 == r.rows.size();
      auto same = std::find_if(labels.begin(), labels.end(),
                               [&](const Label& l) { return l.section == row.section; });
      if (same != labels.end()) {
        same->limit = same->limit || limit;
        continue;
      }
      labels.push_back({row.section, row.dist, row.secno, limit});
    }
  }
  // Rows of labels, each placed in the first row where it runs into
  // no other.
  std::vector<std::pair<double, double>> taken[kLabelRows];
  std::vector<int> row_of(labels.size(), -1);
  for (bool limits : {true, false}) {
    for (size_t k = 0; k < labels.size(); ++k) {
      if (labels[k].limit != limits) continue;
      const double half =
          kLabelCharWidth *
              static_cast<double>(printed(labels[k].secno, kSecnoColumn, true).size()) / 2 +
          2;
      const double x = f.px(labels[k].dist);
      for (int row = 0; row < kLabelRows && row_of[k] < 0; ++row) {
        const bool clear = std::none_of(taken[row].begin(), taken[row].end(), [&](const auto& t) {
          return x + half > t.first && x - half < t.second;
        });
        if (!clear) continue;
        taken[row].emplace_back(x - half, x + half);
        row_of[k] = row;
      }
    }
  }
  for (size_t k = 0; k < labels.size(); ++k) {
    out << "  <text class=\"secno\" data-dist=\"" << labels[k].dist << "\" data-limit=\""
        << (labels[k].limit ? 1 : 0) << "\" x=\"" << num(f.px(labels[k].dist)) << "\" y=\""
        << num(f.bottom() - 6 - kLabelRow * std::max(row_of[k], 0)) << "\" text-anchor=\"middle\""
        << (row_of[k] >= 0 ? "" : " display=\"none\"") << ">"
        << printed(labels[k].secno, kSecnoColumn, true) << "</text>\n";
  }
}

void draw_series(std::ostream& out, const Chart& c, size_t s, const Frame& f) {
  const ChartSeries& ser = c.series[s];
  const SolvedCase& kase = *ser.kase;
  const char* colour = series_colour(ser.key);
  const std::string dashes = series_dashes(ser.style);
  out << "  <g class=\"series\" data-series=\"" << s << "\" data-case=\"" << kase.number
      << "\" data-deck=\"" << ser.deck << "\">\n";
  // Where a target and the next start level meet, the target steps to the
  // left (it ends the reach before) and the start to the right.
  std::vector<double> start_dx(kase.reaches.size(), 0), target_dx(kase.reaches.size(), 0);
  for (size_t t = 0; t < kase.reaches.size(); ++t) {
    const SolvedReach& a = kase.reaches[t];
    for (size_t u = 0; u < kase.reaches.size(); ++u) {
      const SolvedReach& b = kase.reaches[u];
      if (u == t) continue;
      const double dx = f.px(a.rows.back().dist) - f.px(b.rows.front().dist);
      const double dy = f.py(a.h) - f.py(b.hd);
      if (std::abs(dx) < kMarkerClash && std::abs(dy) < kMarkerClash) {
        target_dx[t] = -kMarkerShift;
        start_dx[u] = kMarkerShift;
      }
    }
  }
  int row_index = 0;
  for (size_t t = 0; t < kase.reaches.size(); ++t) {
    const SolvedReach& r = kase.reaches[t];
    const bool rejected = r.outcome == Outcome::kRejected;
    out << "  <polyline class=\"hl" << (rejected ? " rejected" : "") << "\" data-case=\""
        << kase.number << "\" data-reach=\"" << r.reach << "\" data-series=\"" << s
        << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2.5\"";
    // A rejected reach of a solid series is dashed; in an overlay the
    // series' own pattern stays and the band behind tells it.
    if (!dashes.empty()) {
      out << " stroke-dasharray=\"" << dashes << "\"";
    } else if (rejected) {
      out << " stroke-dasharray=\"6 4\"";
    }
    out << " data-dists=\"";
    const char* sep = "";
    for (const SectionRow& row : r.rows) {
      out << sep << row.dist;
      sep = " ";
    }
    out << "\" points=\"";
    sep = "";
    for (const SectionRow& row : r.rows) {
      out << sep << num(f.px(row.dist)) << ',' << num(f.py(row.hl));
      sep = " ";
    }
    out << "\"/>\n";
    for (const SectionRow& row : r.rows) {
      out << "  <circle class=\"section\" data-series=\"" << s << "\" data-row=\"" << row_index++
          << "\" data-dist=\"" << row.dist << "\" cx=\"" << num(f.px(row.dist)) << "\" cy=\""
          << num(f.py(row.hl)) << "\" r=\"3\" fill=\"" << colour << "\"><title>SEC.NO "
          << printed(row.secno, kSecnoColumn, true) << " (section " << row.section
          << "): DIST = " << printed_dist(row.dist) << ", HL = " << printed(row.hl, kHlColumn, true)
          << "</title></circle>\n";
    }
  }
  for (size_t t = 0; t < kase.reaches.size(); ++t) {
    const SolvedReach& r = kase.reaches[t];
    const float sd = r.rows.front().dist, td = r.rows.back().dist;
    out << "  <circle class=\"start\" data-series=\"" << s << "\" data-dist=\"" << sd
        << "\" data-dx=\"" << start_dx[t] << "\" cx=\"" << num(f.px(sd) + start_dx[t]) << "\" cy=\""
        << num(f.py(r.hd)) << "\" r=\"5\" fill=\"#ffffff\" stroke=\"" << colour
        << "\" stroke-width=\"2\"><title>HD(" << r.reach << ") = " << printed(r.hd, kHlColumn, true)
        << "</title></circle>\n"
        << "  <path class=\"target\" data-series=\"" << s << "\" data-dist=\"" << td
        << "\" data-dx=\"" << target_dx[t] << "\" transform=\"translate("
        << num(f.px(td) + target_dx[t]) << ',' << num(f.py(r.h))
        << ")\" d=\"M -5 -9 L 5 -9 L 0 0 Z\" fill=\"" << colour << "\"><title>H(" << r.reach + 1
        << ") = " << printed(r.h, kHlColumn, true) << "</title></path>\n";
  }
  out << "  </g>\n";
}

// Under the profile of two or more series: the level of each compared
// series less the reference's at the same SEC.NO, along DIST, so that a
// change too small to see on the profile shows. Returns the panel's bottom.
double difference_panel(std::ostream& out, const Chart& c, size_t index, double top, Range x) {
  std::vector<std::vector<std::optional<float>>> d(c.series.size());
  Range y;
  y.add(0);
  for (size_t s = 1; s < c.series.size(); ++s) {
    d[s] = hl_differences(c, s);
    for (const std::optional<float>& v : d[s]) {
      if (v) y.add(*v);
    }
  }
  const double frame_top = top + 22;
  const Frame f(frame_top, kDifferenceHeight, x, y, "diff-area", "dHL (unit-free)");
  out << "  <g class=\"difference\">\n"
      << "  <text class=\"diff-title\" x=\"" << num(kLeft) << "\" y=\"" << num(top + 12)
      << "\">dHL: HL less the HL of " << xml_escape(c.series.front().label)
      << " at the same SEC.NO</text>\n";
  f.draw(out, "clip-d-" + std::to_string(index), false);
  out << "  <g class=\"diff-marks\" clip-path=\"url(#clip-d-" << index << ")\">\n"
      << "  <line class=\"zero ygrid\" x1=\"" << num(f.left()) << "\" y1=\"" << num(f.py(0))
      << "\" x2=\"" << num(f.left() + f.width()) << "\" y2=\"" << num(f.py(0)) << "\"/>\n";
  for (size_t s = 1; s < c.series.size(); ++s) {
    const ChartSeries& ser = c.series[s];
    const std::string dashes = series_dashes(ser.style);
    out << "  <g class=\"series diff-series\" data-series=\"" << s << "\">\n";
    size_t k = 0;
    for (const SolvedReach& r : ser.kase->reaches) {
      // A line through the rows that have a match; a row without one ends it.
      std::string dists, points;
      auto line = [&]() {
        if (points.empty()) return;
        out << "  <polyline class=\"diff-line\" data-series=\"" << s << "\" fill=\"none\" stroke=\""
            << series_colour(ser.key) << "\" stroke-width=\"2\"";
        if (!dashes.empty()) out << " stroke-dasharray=\"" << dashes << "\"";
        out << " data-dists=\"" << dists << "\" points=\"" << points << "\"/>\n";
        dists.clear();
        points.clear();
      };
      for (const SectionRow& row : r.rows) {
        const std::optional<float>& v = d[s][k++];
        if (!v) {
          line();
          continue;
        }
        std::ostringstream dist;
        dist << row.dist;
        dists += (dists.empty() ? "" : " ") + dist.str();
        points += (points.empty() ? "" : " ") + num(f.px(row.dist)) + "," + num(f.py(*v));
      }
      line();
    }
    out << "  </g>\n";
  }
  out << "  </g>\n  </g>\n";
  return f.bottom() + 24;
}

}  // namespace

double draw_chart(std::ostream& out, const ChartSet& set, size_t index, double top) {
  const Chart& c = set.charts[index];
  Range x, y;
  for (const ChartSeries& s : c.series) {
    for (const SolvedReach& r : s.kase->reaches) {
      y.add(r.hd);
      y.add(r.h);
      for (const SectionRow& row : r.rows) {
        x.add(row.dist);
        y.add(row.hl);
      }
    }
  }
  const char* title_colour = set.overlaid ? "#222222" : series_colour(c.series.front().key);
  out << " <g class=\"case\" data-case=\"";
  for (size_t s = 0; s < c.series.size(); ++s) {
    out << (s == 0 ? "" : " ") << c.series[s].kase->number;
  }
  out << "\" data-chart=\"" << index << "\">\n"
      << "  <text class=\"panel-title\" x=\"" << num(kLeft) << "\" y=\"" << num(top + 22)
      << "\" style=\"fill: " << title_colour << "\">" << xml_escape(c.title) << "</text>\n";
  const int rows = legend(out, set, c, top + 44);
  const double frame_top = top + 44 + rows * kLegendRow;
  double bottom = frame_top + kFrameHeight + 50;
  if (x.empty) {
    out << "  <rect class=\"plot-area\" x=\"" << num(kLeft) << "\" y=\"" << num(frame_top)
        << "\" width=\"" << num(kChartWidth - kLeft - kRight) << "\" height=\"" << num(kFrameHeight)
        << "\" fill=\"#ffffff\" stroke=\"#555555\"/>\n"
        << "  <text class=\"note\" x=\"" << num(kChartWidth / 2) << "\" y=\""
        << num((frame_top + (frame_top + kFrameHeight)) / 2)
        << "\" text-anchor=\"middle\">no reach solved in this case</text>\n"
        << " </g>\n";
    return bottom - top;
  }
  const Frame f(frame_top, kFrameHeight, x, y, "plot-area", "level HL (unit-free)");
  f.draw(out, "clip-" + std::to_string(index), true);
  out << "  <g class=\"marks\" clip-path=\"url(#clip-" << index << ")\">\n";
  // Rejected reaches behind everything, then the reach limits, each drawn
  // once and labelled with its SEC.NO.
  for (size_t s = 0; s < c.series.size(); ++s) {
    for (const SolvedReach& r : c.series[s].kase->reaches) {
      if (r.outcome != Outcome::kRejected) continue;
      const float lo = std::min(r.rows.front().dist, r.rows.back().dist);
      const float hi = std::max(r.rows.front().dist, r.rows.back().dist);
      out << "  <rect class=\"rejected-band\" data-series=\"" << s << "\" data-dist=\"" << lo
          << "\" data-dist2=\"" << hi << "\" x=\"" << num(f.px(lo)) << "\" y=\"" << num(f.top())
          << "\" width=\"" << num(f.px(hi) - f.px(lo)) << "\" height=\"" << num(kFrameHeight)
          << "\"><title>" << xml_escape(c.series[s].label) << ": reach " << r.reach
          << " rejected</title></rect>\n";
    }
  }
  std::vector<float> limits;
  for (const SolvedReach& r : c.labelled().kase->reaches) {
    for (const SectionRow* row : {&r.rows.front(), &r.rows.back()}) {
      if (std::find(limits.begin(), limits.end(), row->dist) != limits.end()) continue;
      limits.push_back(row->dist);
      const double lx = f.px(row->dist);
      const std::string label = printed(row->secno, kSecnoColumn, true);
      // The axis ends at the data: a label that would run past the frame's
      // right edge stands to the left of its line.
      const bool left =
          lx + 3 + kLabelCharWidth * static_cast<double>(label.size()) > f.left() + f.width();
      out << "  <line class=\"limit\" data-dist=\"" << row->dist << "\" x1=\"" << num(lx)
          << "\" y1=\"" << num(f.top()) << "\" x2=\"" << num(lx) << "\" y2=\"" << num(f.bottom())
          << "\"/>\n"
          << "  <text class=\"limit-label\" data-dist=\"" << row->dist << "\" data-dx=\""
          << (left ? -3 : 3) << "\" x=\"" << num(lx + (left ? -3 : 3)) << "\" y=\""
          << num(f.top() + 12) << "\"" << (left ? " text-anchor=\"end\"" : "") << ">" << label
          << "</text>\n";
    }
  }
  section_labels(out, c, f);
  for (size_t s = 0; s < c.series.size(); ++s) draw_series(out, c, s, f);
  out << "  </g>\n";
  double notes_top = bottom + 14;
  if (c.series.size() > 1) {
    bottom = difference_panel(out, c, index, bottom + 26, x);
    notes_top = bottom + 14;
  }
  for (size_t k = 0; k < c.notes.size(); ++k) {
    out << "  <text class=\"note warning\" x=\"" << num(kLeft) << "\" y=\""
        << num(notes_top + kNoteRow * static_cast<double>(k)) << "\">" << xml_escape(c.notes[k])
        << "; the sections there do not run forward</text>\n";
    bottom = notes_top + kNoteRow * static_cast<double>(k + 1);
  }
  out << " </g>\n";
  return bottom - top + 4;
}

}  // namespace levelprof::tools
