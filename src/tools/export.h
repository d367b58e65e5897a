// The numbers of a solved deck for spreadsheets and scripts: one row per
// section of every solved reach, in CSV (RFC 4180) or as one JSON document.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tools/solved_deck.h"

namespace levelprof::tools {

// The shortest decimal text that reads back to exactly v.
std::string shortest(float v);

// The error report's text line for a failure of a deck read from `deck_name`.
std::string failure_text(const Failure& f, const std::string& deck_name);

// Whether the failure's text is that of an I/O error on a unit ("Data format
// error in file ..."), which names the unit the run read, rather than a text
// of its own ("Case 1: N = 301 is above the limit of 300").
bool names_its_unit(const Failure& f);

// Writes the values of one deck after another, each case as soon as the run
// has finished it, so that memory stays bounded however long the decks are.
// With several decks, CSV rows begin with a deck column and JSON holds
// {"decks": [...]} with one document per deck.
class Exporter {
 public:
  Exporter(std::ostream& out, bool json, bool many_decks);
  // Runs the deck and writes what it computed; returns what stopped the run,
  // if anything did. Throws DeckReadError.
  std::optional<Failure> deck(DeckSource& src, const std::string& name);
  void finish();

 private:
  void begin_deck(const SolvedDeck& d);
  void write_case(const SolvedCase& c);

  std::ostream& out_;
  bool json_, many_;
  size_t decks_ = 0;
  std::string name_;
  bool deck_begun_ = false;
  size_t cases_in_deck_ = 0;
  std::string text_;  // a case's text, its buffer reused
};

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// break, or, with `blank_ends`, a blank at either end.
std::string csv_field(const std::string& s, bool blank_ends = false);

// Text made safe for a JSON string (without the quotes). Bytes above 127 are
// taken as Latin-1 characters, control characters are escaped.
std::string json_escape(std::string_view s);

}  // namespace levelprof::tools
