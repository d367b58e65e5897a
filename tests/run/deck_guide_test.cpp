// docs/deck-guide.md is what an author types a deck from, so it is held to
// the program: its field table must name every field of every record with the
// columns and reading the deck grammar gives, and nothing else; its example
// decks must run and print the report lines the guide shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_exe.h"
#include "run/deck_grammar.h"

namespace levelprof::testing {
namespace {

const fs::path kGuide = fs::path(LEVELPROF_SOURCE_DIR) / "docs/deck-guide.md";

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return out;
}

std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Markdown editors drop trailing blanks, and a report's empty line is one
// blank, so lines are compared without them.
std::string right_trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct Row {
  std::string record, value, columns, read_as;
  int line = 0;
};

// The rows of the guide's field table: the table whose header begins
// "| Record | Value | Columns | Read as |".
std::vector<Row> field_table(const std::vector<std::string>& guide) {
  std::vector<Row> rows;
  bool in_table = false;
  for (size_t k = 0; k < guide.size(); ++k) {
    const std::string& l = guide[k];
    if (l.rfind("| Record | Value | Columns | Read as |", 0) == 0) {
      in_table = true;
      ++k;  // the |---| line
      continue;
    }
    if (!in_table) continue;
    if (l.empty() || l[0] != '|') break;
    std::vector<std::string> cells;
    std::stringstream s(l.substr(1));
    for (std::string c; std::getline(s, c, '|');) cells.push_back(trimmed(c));
    if (cells.size() < 4) continue;
    rows.push_back({cells[0], cells[1], cells[2], cells[3], static_cast<int>(k + 1)});
  }
  return rows;
}

// How the guide names a record kind in the table's first column.
std::string table_name(const deck::Record& r) {
  switch (r.kind) {
    case deck::RecordKind::kRunTitle:
      return "run title";
    case deck::RecordKind::kCaseCount:
      return "case count";
    case deck::RecordKind::kCaseTitle:
      return "case title";
    case deck::RecordKind::kCaseSize:
      return "case size";
    case deck::RecordKind::kGroupLine:
      return std::string(deck::group_name(r.group)) + " group";
    case deck::RecordKind::kGrainPoint:
      return "grain point";
    case deck::RecordKind::kBoundary:
      return "boundary";
  }
  return "";
}

std::string value_cell(const deck::Field& f) {
  if (f.letter == 'X') return "(skipped)";
  if (f.name == "title") return "title";
  return "`" + f.name + "`";
}

std::string range(const deck::Field& f) {
  return std::to_string(f.column) + "-" + std::to_string(f.column + f.width - 1);
}

// The reading as a template writes it: I8, F8.3, 8X; a title as its
// template's repeated A4.
std::string descriptor(const deck::Record& r, const deck::Field& f) {
  switch (f.letter) {
    case 'I':
      return "I" + std::to_string(f.width);
    case 'F':
      return "F" + std::to_string(f.width) + "." + std::to_string(f.decimals);
    case 'X':
      return std::to_string(f.width) + "X";
    default: {
      const std::string t = deck::template_of(r);
      return t.substr(1, t.size() - 2);
    }
  }
}

TEST(DeckGuide, FieldTableNamesEveryFieldWithItsColumnsAndNothingElse) {
  const std::string text = read_file(kGuide);
  ASSERT_FALSE(text.empty()) << kGuide;
  const std::vector<Row> rows = field_table(lines_of(text, "\n"));
  ASSERT_FALSE(rows.empty()) << "no field table in " << kGuide;

  using deck::Group;
  using deck::RecordKind;
  std::vector<deck::Record> records = {{RecordKind::kRunTitle},   {RecordKind::kCaseCount},
                                       {RecordKind::kCaseTitle},  {RecordKind::kCaseSize},
                                       {RecordKind::kGrainPoint}, {RecordKind::kBoundary}};
  for (Group g : {Group::kSecno, Group::kLength, Group::kWidth}) {
    // A full group line: every field of the line.
    records.push_back({RecordKind::kGroupLine, 1, 0, g, 1, deck::values_per_line(g)});
  }

  std::set<int> matched;
  for (const deck::Record& r : records) {
    const std::vector<deck::Field> fields = deck::fields_of(r);
    ASSERT_FALSE(fields.empty()) << table_name(r);
    // A group's ten fields are one row, listing every field's columns.
    std::vector<std::vector<deck::Field>> wanted;
    if (r.kind == RecordKind::kGroupLine) {
      wanted.push_back(fields);
    } else {
      for (const deck::Field& f : fields) wanted.push_back({f});
    }
    for (const std::vector<deck::Field>& w : wanted) {
      std::string columns;
      for (const deck::Field& f : w) columns += (columns.empty() ? "" : ", ") + range(f);
      const Row* found = nullptr;
      for (const Row& row : rows) {
        if (row.record == table_name(r) && row.value == value_cell(w[0]) &&
            row.columns == columns && !matched.count(row.line)) {
          found = &row;
          break;
        }
      }
      ASSERT_NE(found, nullptr) << "no row for " << table_name(r) << " " << value_cell(w[0])
                                << " in columns " << columns;
      EXPECT_EQ(found->read_as, descriptor(r, w[0]))
          << table_name(r) << " " << value_cell(w[0]) << ", guide line " << found->line;
      matched.insert(found->line);
    }
  }
  for (const Row& row : rows) {
    EXPECT_TRUE(matched.count(row.line))
        << "guide line " << row.line << " names " << row.record << " " << row.value << " in "
        << row.columns << ", which no record of the deck has";
  }
}

// The fenced block after each "<!-- KIND: NAME -->" line, by name.
std::map<std::string, std::vector<std::string>> blocks(const std::vector<std::string>& guide,
                                                       const std::string& kind) {
  std::map<std::string, std::vector<std::string>> out;
  const std::regex marker("<!-- " + kind + ": ([a-z-]+) -->");
  for (size_t k = 0; k < guide.size(); ++k) {
    std::smatch m;
    if (!std::regex_match(guide[k], m, marker)) continue;
    std::vector<std::string>& b = out[m[1]];
    size_t i = k + 1;
    if (i < guide.size() && guide[i].rfind("```", 0) == 0) ++i;
    for (; i < guide.size() && guide[i].rfind("```", 0) != 0; ++i) b.push_back(guide[i]);
  }
  return out;
}

#ifndef _WIN32
TEST(DeckGuide, ExampleDecksPrintTheReportLinesTheGuideShows) {
  const std::vector<std::string> guide = lines_of(read_file(kGuide), "\n");
  const auto decks = blocks(guide, "deck");
  const auto reports = blocks(guide, "report");
  ASSERT_FALSE(decks.empty()) << "no example deck in " << kGuide;
  for (const auto& [name, lines] : decks) {
    SCOPED_TRACE("example deck " + name);
    ASSERT_TRUE(reports.count(name)) << "the guide shows no report for it";
    ScratchDir dir;
    std::string deck;
    for (const std::string& l : lines) deck += l + "\r\n";
    write_file(dir.path() / "deck.dat", deck);
    const RunResult r = run_exe(dir.path(), {"deck.dat", "report.txt"});
    EXPECT_EQ(r.out, "\r\nStop - Program terminated.\r\n");
    EXPECT_EQ(r.status, 0);

    std::vector<std::string> report = lines_of(read_file(dir.path() / "report.txt"), "\r\n");
    for (std::string& l : report) l = right_trimmed(l);
    std::vector<std::string> shown;
    for (const std::string& l : reports.at(name)) shown.push_back(right_trimmed(l));
    ASSERT_FALSE(shown.empty());
    // The longest run of the shown lines that the report holds, to name the
    // first shown line that does not follow.
    size_t best = 0;
    for (size_t at = 0; at < report.size() && best < shown.size(); ++at) {
      size_t k = 0;
      while (k < shown.size() && at + k < report.size() && report[at + k] == shown[k]) ++k;
      best = std::max(best, k);
    }
    EXPECT_EQ(best, shown.size()) << "the report does not hold the lines the guide shows; after "
                                  << best << " of them it does not go on with "
                                  << visible(best < shown.size() ? shown[best] : "");
  }
}
#endif

}  // namespace
}  // namespace levelprof::testing
