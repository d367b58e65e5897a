// The columns a template lays out for one record: groups expanded, blanks
// kept as skipped columns, literals taking their room, a slash ending it.
#include "recio/field_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace levelprof::recio {
namespace {

std::string layout(std::string_view text) {
  std::string s;
  for (const FieldColumns& f : field_columns(text)) {
    if (!s.empty()) s += ' ';
    s += f.letter + std::to_string(f.first) + ":" + std::to_string(f.width);
    if (f.decimals != 0) s += "." + std::to_string(f.decimals);
  }
  return s;
}

TEST(FieldColumns, DeckAndReportTemplates) {
  const struct {
    const char* text;
    const char* expect;
  } cases[] = {
      {"(I8)", "I1:8"},
      {"(4I8)", "I1:8 I9:8 I17:8 I25:8"},
      {"(I8,3(8X,F8.5))", "I1:8 X9:8 F17:8.5 X25:8 F33:8.5 X41:8 F49:8.5"},
      {"(I8,2F16.3)", "I1:8 F9:16.3 F25:16.3"},
      {"(3A4)", "A1:4 A5:4 A9:4"},
      // Literals take their columns; E fields keep their digits.
      {"(5X,'HL :',2F10.3)", "X1:5 F10:10.3 F20:10.3"},
      {"(F8.3,2(2X,E10.4))", "F1:8.3 X9:2 E11:10.4 X21:2 E23:10.4"},
      // Only the first record: a slash ends it.
      {"(I2,/,I3)", "I1:2"},
      {"(2(I1,(2X,I3)))", "I1:1 X2:2 I4:3 I7:1 X8:2 I10:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.text), c.expect) << c.text;
}

TEST(FieldColumns, MalformedTemplateHasNoFields) {
  EXPECT_TRUE(field_columns("(Q8)").empty());
}

}  // namespace
}  // namespace levelprof::recio
