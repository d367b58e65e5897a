// levelprof-tools diff: two reports compared value by value along their
// structure, whatever form and line ends they come in; each difference named
// by case, reach, section and column and measured in units of the last digit
// shown; the places where the reports part named, and the comparison taken
// on at the next case both hold.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/cli.h"
#include "tools/deck_source.h"
#include "tools/report_diff.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

// A report in a file and the same report on the console (device form, with
// the stop line or error report after it), as levelprof writes them. A deck
// folder's expected report stands for the file when it has one.
struct Forms {
  std::string file;  // empty when the run writes no report file
  std::string device;
  bool normal_end = false;
};

Forms run_both(const fs::path& deck_dir) {
  ScratchDir dir;
  fs::copy_file(deck_dir / "deck.dat", dir.path() / "deck.dat");
  Forms f;
  f.device = run_exe(dir.path(), {"deck.dat", "con"}).out;
  f.normal_end = f.device.find("Stop - Program terminated.") != std::string::npos;
  if (fs::exists(deck_dir / "expect.report")) {
    f.file = read_file(deck_dir / "expect.report");
  } else {
    run_exe(dir.path(), {"deck.dat", "report.txt"});
    if (fs::exists(dir.path() / "report.txt")) f.file = read_file(dir.path() / "report.txt");
  }
  return f;
}

std::string lf_only(const std::string& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
  }
  return t;
}

std::string without_trailing_blanks(const std::string& s) {
  std::string t;
  for (char c : s) {
    if (c == '\r' || c == '\n') {
      while (!t.empty() && t.back() == ' ') t.pop_back();
    }
    t += c;
  }
  return t;
}

std::vector<std::string> lines_of(const std::string& report) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = report.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(report.substr(from, at - from));
  }
  return lines;
}

// The report with the text of line `line` (from 1) from column `column` (from
// 1) replaced, as a retyped or altered copy would hold it.
std::string edited(const std::string& report, size_t line, size_t column, const std::string& text) {
  std::vector<std::string> lines = lines_of(report);
  lines.at(line - 1).replace(column - 1, text.size(), text);
  return crlf(lines);
}

class Recorded final : public tools::DiffListener {
 public:
  void value(const tools::ValueDifference& d) override { values.push_back(d); }
  void structure(const tools::StructureDifference& d) override { notes.push_back(d); }
  std::vector<tools::ValueDifference> values;
  std::vector<tools::StructureDifference> notes;
};

struct Diffed {
  tools::DiffSummary summary;
  Recorded seen;
  std::string notes() const {
    std::string s;
    for (const auto& n : seen.notes)
      s += "\n  case " + std::to_string(n.case_number) + ": " + n.text;
    return s;
  }
};

Diffed diff(const std::string& old_report, const std::string& new_report,
            tools::DiffOptions options = {}) {
  auto a = tools::DeckSource::in_memory(old_report, "OLD");
  auto b = tools::DeckSource::in_memory(new_report, "NEW");
  tools::ReportWalker old_walk(*a, "OLD"), new_walk(*b, "NEW");
  Diffed d;
  d.summary = tools::diff_reports(old_walk, new_walk, options, d.seen);
  return d;
}

fs::path deck_dir(const std::string& name) {
  return fs::path(LEVELPROF_TEST_DIR) / "decks" / name;
}

// Three cases: one with a trace line, two reaches and a summary, one plain,
// one with negative values in its table.
const std::string& option_other() {
  static const std::string report = read_file(deck_dir("07-option-other") / "expect.report");
  return report;
}

TEST(ReportDiff, UnitsOfTheLastDigitShown) {
  auto field = [](char letter, uint16_t width, uint8_t decimals) {
    return tools::ReportField{"x", letter, 0, width, decimals};
  };
  const tools::ReportField f83 = field('F', 8, 3), f81 = field('F', 8, 1), e104 = field('E', 10, 4),
                           i5 = field('I', 5, 0), a80 = field('A', 80, 0);
  constexpr int64_t kText = -1;
  const struct {
    const char* why;
    const char* a;
    const char* b;
    tools::ReportField f;
    int64_t units;
  } cases[] = {
      {"last decimal of an F field", " 787.066", " 787.067", f83, 1},
      {"F8.1 counts tenths", "    40.0", "    40.2", f81, 2},
      {"across zero", "   -.001", "    .001", f83, 2},
      {"a leading zero written by another system", "    .500", "   0.500", f83, 0},
      {"last mantissa digit at the exponent shown", " .1234E+02", " .1235E+02", e104, 1},
      {"neighbours across a change of exponent", " .9999E-02", " .1000E-01", e104, 1},
      {"at the finer of two exponents", " .1000E+01", " .1000E+02", e104, 9000},
      {"a zero takes the other's exponent", " .0000E+00", " .1000E-05", e104, 1000},
      {"sign of an E field", "-.1000E-03", " .1000E-03", e104, 2000},
      {"integers", "    7", "    9", i5, 2},
      {"exponents too far apart for the count", " .1000E+30", " .1000E-30", e104,
       static_cast<int64_t>(tools::kUnitsCap)},
      {"asterisks are text", "********", "9999.999", f83, kText},
      {"decimals other than the field's", " 787.066", "  787.07", f83, kText},
      {"an exponent of three digits", ".1234E-022", " .1234E-02", e104, kText},
      {"characters", "LEVEL", "LEVEX", a80, kText},
  };
  for (const auto& c : cases) {
    const std::optional<uint64_t> got = tools::units_apart(c.a, c.b, c.f);
    if (c.units == kText) {
      EXPECT_FALSE(got.has_value()) << c.why;
    } else {
      ASSERT_TRUE(got.has_value()) << c.why;
      EXPECT_EQ(*got, static_cast<uint64_t>(c.units)) << c.why;
      EXPECT_EQ(tools::units_apart(c.b, c.a, c.f), got) << c.why << " (the other way round)";
    }
  }
}

// Every reference deck's report is identical to itself in every form a user
// may hold it in: on the console, with LF line ends, without trailing blanks.
// No line is left unrecognised, and the end of the run is told.
TEST(ReportDiff, EveryReportIsIdenticalToItsOtherForms) {
  size_t reports = 0;
  for (const fs::path& dir : e2e_deck_dirs()) {
    const Forms f = run_both(dir);
    if (f.file.empty()) continue;
    ++reports;
    const Diffed self = diff(f.file, f.file);
    ASSERT_TRUE(self.summary.identical()) << deck_label(dir) << self.notes();
    EXPECT_GT(self.summary.fields_compared, 0u) << deck_label(dir);
    EXPECT_EQ(self.summary.other_lines, 0u) << deck_label(dir);
    EXPECT_EQ(self.summary.old_complete, f.normal_end) << deck_label(dir);
    const struct {
      const char* form;
      std::string bytes;
    } forms[] = {
        {"device form", f.device},
        {"LF line ends", lf_only(f.file)},
        {"no trailing blanks, LF", lf_only(without_trailing_blanks(f.file))},
        {"device form, LF", lf_only(f.device)},
    };
    for (const auto& form : forms) {
      const Diffed d = diff(f.file, form.bytes);
      EXPECT_TRUE(d.summary.identical()) << deck_label(dir) << ", " << form.form << d.notes();
      EXPECT_EQ(d.summary.fields_compared, self.summary.fields_compared)
          << deck_label(dir) << ", " << form.form;
      EXPECT_EQ(d.summary.other_lines, 0u) << deck_label(dir) << ", " << form.form;
      EXPECT_EQ(d.summary.new_complete, f.normal_end) << deck_label(dir) << ", " << form.form;
    }
  }
  EXPECT_GE(reports, 40u);
}

// One value changed in a copy: the difference is the only one, named by its
// case, reach, section and column, with the texts of both and the units
// between them, in the JSON document a script reads.
TEST(ReportDiff, EachColumnKindIsNamedWithItsPlace) {
  const struct {
    size_t line, column;
    const char* text;
    int case_number, reach;
    const char* secno;
    const char* name;
    const char* old_text;
    const char* new_text;
    int64_t units;  // -1: compared as text
    // NEW less OLD as the column prints, and the three numbers of the JSON
    // (nullptr: null).
    const char* shown;
    const char* old_value;
    const char* new_value;
    const char* difference;
  } cases[] = {
      {44, 123, " 100.934", 1, 2, "16.000", "HL", "100.933", "100.934", 1, "+0.001", "100.933",
       "100.934", "0.001"},
      {33, 41, " .9999E+00", 1, 1, "13.000", "DS", ".1000E+01", ".9999E+00", 1, "-.1000E-03",
       "1.000", "0.9999", "-0.0001"},
      {80, 11, "    40.2", 2, 1, "24.000", "LENGTH", "40.0", "40.2", 2, "+0.2", "40.0", "40.2",
       "0.2"},
      {112, 101, " .1000E-05", 3, 1, "31.000", "PA", ".0000E+00", ".1000E-05", 1000, "+.1000E-05",
       "0.0000", "0.000001000", "0.000001000"},
      {113, 89, "**********", 3, 1, "32.000", "PO", "-.3922E-02", "**********", -1,
       "compared as text", "-0.003922", nullptr, nullptr},
      {107, 17, "-.1387E-03", 3, 1, nullptr, "K", "-.1386E-03", "-.1387E-03", 1, "-.1000E-06",
       "-0.0001386", "-0.0001387", "-0.0000001"},
      {23, 64, " .000979", 1, 1, "15.000", "DIFF", ".000977", ".000979", 2, "+0.000002", "0.000977",
       "0.000979", "0.000002"},
      {125, 40, "    99.363", 3, 0, "34.000", "summary HL", "99.353", "99.363", 10, "+0.010",
       "99.353", "99.363", "0.010"},
      {87, 20, "    22.001", 2, 0, "22.000", "summary SEC.NO", "22.000", "22.001", 1, "+0.001",
       "22.000", "22.001", "0.001"},
      {18, 9, "    8", 1, 0, nullptr, "N", "7", "8", 1, "+1", "7", "8", "1"},
      {104, 79, "   -1", 3, 0, nullptr, "OPTION", "0", "-1", 1, "-1", "0", "-1", "-1"},
      {4, 26, "LEVEL PROFILE DECKZ", 0, 0, nullptr, "title", "LEVEL PROFILE DECKS",
       "LEVEL PROFILE DECKZ", -1, "compared as text", nullptr, nullptr, nullptr},
  };
  auto number_or_null = [](const Json& j) {
    return j.is_null() ? std::string("null") : j.number();
  };
  ScratchDir dir;
  const fs::path old_path = dir.path() / "old.rep", new_path = dir.path() / "new.rep";
  write_file(old_path, option_other());
  for (const auto& c : cases) {
    write_file(new_path, edited(option_other(), c.line, c.column, c.text));
    const ToolRun r = tool({"diff", old_path.string(), new_path.string(), "--format", "json"});
    ASSERT_EQ(r.status, 1) << c.name << r.err;
    const Json doc = JsonReader(r.out).document();
    const std::vector<Json>& found = doc["differences"].array();
    ASSERT_EQ(found.size(), 1u) << c.name << "\n" << r.out;
    const Json& d = found[0];
    EXPECT_EQ(d["kind"].str(), "value");
    EXPECT_EQ(d["column"].str(), c.name);
    if (c.case_number == 0) {
      EXPECT_TRUE(d["case"].is_null()) << c.name;
    } else {
      EXPECT_EQ(d["case"].integer(), c.case_number) << c.name;
    }
    if (c.reach == 0) {
      EXPECT_TRUE(d["reach"].is_null()) << c.name;
    } else {
      EXPECT_EQ(d["reach"].integer(), c.reach) << c.name;
    }
    if (c.secno == nullptr) {
      EXPECT_TRUE(d["secno"].is_null()) << c.name;
    } else {
      EXPECT_EQ(d["secno"].str(), c.secno) << c.name;
    }
    EXPECT_EQ(d["old"].str(), c.old_text) << c.name;
    EXPECT_EQ(d["new"].str(), c.new_text) << c.name;
    if (c.units < 0) {
      EXPECT_TRUE(d["units"].is_null()) << c.name;
    } else {
      EXPECT_EQ(d["units"].number(), std::to_string(c.units)) << c.name;
    }
    EXPECT_EQ(d["old_line"].integer(), static_cast<int>(c.line));
    EXPECT_EQ(number_or_null(d["old_value"]), c.old_value ? c.old_value : "null") << c.name;
    EXPECT_EQ(number_or_null(d["new_value"]), c.new_value ? c.new_value : "null") << c.name;
    EXPECT_EQ(number_or_null(d["difference"]), c.difference ? c.difference : "null") << c.name;
    const ToolRun text = tool({"diff", old_path.string(), new_path.string()});
    const std::string quoted = c.name == std::string("title")
                                   ? "\"" + std::string(c.old_text) + "\" -> \"" + c.new_text + "\""
                                   : std::string(c.old_text) + " -> " + c.new_text;
    EXPECT_NE(text.out.find(std::string(c.name) + " " + quoted + " (" + c.shown + "; lines "),
              std::string::npos)
        << text.out;
    const Json& s = doc["summary"];
    EXPECT_EQ(s["status"].str(), "different");
    EXPECT_EQ(s["fields_differ"].integer(), 1) << c.name;
    EXPECT_EQ(s["structure_differences"].integer(), 0) << c.name;
    ASSERT_EQ(s["largest"].array().size(), 1u) << c.name;
    EXPECT_EQ(s["largest"].array()[0]["column"].str(), c.name);
    EXPECT_EQ(number_or_null(s["largest"].array()[0]["difference"]),
              c.difference ? c.difference : "null")
        << c.name;
  }
}

// The example deck and the same deck with one section surveyed between
// SEC.NO 20.000 and 20.250 of its second case (the LENGTH of 20.250 split,
// the later grain point and boundaries one index on).
struct Inserted {
  ScratchDir dir;
  std::string old_report, new_report;
  Inserted() {
    std::vector<std::string> deck =
        split(read_file(fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat"), "\r\n");
    write_file(dir.path() / "old.dat", crlf({deck.begin(), deck.end() - 1}));
    const std::pair<size_t, const char*> lines[] = {
        {23, "      15       2       3       0"},
        {24, "  19.500  19.750  20.000  20.125  20.250  20.500  20.750  21.000  21.250  21.500"},
        {25, "  21.750  22.000  22.250  22.500  22.750"},
        {26, "     0.0   209.0   238.0   100.0    97.0   226.0   185.0   214.0   243.0   202.0"},
        {27, "   231.0   190.0   219.0   248.0   207.0"},
        {28, "    48.0    55.0    62.0    58.0    54.0    61.0    53.0    60.0    52.0    59.0"},
        {29, "    51.0    58.0    50.0    57.0    49.0"},
        {31, "      15         1.90000         1.00000         1.25000"},
        {33, "       8          98.950          99.100"},
        {34, "      15          98.900           0.000"},
    };
    for (const auto& [line, text] : lines) deck.at(line - 1) = text;
    write_file(dir.path() / "new.dat", crlf({deck.begin(), deck.end() - 1}));
    for (const char* name : {"old", "new"}) {
      const std::string deck_name = std::string(name) + ".dat", rep = std::string(name) + ".rep";
      const RunResult r = run_exe(dir.path(), {deck_name, rep});
      EXPECT_EQ(r.status, 0) << r.out;
    }
    old_report = read_file(dir.path() / "old.rep");
    new_report = read_file(dir.path() / "new.rep");
  }
};

// Rows are matched by SEC.NO within their reach: one section inserted is one
// line, and every other section is compared with its namesake, so that only
// the sections whose values the new one changed are listed. Taken the other
// way, the section is gone.
TEST(ReportDiff, InsertedSectionIsOneLineAndTheOthersMeetTheirNamesakes) {
  const Inserted in;
  const std::vector<std::pair<const char*, const char*>> changed = {
      {"", "N"},        {"19.750", "PO"},     {"20.000", "AVE.LE."},
      {"20.000", "BX"}, {"20.250", "LENGTH"}, {"20.250", "AVE.LE."},
      {"20.250", "BX"}, {"20.250", "PO"},     {"20.250", "PA"},
      {"20.250", "DY"}};
  for (const bool forward : {true, false}) {
    const Diffed d =
        forward ? diff(in.old_report, in.new_report) : diff(in.new_report, in.old_report);
    ASSERT_EQ(d.seen.notes.size(), 1u) << d.notes();
    const tools::StructureDifference& n = d.seen.notes[0];
    EXPECT_EQ(n.case_number, 2);
    EXPECT_EQ(n.reach, 1);
    EXPECT_EQ(n.secno, "20.125");
    EXPECT_EQ(n.text, forward ? "new section SEC.NO 20.125 in NEW (line 113)"
                              : "section SEC.NO 20.125 gone from NEW (OLD line 113)");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& v : d.seen.values) {
      EXPECT_EQ(v.case_number, 2) << v.column;
      seen.emplace_back(v.secno, v.column);
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>(changed.begin(), changed.end())));
    EXPECT_EQ(d.summary.fields_differ, changed.size());
  }
  // As the text says it: the signed differences of the section after the
  // new one, in each column's own form.
  write_file(in.dir.path() / "a.rep", in.old_report);
  write_file(in.dir.path() / "b.rep", in.new_report);
  const ToolRun r =
      tool({"diff", (in.dir.path() / "a.rep").string(), (in.dir.path() / "b.rep").string()});
  EXPECT_EQ(r.status, 1);
  for (const char* line :
       {"case 2: N 14 -> 15 (+1; lines 102, 102)\n",
        "case 2, reach 1: new section SEC.NO 20.125 in NEW (line 113)\n",
        "case 2, reach 1, SEC.NO 20.250: LENGTH 197.0 -> 97.0 (-100.0; lines 113, 114)\n",
        "case 2, reach 1, SEC.NO 20.250: BX .8444E+00 -> .6447E+00 (-.1997E+00; lines 113, 114)\n",
        "case 2, reach 1, SEC.NO 20.250: DY .088 -> .042 (-0.046; lines 113, 114)\n",
        "different: 676 fields compared, 10 differ; 1 structure difference\n",
        "  LENGTH -100.0 at case 2, reach 1, SEC.NO 20.250\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

// --columns keeps to the quantities named as the report names them (HL
// takes in the summary's HL); the places where the reports part are still
// told. A name the report does not give is trouble.
TEST(ReportDiff, ColumnsKeepToTheQuantitiesNamed) {
  const Inserted in;
  const fs::path a = in.dir.path() / "a.rep", b = in.dir.path() / "b.rep";
  write_file(a, in.old_report);
  write_file(b, in.new_report);
  const struct {
    std::vector<std::string> columns;
    int status;
    const char* out;
  } cases[] = {
      {{"--columns", "HL,dy"},
       1,
       "case 2, reach 1: new section SEC.NO 20.125 in NEW (line 113)\n"
       "case 2, reach 1, SEC.NO 20.250: DY .088 -> .042 (-0.046; lines 113, 114)\n"
       "different: 138 fields compared, 1 differs; 1 structure difference\n"
       "largest difference per column:\n"
       "  DY -0.046 at case 2, reach 1, SEC.NO 20.250\n"},
      {{"--columns", "LENGTH", "--columns", "N"},
       1,
       "case 2: N 14 -> 15 (+1; lines 102, 102)\n"
       "case 2, reach 1: new section SEC.NO 20.125 in NEW (line 113)\n"
       "case 2, reach 1, SEC.NO 20.250: LENGTH 197.0 -> 97.0 (-100.0; lines 113, 114)\n"
       "different: 49 fields compared, 2 differ; 1 structure difference\n"
       "largest difference per column:\n"
       "  N +1 at case 2\n"
       "  LENGTH -100.0 at case 2, reach 1, SEC.NO 20.250\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"diff", a.string(), b.string()};
    args.insert(args.end(), c.columns.begin(), c.columns.end());
    const ToolRun r = tool(args);
    EXPECT_EQ(r.status, c.status) << c.columns[1];
    EXPECT_EQ(r.out, c.out) << c.columns[1];
  }
  // The summary's HL is HL: kept by HL, left out by DY.
  ScratchDir dir;
  write_file(dir.path() / "old.rep", option_other());
  write_file(dir.path() / "new.rep", edited(option_other(), 125, 40, "    99.363"));
  const std::string o = (dir.path() / "old.rep").string(), n = (dir.path() / "new.rep").string();
  EXPECT_EQ(tool({"diff", o, n, "--columns", "HL"}).status, 1);
  EXPECT_EQ(tool({"diff", o, n, "--columns", "DY"}).status, 0);

  const ToolRun bad = tool({"diff", o, n, "--columns", "HL,HEIGHT"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("--columns: HEIGHT is no column of the report; the columns are "),
            std::string::npos)
      << bad.err;
}

// Last digits that moved by a unit or two pass with --tolerance and are
// listed with --verbose; a larger difference still fails.
TEST(ReportDiff, ToleranceLetsLastDigitsPassAndVerboseListsThem) {
  ScratchDir dir;
  const fs::path old_path = dir.path() / "old.rep", new_path = dir.path() / "new.rep";
  write_file(old_path, option_other());
  // HL one unit up, DS three units down, a zero written with a leading zero.
  write_file(new_path,
             edited(edited(edited(option_other(), 44, 123, " 100.934"), 78, 41, " .1664E+01"), 80,
                    113, "   0.657"));
  const std::string a = old_path.string(), b = new_path.string();
  const struct {
    std::vector<std::string> options;
    int status;
    std::vector<const char*> listed;  // column names in the order shown
    const char* verdict;
  } cases[] = {
      {{}, 1, {"HL", "DS", "DY"}, "different: 280 fields compared, 3 differ\n"},
      {{"--tolerance", "0"},
       1,
       {"HL", "DS"},
       "different: 280 fields compared, 2 differ, 1 within the tolerance\n"},
      {{"--tolerance", "1"},
       1,
       {"DS"},
       "different: 280 fields compared, 1 differs, 2 within the tolerance\n"},
      {{"--tolerance", "3"},
       0,
       {},
       "identical within the tolerance: 280 fields compared, 3 within the tolerance\n"},
      {{"--tolerance", "3", "--verbose"},
       0,
       {"HL", "DS", "DY"},
       "identical within the tolerance: 280 fields compared, 3 within the tolerance\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"diff", a, b};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = tool(args);
    const std::string shown = c.options.empty() ? "no options" : c.options[1];
    EXPECT_EQ(r.status, c.status) << shown;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), c.listed.size() + 1) << r.out;
    for (size_t k = 0; k < c.listed.size(); ++k) {
      EXPECT_NE(lines[k].find(std::string(": ") + c.listed[k] + " "), std::string::npos)
          << shown << ": " << lines[k];
    }
    EXPECT_EQ(lines[c.listed.size()] + "\n", c.verdict) << shown << "\n" << r.out;
    // Found in the order HL, DS, DY; summed up in the order of the columns,
    // each with its largest difference and where.
    ASSERT_EQ(lines.size(), c.listed.size() + 5) << r.out;
    EXPECT_EQ(lines[c.listed.size() + 1], "largest difference per column:") << shown;
    EXPECT_EQ(lines[c.listed.size() + 2], "  DS -.3000E-02 at case 2, reach 1, SEC.NO 22.000");
    EXPECT_EQ(lines[c.listed.size() + 3], "  DY 0.000 at case 2, reach 1, SEC.NO 24.000");
    EXPECT_EQ(lines[c.listed.size() + 4], "  HL +0.001 at case 1, reach 2, SEC.NO 16.000");
  }
  // With a tolerance, each difference also gives the units it is measured in.
  const ToolRun verbose = tool({"diff", a, b, "--tolerance", "1", "--verbose"});
  EXPECT_NE(verbose.out.find("case 1, reach 2, SEC.NO 16.000: HL 100.933 -> 100.934 (+0.001, 1 "
                             "unit, within the tolerance; lines 44, 44)"),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("case 2, reach 1, SEC.NO 22.000: DS .1667E+01 -> .1664E+01 "
                             "(-.3000E-02, 3 units; lines 78, 78)"),
            std::string::npos)
      << verbose.out;
}

// Where the reports part, the place is named once and the comparison goes
// on at the next case both hold: a later change is still found.
TEST(ReportDiff, StructuresThatPartAreNamedAndTheComparisonGoesOn) {
  const std::vector<std::string> lines = lines_of(option_other());
  auto without = [&](size_t first, size_t last) {  // lines from 1, inclusive
    std::vector<std::string> l = lines;
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(first - 1),
            l.begin() + static_cast<std::ptrdiff_t>(last));
    return crlf(l);
  };
  // Case 3's PO of section 32 changed in NEW, so that every comparison below
  // shows whether case 3 was still compared.
  const std::string changed_late = edited(option_other(), 113, 89, "-.3923E-02");
  const std::vector<std::string> late = lines_of(changed_late);
  // Case 2 (its case line is line 63) taken out: lines 60 to 94.
  std::vector<std::string> no_case_2 = late;
  no_case_2.erase(no_case_2.begin() + 59, no_case_2.begin() + 94);
  // Case 1's second reach rejected instead: its K line and table (lines 36
  // to 45) become the error line, and the summary and separator go.
  std::vector<std::string> rejected(late.begin(), late.begin() + 35);
  for (const char* l : {" ", " ", " ", " ", " ", "ERROR :     H( 3)< HD( 2)"})
    rejected.push_back(l);
  rejected.insert(rejected.end(), late.begin() + 59, late.end());
  const struct {
    const char* why;
    std::string old_report, new_report;
    int64_t note_case;
    std::vector<const char*> note_says;
    size_t late_changes;  // value differences found in case 3
  } cases[] = {
      {"a case missing from NEW", option_other(), crlf(no_case_2), 2, {"missing from NEW"}, 1},
      {"a case missing from OLD", crlf(no_case_2), option_other(), 2, {"missing from OLD"}, 1},
      {"a reach rejected in NEW only",
       option_other(),
       crlf(rejected),
       1,
       {"OLD has the K line of reach 2", "NEW the error line of reach 2 (rejected)"},
       1},
      {"NEW ends early, as a run that stopped",
       option_other(),
       without(98, 137),
       3,
       {"NEW ends here", "OLD goes on with the case line of case 3", "1 case in all"},
       0},
      {"a line of NEW is no report line",
       option_other(),
       edited(changed_late, 33, 9, "xx"),
       1,
       {"NEW has a line that is no report line, \"13.000xx",
        "where OLD has a table row of reach 1"},
       1},
  };
  for (const auto& c : cases) {
    const Diffed d = diff(c.old_report, c.new_report);
    ASSERT_EQ(d.seen.notes.size(), 1u) << c.why << d.notes();
    EXPECT_EQ(d.summary.structure_differences, 1u) << c.why;
    EXPECT_EQ(d.seen.notes[0].case_number, c.note_case) << c.why << d.notes();
    for (const char* part : c.note_says) {
      EXPECT_NE(d.seen.notes[0].text.find(part), std::string::npos) << c.why << d.notes();
    }
    size_t late_found = 0;
    for (const auto& v : d.seen.values) {
      if (v.case_number == 3 && std::string(v.column) == "PO" && v.units == 1u) ++late_found;
    }
    EXPECT_EQ(late_found, c.late_changes) << c.why;
    EXPECT_EQ(d.seen.values.size(), c.late_changes) << c.why;
  }
}

// A report on the console hides column 1 of every record unless its
// carriage control told it: a row whose new-page control is lost no longer
// shows that its SEC.NO began with 1, and two console reports compare the
// columns they show.
TEST(ReportDiff, ColumnOneOnTheConsole) {
  const Forms valid = run_both(reference_decks_dir() / "01-valid-file");
  ASSERT_FALSE(valid.file.empty());
  const size_t row = valid.device.find("\f\b \r008.214");
  ASSERT_NE(row, std::string::npos);
  std::string lost = valid.device;
  lost.erase(row, 4);
  const Diffed d = diff(valid.file, lost);
  ASSERT_EQ(d.seen.values.size(), 1u) << d.notes();
  EXPECT_STREQ(d.seen.values[0].column, "SEC.NO");
  EXPECT_EQ(d.seen.values[0].old_text, "1008.214");
  EXPECT_EQ(d.seen.values[0].new_text, "?008.214");
  EXPECT_FALSE(d.seen.values[0].units.has_value());

  // -999.999 in column 1: the console shows 999.999 after a plain line
  // advance, in both reports.
  const Forms wide = run_both(deck_dir("27-wide-fields"));
  const size_t minus = wide.device.find("\r\n999.999");
  ASSERT_NE(minus, std::string::npos);
  std::string moved = wide.device;
  moved.replace(minus + 2, 7, "999.998");
  const Diffed both = diff(wide.device, moved);
  ASSERT_EQ(both.seen.values.size(), 1u) << both.notes();
  EXPECT_EQ(both.seen.values[0].old_text, "?999.999");
  EXPECT_EQ(both.seen.values[0].units, 1u);
}

// Names typed at the prompts: their prompts stand before the console report,
// and the stop line follows the last record without an empty line of its own.
TEST(ReportDiff, ConsoleReportAfterNamePrompts) {
  ScratchDir dir;
  fs::copy_file(deck_dir("07-option-other") / "deck.dat", dir.path() / "deck.dat");
  const struct {
    std::vector<std::string> args;
    const char* typed;
    const char* begins;
  } cases[] = {
      {{"deck.dat"}, "con\n", "UNIT 6? \r\n"},
      {{},
       "deck.dat\ncon\n",
       "File name missing or blank - Please enter name\r\nUNIT 5? UNIT 6? \r\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_exe(dir.path(), c.args, c.typed);
    ASSERT_EQ(r.out.rfind(c.begins, 0), 0u) << visible(r.out.substr(0, 80));
    const Diffed d = diff(option_other(), r.out);
    EXPECT_TRUE(d.summary.identical()) << c.typed << d.notes();
    EXPECT_EQ(d.summary.fields_compared, 280u) << c.typed;
    EXPECT_TRUE(d.summary.new_complete) << c.typed;
  }
}

// Two console reports tell how each run ended; a report file tells neither,
// so it is never a difference against one.
TEST(ReportDiff, HowTheRunsEnded) {
  const Forms stopped = run_both(deck_dir("12-fault-negative-ds"));
  ASSERT_FALSE(stopped.normal_end);
  ASSERT_NE(stopped.device.find("? Error: negative REAL to REAL power"), std::string::npos);
  std::string other = stopped.device;
  other.replace(other.find("negative REAL to REAL power"), 27, "REAL math overflow         ");
  const Diffed d = diff(stopped.device, other);
  ASSERT_EQ(d.seen.notes.size(), 1u) << d.notes();
  EXPECT_EQ(d.seen.notes[0].text,
            "OLD ends with the error report \"? Error: negative REAL to REAL power; Error Code "
            "2133\", NEW with the error report \"? Error: REAL math overflow; Error Code 2133\"");
  EXPECT_TRUE(diff(stopped.file, other).summary.identical());
  EXPECT_FALSE(diff(stopped.file, other).summary.old_complete);
  // A console report cut off just before its stop line ends as a report file
  // does: as the manual says, it compares equal to the whole one.
  const Forms whole = run_both(deck_dir("01-deck-a"));
  ASSERT_TRUE(whole.normal_end);
  const std::string cut = whole.device.substr(0, whole.device.rfind("Stop - Program terminated."));
  EXPECT_TRUE(diff(whole.device, cut).summary.identical()) << diff(whole.device, cut).notes();
}

TEST(ReportDiff, TroubleIsStatusTwoWithTheReason) {
  ScratchDir dir;
  const fs::path report = dir.path() / "report.rep";
  write_file(report, option_other());
  const struct {
    const char* name;
    std::string bytes;  // written to the file, unless it is not to exist
    bool exists;
    const char* says;
  } cases[] = {
      {"missing.rep", "", false, "cannot read "},
      {"empty.rep", "", true, "is not a levelprof report: it is empty"},
      {"deck.dat", read_file(deck_dir("07-option-other") / "deck.dat"), true,
       "is not a levelprof report: its first text, on line 1, is neither the run title"},
      {"long.rep", crlf({" ", " ", " ", std::string(25, ' ') + "TITLE", std::string(5000, 'x')}),
       true, "is not a levelprof report: line 5 holds more than 1024 characters"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.path() / c.name;
    if (c.exists) write_file(p, c.bytes);
    for (const auto& order : {std::vector<std::string>{"diff", report.string(), p.string()},
                              std::vector<std::string>{"diff", p.string(), report.string()}}) {
      const ToolRun r = tool(order);
      EXPECT_EQ(r.status, 2) << c.name;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    }
  }
  const struct {
    std::vector<std::string> args;
    const char* says;
  } usage[] = {
      {{"diff", report.string()}, "give two reports"},
      {{"diff", report.string(), report.string(), "--tolerance", "-1"}, "--tolerance takes"},
      {{"diff", report.string(), dir.path().string()}, "is a folder and"},
      {{"diff", "-", "-"}, "standard input (-) can be read only once"},
  };
  for (const auto& u : usage) {
    const ToolRun r = tool(u.args);
    EXPECT_EQ(r.status, 2) << u.says;
    EXPECT_NE(r.err.find(u.says), std::string::npos) << r.err;
  }
}

// Two folders: the reports of the same name in pairs, one line each, and a
// line of totals; the status is the worst of the pairs.
TEST(ReportDiff, FoldersPairReportsByName) {
  ScratchDir dir;
  const fs::path old_dir = dir.path() / "old", new_dir = dir.path() / "new";
  fs::create_directories(old_dir);
  fs::create_directories(new_dir);
  const Forms f = run_both(deck_dir("07-option-other"));
  write_file(old_dir / "a.rep", f.file);
  write_file(new_dir / "a.rep", f.device);
  write_file(old_dir / "b.rep", f.file);
  write_file(new_dir / "b.rep", edited(f.file, 44, 123, " 100.934"));
  write_file(old_dir / "c.rep", f.file);
  write_file(old_dir / ".hidden", "not compared");
  const ToolRun r = tool({"diff", old_dir.string(), new_dir.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "a.rep: identical: 280 fields compared\n"
            "b.rep: different: 280 fields compared, 1 differs; largest difference: HL +0.001 at "
            "case 1, reach 2, SEC.NO 16.000\n"
            "c.rep: only in " +
                old_dir.string() + "\n3 files: 1 identical, 1 different, 1 only in " +
                old_dir.string() + "\n");
  const ToolRun verbose = tool({"diff", old_dir.string(), new_dir.string(), "--verbose"});
  EXPECT_NE(verbose.out.find("b.rep: case 1, reach 2, SEC.NO 16.000: HL 100.933 -> 100.934"),
            std::string::npos)
      << verbose.out;

  const ToolRun json = tool({"diff", old_dir.string(), new_dir.string(), "--format", "json"});
  const Json doc = JsonReader(json.out).document();
  const std::vector<Json>& pairs = doc["pairs"].array();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0]["status"].str(), "identical");
  EXPECT_EQ(pairs[1]["summary"]["fields_differ"].integer(), 1);
  EXPECT_EQ(pairs[2]["status"].str(), "only in OLD");
  EXPECT_EQ(doc["different"].integer(), 1);

  // A pair that is no report is trouble, and the worst status.
  write_file(new_dir / "c.rep", "not a report\r\n");
  EXPECT_EQ(tool({"diff", old_dir.string(), new_dir.string()}).status, 2);
}

// Two reports of about 60 MB each stream through a 64 MiB address-space
// limit, one from standard input and one from a pipe: a comparison that held
// either report whole could not fit.
TEST(ReportDiff, LongReportsStreamInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(LEVELPROF_EXE_RUNNER)
  GTEST_SKIP() << "an address-space limit means nothing under the sanitizer or an emulator";
#else
  // The run header and cases 1 and 2, then case 3 (lines 95 to 129) over and
  // over, then the final separator; LF line ends.
  const std::vector<std::string> lines = lines_of(option_other());
  auto lf = [&](size_t from, size_t to) {  // lines from 1, inclusive
    std::string s;
    for (size_t k = from; k <= to; ++k) s += lines[k - 1] + "\n";
    return s;
  };
  const std::string head = lf(1, 94), block = lf(95, 129), tail = lf(130, lines.size());
  const uint64_t one = diff(head + block + tail, head + block + tail).summary.fields_compared;
  const uint64_t per_case =
      diff(head + block + block + tail, head + block + block + tail).summary.fields_compared - one;
  const uint64_t copies = 60000000 / block.size();

  ScratchDir dir;
  write_file(dir.path() / "head", head);
  write_file(dir.path() / "case", block);
  write_file(dir.path() / "tail", tail);
  const std::string report =
      "{ cat head; yes \"$(cat case)\" | head -n " + std::to_string(copies * 35) + "; cat tail; }";
  const std::string script = "ulimit -v 65536; mkfifo other; " + report + " > other & " + report +
                             " | '" + std::string(LEVELPROF_TOOLS_EXE) + "' diff - other";
  const RunResult r = run_exe(dir.path(), {"-c", script}, "", Stdin::kFile, "/bin/sh");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "identical: " + std::to_string(one + (copies - 1) * per_case) + " fields compared\n");
#endif
}

}  // namespace
}  // namespace levelprof::testing
