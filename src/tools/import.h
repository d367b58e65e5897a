// Reading the values of a deck back from the JSON or CSV that
// `export --inputs` writes (or a spreadsheet saved in its layout), checking
// every value against the field it must be written in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/deck_inputs.h"
#include "tools/finding_codes.h"
#include "tools/text_stream.h"

namespace levelprof::tools {

enum class InputsFormat { kJson, kCsv };

// One fault of the file: the line of the file, the row it lies in ("row 7
// (case 1, section 3)" for CSV, "case 1, section 3" for JSON), the field, and
// why; a fault of the JSON text itself has its column too.
struct ImportError {
  uint64_t line = 0;
  std::string row;
  std::string field;
  std::string reason;
  FindingCode code;
  uint64_t column = 0;  // from 1; 0 when the fault is a whole value's
};

// Reads the file from `in`, handing the deck's values to `sink` as they are
// complete (the run title and NCASE, then case after case), so that a file
// of any length is read holding one case; nothing is handed on after a
// fault. Returns the faults, in file order: a deck is written only when
// there are none. A UTF-8 byte-order mark before either format is passed
// over.
std::vector<ImportError> import_inputs(TextStream& in, InputsFormat format, InputsSink& sink);

struct ImportResult {
  DeckInputs inputs;                // complete when `errors` is empty
  std::vector<ImportError> errors;  // in file order; the deck is written only when empty
};

// The whole file in memory.
ImportResult import_inputs(const std::string& text, InputsFormat format);

// The format of `file` holding `text`: its extension (.json, .csv, in any
// case), else JSON when the text begins with '{'. The stream is looked at
// ahead, not read.
InputsFormat inputs_format(const std::string& file, TextStream& in);
InputsFormat inputs_format(const std::string& file, std::string_view text);

// An input file for a new deck with every value left to fill in, each column
// or member told in notes that import passes over: in CSV, rows whose first
// cell begins with '#'; in JSON, members whose key begins with "//".
std::string inputs_template(InputsFormat format);

// "FILE:LINE: error: ROW: FIELD: REASON", or "FILE:LINE:COL: error: ..."
// for a fault of the JSON text.
std::string error_text(const std::string& file, const ImportError& e);

}  // namespace levelprof::tools
