// levelprof-tools plot: well-formed XML, polylines that follow the exported
// DIST and HL, and a picture that a browser actually draws.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "png_reader.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

const fs::path kExample = fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat";

// The value of attribute `name` in the element text `element`.
std::string attribute(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return element.substr(from, element.find('"', from) - from);
}

// Every element of the given tag name, as its text from "<" to ">".
std::vector<std::string> elements(const std::string& svg, const std::string& tag) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = svg.find("<" + tag + " ", at)) != std::string::npos; ++at) {
    out.push_back(svg.substr(at, svg.find('>', at) - at + 1));
  }
  return out;
}

// The text inside each element that begins with `start` ("text class=...").
std::vector<std::string> texts(const std::string& svg, const std::string& start) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = svg.find("<" + start, at)) != std::string::npos; ++at) {
    const size_t from = svg.find('>', at) + 1;
    out.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return out;
}

// The picture cut at each chart: the text of each <g class="case"> group.
std::vector<std::string> charts(const std::string& svg) {
  std::vector<std::string> out;
  const std::string open = "<g class=\"case\"";
  for (size_t at = svg.find(open); at != std::string::npos;) {
    const size_t next = svg.find(open, at + 1);
    out.push_back(svg.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

struct Plotted {
  fs::path svg;
  Json export_doc;
};

Plotted plot(const fs::path& deck, const ScratchDir& dir) {
  fs::copy_file(deck, dir.path() / "deck.dat");
  const RunResult p = run_tools(dir.path(), {"plot", "deck.dat", "-o", "plot.svg"});
  const RunResult e = run_tools(dir.path(), {"export", "deck.dat", "--format", "json"});
  EXPECT_EQ(p.status, e.status) << p.err;
  return {dir.path() / "plot.svg", JsonReader(e.out).document()};
}

std::vector<fs::path> decks_to_plot() {
  std::vector<fs::path> decks = {kExample};
  for (const fs::path& d : e2e_deck_dirs()) decks.push_back(d / "deck.dat");
  return decks;
}

TEST(Plot, EveryDeckGivesWellFormedXml) {
  if (!fs::exists("/usr/bin/xmllint")) {
    GTEST_SKIP() << "/usr/bin/xmllint is absent (Debian's libxml2-utils; .ci/run installs it)";
  }
  for (const fs::path& deck : decks_to_plot()) {
    ScratchDir dir;
    const Plotted p = plot(deck, dir);
    const RunResult x =
        run_exe(dir.path(), {"--noout", p.svg.string()}, "", Stdin::kFile, "/usr/bin/xmllint");
    EXPECT_EQ(x.status, 0) << deck << "\n" << x.err;
    EXPECT_EQ(x.err, "") << deck;
  }
}

// Within a case panel, x must be one increasing affine function of DIST and y
// one decreasing affine function of HL, at every point of every reach.
TEST(Plot, PolylinesFollowTheExportedDistancesAndLevels) {
  int checked = 0;
  for (const fs::path& deck : decks_to_plot()) {
    ScratchDir dir;
    const Plotted p = plot(deck, dir);
    const std::string svg = read_file(p.svg);
    const std::vector<std::string> lines = elements(svg, "polyline");
    size_t next = 0;
    for (const Json& c : p.export_doc["cases"].array()) {
      std::vector<std::array<double, 4>> pairs;  // DIST, HL, x, y
      for (const Json& r : c["reaches"].array()) {
        ASSERT_LT(next, lines.size()) << deck << ": a reach without a polyline";
        const std::string& line = lines[next++];
        EXPECT_EQ(attribute(line, "data-case"), std::to_string(c["case"].integer()));
        EXPECT_EQ(attribute(line, "data-reach"), std::to_string(r["reach"].integer()));
        std::istringstream pts(attribute(line, "points"));
        const std::vector<Json>& rows = r["sections"].array();
        size_t k = 0;
        for (std::string xy; pts >> xy; ++k) {
          ASSERT_LT(k, rows.size()) << deck << ": more points than sections";
          const size_t comma = xy.find(',');
          pairs.push_back({number_in(rows[k]["DIST"].number()), number_in(rows[k]["HL"].number()),
                           number_in<double>(xy.substr(0, comma)),
                           number_in<double>(xy.substr(comma + 1))});
        }
        EXPECT_EQ(k, rows.size()) << deck << ": fewer points than sections";
        EXPECT_EQ(line.find("stroke-dasharray") != std::string::npos,
                  r["outcome"].str() == "rejected");
      }
      if (pairs.empty()) continue;
      auto lo = std::min_element(pairs.begin(), pairs.end(),
                                 [](auto& a, auto& b) { return a[0] < b[0]; });
      auto hi = std::max_element(pairs.begin(), pairs.end(),
                                 [](auto& a, auto& b) { return a[0] < b[0]; });
      auto bottom = std::min_element(pairs.begin(), pairs.end(),
                                     [](auto& a, auto& b) { return a[1] < b[1]; });
      auto top = std::max_element(pairs.begin(), pairs.end(),
                                  [](auto& a, auto& b) { return a[1] < b[1]; });
      for (const auto& q : pairs) {
        // Coordinates carry two decimals: allow their rounding at both ends.
        if ((*hi)[0] > (*lo)[0]) {
          const double t = (q[0] - (*lo)[0]) / ((*hi)[0] - (*lo)[0]);
          EXPECT_NEAR(q[2], (*lo)[2] + t * ((*hi)[2] - (*lo)[2]), 0.02) << deck;
        }
        if ((*top)[1] > (*bottom)[1]) {
          const double t = (q[1] - (*bottom)[1]) / ((*top)[1] - (*bottom)[1]);
          EXPECT_NEAR(q[3], (*bottom)[3] + t * ((*top)[3] - (*bottom)[3]), 0.02) << deck;
        }
      }
      if ((*hi)[0] > (*lo)[0]) {
        EXPECT_GT((*hi)[2], (*lo)[2]) << "distance runs to the right";
      }
      if ((*top)[1] > (*bottom)[1]) {
        EXPECT_LT((*top)[3], (*bottom)[3]) << "levels rise upwards";
      }
      ++checked;
    }
    EXPECT_EQ(next, lines.size()) << deck << ": polylines of no solved reach";
  }
  EXPECT_GT(checked, 20);
}

// The example's picture in a real browser: the plot area of each case must
// hold that case's line colour, not just a white box.
TEST(Plot, HeadlessChromiumDrawsTheLevels) {
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    GTEST_SKIP() << chromium << " is absent (Debian's chromium; .ci/run installs it)";
  }
  ScratchDir dir;
  const Plotted p = plot(kExample, dir);
  const std::string svg = read_file(p.svg);
  const std::string root = elements(svg, "svg").at(0);
  const int width = static_cast<int>(number_in<double>(attribute(root, "width")));
  const int height = static_cast<int>(number_in<double>(attribute(root, "height")));
  fs::create_directory(dir.path() / "profile");
  const RunResult r = run_exe(
      dir.path(),
      {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--user-data-dir=" + (dir.path() / "profile").string(),
       "--hide-scrollbars", "--screenshot=" + (dir.path() / "plot.png").string(),
       "--window-size=" + std::to_string(width) + "," + std::to_string(height),
       "file://" + p.svg.string()},
      "", Stdin::kFile, "/usr/bin/timeout");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir.path() / "plot.png")) << r.err;
  const Image img = read_png(read_file(dir.path() / "plot.png"));
  ASSERT_EQ(img.width, static_cast<uint32_t>(width));
  ASSERT_EQ(img.height, static_cast<uint32_t>(height));

  const std::vector<std::string> areas = elements(svg, "rect class=\"plot-area\"");
  const std::vector<std::string> lines = elements(svg, "polyline");
  ASSERT_EQ(areas.size(), 2u);
  for (size_t k = 0; k < areas.size(); ++k) {
    const std::string colour = attribute(lines.at(k == 0 ? 0 : lines.size() - 1), "stroke");
    const int want[3] = {std::stoi(colour.substr(1, 2), nullptr, 16),
                         std::stoi(colour.substr(3, 2), nullptr, 16),
                         std::stoi(colour.substr(5, 2), nullptr, 16)};
    const auto x0 = static_cast<uint32_t>(number_in<double>(attribute(areas[k], "x")));
    const auto y0 = static_cast<uint32_t>(number_in<double>(attribute(areas[k], "y")));
    const auto w = static_cast<uint32_t>(number_in<double>(attribute(areas[k], "width")));
    const auto h = static_cast<uint32_t>(number_in<double>(attribute(areas[k], "height")));
    int line_pixels = 0, columns_with_line = 0;
    for (uint32_t x = x0 + 2; x < x0 + w - 2; ++x) {
      bool seen = false;
      for (uint32_t y = y0 + 2; y < y0 + h - 2; ++y) {
        const auto px = img.at(x, y);
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(px[c] - want[c]) < 40;
        if (near) {
          ++line_pixels;
          seen = true;
        }
      }
      columns_with_line += seen;
    }
    // The level line crosses most of the panel from its first to its last section.
    EXPECT_GT(line_pixels, 500) << "case " << k + 1;
    EXPECT_GT(columns_with_line, static_cast<int>(w) / 4) << "case " << k + 1;
  }
}

std::vector<std::string> panels(const std::string& svg) {
  std::vector<std::string> cases;
  for (const std::string& g : elements(svg, "g class=\"case\"")) {
    cases.push_back(attribute(g, "data-case"));
  }
  return cases;
}

// --case picks the cases; without it a long deck draws its first twelve
// and says so; every section has a mark whose title names its SEC.NO.
TEST(Plot, ChosenCasesAndSectionMarks) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", many_cases(30));
  // Two cases chosen share one chart, in the order chosen.
  RunResult r = run_tools(dir.path(), {"plot", "deck.dat", "-o", "-", "--case", "7", "--case=2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(panels(r.out), (std::vector<std::string>{"7 2"}));
  std::vector<std::string> series;
  for (const std::string& g : elements(r.out, "g class=\"series\"")) {
    series.push_back(attribute(g, "data-case"));
  }
  EXPECT_EQ(series, (std::vector<std::string>{"7", "2"}));
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> marks = elements(r.out, "circle class=\"section\"");
  ASSERT_EQ(marks.size(), 8u);
  // As the report prints them: SEC.NO and HL in three decimals, DIST in one.
  EXPECT_NE(r.out.find("<title>SEC.NO 3.000 (section 3): DIST = 60.0, HL = "), std::string::npos);

  r = run_tools(dir.path(), {"plot", "deck.dat", "-o", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(panels(r.out).size(), 12u);
  EXPECT_EQ(r.err,
            "levelprof-tools plot: the deck has 30 cases; the first 12 are drawn (choose others "
            "with --case N)\n");
  EXPECT_NE(r.out.find(">the deck has 30 cases; the first 12 are drawn"), std::string::npos)
      << "the picture says so too";
}

// A case the deck does not hold is named and draws nothing: an empty
// picture would pass for a drawing of it.
TEST(Plot, CaseNotInTheDeckIsAnError) {
  ScratchDir dir;
  write_file(dir.path() / "one.dat", many_cases(1));
  write_file(dir.path() / "three.dat", many_cases(3));
  struct {
    const char* deck;
    std::vector<std::string> cases;
    std::string err;
  } const kCases[] = {
      {"one.dat",
       {"5"},
       "levelprof-tools plot: case 5 is not in one.dat, which holds 1 case; "
       "no picture is written\n"},
      {"three.dat",
       {"2", "9", "4", "9", "7"},
       "levelprof-tools plot: cases 9, 4 and 7 are not in three.dat, which holds 3 cases; no "
       "picture is written\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"plot", c.deck, "-o", "plot.svg"};
    for (const std::string& n : c.cases) args.insert(args.end(), {"--case", n});
    const RunResult r = run_tools(dir.path(), args);
    EXPECT_EQ(r.status, 2) << c.deck;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir.path() / "plot.svg")) << c.deck;
  }
}

// Tick labels are round numbers: each a whole multiple of the step between
// the ticks of its axis.
TEST(Plot, TicksAreRound) {
  ScratchDir dir;
  const Plotted p = plot(kExample, dir);
  const std::string svg = read_file(p.svg);
  std::map<std::string, std::vector<double>> axes;  // by panel and anchor
  int panel = 0;
  const std::string group = "<g class=\"case\"", tick = "<text class=\"tick\"";
  for (size_t at = 0; (at = svg.find('<', at)) != std::string::npos; ++at) {
    if (svg.compare(at, group.size(), group) == 0) ++panel;
    if (svg.compare(at, tick.size(), tick) != 0) continue;
    const std::string element = svg.substr(at, svg.find('>', at) - at + 1);
    const size_t from = at + element.size();
    axes[std::to_string(panel) + attribute(element, "text-anchor")].push_back(
        number_in<double>(svg.substr(from, svg.find('<', from) - from)));
  }
  ASSERT_EQ(axes.size(), 4u);
  for (const auto& [axis, values] : axes) {
    ASSERT_GE(values.size(), 3u) << axis;
    for (size_t k = 0; k + 1 < values.size(); ++k) {
      const double step = std::abs(values[k + 1] - values[k]);
      EXPECT_NEAR(values[k] / step, std::round(values[k] / step), 1e-6) << axis << " " << values[k];
    }
  }
}

}  // namespace
}  // namespace levelprof::testing

namespace levelprof::testing {
namespace {

const fs::path kAutumn = fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend-autumn.dat";

// The program fixes no unit: each axis names its quantity and says that.
TEST(Plot, AxesNameTheirQuantityAndNoUnit) {
  ScratchDir dir;
  const std::string svg = read_file(plot(kExample, dir).svg);
  const std::vector<std::string> labels = texts(svg, "text class=\"axis-label\"");
  ASSERT_EQ(labels.size(), 4u);  // two charts
  for (size_t k = 0; k < labels.size(); ++k) {
    EXPECT_EQ(labels[k],
              k % 2 == 0 ? "cumulative distance DIST (unit-free)" : "level HL (unit-free)");
  }
}

// Each chart's legend lists what the chart draws: "rejected reach" beside a
// rejected reach only, the level markers only where a reach is drawn.
TEST(Plot, LegendListsOnlyWhatIsDrawn) {
  int rejected = 0, plain = 0, empty = 0;
  for (const fs::path& deck : decks_to_plot()) {
    ScratchDir dir;
    const std::string svg = read_file(plot(deck, dir).svg);
    for (const std::string& c : charts(svg)) {
      std::vector<std::string> entries;
      for (size_t at = 0; (at = c.find("<g class=\"legend-", at)) != std::string::npos; ++at) {
        const size_t t = c.find("<text", at);
        const size_t from = c.find('>', t) + 1;
        entries.push_back(c.substr(from, c.find('<', from) - from));
      }
      auto listed = [&](const char* e) {
        return std::find(entries.begin(), entries.end(), e) != entries.end();
      };
      const bool has_rejected = c.find("class=\"hl rejected\"") != std::string::npos;
      const bool has_reach = c.find("<polyline") != std::string::npos;
      EXPECT_EQ(listed("rejected reach"), has_rejected) << deck;
      EXPECT_EQ(listed("start level HD"), has_reach) << deck;
      EXPECT_EQ(listed("target level H"), has_reach) << deck;
      rejected += has_rejected;
      plain += has_reach && !has_rejected;
      empty += !has_reach;
    }
  }
  // The decks hold charts of every kind.
  EXPECT_GT(rejected, 0);
  EXPECT_GT(plain, 0);
  EXPECT_GT(empty, 0);
}

// Every shown SEC.NO label under the sections: its text, x and y.
std::vector<std::tuple<std::string, double, double>> shown_section_labels(
    const std::string& chart) {
  std::vector<std::tuple<std::string, double, double>> out;
  for (size_t at = 0; (at = chart.find("<text class=\"secno\"", at)) != std::string::npos; ++at) {
    const std::string e = chart.substr(at, chart.find('>', at) - at + 1);
    if (e.find("display=\"none\"") != std::string::npos) continue;
    const size_t from = at + e.size();
    out.emplace_back(chart.substr(from, chart.find('<', from) - from),
                     number_in<double>(attribute(e, "x")), number_in<double>(attribute(e, "y")));
  }
  return out;
}

// Sections are marked by SEC.NO, not only at reach limits: every section of
// the example is labelled (in two rows where they are close), and no two
// labels of a row run together.
TEST(Plot, SectionsAreLabelledBySecNo) {
  ScratchDir dir;
  write_file(dir.path() / "a.dat", crlf(deck_a()));
  const RunResult r = run_tools(dir.path(), {"plot", "a.dat", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> labels;
  for (const auto& l : shown_section_labels(r.out)) labels.push_back(std::get<0>(l));
  EXPECT_EQ(labels, (std::vector<std::string>{"1.000", "2.000", "3.000", "4.000"}));

  // Each label as the report prints the SEC.NO of its rows.
  const Plotted p = plot(kExample, dir);
  const std::vector<std::string> cs = charts(read_file(p.svg));
  const std::vector<Json>& cases = p.export_doc["cases"].array();
  ASSERT_EQ(run_exe(dir.path(), {"deck.dat", "deck.rep"}).status, 0);
  const std::vector<std::vector<std::string>> rows =
      report_rows(read_file(dir.path() / "deck.rep"));
  ASSERT_EQ(cs.size(), cases.size());
  size_t row = 0;
  for (size_t k = 0; k < cs.size(); ++k) {
    const auto shown = shown_section_labels(cs[k]);
    std::set<std::string> want, got;
    for (const Json& reach : cases[k]["reaches"].array()) {
      for (size_t i = 0; i < reach["sections"].array().size(); ++i) want.insert(rows.at(row++)[0]);
    }
    for (const auto& l : shown) got.insert(std::get<0>(l));
    EXPECT_EQ(got, want) << "case " << k + 1;
    EXPECT_EQ(got.size(), shown.size()) << "each section labelled once";
    // Digits of 10 px sans-serif are at least 5 px wide: two centred
    // labels of a row stand at least half their widths apart.
    for (const auto& [a, ax, ay] : shown) {
      for (const auto& [b, bx, by] : shown) {
        if (a == b || ay != by) continue;
        EXPECT_GE(std::abs(ax - bx), 5.0 * static_cast<double>(a.size() + b.size()) / 2)
            << a << " and " << b;
      }
    }
  }
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

// The tip of a target triangle: placed by a translation, or the last point
// of its path.
std::pair<double, double> tip(const std::string& path) {
  const std::string t = attribute(path, "transform");
  if (!t.empty()) {
    const size_t open = t.find('('), comma = t.find(','), close = t.find(')');
    return {number_in<double>(t.substr(open + 1, comma - open - 1)),
            number_in<double>(t.substr(comma + 1, close - comma - 1))};
  }
  std::istringstream d(attribute(path, "d"));
  std::vector<std::string> words;
  for (std::string w; d >> w;) words.push_back(w);
  return {number_in<double>(words.at(words.size() - 3)),
          number_in<double>(words.at(words.size() - 2))};
}

// Where a reach's target level and the next reach's start level are one
// place on the chart (sections 14.25 and 16.75 of the example's first
// case), neither mark covers the other.
TEST(Plot, CoincidentTargetAndStartBothShow) {
  ScratchDir dir;
  const std::string svg = read_file(plot(kExample, dir).svg);
  int near = 0;
  for (const std::string& c : charts(svg)) {
    for (const std::string& target : elements(c, "path class=\"target\"")) {
      const auto [tx, ty] = tip(target);
      const Box t{tx - 5, ty - 9, tx + 5, ty};
      for (const std::string& start : elements(c, "circle class=\"start\"")) {
        const double cx = number_in<double>(attribute(start, "cx")),
                     cy = number_in<double>(attribute(start, "cy"));
        // The start circle's radius 5 and half its stroke.
        const Box s{cx - 6, cy - 6, cx + 6, cy + 6};
        EXPECT_FALSE(t.overlaps(s))
            << "target at " << tx << "," << ty << ", start at " << cx << "," << cy;
        near += std::abs(tx - cx) < 20 && std::abs(ty - cy) < 20;
      }
    }
  }
  EXPECT_EQ(near, 2);
}

// Case 3 of decks/08 has N = 3 but its reach runs to section 4, whose DIST
// is left from case 2 and lies behind section 3: the line doubles back, and
// the picture and standard error say where.
TEST(Plot, SectionsThatDoNotRunForwardAreNamed) {
  ScratchDir dir;
  fs::copy_file(fs::path(LEVELPROF_TEST_DIR) / "decks/08-left-over-values/deck.dat",
                dir.path() / "deck.dat");
  const RunResult r = run_tools(dir.path(), {"plot", "deck.dat", "-o", "plot.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "levelprof-tools plot: warning: case 3: DIST runs back from 48 (SEC.NO 33) to 45 "
            "(SEC.NO 24); the sections there do not run forward\n");
  const std::vector<std::string> cs = charts(read_file(dir.path() / "plot.svg"));
  ASSERT_EQ(cs.size(), 3u);
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(texts(cs[k], "text class=\"note").size(), 0u);
  EXPECT_EQ(texts(cs[2], "text class=\"note"),
            (std::vector<std::string>{"case 3: DIST runs back from 48 (SEC.NO 33) to 45 (SEC.NO "
                                      "24); the sections there do not run forward"}));

  // Sections that run forward draw no such note.
  const RunResult fine = run_tools(dir.path(), {"plot", kExample.string(), "-o", "-"});
  EXPECT_EQ(fine.err, "");
  EXPECT_EQ(fine.out.find("do not run forward"), std::string::npos);
}

// Several decks: one chart per case number with each deck's case on it, in
// a colour and a dash pattern of its own, the legend naming deck and case,
// and every line of a chart on the chart's one scale.
TEST(Plot, DecksOverlaidChartByChart) {
  ScratchDir dir;
  fs::copy_file(kExample, dir.path() / "spring.dat");
  fs::copy_file(kAutumn, dir.path() / "autumn.dat");
  write_file(dir.path() / "a.dat", crlf(deck_a()));
  const RunResult r =
      run_tools(dir.path(), {"plot", "spring.dat", "autumn.dat", "a.dat", "-o", "plot.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(dir.path() / "plot.svg");
  EXPECT_EQ(panels(svg), (std::vector<std::string>{"1 1 1", "2 2"}));
  std::vector<Json> exports;
  for (const char* d : {"spring.dat", "autumn.dat", "a.dat"}) {
    exports.push_back(
        JsonReader(run_tools(dir.path(), {"export", d, "--format", "json"}).out).document());
  }
  const std::vector<std::string> names = {"spring.dat", "autumn.dat", "a.dat"};
  const std::vector<std::string> cs = charts(svg);
  ASSERT_EQ(cs.size(), 2u);
  for (size_t k = 0; k < cs.size(); ++k) {
    std::vector<std::string> entries;
    for (const std::string& g : elements(cs[k], "g class=\"legend-series\"")) {
      const size_t at = cs[k].find(g);
      const size_t from = cs[k].find('>', cs[k].find("<text", at)) + 1;
      entries.push_back(cs[k].substr(from, cs[k].find('<', from) - from));
    }
    std::vector<std::string> want;
    for (size_t d = 0; d < (k == 0 ? 3u : 2u); ++d) {
      want.push_back(names[d] + ", case " + std::to_string(k + 1));
    }
    EXPECT_EQ(entries, want);

    std::set<std::string> looks;
    std::vector<std::array<double, 4>> pairs;  // DIST, HL, x, y of every point
    for (const std::string& line : elements(cs[k], "polyline")) {
      if (attribute(line, "class") == "diff-line") continue;
      const size_t series = std::stoul(attribute(line, "data-series"));
      looks.insert(attribute(line, "stroke") + "/" + attribute(line, "stroke-dasharray") + "/" +
                   std::to_string(series));
      const Json& c = exports[series]["cases"].array()[k];
      for (const Json& reach : c["reaches"].array()) {
        if (std::to_string(reach["reach"].integer()) != attribute(line, "data-reach")) continue;
        std::istringstream pts(attribute(line, "points"));
        size_t i = 0;
        for (std::string xy; pts >> xy; ++i) {
          const Json& row = reach["sections"].array().at(i);
          const size_t comma = xy.find(',');
          pairs.push_back({number_in(row["DIST"].number()), number_in(row["HL"].number()),
                           number_in<double>(xy.substr(0, comma)),
                           number_in<double>(xy.substr(comma + 1))});
        }
      }
    }
    // One look per series, none shared between series.
    std::set<std::string> colours_and_dashes;
    for (const std::string& l : looks) colours_and_dashes.insert(l.substr(0, l.rfind('/')));
    EXPECT_EQ(colours_and_dashes.size(), want.size());
    EXPECT_EQ(looks.size(), want.size());
    // x = a + b DIST and y = c - d HL for every point of every deck.
    ASSERT_GE(pairs.size(), 4u);
    const auto& p0 = pairs.front();
    const auto& p1 =
        *std::max_element(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    const auto& q1 = *std::max_element(pairs.begin(), pairs.end(), [&](auto& a, auto& b) {
      return std::abs(a[1] - p0[1]) < std::abs(b[1] - p0[1]);
    });
    for (const auto& q : pairs) {
      EXPECT_NEAR(q[2], p0[2] + (q[0] - p0[0]) / (p1[0] - p0[0]) * (p1[2] - p0[2]), 0.03);
      EXPECT_NEAR(q[3], p0[3] + (q[1] - p0[1]) / (q1[1] - p0[1]) * (q1[3] - p0[3]), 0.03);
    }
  }
}

// Two or more series: under each profile a panel of the compared series'
// HL less the reference's at the same SEC.NO along DIST (none under one
// series). Both panels' axes end at the data, each point stands where its
// values put it, and a title the decks share is written once.
TEST(Plot, DifferencePanelUnderOverlaidSeries) {
  ScratchDir dir;
  fs::copy_file(kExample, dir.path() / "spring.dat");
  fs::copy_file(kAutumn, dir.path() / "autumn.dat");
  std::string same_title = read_file(kAutumn);
  same_title.replace(0, same_title.find('\r'), "RIVER WEND LEVEL PROFILE - SPRING SURVEY 2026");
  write_file(dir.path() / "again.dat", same_title);
  RunResult r = run_tools(dir.path(), {"plot", "spring.dat", "autumn.dat", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> exports;
  for (const char* d : {"spring.dat", "autumn.dat"}) {
    exports.push_back(
        JsonReader(run_tools(dir.path(), {"export", d, "--format", "json"}).out).document());
  }
  const std::vector<std::string> cs = charts(r.out);
  ASSERT_EQ(cs.size(), 2u);
  for (size_t k = 0; k < cs.size(); ++k) {
    std::vector<std::pair<float, float>> spring, autumn;  // SEC.NO, HL
    std::vector<float> dists, levels;
    std::map<float, float> dist_of;
    for (size_t d = 0; d < 2; ++d) {
      for (const Json& reach : exports[d]["cases"].array()[k]["reaches"].array()) {
        levels.push_back(number_in(reach["HD"].number()));
        levels.push_back(number_in(reach["H"].number()));
        for (const Json& row : reach["sections"].array()) {
          const float secno = number_in(row["SECNO"].number()), hl = number_in(row["HL"].number());
          (d == 0 ? spring : autumn).emplace_back(secno, hl);
          dists.push_back(number_in(row["DIST"].number()));
          levels.push_back(hl);
          dist_of[secno] = dists.back();
        }
      }
    }
    const std::vector<std::string> areas = elements(cs[k], "rect class=\"plot-area\"");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(number_in(attribute(areas[0], "data-lo")),
              *std::min_element(dists.begin(), dists.end()));
    EXPECT_EQ(number_in(attribute(areas[0], "data-hi")),
              *std::max_element(dists.begin(), dists.end()));
    EXPECT_EQ(number_in(attribute(areas[0], "data-ylo")),
              *std::min_element(levels.begin(), levels.end()));
    EXPECT_EQ(number_in(attribute(areas[0], "data-yhi")),
              *std::max_element(levels.begin(), levels.end()));

    // The differences the panel draws: autumn's HL less spring's, the k-th
    // row of a SEC.NO against the k-th of spring's (a reach limit has a row
    // in each of its reaches).
    std::map<float, std::vector<float>> base;
    std::map<float, size_t> seen;
    for (const auto& [secno, hl] : spring) base[secno].push_back(hl);
    const std::vector<std::string> diff_areas = elements(cs[k], "rect class=\"diff-area\"");
    ASSERT_EQ(diff_areas.size(), 1u);
    const std::vector<std::string> lines = elements(cs[k], "polyline class=\"diff-line\"");
    ASSERT_EQ(lines.size(), exports[1]["cases"].array()[k]["reaches"].array().size());
    std::vector<std::array<double, 4>> points;  // DIST, dHL, x, y
    size_t at = 0;
    float lo = 0, hi = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(attribute(line, "data-series"), "1");
      std::istringstream pts(attribute(line, "points"));
      for (std::string xy; pts >> xy; ++at) {
        const auto& [secno, hl] = autumn.at(at);
        const float d = hl - base.at(secno).at(seen[secno]++);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        const size_t comma = xy.find(',');
        points.push_back({dist_of.at(secno), d, number_in<double>(xy.substr(0, comma)),
                          number_in<double>(xy.substr(comma + 1))});
      }
    }
    EXPECT_EQ(at, autumn.size()) << "every autumn row has a spring row of its SEC.NO";
    EXPECT_EQ(number_in(attribute(diff_areas[0], "data-ylo")), lo);
    EXPECT_EQ(number_in(attribute(diff_areas[0], "data-yhi")), hi);
    EXPECT_LT(lo, -0.05f) << "autumn lies lower";
    // x = a + b DIST, y = c - e dHL, on the profile's DIST scale.
    const auto& p0 = points.front();
    const auto& p1 = *std::max_element(points.begin(), points.end(),
                                       [](auto& a, auto& b) { return a[0] < b[0]; });
    const auto& q1 = *std::max_element(points.begin(), points.end(), [&](auto& a, auto& b) {
      return std::abs(a[1] - p0[1]) < std::abs(b[1] - p0[1]);
    });
    const double x0 = number_in<double>(attribute(areas[0], "x"));
    EXPECT_EQ(number_in<double>(attribute(diff_areas[0], "x")), x0);
    for (const auto& q : points) {
      EXPECT_NEAR(q[2], p0[2] + (q[0] - p0[0]) / (p1[0] - p0[0]) * (p1[2] - p0[2]), 0.03);
      EXPECT_NEAR(q[3], p0[3] + (q[1] - p0[1]) / (q1[1] - p0[1]) * (q1[3] - p0[3]), 0.03);
    }
  }
  EXPECT_EQ(texts(r.out, "text class=\"deck-title\"").size(), 2u);

  // One series per chart: no panel of differences.
  r = run_tools(dir.path(), {"plot", "spring.dat", "-o", "-"});
  EXPECT_EQ(r.out.find("diff-area"), std::string::npos);

  // Two decks of one title: the title once, with both names.
  r = run_tools(dir.path(), {"plot", "spring.dat", "again.dat", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(texts(r.out, "text class=\"deck-title\""),
            (std::vector<std::string>{
                "RIVER WEND LEVEL PROFILE - SPRING SURVEY 2026 (spring.dat, again.dat)"}));
  EXPECT_NE(
      r.out.find("<title>Level profile: RIVER WEND LEVEL PROFILE - SPRING SURVEY 2026</title>"),
      std::string::npos);
}

// A title typed in UTF-8 shows as itself; a byte that is no part of a UTF-8
// character is the Latin-1 character of its code, as in decks of older
// systems.
TEST(Plot, TitleInUtf8ShowsAsItself) {
  ScratchDir dir;
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {
      {"CRUE D\xc3\x89T\xc3\x89 \xe2\x80\x94 NIVEAUX",
       "CRUE D\xc3\x89T\xc3\x89 \xe2\x80\x94 NIVEAUX"},
      {"CRUE D\xc9T\xc9", "CRUE D&#xC9;T&#xC9;"},
      {"HALF \xc3 THEN \xe2\x80 CUT", "HALF &#xC3; THEN &#xE2;&#x80; CUT"},
      {"OVERLONG \xc0\xaf", "OVERLONG &#xC0;&#xAF;"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> deck = deck_a();
    deck[0] = c.title;
    write_file(dir.path() / "t.dat", crlf(deck));
    for (const char* command : {"plot", "view"}) {
      const RunResult r = run_tools(dir.path(), {command, "t.dat", "-o", "-"});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string want = std::string(command) == "plot"
                                   ? "<title>Level profile: " + std::string(c.shown) + "</title>"
                                   : "<h1>" + std::string(c.shown) + "</h1>";
      EXPECT_NE(r.out.find(want), std::string::npos) << command << ": " << c.shown;
    }
  }
}

}  // namespace
}  // namespace levelprof::testing
