/*
 * Puts a record's place in the deck into words and columns for messages. fields_of picks the
 * template for the kind of record, and named walks it to pair the fields that are read with their
 * names. last_column works from that same list, so it follows whatever fields_of reports.
 * role_name needs no template, only the Role, and nothing here keeps state between calls.
 */
#include "tools/deck_layout.h"

#include <algorithm>

#include "recio/field_columns.h"
#include "run/deck.h"

namespace levelprof::tools {

const char* const kGroupNames[3] = {"SECNO", "LENGTH", "WIDTH"};

namespace {

// The fields of a record read with `text`, named in order; columns that are
// skipped keep no name.
std::vector<FieldLayout> named(const char* text, const std::vector<std::string>& names) {
  std::vector<FieldLayout> out;
  size_t k = 0;
  for (const recio::FieldColumns& f : recio::field_columns(text)) {
    // Skipped columns take no name from the list, so the names stay in step with the fields that
    // hold data. Fields past the end of the names get an empty one.
    std::string name = f.letter == 'X' || k >= names.size() ? "" : names[k++];
    out.push_back({std::move(name), f.first, f.width, f.letter, f.decimals});
  }
  return out;
}

}  // namespace

std::string columns(int first, int width) {
  return "columns " + std::to_string(first) + "-" + std::to_string(first + width - 1);
}

std::string role_name(const Role& r) {
  std::string c = "case " + std::to_string(r.icase);
  switch (r.kind) {
    case RecordKind::kRunTitle:
      return "the run title record";
    case RecordKind::kCaseCount:
      return "the case-count record";
    case RecordKind::kCaseTitle:
      return c + ", case title record";
    case RecordKind::kCaseSize:
      return c + ", case-size record";
    case RecordKind::kGroupLine: {
      std::string s = c + ", " + kGroupNames[r.group] + " group";
      // A count of 0 or less adds no section numbers; first 3 with count 4 gives "(sections 3-6)".
      if (r.count == 1) s += " (section " + std::to_string(r.first) + ")";
      if (r.count > 1) {
        s += " (sections " + std::to_string(r.first) + "-" + std::to_string(r.first + r.count - 1) +
             ")";
      }
      return s;
    }
    case RecordKind::kGrainPoint:
      return c + ", grain point " + std::to_string(r.index);
    case RecordKind::kBoundary:
      return c + ", boundary " + std::to_string(r.index);
  }
  return c;
}

std::vector<FieldLayout> fields_of(const Role& r) {
  switch (r.kind) {
    case RecordKind::kRunTitle:
    case RecordKind::kCaseTitle: {
      // Twenty four-character words make one title.
      const std::vector<recio::FieldColumns> words = recio::field_columns(deck::kTitleTemplate);
      // end is one past the last column: with the first word at column 1, the twentieth starts at
      // 77 and end is 81, which gives a width of 80.
      const int end = words.back().first + words.back().width;
      return {{"the title", words.front().first, end - words.front().first, 'A', 0}};
    }
    case RecordKind::kCaseCount:
      return named(deck::kCaseCountTemplate, {"the number of cases NCASE"});
    case RecordKind::kCaseSize:
      return named(deck::kCaseSizeTemplate,
                   {"the number of sections N", "the number of grain points ND",
                    "the number of boundaries NE", "the print option OPTION"});
    case RecordKind::kGroupLine: {
      // A negative count would turn into a huge size in the resize below.
      const int values = std::max(0, r.count);
      std::vector<std::string> names;
      for (int k = 0; k < values; ++k) {
        names.push_back(std::string(kGroupNames[r.group]) + " of section " +
                        std::to_string(r.first + k));
      }
      std::vector<FieldLayout> f =
          named(r.group == 0 ? deck::kSecnoTemplate : deck::kTenthsTemplate, names);
      f.resize(static_cast<size_t>(values));  // a short last line holds fewer values
      return f;
    }
    case RecordKind::kGrainPoint:
      return named(deck::kGrainPointTemplate,
                   {"the section index IP", "P1", "P2", "the divisor P3"});
    case RecordKind::kBoundary:
      return named(deck::kBoundaryTemplate,
                   {"the section index IB", "the target level H", "the start level HD"});
  }
  return {};
}

int last_column(const Role& r) {
  int last = 0;
  // A field at column 9 of width 8 reaches column 16; with no fields the result stays 0.
  for (const FieldLayout& f : fields_of(r)) last = std::max(last, f.column + f.width - 1);
  return last;
}

}  // namespace levelprof::tools
