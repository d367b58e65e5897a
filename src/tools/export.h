// The numbers of a solved deck for spreadsheets and scripts: one row per
// section of every solved reach, in CSV (RFC 4180) or as one JSON document.
#pragma once

#include <ostream>
#include <string>

#include "tools/solved_deck.h"

namespace levelprof::tools {

// The shortest decimal text that reads back to exactly v.
std::string shortest(float v);

// The error report's text line for a failure of a deck read from `deck_name`.
std::string failure_text(const Failure& f, const std::string& deck_name);

void write_csv(std::ostream& out, const SolvedDeck& deck);
void write_json(std::ostream& out, const SolvedDeck& deck, const std::string& deck_name);

// Text made safe for a JSON string (without the quotes). Bytes above 127 are
// taken as Latin-1 characters, control characters are escaped.
std::string json_escape(std::string_view s);

}  // namespace levelprof::tools
