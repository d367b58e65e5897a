// The level profile of a solved deck drawn as one self-contained SVG: a panel
// per case with HL along the cumulative distance, the start levels HD and
// target levels H at the boundaries, the reach limits, axes and a legend.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/solved_deck.h"

namespace levelprof::tools {

void write_svg(std::ostream& out, const SolvedDeck& deck, const std::string& deck_name);

// Text made safe for XML character data and attribute values. Bytes above
// 127 are taken as Latin-1 characters; control characters become blanks.
std::string xml_escape(std::string_view s);

}  // namespace levelprof::tools
