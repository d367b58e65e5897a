// Writing a deck from its values: every field right-aligned in its columns,
// each text chosen so that the run's own field conversion reads back exactly
// the value given, and never through implied decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/deck_inputs.h"

namespace levelprof::tools {

// The w-column text of v for an Fw.d field, right-aligned, that the field
// reads back as exactly v (each candidate is read back to make sure): with a
// decimal point of its own, so that the d implied decimals do not apply, in
// fixed form when one fits and with an exponent otherwise. Only a value whose
// digits fill the whole field, where no point fits (10001.295 under F8.3), is
// written as its digits alone (10001295), which the field reads with its d
// implied decimals: a deck typed that way could not be written again
// otherwise. Null when no text of w columns reads back as exactly v (too
// many digits, -0, beyond the range).
std::optional<std::string> real_field_text(float v, int w, int d);

// The w-column text of v for an Iw field, right-aligned; a value too long in
// decimal is written in the base-16 form the field also reads (#FFFFFFF).
// Null when neither fits.
std::optional<std::string> int_field_text(int32_t v, int w);

// Why a title cannot stand in its 80 columns, or empty when it can.
std::string title_problem(const std::string& title);

// The deck's bytes, CR LF after every record. Every value must already have
// passed the checks above (import does that, naming the row of each one).
std::string write_deck(const DeckInputs& d);

}  // namespace levelprof::tools
