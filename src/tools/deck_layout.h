// What each record of a deck holds, column by column, as the deck's own
// templates lay it out: the words a check message uses for a record and
// its fields.
#pragma once

#include <string>
#include <vector>

namespace levelprof::tools {

enum class RecordKind {
  kRunTitle,
  kCaseCount,
  kCaseTitle,
  kCaseSize,
  kGroupLine,
  kGrainPoint,
  kBoundary
};

// The place of a record in the deck's order.
struct Role {
  RecordKind kind = RecordKind::kRunTitle;
  int icase = 0;
  int index = 0;  // grain point d or boundary b
  int group = 0;  // group line: 0 SECNO, 1 LENGTH, 2 WIDTH
  int first = 0;  // group line: first section on the line
  int count = 0;  // group line: values on the line
};

struct FieldLayout {
  std::string name;  // in words, with the quantity's name
  int column;        // first column
  int width;
  char letter;  // 'I', 'F', 'A', or 'X' for columns the reading skips
  int decimals;
};

// "case 2, boundary 3", "the run title record".
std::string role_name(const Role& r);
// The fields of a record in column order; titles as one field.
std::vector<FieldLayout> fields_of(const Role& r);
// The last column a record's fields reach.
int last_column(const Role& r);
// "columns 9-16".
std::string columns(int first, int width);

extern const char* const kGroupNames[3];

}  // namespace levelprof::tools
