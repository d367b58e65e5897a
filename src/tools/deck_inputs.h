// The values a deck gives the run, record by record, read with the run's own
// reading: what `export --inputs` writes and what `import` turns into a deck.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "diag/failure.h"
#include "recio/input.h"
#include "run/deck_grammar.h"
#include "tools/deck_text.h"

namespace levelprof::tools {

// Each kind of row also gives its values as a tuple, in the order of its
// fields (see row_fields), so that reading, writing and checking a row need
// not name them one by one.
struct SectionInput {
  float secno = 0, length = 0, width = 0;

  // The value a section group gives this section.
  float& of(deck::Group g) {
    return g == deck::Group::kSecno ? secno : g == deck::Group::kLength ? length : width;
  }
  float of(deck::Group g) const { return const_cast<SectionInput&>(*this).of(g); }
  auto values() { return std::tie(secno, length, width); }
  auto values() const { return std::tie(secno, length, width); }
};

struct GrainPointInput {
  int32_t ip = 0;
  float p1 = 0, p2 = 0, p3 = 0;
  auto values() { return std::tie(ip, p1, p2, p3); }
  auto values() const { return std::tie(ip, p1, p2, p3); }
};

struct BoundaryInput {
  int32_t ib = 0;
  float h = 0, hd = 0;
  auto values() { return std::tie(ib, h, hd); }
  auto values() const { return std::tie(ib, h, hd); }
};

struct CaseInput {
  std::string title;  // as read, trailing blanks removed
  int32_t n = 0, nd = 0, ne = 0, option = 0;
  std::vector<SectionInput> sections;         // max(0, N)
  std::vector<GrainPointInput> grain_points;  // max(0, ND)
  std::vector<BoundaryInput> boundaries;      // max(0, NE)
  auto values() { return std::tie(title, n, nd, ne, option); }
  auto values() const { return std::tie(title, n, nd, ne, option); }
};

struct DeckInputs {
  std::string title;  // as read, trailing blanks removed
  int32_t ncase = 0;
  std::vector<CaseInput> cases;  // max(0, NCASE)
  auto values() { return std::tie(title, ncase); }
  auto values() const { return std::tie(title, ncase); }
};

// The rows of the inputs table and document, in the order a case lists them.
enum class RowKind { kRun, kCase, kSection, kGrainPoint, kBoundary };

struct RowNames {
  const char* csv;    // the record cell of a CSV row
  const char* word;   // in messages
  const char* list;   // JSON: the case's array of these rows
  const char* index;  // JSON: the member that numbers them
};
inline constexpr RowNames kRowNames[] = {
    {"run", "run", nullptr, nullptr},
    {"case", "case", nullptr, "case"},
    {"section", "section", "sections", "section"},
    {"grain", "grain point", "grain_points", "grain_point"},
    {"boundary", "boundary", "boundaries", "boundary"},
};
inline const RowNames& names(RowKind k) {
  return kRowNames[static_cast<size_t>(k)];
}

// The named fields that hold a row's values, as the grammar lays them out:
// data fields in order, skipped columns left out, a title one field, and a
// section row one value of each group.
const std::vector<deck::Field>& row_fields(RowKind k);

// Hears the values of a deck as its records are read: the run title and
// NCASE once, then each case as soon as its last record is read, so that no
// more than one case is held at a time.
class InputsSink {
 public:
  virtual void header(const std::string& title, int32_t ncase) = 0;
  virtual void case_read(int32_t number, const CaseInput& c) = 0;

 protected:
  ~InputsSink() = default;
};

// What reading a deck's records gave. The records follow from the counts
// alone, so every case is read whatever its computation would do; a record
// that does not convert, the end of the deck before one, or a count beyond
// what the program holds (which the run refuses too) stops the reading and
// leaves `failure` set with the record (from 1) and the column where it
// happened.
struct InputsRead {
  DeckInputs inputs;  // the cases only when read from bytes in memory
  std::optional<Failure> failure;
  uint64_t record = 0;
  uint64_t column = 0;
};

// Reads the deck from `src`, handing each case to `sink` as it is complete.
// `text`, when given, watches the bytes as well; the records before the one
// being read are released from it as the reading goes on, so that memory
// stays bounded however long the deck is.
InputsRead read_inputs(recio::ByteReader& src, InputsSink& sink, DeckText* text = nullptr);
// The whole deck in memory.
InputsRead read_inputs(const std::string& bytes);

// The INTEGERs of a record of counts holding `line`, exactly as the run
// reads them: NCASE, or N, ND, NE and OPTION; null when the record does not
// convert.
std::optional<std::vector<int32_t>> read_integers(const std::string& line, const deck::Record& r);

// Every value of the deck, each REAL as the shortest text that reads back to
// the same float. JSON: one document. CSV: RFC 4180, one row per record, the
// first three columns saying which record (see the CSV header below). A case
// is written as it comes; `finish` closes the document.
class InputsWriter final : public InputsSink {
 public:
  InputsWriter(std::ostream& out, bool json, std::string deck_name = "")
      : out_(out), json_(json), deck_name_(std::move(deck_name)) {}
  void header(const std::string& title, int32_t ncase) override;
  void case_read(int32_t number, const CaseInput& c) override;
  void finish();

 private:
  std::ostream& out_;
  bool json_;
  std::string deck_name_;
  bool first_case_ = true;
};

// The whole of `d` at once.
void write_inputs(InputsWriter&& w, const DeckInputs& d);

// The header of the CSV table, in order.
inline constexpr const char* kInputColumns[] = {
    "record", "case",  "index", "title", "NCASE", "N",  "ND", "NE", "OPTION", "SECNO",
    "LENGTH", "WIDTH", "IP",    "P1",    "P2",    "P3", "IB", "H",  "HD"};

}  // namespace levelprof::tools
