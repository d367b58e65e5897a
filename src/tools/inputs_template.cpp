// The input file for a new deck that `import --template` writes: the
// smallest case that has a reach (two sections, two grain points, two
// boundaries), every value left empty, each value told beside it.
#include <sstream>
#include <string_view>

#include "tools/deck_inputs.h"
#include "tools/export.h"
#include "tools/import.h"

namespace levelprof::tools {

namespace {

// What each value is, by the name the deck and the table give it.
struct Note {
  const char* name;
  const char* text;
};
// Both templates look their notes up here by the field's name, so the order of the entries is
// free. If a name stood twice, the first entry would be used.
constexpr Note kNotes[] = {
    {"title", "up to 80 characters, echoed in the report as typed"},
    {"NCASE", "the number of cases that follow"},
    {"N", "the number of sections, 1 to 300: one section row each"},
    {"ND", "the number of grain points, up to 300: one grain row each"},
    {"NE", "the number of boundaries, up to 90: one boundary row each; NE - 1 reaches"},
    {"OPTION",
     "the print option: 1 ends the case after its first reach, 2 leaves out the summary, any "
     "other value prints every block"},
    {"SECNO", "the section's number, printed for it in the report's SEC.NO column"},
    {"LENGTH", "the length of the interval that ends at this section, from the one before"},
    {"WIDTH", "the width of the section"},
    {"IP", "the index of the section, 1 to N, at which the grain point gives DS; increasing"},
    {"P1", "the grain point's first raw value"},
    {"P2", "the grain point's second raw value"},
    {"P3", "the grain point's third raw value, a divisor: never 0"},
    {"IB",
     "the index of the section at the boundary, 1 to N; increasing, so each reach runs forwards"},
    {"H",
     "the target level: the level the reach ending at this boundary must reach; unused at the "
     "first boundary"},
    {"HD",
     "the start level: the level the reach beginning at this boundary starts from; unused at "
     "the last boundary"},
};

// The rows of the template, each kind of row once, the rows below a case twice.
constexpr RowKind kRows[] = {RowKind::kRun, RowKind::kCase, RowKind::kSection, RowKind::kGrainPoint,
                             RowKind::kBoundary};
// Both templates take their row counts from here, so the CSV and the JSON describe a case of the
// same shape.
int count_of(RowKind k) {
  return k == RowKind::kRun || k == RowKind::kCase ? 1 : 2;
}

// A name without an entry gives an empty text, never null, so the result can be streamed or
// escaped without a check. A field missing from kNotes therefore still appears in the template,
// with nothing after its name.
const char* note_of(std::string_view name) {
  for (const Note& n : kNotes) {
    if (name == n.name) return n.text;
  }
  return "";
}

constexpr const char* kHowTo[] = {
    "Fill in every value, add a row for each further section, grain point and boundary",
    "(and case), then: levelprof-tools import FILE -o DECK",
    "Numbers are plain decimals (12.5, 0.25, 1.5e-7); the deck gets each exactly.",
};

std::string csv_template() {
  std::ostringstream out;
  const char* sep = "";
  for (const char* c : kInputColumns) {
    out << sep << c;
    sep = ",";
  }
  out << "\r\n";
  for (const char* line : kHowTo) out << "# " << line << "\r\n";
  out << "# The rows of a case follow its case row, in this order; rows beginning with # are "
         "notes.\r\n";
  for (const RowKind r : kRows) {
    // The notes are written without CSV quoting although several contain commas. Such a row splits
    // into more cells than the header has, which does no harm because import passes over a row by
    // its first cell alone. A line break inside a note would put the rest on a row without '#'.
    for (const deck::Field& f : row_fields(r))
      out << "# " << names(r).csv << " " << f.name << ": " << note_of(f.name) << "\r\n";
  }
  for (const RowKind r : kRows) {
    for (int k = 1; k <= count_of(r); ++k) {
      out << names(r).csv;
      // Cell 0 already holds the kind of the row, so the loop starts at 1. A comma goes out for
      // each further column, filled or not, which gives every row as many cells as the header.
      for (size_t c = 1; c < std::size(kInputColumns); ++c) {
        const std::string_view column = kInputColumns[c];
        out << ',';
        // There is one case, so its number is a constant 1, while `k` numbers the rows within
        // their own kind: the two section rows get index 1 and 2.
        if (column == "case" && names(r).index != nullptr) out << 1;
        if (column == "index" && names(r).list != nullptr) out << k;
      }
      out << "\r\n";
    }
  }
  return out.str();
}

// The members of one object, each value null, with a note on each.
void json_members(std::ostream& out, RowKind r, int k, const char* indent) {
  // `k` is written only for kinds that stand in a list; for the others the argument has no effect.
  if (names(r).list != nullptr) out << "\"" << names(r).index << "\": " << k << ", ";
  const char* sep = "";
  for (const deck::Field& f : row_fields(r)) {
    // A field of letter 'A' starts as an empty string, the others as null.
    out << sep << "\"" << f.name << "\": " << (f.letter == 'A' ? "\"\"" : "null");
    sep = ", ";
  }
  // The notes come in a second pass so that the values stay together on one line. Each note brings
  // its own leading comma, so the text ends without one and the caller can go on with a further
  // member or a closing brace. The field's name in the key keeps the notes of one object apart;
  // read_json refuses a key that stands twice.
  for (const deck::Field& f : row_fields(r)) {
    out << ",\n" << indent << "\"// " << f.name << "\": \"" << json_escape(note_of(f.name)) << "\"";
  }
}

std::string json_template() {
  std::ostringstream out;
  out << "{\n  \"//\": [";
  const char* sep = "";
  for (const char* line : {kHowTo[0], kHowTo[1], kHowTo[2],
                           "Members whose key begins with // are notes; import passes them over.",
                           "A value left null is named by import as not filled in."}) {
    out << sep << "\n    \"" << json_escape(line) << "\"";
    sep = ",";
  }
  out << "],\n  ";
  // The run's members stand ahead of "cases": read_json hands on a streamed item together with the
  // members read before its array, so these are known by the first case.
  json_members(out, kRows[0], 1, "  ");
  out << ",\n  \"cases\": [\n    {\"case\": 1, ";
  json_members(out, kRows[1], 1, "     ");
  // The kinds from index 2 on become arrays inside the case object, whose brace stays open until
  // after the loop.
  for (size_t k = 2; k < std::size(kRows); ++k) {
    const RowKind r = kRows[k];
    out << ",\n     \"" << names(r).list << "\": [";
    for (int i = 1; i <= count_of(r); ++i) {
      out << (i == 1 ? "\n       {" : ",\n       {");
      json_members(out, r, i, "        ");
      out << "}";
    }
    out << "]";
  }
  out << "}\n  ]\n}\n";
  return out.str();
}

}  // namespace

std::string inputs_template(InputsFormat format) {
  return format == InputsFormat::kJson ? json_template() : csv_template();
}

}  // namespace levelprof::tools
