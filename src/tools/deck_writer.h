// Writing a deck from its values: every field right-aligned in its columns,
// each text chosen so that the run's own field conversion reads back exactly
// the value given, and never through implied decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "run/deck_grammar.h"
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

// Writes a deck as its values come: the run title and NCASE, then each case
// in turn, so that one case at a time is held. CR LF after every record.
// Every value must already have passed the checks above (import does that,
// naming the row of each one), and the cases must be the NCASE that the
// header gives, each with the rows its counts give.
class DeckWriter final : public InputsSink {
 public:
  explicit DeckWriter(std::ostream& out) : out_(out) {}
  void header(const std::string& title, int32_t ncase) override;
  void case_read(int32_t number, const CaseInput& c) override;

 private:
  void flush();

  std::ostream& out_;
  std::string text_;  // the records of one case, reused
  deck::DeckOrder order_;
};

// The whole deck's bytes at once.
std::string write_deck(const DeckInputs& d);

}  // namespace levelprof::tools
