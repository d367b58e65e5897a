// The grammar of a deck, said once: the kinds of record, the template that
// reads each, the names and roles of their values, and the order in which
// the records follow one another as a function of the counts read so far.
// The run reads a deck by walking it; every tool that reads, writes, checks
// or mends a deck walks the same description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace levelprof::deck {

// The templates that read the records.
inline constexpr const char* kTitleTemplate = "(20A4)";
inline constexpr const char* kCaseCountTemplate = "(I8)";
inline constexpr const char* kCaseSizeTemplate = "(4I8)";
inline constexpr const char* kSecnoTemplate = "(10F8.3)";
inline constexpr const char* kTenthsTemplate = "(10F8.1)";  // LENGTH and WIDTH
inline constexpr const char* kGrainPointTemplate = "(I8,3(8X,F8.5))";
inline constexpr const char* kBoundaryTemplate = "(I8,2F16.3)";

enum class RecordKind {
  kRunTitle,
  kCaseCount,
  kCaseTitle,
  kCaseSize,
  kGroupLine,  // a line of the SECNO, LENGTH or WIDTH group
  kGrainPoint,
  kBoundary,
};

// The three section groups, in the order they follow one another.
enum class Group { kSecno, kLength, kWidth };
inline constexpr int kGroupCount = 3;

// The quantity a group gives each section: "SECNO", "LENGTH", "WIDTH".
const char* group_name(Group g);

// One line of the deck as the grammar places it.
struct Record {
  RecordKind kind = RecordKind::kRunTitle;
  int32_t icase = 0;            // the case, from 1 (0 before the first case)
  int32_t index = 0;            // grain point d or boundary b
  Group group = Group::kSecno;  // group lines only
  int32_t first = 0;            // group lines: the first section on the line
  int32_t count = 0;            // group lines: sections on the line (0 on the line of N <= 0)
};

// A data field of a record, or a run of columns the reading skips.
struct Field {
  char letter = 'X';  // 'I', 'F', 'A', or 'X' for skipped columns
  int column = 0;     // first column, from 1
  int width = 0;
  int decimals = 0;     // implied decimals of an F field
  std::string name;     // the value's short name: "N", "IP", "SECNO"; empty for 'X'
  std::string words;    // the value in words: "the number of sections N"
  int32_t section = 0;  // group lines: the section the value belongs to
};

// The template that reads a record of this kind (for group lines, the
// template of the line's group).
const char* template_of(const Record& r);
// The fields of the record in column order; a title is one 'A' field of its
// 80 columns, and a short last group line holds only its sections' fields.
// The answer lives as long as the program, except for a group line whose
// first section is above kMaxCachedSection: that answer lives through the
// calling thread's next 15 calls.
inline constexpr int32_t kMaxCachedSection = 300;
const std::vector<Field>& fields_of(const Record& r);
// The data field of the value named `name` ("IP", "P3", "NE"); for a group
// line, the first field of the group's quantity. Width 0 when the record has
// no such value.
Field field_named(const Record& r, const std::string& name);
// "columns 9-16".
std::string columns_text(const Field& f);
// The last column the record's fields reach.
int last_column(const Record& r);
// The record in words: "the run title record", "case 2, boundary 3",
// "case 1, LENGTH group (sections 11-20)".
std::string record_name(const Record& r);

// Values of a group on one line, as its template lays them out.
int values_per_line(Group g);
// Lines a group takes for N sections: one ignored line when N <= 0.
int32_t group_lines(Group g, int32_t n);
// Where section i (1..N) of a group stands: the line within the group (from
// 0) and the line's record.
struct SectionPlace {
  int32_t line = 0;
  Record record;
  Field field;
};
SectionPlace section_place(int32_t icase, Group g, int32_t n, int32_t i);

// One read transfer of the deck: a single record, or a whole section group
// of one or more lines.
struct Read {
  RecordKind kind = RecordKind::kRunTitle;
  int32_t icase = 0;
  int32_t index = 0;            // grain point d or boundary b
  Group group = Group::kSecno;  // section groups
  int32_t n = 0;                // section groups: N of the case
  bool ends_case = false;       // the last read of its case

  int32_t lines() const;
  // Line k (from 0) of the read as a record.
  Record line(int32_t k) const;
};

// The order of the reads of a deck, one at a time. Which reads come depends
// on the counts the deck gives: after the case-count read, say NCASE with
// `set_case_count`; after a case-size read, say N, ND and NE with
// `set_case_size`. Counts not said are taken as zero. The case number never
// wraps: NCASE cases follow for any NCASE >= 1.
class DeckOrder {
 public:
  // The next read, or none after the last record of the last case.
  std::optional<Read> next();
  void set_case_count(int32_t ncase) { ncase_ = ncase; }
  void set_case_size(int32_t n, int32_t nd, int32_t ne) {
    n_ = n;
    nd_ = nd;
    ne_ = ne;
  }

 private:
  enum class State {
    kRunTitle,
    kCaseCount,
    kCaseTitle,
    kCaseSize,
    kGroup,
    kGrainPoint,
    kBoundary,
    kEnd
  };
  std::optional<Read> start_case();
  std::optional<Read> after_groups();
  std::optional<Read> after_grain_points();

  State state_ = State::kRunTitle;
  int32_t ncase_ = 0;
  int64_t icase_ = 0;
  int32_t n_ = 0, nd_ = 0, ne_ = 0;
  int group_ = 0;
  int32_t index_ = 0;
};

}  // namespace levelprof::deck
