// levelprof-tools view: a page that stands alone, a long deck cut to its
// first cases with a word about it, and the page driven in headless
// Chromium: hover, click, zoom, legend toggles and the CSV of the table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "tools_support.h"

namespace levelprof::testing {
namespace {

const fs::path kSpring = fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat";
const fs::path kAutumn = fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend-autumn.dat";

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The page loads nothing: no script, style sheet, picture or font from
// elsewhere; the one address is the SVG namespace's name (in the markup and
// in the script that makes elements of it).
TEST(View, PageStandsAlone) {
  ScratchDir dir;
  fs::copy_file(kSpring, dir.path() / "spring.dat");
  const RunResult r = run_tools(dir.path(), {"view", "spring.dat", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& page = r.out;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(count(page, "http"), count(page, "http://www.w3.org/2000/svg"));
  for (const char* outside : {" src=", "<link", "@import", "url(http", "url(/", "url(."}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(count(page, "<section class=\"case\""), 2u);
  EXPECT_EQ(count(page, "<script>"), 1u);
}

// A deck of 2,000 cases is shown by its first 50, and the page and standard
// error say so; --case reaches the others. More --case choices than a page
// holds are refused.
TEST(View, LongDeckShowsItsFirstCasesAndSaysSo) {
  ScratchDir dir;
  write_file(dir.path() / "long.dat", many_cases(2000));
  const std::string note =
      "the deck has 2000 cases; the first 50 are drawn (choose others with --case N)";
  RunResult r = run_tools(dir.path(), {"view", "long.dat", "-o", "long.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "levelprof-tools view: " + note + "\n");
  const std::string page = read_file(dir.path() / "long.html");
  EXPECT_EQ(count(page, "<section class=\"case\""), 50u);
  EXPECT_NE(page.find("<li>" + note + "</li>"), std::string::npos);

  r = run_tools(dir.path(), {"view", "long.dat", "-o", "-", "--case", "1999"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(">Case 1999: CASE</text>"), std::string::npos);

  std::vector<std::string> args = {"view", "long.dat", "-o", "many.html"};
  for (int k = 1; k <= 51; ++k) args.insert(args.end(), {"--case", std::to_string(k)});
  r = run_tools(dir.path(), args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "levelprof-tools view: 51 --case choices; a page shows 50 cases at most\n");
  EXPECT_FALSE(fs::exists(dir.path() / "many.html"));
}

// A run that stops part way is shown as far as it went: the rows computed
// before, the failure named on the page and on standard error, status 1.
TEST(View, RunThatStopsIsShownAsFarAsItWent) {
  ScratchDir dir;
  fs::copy_file(fs::path(LEVELPROF_TEST_DIR) / "decks/17-fault-same-boundary/deck.dat",
                dir.path() / "deck.dat");
  const RunResult r = run_tools(dir.path(), {"view", "deck.dat", "-o", "view.html"});
  EXPECT_EQ(r.status, 1);
  const Json exported =
      JsonReader(run_tools(dir.path(), {"export", "deck.dat", "--format", "json"}).out).document();
  ASSERT_FALSE(exported["failure"].is_null());
  const std::string page = read_file(dir.path() / "view.html");
  size_t rows = 0;
  for (const Json& c : exported["cases"].array()) {
    for (const Json& reach : c["reaches"].array()) rows += reach["sections"].array().size();
  }
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(count(page, "<tr data-series="), rows);
  const size_t said = r.err.find("deck.dat: the run stopped: ");
  ASSERT_NE(said, std::string::npos) << r.err;
  const std::string failure = r.err.substr(said, r.err.find(" (error code", said) - said);
  EXPECT_NE(page.find("<li class=\"stopped\">" + failure + " (error code "), std::string::npos)
      << failure;
}

// What the browser test does on the page of the spring and autumn surveys
// overlaid, and what it sees after each step, as JSON in <pre id="seen">.
constexpr const char* kDriver = R"(<script>
(function () {
  var seen = {};
  var sec = document.querySelector('section.case');
  var svg = sec.querySelector('svg.chart');
  function all(scope, sel) { return Array.prototype.slice.call(scope.querySelectorAll(sel)); }
  function ids(scope, sel) {
    return all(scope, sel).map(function (e) { return e.getAttribute('data-series') + '/' + e.getAttribute('data-row'); });
  }
  function click(el) { el.dispatchEvent(new MouseEvent('click', {bubbles: true})); }
  function sections() {
    return all(svg, 'circle.section[data-series="0"]').map(function (c) {
      return [+c.getAttribute('data-dist'), +c.getAttribute('cx')];
    });
  }
  var area = svg.querySelector('rect.plot-area');
  seen.area = [+area.getAttribute('x'), +area.getAttribute('width'), +area.getAttribute('data-inset'),
               +area.getAttribute('data-lo'), +area.getAttribute('data-hi')];
  seen.before = sections();
  seen.width = {svg: +svg.getAttribute('width'), section: sec.clientWidth,
                diffArea: +svg.querySelector('rect.diff-area').getAttribute('width')};
  seen.shownAtStart = all(sec, 'tbody').filter(function (t) { return !t.hidden; })
                        .map(function (t) { return t.getAttribute('data-series'); });
  seen.tables = all(sec, 'tbody[data-series]').map(function (tb) {
    return all(tb, 'tr[data-row]').map(function (tr) {
      return all(tr, 'td').map(function (td) { return td.textContent; });
    });
  });
  function differences() {
    return {lines: all(svg, 'polyline.diff-line').map(function (pl) {
              return {series: pl.getAttribute('data-series'), dists: pl.getAttribute('data-dists'),
                      points: pl.getAttribute('points')};
            }),
            title: svg.querySelector('text.diff-title').textContent};
  }
  var hlCell = sec.querySelector('tr[data-series="1"][data-row="3"]').children[13];
  hlCell.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  seen.fullValue = {shown: hlCell.textContent, title: hlCell.getAttribute('title')};
  seen.diffHL = differences();
  var quantity = sec.querySelector('select.diff-quantity');
  quantity.value = '11';
  quantity.dispatchEvent(new Event('change'));
  seen.diffDY = differences();
  quantity.value = '12';
  quantity.dispatchEvent(new Event('change'));
  seen.diffHLAgain = differences();

  svg.querySelector('circle.section[data-series="0"][data-row="5"]')
     .dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  seen.hover = {rows: ids(sec, 'tr.hover'), marks: ids(svg, 'circle.hover'),
                detail: sec.querySelector('.detail').textContent};

  click(svg.querySelector('circle.section[data-series="1"][data-row="7"]'));
  seen.clickMark = {rows: ids(sec, 'tr.picked'), marks: ids(svg, 'circle.picked'),
                    shown: all(sec, 'tbody').filter(function (t) { return !t.hidden; })
                             .map(function (t) { return t.getAttribute('data-series'); }),
                    detail: sec.querySelector('.detail').textContent};

  click(sec.querySelector('tr[data-series="1"][data-row="12"]'));
  var picked = svg.querySelector('circle.picked');
  seen.clickRow = {marks: ids(svg, 'circle.picked'), markX: +picked.getAttribute('cx'),
                   lineX: +svg.querySelector('line.pick-line').getAttribute('x1')};

  sec.querySelector('input.zoom-lo').value = '2000';
  sec.querySelector('input.zoom-hi').value = '5000';
  click(sec.querySelector('button.zoom-apply'));
  seen.zoom = {sections: sections(),
               ticks: all(svg, 'g.xticks text').map(function (t) { return +t.textContent; }),
               labels: all(svg, 'text.secno').filter(function (t) { return !t.hasAttribute('display'); })
                         .map(function (t) { return +t.getAttribute('x'); }),
               lineX: +svg.querySelector('line.pick-line').getAttribute('x1'),
               markX: +svg.querySelector('circle.picked').getAttribute('cx')};

  var item = svg.querySelector('g.legend-series[data-series="1"]');
  function shown(s) { return svg.querySelector('g.series[data-series="' + s + '"]').getAttribute('display') !== 'none'; }
  click(item);
  seen.legendOff = {item: item.getAttribute('class'), series0: shown(0), series1: shown(1)};
  click(item);
  seen.legendOn = {item: item.getAttribute('class'), series0: shown(0), series1: shown(1)};

  click(sec.querySelector('button.zoom-reset'));
  seen.after = sections();

  var link = sec.querySelector('a.csv');
  seen.csvName = link.getAttribute('download');
  seen.csv = decodeURIComponent(link.getAttribute('href').replace(/^data:text\/csv;charset=utf-8,/, ''));
  var pre = document.createElement('pre');
  pre.id = 'seen';
  pre.textContent = JSON.stringify(seen);
  document.body.appendChild(pre);
})();
</script>
)";

std::string unescape_html(std::string s) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
      s.replace(at, from.size(), to);
    }
  }
  return s;
}

double to_double(const Json& j) {
  return std::stod(j.number());
}

TEST(View, HeadlessChromiumHoverClickZoomAndLegend) {
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    GTEST_SKIP() << chromium << " is absent (Debian's chromium; .ci/run installs it)";
  }
  ScratchDir dir;
  fs::copy_file(kSpring, dir.path() / "spring.dat");
  fs::copy_file(kAutumn, dir.path() / "autumn.dat");
  const RunResult v =
      run_tools(dir.path(), {"view", "spring.dat", "autumn.dat", "-o", "view.html"});
  ASSERT_EQ(v.status, 0) << v.err;
  std::string page = read_file(dir.path() / "view.html");
  const size_t end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  page.insert(end, kDriver);
  write_file(dir.path() / "driven.html", page);
  fs::create_directory(dir.path() / "profile");
  const RunResult r = run_exe(
      dir.path(),
      {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--user-data-dir=" + (dir.path() / "profile").string(),
       "--window-size=1200,900", "--virtual-time-budget=5000", "--dump-dom",
       "file://" + (dir.path() / "driven.html").string()},
      "", Stdin::kFile, "/usr/bin/timeout");
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t open = r.out.find("<pre id=\"seen\">");
  ASSERT_NE(open, std::string::npos) << "the driver did not finish:\n" << r.err;
  const size_t from = open + std::string("<pre id=\"seen\">").size();
  const Json seen =
      JsonReader(unescape_html(r.out.substr(from, r.out.find("</pre>", from) - from))).document();

  const Json spring =
      JsonReader(run_tools(dir.path(), {"export", "spring.dat", "--format", "json"}).out)
          .document();
  const Json autumn =
      JsonReader(run_tools(dir.path(), {"export", "autumn.dat", "--format", "json"}).out)
          .document();
  auto rows_of = [](const Json& doc) {
    std::vector<const Json*> rows;
    for (const Json& reach : doc["cases"].array()[0]["reaches"].array()) {
      for (const Json& row : reach["sections"].array()) rows.push_back(&row);
    }
    return rows;
  };
  const std::vector<const Json*> spring_rows = rows_of(spring), autumn_rows = rows_of(autumn);

  // The reports of both decks: the table shows each value as they print it.
  ASSERT_EQ(run_exe(dir.path(), {"spring.dat", "spring.rep"}).status, 0);
  ASSERT_EQ(run_exe(dir.path(), {"autumn.dat", "autumn.rep"}).status, 0);
  const std::vector<std::vector<std::string>> reports[2] = {
      report_rows(read_file(dir.path() / "spring.rep")),
      report_rows(read_file(dir.path() / "autumn.rep"))};
  const std::vector<const Json*>* rows[2] = {&spring_rows, &autumn_rows};
  // The row of spring that the k-th row of autumn is compared with: the
  // same SEC.NO, counted in order (a reach limit has a row in each reach).
  std::vector<size_t> matched;
  for (size_t k = 0; k < autumn_rows.size(); ++k) {
    const std::string& secno = (*autumn_rows[k])["SECNO"].number();
    size_t nth = 0;
    for (size_t j = 0; j < k; ++j) nth += (*autumn_rows[j])["SECNO"].number() == secno;
    for (size_t j = 0; j < spring_rows.size(); ++j) {
      if ((*spring_rows[j])["SECNO"].number() == secno && nth-- == 0) {
        matched.push_back(j);
        break;
      }
    }
    ASSERT_EQ(matched.size(), k + 1) << secno;
  }
  // "+0.002": two levels printed with three decimals, less one another.
  auto printed_difference = [](const std::string& a, const std::string& b) {
    const long long d = std::llround(std::stod(a) * 1000) - std::llround(std::stod(b) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%03lld",
                  d > 0   ? "+"
                  : d < 0 ? "-"
                          : "",
                  std::llabs(d) / 1000, std::llabs(d) % 1000);
    return std::string(text);
  };
  const std::vector<Json>& tables = seen["tables"].array();
  ASSERT_EQ(tables.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    const std::vector<Json>& table = tables[s].array();
    ASSERT_EQ(table.size(), rows[s]->size());
    for (size_t k = 0; k < table.size(); ++k) {
      const std::vector<Json>& cells = table[k].array();
      const std::vector<std::string>& printed = reports[s].at(k);
      ASSERT_EQ(cells.size(), 15u);
      EXPECT_EQ(cells[1].str(), printed[0]) << "SEC.NO, series " << s << " row " << k;
      for (size_t c = 1; c < 12; ++c) {
        EXPECT_EQ(cells[2 + c].str(), printed[c])
            << "column " << c << ", series " << s << " row " << k;
      }
      // DIST is the report's LENGTHs summed, shown as a LENGTH.
      const std::string& dist = cells[2].str();
      EXPECT_EQ(dist.size() - dist.find('.'), 2u) << dist;
      EXPECT_NEAR(std::stod(dist), to_double((*(*rows[s])[k])["DIST"]), 0.05);
      // The reference has no dHL of its own; autumn's is its printed HL less
      // the printed HL of its spring row.
      EXPECT_EQ(
          cells[14].str(),
          s == 0 ? std::string() : printed_difference(printed[11], reports[0].at(matched[k])[11]))
          << "row " << k;
    }
  }
  // Pointing at a value shows it in full, as the run computed it.
  EXPECT_EQ(seen["fullValue"]["shown"].str(), reports[1].at(3)[11]);
  EXPECT_EQ(seen["fullValue"]["title"].str(), (*autumn_rows[3])["HL"].number());
  EXPECT_EQ(seen["shownAtStart"].array().size(), 1u);
  EXPECT_EQ(seen["shownAtStart"].array()[0].str(), "1") << "the table opens on the series compared";

  // The chart takes the page's width.
  const double svg_width = to_double(seen["width"]["svg"]);
  EXPECT_GT(svg_width, 1000);
  EXPECT_EQ(svg_width, to_double(seen["width"]["section"]));
  EXPECT_EQ(to_double(seen["area"].array()[1]), svg_width - 120);
  EXPECT_EQ(to_double(seen["width"]["diffArea"]), svg_width - 120);

  // The difference panel: each autumn row's value less its spring row's,
  // along DIST on the profile's scale, as drawn with the page and again
  // after DY was chosen and HL chosen back.
  const double ax0 = to_double(seen["area"].array()[0]), aw = to_double(seen["area"].array()[1]),
               ainset = to_double(seen["area"].array()[2]), lo = to_double(seen["area"].array()[3]),
               hi = to_double(seen["area"].array()[4]);
  auto check_differences = [&](const Json& drawn, const char* key, const std::string& title) {
    EXPECT_EQ(drawn["title"].str(), title);
    std::vector<std::array<double, 4>> points;  // DIST, difference, x, y
    size_t k = 0;
    for (const Json& line : drawn["lines"].array()) {
      EXPECT_EQ(line["series"].str(), "1");
      const std::vector<std::string> dists = split(line["dists"].str(), " ");
      const std::vector<std::string> xy = split(line["points"].str(), " ");
      ASSERT_EQ(dists.size(), xy.size());
      for (size_t i = 0; i < xy.size(); ++i, ++k) {
        ASSERT_LT(k, autumn_rows.size());
        const Json& a = *autumn_rows[k];
        const Json& b = *spring_rows[matched[k]];
        EXPECT_NEAR(std::stod(dists[i]), to_double(a["DIST"]), 0.05);
        const float want = static_cast<float>(static_cast<double>(number_in(a[key].number())) -
                                              number_in(b[key].number()));
        const size_t comma = xy[i].find(',');
        points.push_back({to_double(a["DIST"]), want, std::stod(xy[i].substr(0, comma)),
                          std::stod(xy[i].substr(comma + 1))});
      }
    }
    EXPECT_EQ(k, autumn_rows.size()) << key;
    ASSERT_GE(points.size(), 2u);
    const auto& p0 = points.front();
    const auto& q1 = *std::max_element(points.begin(), points.end(), [&](auto& x, auto& y) {
      return std::abs(x[1] - p0[1]) < std::abs(y[1] - p0[1]);
    });
    for (const auto& q : points) {
      EXPECT_NEAR(q[2], ax0 + ainset + (q[0] - lo) / (hi - lo) * (aw - 2 * ainset), 0.02) << key;
      EXPECT_NEAR(q[3], p0[3] + (q[1] - p0[1]) / (q1[1] - p0[1]) * (q1[3] - p0[3]), 0.03) << key;
    }
  };
  check_differences(seen["diffHL"], "HL",
                    "dHL: HL less the HL of spring.dat, case 1 at the same SEC.NO");
  check_differences(seen["diffDY"], "DY",
                    "dDY: DY less the DY of spring.dat, case 1 at the same SEC.NO");
  check_differences(seen["diffHLAgain"], "HL",
                    "dHL: HL less the HL of spring.dat, case 1 at the same SEC.NO");

  // Hovering a mark lights its row and tells all its values, as the table
  // shows them; the reference's row has no dHL.
  EXPECT_EQ(seen["hover"]["rows"].array().size(), 1u);
  EXPECT_EQ(seen["hover"]["rows"].array()[0].str(), "0/5");
  EXPECT_EQ(seen["hover"]["marks"].array()[0].str(), "0/5");
  const std::string& detail = seen["hover"]["detail"].str();
  EXPECT_EQ(detail.rfind("spring.dat, case 1: reach 1, SEC.NO " + reports[0][5][0] + ", DIST ", 0),
            0u)
      << detail;
  EXPECT_EQ(detail.substr(detail.size() - reports[0][5][11].size() - 5),
            ", HL " + reports[0][5][11])
      << detail;

  // Clicking a mark of the autumn line shows the autumn table with its row picked.
  EXPECT_EQ(seen["clickMark"]["rows"].array()[0].str(), "1/7");
  EXPECT_EQ(seen["clickMark"]["marks"].array()[0].str(), "1/7");
  EXPECT_EQ(seen["clickMark"]["shown"].array().size(), 1u);
  EXPECT_EQ(seen["clickMark"]["shown"].array()[0].str(), "1");
  EXPECT_EQ(seen["clickMark"]["detail"].str().rfind("autumn.dat, case 1: ", 0), 0u);

  // Clicking a row marks its section on the chart.
  EXPECT_EQ(seen["clickRow"]["marks"].array().size(), 1u);
  EXPECT_EQ(seen["clickRow"]["marks"].array()[0].str(), "1/12");
  EXPECT_NEAR(to_double(seen["clickRow"]["lineX"]), to_double(seen["clickRow"]["markX"]), 0.01);

  // Zoomed to DIST 2000..5000: those sections spread over the frame's
  // inner width, the others fall outside it, ticks and labels stay inside.
  const std::vector<Json>& area = seen["area"].array();
  const double x0 = to_double(area[0]), w = to_double(area[1]), inset = to_double(area[2]);
  int inside = 0;
  for (const Json& s : seen["zoom"]["sections"].array()) {
    const double d = to_double(s.array()[0]), x = to_double(s.array()[1]);
    EXPECT_NEAR(x, x0 + inset + (d - 2000) / 3000 * (w - 2 * inset), 0.01) << "DIST " << d;
    if (d >= 2000 && d <= 5000) {
      ++inside;
      EXPECT_GE(x, x0 + inset);
      EXPECT_LE(x, x0 + w - inset);
    } else {
      EXPECT_TRUE(x < x0 + inset || x > x0 + w - inset) << "DIST " << d;
    }
  }
  std::set<std::string> in_view;
  int rows_in_view = 0;
  for (const Json* row : spring_rows) {
    const double d = to_double((*row)["DIST"]);
    if (d < 2000 || d > 5000) continue;
    ++rows_in_view;
    in_view.insert((*row)["SECNO"].number());
  }
  EXPECT_EQ(inside, rows_in_view);
  const std::vector<Json>& ticks = seen["zoom"]["ticks"].array();
  ASSERT_GE(ticks.size(), 4u);
  for (const Json& t : ticks) {
    EXPECT_GE(to_double(t), 2000);
    EXPECT_LE(to_double(t), 5000);
  }
  EXPECT_GE(seen["zoom"]["labels"].array().size(), in_view.size())
      << "every section in view labelled";
  for (const Json& x : seen["zoom"]["labels"].array()) {
    EXPECT_GE(to_double(x), x0);
    EXPECT_LE(to_double(x), x0 + w);
  }
  EXPECT_NEAR(to_double(seen["zoom"]["lineX"]), to_double(seen["zoom"]["markX"]), 0.01)
      << "the picked section's line follows the zoom";
  // And back: every mark where it stood.
  ASSERT_EQ(seen["after"].array().size(), seen["before"].array().size());
  for (size_t k = 0; k < seen["after"].array().size(); ++k) {
    EXPECT_NEAR(to_double(seen["after"].array()[k].array()[1]),
                to_double(seen["before"].array()[k].array()[1]), 0.01);
  }

  // The legend hides the autumn line and shows it again.
  EXPECT_NE(seen["legendOff"]["item"].str().find("off"), std::string::npos);
  EXPECT_EQ(std::get<bool>(seen["legendOff"]["series0"].v), true);
  EXPECT_EQ(std::get<bool>(seen["legendOff"]["series1"].v), false);
  EXPECT_EQ(seen["legendOn"]["item"].str().find("off"), std::string::npos);
  EXPECT_EQ(std::get<bool>(seen["legendOn"]["series1"].v), true);

  // The CSV is the autumn table shown, every value in full as the run
  // computed it, with dHL against spring at the same SEC.NO (a reach
  // limit's rows meet in order).
  EXPECT_EQ(seen["csvName"].str(), "autumn-case-1.csv");
  std::vector<std::string> lines = split(seen["csv"].str(), "\n");
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), autumn_rows.size() + 1);
  EXPECT_EQ(lines[0],
            "deck,case,reach,SEC.NO,DIST,LENGTH,AVE.LE.,WIDTH,DS,S,DB,BX,PO,PA,DY,HL,dHL\r");
  for (size_t k = 0; k < autumn_rows.size(); ++k) {
    const Json& a = *autumn_rows[k];
    const std::vector<std::string> f = split(lines[k + 1].substr(0, lines[k + 1].size() - 1), ",");
    ASSERT_EQ(f.size(), 17u) << lines[k + 1];
    EXPECT_EQ(f[0], "autumn.dat");
    EXPECT_EQ(f[1], "1");
    const char* keys[] = {"SECNO", "DIST", "LENGTH", "AVELE", "WIDTH", "DS", "S",
                          "DB",    "BX",   "PO",     "PA",    "DY",    "HL"};
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(f[3 + i], a[keys[i]].number()) << k;
    // The spring row of the same SEC.NO, counted in order.
    size_t nth = 0;
    for (size_t j = 0; j < k; ++j)
      nth += (*autumn_rows[j])["SECNO"].number() == a["SECNO"].number();
    const Json* base = nullptr;
    for (const Json* s : spring_rows) {
      if ((*s)["SECNO"].number() == a["SECNO"].number() && nth-- == 0) {
        base = s;
        break;
      }
    }
    ASSERT_NE(base, nullptr);
    const float want = static_cast<float>(static_cast<double>(number_in(a["HL"].number())) -
                                          number_in((*base)["HL"].number()));
    EXPECT_EQ(number_in(f[16]), want) << lines[k + 1];
    EXPECT_LT(std::abs(want), 0.2f);
  }
}

}  // namespace
}  // namespace levelprof::testing
