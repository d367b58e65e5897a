#include "tools/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/export.h"

namespace levelprof::tools {

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += ' ';  // XML 1.0 has no place for control characters
        } else if (c >= 0x80) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

namespace {

constexpr double kWidth = 960;
constexpr double kHeader = 78;  // deck title and legend
constexpr double kPanel = 380;  // one case
constexpr double kFooter = 34;
constexpr double kLeft = 90, kRight = 30, kTop = 44, kBottom = 60;
constexpr const char* kColours[] = {"#1f5fa8", "#c0392b", "#1e8449",
                                    "#8e44ad", "#b9770e", "#117a8b"};

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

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

// Widens a range to whole tick steps of about `ticks` to the span, with some
// air when it is flat.
Range padded(Range r, int ticks) {
  if (r.hi - r.lo < 1e-9 * std::max(1.0, std::abs(r.hi))) {
    const double air = std::max(1.0, std::abs(r.hi) * 1e-3);
    r.lo -= air;
    r.hi += air;
  }
  const double step = tick_step(r.hi - r.lo, ticks);
  r.lo = std::floor(r.lo / step) * step;
  r.hi = std::ceil(r.hi / step) * step;
  return r;
}

// The part of a range that lies on whole multiples of `step`: every tick
// label is then a round number.
Range on_ticks(Range r, double step) {
  r.lo = std::ceil(r.lo / step - 1e-9) * step;
  r.hi = std::floor(r.hi / step + 1e-9) * step;
  return r;
}

class Panel {
 public:
  Panel(double top, Range x, Range y)
      : x0_(kLeft),
        y0_(top + kTop),
        w_(kWidth - kLeft - kRight),
        h_(kPanel - kTop - kBottom),
        x_(padded(x, 8)),
        y_(padded(y, 6)) {}

  // Values are drawn inside the frame with room on every side, so no mark
  // sits on the frame and none under the reach limits' labels at the top.
  static constexpr double kInsetX = 14, kInsetTop = 24, kInsetBottom = 10;
  double px(double v) const {
    return x0_ + kInsetX + (v - x_.lo) / (x_.hi - x_.lo) * (w_ - 2 * kInsetX);
  }
  double py(double v) const {
    return y0_ + kInsetTop + (y_.hi - v) / (y_.hi - y_.lo) * (h_ - kInsetTop - kInsetBottom);
  }

  void frame(std::ostream& out) const {
    out << "  <rect class=\"plot-area\" x=\"" << num(x0_) << "\" y=\"" << num(y0_) << "\" width=\""
        << num(w_) << "\" height=\"" << num(h_) << "\" fill=\"#ffffff\" stroke=\"#555555\"/>\n";
    const double xs = tick_step(x_.hi - x_.lo, 8), ys = tick_step(y_.hi - y_.lo, 6);
    // Ticks are counted, not stepped in floating point, so none is lost or
    // added by accumulated rounding.
    const Range xt = on_ticks(x_, xs), yt = on_ticks(y_, ys);
    const int nx = tick_count(xt, xs), ny = tick_count(yt, ys);
    for (int i = 0; i < nx; ++i) {
      const double v = xt.lo + i * xs;
      out << "  <line class=\"grid\" x1=\"" << num(px(v)) << "\" y1=\"" << num(y0_) << "\" x2=\""
          << num(px(v)) << "\" y2=\"" << num(y0_ + h_) << "\"/>\n"
          << "  <text class=\"tick\" x=\"" << num(px(v)) << "\" y=\"" << num(y0_ + h_ + 16)
          << "\" text-anchor=\"middle\">" << tick_label(v, xs) << "</text>\n";
    }
    for (int i = 0; i < ny; ++i) {
      const double v = yt.lo + i * ys;
      out << "  <line class=\"grid\" x1=\"" << num(x0_) << "\" y1=\"" << num(py(v)) << "\" x2=\""
          << num(x0_ + w_) << "\" y2=\"" << num(py(v)) << "\"/>\n"
          << "  <text class=\"tick\" x=\"" << num(x0_ - 6) << "\" y=\"" << num(py(v) + 4)
          << "\" text-anchor=\"end\">" << tick_label(v, ys) << "</text>\n";
    }
    out << "  <text class=\"axis-label\" x=\"" << num(x0_ + w_ / 2) << "\" y=\""
        << num(y0_ + h_ + 40) << "\" text-anchor=\"middle\">cumulative distance DIST</text>\n"
        << "  <text class=\"axis-label\" transform=\"translate(" << num(x0_ - 62) << ","
        << num(y0_ + h_ / 2) << ") rotate(-90)\" text-anchor=\"middle\">level HL</text>\n";
  }

  double top() const { return y0_; }
  double bottom() const { return y0_ + h_; }

 private:
  double x0_, y0_, w_, h_;
  Range x_, y_;
};

void legend(std::ostream& out) {
  const double y = 56;
  out << "  <g class=\"legend\">\n"
      << "    <line x1=\"90\" y1=\"" << num(y) << "\" x2=\"120\" y2=\"" << num(y)
      << "\" stroke=\"#444444\" stroke-width=\"2.5\"/>\n"
      << "    <text x=\"126\" y=\"" << num(y + 4) << "\">level HL of a converged reach</text>\n"
      << "    <line x1=\"330\" y1=\"" << num(y) << "\" x2=\"360\" y2=\"" << num(y)
      << "\" stroke=\"#444444\" stroke-width=\"2.5\" stroke-dasharray=\"6 4\"/>\n"
      << "    <text x=\"366\" y=\"" << num(y + 4) << "\">rejected reach</text>\n"
      << "    <circle cx=\"480\" cy=\"" << num(y)
      << "\" r=\"5\" fill=\"#ffffff\" stroke=\"#222222\" "
         "stroke-width=\"2\"/>\n"
      << "    <text x=\"490\" y=\"" << num(y + 4) << "\">start level HD</text>\n"
      << "    <path d=\"M 601 " << num(y - 5) << " L 611 " << num(y - 5) << " L 606 " << num(y + 4)
      << " Z\" fill=\"#222222\"/>\n"
      << "    <text x=\"618\" y=\"" << num(y + 4) << "\">target level H</text>\n"
      << "    <line x1=\"735\" y1=\"" << num(y - 9) << "\" x2=\"735\" y2=\"" << num(y + 9)
      << "\" class=\"limit\"/>\n"
      << "    <text x=\"742\" y=\"" << num(y + 4) << "\">reach limit (SEC.NO)</text>\n"
      << "    <circle cx=\"886\" cy=\"" << num(y) << "\" r=\"3\" fill=\"#444444\"/>\n"
      << "    <text x=\"894\" y=\"" << num(y + 4) << "\">section</text>\n"
      << "  </g>\n";
}

void draw_case(std::ostream& out, const SolvedCase& c, double top, const char* colour) {
  Range x, y;
  for (const SolvedReach& r : c.reaches) {
    y.add(r.hd);
    y.add(r.h);
    for (const SectionRow& row : r.rows) {
      x.add(row.dist);
      y.add(row.hl);
    }
  }
  out << " <g class=\"case\" data-case=\"" << c.number << "\">\n"
      << "  <text class=\"panel-title\" x=\"" << num(kLeft) << "\" y=\"" << num(top + 28)
      << "\" style=\"fill: " << colour << "\">Case " << c.number << ": " << xml_escape(c.title)
      << "</text>\n";
  if (x.empty) {
    Panel p(top, Range{0, 1, false}, Range{0, 1, false});
    out << "  <rect class=\"plot-area\" x=\"" << num(kLeft) << "\" y=\"" << num(p.top())
        << "\" width=\"" << num(kWidth - kLeft - kRight) << "\" height=\""
        << num(p.bottom() - p.top()) << "\" fill=\"#ffffff\" stroke=\"#555555\"/>\n"
        << "  <text class=\"note\" x=\"" << num(kWidth / 2) << "\" y=\""
        << num((p.top() + p.bottom()) / 2)
        << "\" text-anchor=\"middle\">no reach solved in this case</text>\n"
        << " </g>\n";
    return;
  }
  Panel p(top, x, y);
  p.frame(out);

  // Reach limits, each drawn once, labelled with the section's number.
  std::vector<int> limits;
  for (const SolvedReach& r : c.reaches) {
    for (const SectionRow* row : {&r.rows.front(), &r.rows.back()}) {
      if (std::find(limits.begin(), limits.end(), row->section) != limits.end()) continue;
      limits.push_back(row->section);
      const double lx = p.px(row->dist);
      out << "  <line class=\"limit\" x1=\"" << num(lx) << "\" y1=\"" << num(p.top()) << "\" x2=\""
          << num(lx) << "\" y2=\"" << num(p.bottom()) << "\"/>\n"
          << "  <text class=\"limit-label\" x=\"" << num(lx + 3) << "\" y=\"" << num(p.top() + 12)
          << "\">" << shortest(row->secno) << "</text>\n";
    }
  }
  for (const SolvedReach& r : c.reaches) {
    out << "  <polyline class=\"hl\" data-case=\"" << c.number << "\" data-reach=\"" << r.reach
        << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2.5\"";
    if (r.outcome == Outcome::kRejected) out << " stroke-dasharray=\"6 4\"";
    out << " points=\"";
    const char* sep = "";
    for (const SectionRow& row : r.rows) {
      out << sep << num(p.px(row.dist)) << ',' << num(p.py(row.hl));
      sep = " ";
    }
    out << "\"/>\n";
    // A mark at every section; hovering it shows the section's number.
    for (const SectionRow& row : r.rows) {
      out << "  <circle class=\"section\" cx=\"" << num(p.px(row.dist)) << "\" cy=\""
          << num(p.py(row.hl)) << "\" r=\"3\" fill=\"" << colour << "\"><title>SEC.NO "
          << shortest(row.secno) << " (section " << row.section
          << "): DIST = " << shortest(row.dist) << ", HL = " << shortest(row.hl)
          << "</title></circle>\n";
    }
    const double sx = p.px(r.rows.front().dist), sy = p.py(r.hd);
    const double tx = p.px(r.rows.back().dist), ty = p.py(r.h);
    out << "  <circle class=\"start\" cx=\"" << num(sx) << "\" cy=\"" << num(sy)
        << "\" r=\"5\" fill=\"#ffffff\" stroke=\"#222222\" stroke-width=\"2\"><title>HD(" << r.reach
        << ") = " << shortest(r.hd) << "</title></circle>\n"
        << "  <path class=\"target\" d=\"M " << num(tx - 5) << ' ' << num(ty - 9) << " L "
        << num(tx + 5) << ' ' << num(ty - 9) << " L " << num(tx) << ' ' << num(ty)
        << " Z\" fill=\"#222222\"><title>H(" << r.reach + 1 << ") = " << shortest(r.h)
        << "</title></path>\n";
  }
  out << " </g>\n";
}

}  // namespace

void write_svg(std::ostream& out, const SolvedDeck& deck, const std::string& deck_name) {
  const size_t panels = std::max<size_t>(deck.cases.size(), 1);
  const double height = kHeader + kPanel * static_cast<double>(panels) + kFooter;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(kWidth) << "\" height=\""
      << num(height) << "\" viewBox=\"0 0 " << num(kWidth) << ' ' << num(height) << "\">\n"
      << " <title>Level profile: " << xml_escape(deck.title) << "</title>\n"
      << " <style>\n"
      << "  text { font-family: sans-serif; font-size: 12px; fill: #222222; }\n"
      << "  .deck-title { font-size: 17px; font-weight: bold; }\n"
      << "  .panel-title { font-size: 14px; font-weight: bold; }\n"
      << "  .axis-label { font-size: 13px; }\n"
      << "  .tick, .limit-label { font-size: 11px; fill: #444444; }\n"
      << "  .grid { stroke: #e4e4e4; stroke-width: 1; }\n"
      << "  .limit { stroke: #888888; stroke-width: 1.2; stroke-dasharray: 4 3; }\n"
      << " </style>\n"
      << " <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << " <text class=\"deck-title\" x=\"" << num(kLeft) << "\" y=\"28\">"
      << xml_escape(deck.title) << "</text>\n";
  legend(out);
  double top = kHeader;
  size_t k = 0;
  for (const SolvedCase& c : deck.cases) {
    draw_case(out, c, top, kColours[k++ % std::size(kColours)]);
    top += kPanel;
  }
  if (deck.cases.empty()) {
    out << " <text class=\"note\" x=\"" << num(kWidth / 2) << "\" y=\"" << num(top + kPanel / 2)
        << "\" text-anchor=\"middle\">the deck holds no case</text>\n";
    top += kPanel;
  }
  std::string foot = deck_name;
  if (deck.failure) {
    foot += ": the run stopped: " + failure_text(*deck.failure, deck_name) + " (error code " +
            std::to_string(deck.failure->code()) + ")";
  }
  out << " <text class=\"footer\" x=\"" << num(kLeft) << "\" y=\"" << num(top + 20) << "\">"
      << xml_escape(foot) << "</text>\n</svg>\n";
}

}  // namespace levelprof::tools
