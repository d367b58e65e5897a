// The deck grammar: the order of the reads for the counts a deck gives, the
// lines of a group, and the columns of every field.
#include "run/deck_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace levelprof::deck {
namespace {

// The reads of a deck as short words ("T C t s G0 G1 G2 g1 b1 b2"), the
// case's last read marked with '!', for the counts given per case.
struct Counts {
  // The counts one case feeds to set_case_size(). In the expected words, n decides the x-number of
  // the G words, nd how many g words follow, and ne how many b words.
  int32_t n, nd, ne;
};

// Plays the part of the deck reader: it asks the order for one read at a time and hands each count
// back during the very read that carries it, since the next call to next() depends on it. The walk
// ends when next() returns no value.
std::string walk(int32_t ncase, const std::vector<Counts>& cases) {
  DeckOrder order;
  std::string out;
  size_t c = 0;
  while (const std::optional<Read> r = order.next()) {
    switch (r->kind) {
      case RecordKind::kRunTitle:
        out += "T";
        break;
      case RecordKind::kCaseCount:
        out += " C";
        order.set_case_count(ncase);
        break;
      case RecordKind::kCaseTitle:
        out += " t" + std::to_string(r->icase);
        break;
      case RecordKind::kCaseSize:
        out += " s";
        // Case numbers start at 1 and the table at 0. The bound check keeps a case beyond the
        // table from reading past its end.
        c = static_cast<size_t>(r->icase - 1);
        if (c < cases.size()) order.set_case_size(cases[c].n, cases[c].nd, cases[c].ne);
        break;
      case RecordKind::kGroupLine:
        // A group comes back as one read covering all its lines, so twelve sections give a single
        // "G0x2", not two words.
        out += " G" + std::to_string(static_cast<int>(r->group)) + "x" + std::to_string(r->lines());
        break;
      case RecordKind::kGrainPoint:
        out += " g" + std::to_string(r->index);
        break;
      case RecordKind::kBoundary:
        out += " b" + std::to_string(r->index);
        break;
    }
    // The mark joins the word just added, with no blank before it. It falls on the last boundary,
    // or on the last grain point when there are no boundaries, or on G2 when there are neither.
    if (r->ends_case) out += "!";
  }
  return out;
}

TEST(DeckOrder, ReadsFollowTheCounts) {
  const struct {
    const char* what;
    int32_t ncase;
    std::vector<Counts> cases;
    std::string want;
  } table[] = {
      {"no case", 0, {}, "T C"},
      {"a negative case count", -3, {}, "T C"},
      {"twelve sections, two grain points, three boundaries",
       1,
       {{12, 2, 3}},
       "T C t1 s G0x2 G1x2 G2x2 g1 g2 b1 b2 b3!"},
      {"ten sections take one line, eleven two",
       2,
       {{10, 0, 1}, {11, 1, 0}},
       "T C t1 s G0x1 G1x1 G2x1 b1! t2 s G0x2 G1x2 G2x2 g1!"},
      {"no section still takes one line per group, no records after",
       1,
       {{0, 0, 0}},
       "T C t1 s G0x1 G1x1 G2x1!"},
      {"negative counts read nothing", 1, {{-5, -1, -2}}, "T C t1 s G0x1 G1x1 G2x1!"},
  };
  for (const auto& t : table) {
    EXPECT_EQ(walk(t.ncase, t.cases), t.want) << t.what;
  }
}

TEST(Grammar, FieldsStandInTheirColumns) {
  const auto columns = [](const Record& r) {
    std::string s;
    for (const Field& f : fields_of(r)) {
      // Both ends are inclusive: a field at column 9 that is 16 wide prints as 9-24. Skipped
      // fields show as "-", so a gap in the layout is checked too.
      s += (s.empty() ? "" : " ") + (f.letter == 'X' ? std::string("-") : f.name) + ":" +
           std::to_string(f.column) + "-" + std::to_string(f.column + f.width - 1);
    }
    return s;
  };
  EXPECT_EQ(columns(Record{RecordKind::kRunTitle}), "title:1-80");
  EXPECT_EQ(columns(Record{RecordKind::kCaseCount}), "NCASE:1-8");
  EXPECT_EQ(columns(Record{RecordKind::kCaseSize, 1}), "N:1-8 ND:9-16 NE:17-24 OPTION:25-32");
  EXPECT_EQ(columns(Record{RecordKind::kGrainPoint, 1, 1}),
            "IP:1-8 -:9-16 P1:17-24 -:25-32 P2:33-40 -:41-48 P3:49-56");
  EXPECT_EQ(columns(Record{RecordKind::kBoundary, 1, 1}), "IB:1-8 H:9-24 HD:25-40");
  EXPECT_EQ(last_column(Record{RecordKind::kGrainPoint, 1, 1}), 56);
  EXPECT_EQ(field_named(Record{RecordKind::kGrainPoint, 1, 1}, "P3").decimals, 5);
  EXPECT_EQ(field_named(Record{RecordKind::kBoundary, 1, 1}, "HD").decimals, 3);
}

TEST(Grammar, AGroupLineHoldsItsOwnSections) {
  // Twelve sections at ten to a line leave sections 11 and 12 for the second line, which is
  // line(1) because lines count from 0.
  const Read length{RecordKind::kGroupLine, 2, 0, Group::kLength, 12};
  ASSERT_EQ(length.lines(), 2);
  const Record second = length.line(1);
  EXPECT_EQ(record_name(second), "case 2, LENGTH group (sections 11-12)");
  const std::vector<Field> f = fields_of(second);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].column, 9);
  EXPECT_EQ(f[1].decimals, 1);
  EXPECT_EQ(f[1].words, "LENGTH of section 12");
  // The last column follows the fields the line really holds: two of 8 columns end at 16, not 80.
  EXPECT_EQ(last_column(second), 16);
  // Section 20 is the tenth field of the second line: columns 73-80.
  const SectionPlace p = section_place(1, Group::kSecno, 25, 20);
  // Lines count from 0 here as well: (20 - 1) / 10 = 1, and the remainder 9 gives column 9 * 8 + 1
  // = 73.
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.field.column, 73);
  EXPECT_EQ(p.field.decimals, 3);
  EXPECT_EQ(p.field.section, 20);
  // The one line of N <= 0 holds no field.
  EXPECT_TRUE(fields_of(Read{RecordKind::kGroupLine, 1, 0, Group::kWidth, 0}.line(0)).empty());
}

}  // namespace
}  // namespace levelprof::deck
