// Reading the values of a deck back from the JSON or CSV that
// `export --inputs` writes (or a spreadsheet saved in its layout), checking
// every value against the field it must be written in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/deck_inputs.h"
#include "tools/finding_codes.h"

namespace levelprof::tools {

enum class InputsFormat { kJson, kCsv };

// One fault of the file: the line of the file, the row it lies in ("row 7
// (case 1, section 3)" for CSV, "case 1, section 3" for JSON), the field, and
// why.
struct ImportError {
  uint64_t line = 0;
  std::string row;
  std::string field;
  std::string reason;
  FindingCode code;
};

struct ImportResult {
  DeckInputs inputs;
  std::vector<ImportError> errors;  // in file order; the deck is written only when empty
};

ImportResult import_inputs(const std::string& text, InputsFormat format);

// "FILE:LINE: error: ROW: FIELD: REASON".
std::string error_text(const std::string& file, const ImportError& e);

}  // namespace levelprof::tools
