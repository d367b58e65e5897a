// The values a deck gives the run, record by record, read with the run's own
// reading: what `export --inputs` writes and what `import` turns into a deck.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diag/failure.h"

namespace levelprof::tools {

struct SectionInput {
  float secno = 0, length = 0, width = 0;
};

struct GrainPointInput {
  int32_t ip = 0;
  float p1 = 0, p2 = 0, p3 = 0;
};

struct BoundaryInput {
  int32_t ib = 0;
  float h = 0, hd = 0;
};

struct CaseInput {
  std::string title;  // as read, trailing blanks removed
  int32_t n = 0, nd = 0, ne = 0, option = 0;
  std::vector<SectionInput> sections;         // max(0, N)
  std::vector<GrainPointInput> grain_points;  // max(0, ND)
  std::vector<BoundaryInput> boundaries;      // max(0, NE)
};

struct DeckInputs {
  std::string title;  // as read, trailing blanks removed
  int32_t ncase = 0;
  std::vector<CaseInput> cases;  // max(0, NCASE)
};

// What reading a deck's records gave. The records follow from the counts
// alone, so every case is read whatever its computation would do; a record
// that does not convert, or the end of the deck before one, stops the
// reading and leaves `failure` set with the record (from 1) and the column
// where it happened.
struct InputsRead {
  DeckInputs inputs;
  std::optional<Failure> failure;
  uint64_t record = 0;
  uint64_t column = 0;
};

InputsRead read_inputs(const std::string& bytes);

// The `count` INTEGERs that one read with `tmpl` (I descriptors only) takes
// from a record holding `line`, exactly as the run reads them; null when the
// record does not convert.
std::optional<std::vector<int32_t>> read_integers(const std::string& line, const char* tmpl,
                                                  int count);

// Every value of the deck, each REAL as the shortest text that reads back to
// the same float. JSON: one document. CSV: RFC 4180, one row per record, the
// first three columns saying which record (see the CSV header below).
void write_inputs_json(std::ostream& out, const DeckInputs& d, const std::string& deck_name);
void write_inputs_csv(std::ostream& out, const DeckInputs& d);

// The header of the CSV table, in order.
inline constexpr const char* kInputColumns[] = {
    "record", "case",  "index", "title", "NCASE", "N",  "ND", "NE", "OPTION", "SECNO",
    "LENGTH", "WIDTH", "IP",    "P1",    "P2",    "P3", "IB", "H",  "HD"};

}  // namespace levelprof::tools
