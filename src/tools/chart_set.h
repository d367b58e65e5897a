// Solved decks laid out as charts for plot and view: which case of which
// deck goes on which chart, in which colour and line style, how a series'
// levels compare with the first series of its chart, and what the reader
// must be told (cases left out, sections that do not run forward, a run
// that stopped).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/report_walk.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

// One case of one deck drawn as a line set on a chart.
struct ChartSeries {
  size_t deck = 0;                   // index into ChartSet::decks
  const SolvedCase* kase = nullptr;  // in ChartSet::decks[deck]
  size_t key = 0;                    // colour: per deck, or per case when one deck is shown
  size_t style = 0;                  // line style: the series' place on its chart
  std::string label;                 // "spring.dat, case 1" or "case 1"
};

struct Chart {
  std::string title;
  std::vector<ChartSeries> series;  // differences are taken against series[0]
  std::vector<std::string> notes;   // sections that do not run forward
  bool any_rejected() const;
  bool any_reach() const;
  // The series whose sections and reach limits are labelled: the first
  // that has a reach.
  const ChartSeries& labelled() const;
};

struct ChartSet {
  std::vector<std::string> names;  // the decks as named on the command line
  std::vector<SolvedDeck> decks;
  std::vector<Chart> charts;
  // Several decks or several chosen cases share a chart; otherwise each case
  // has its own.
  bool overlaid = false;
  // Said on standard error and in the picture: cases left out, cases not
  // reached, sections that do not run forward.
  std::vector<std::string> notes;
  // The decks' titles, each once, " / " between them.
  std::string title() const;
  // The decks' titles, each once, in the order of the decks.
  std::vector<std::string> titles() const;
};

// The most series one chart tells apart by colour and line style.
inline constexpr size_t kMaxSeries = 8;

// plot and view: the charts of the decks of `a` written by `write` to -o
// FILE (`extension` names its kind), then the notes. 0 written, 1 when a
// run stopped early (what it computed is written), 2 when nothing is.
using ChartWriter = void (*)(std::ostream& out, const ChartSet& set);
int chart_command(const Args& a, const std::string& command, const char* extension,
                  size_t max_cases, ChartWriter write, std::ostream& out, std::ostream& err);

// The row of series[0] that each row of `series[s]` is compared with, rows
// counted through the reaches in order: the k-th row of a SEC.NO meets the
// k-th row of the same SEC.NO in series[0] (a reach limit has a row in each
// of its reaches; past the last, the last); none where series[0] has no row
// of that SEC.NO.
std::vector<std::optional<size_t>> matched_rows(const Chart& c, size_t s);

// The rows of a case, through its reaches in order.
std::vector<const SectionRow*> rows_of(const SolvedCase& c);

// The levels of `series[s]` less those of the rows they are matched with in
// series[0], row by row; none where there is no such row.
std::vector<std::optional<float>> hl_differences(const Chart& c, size_t s);

// A value of a table column as the report prints it, blanks around it
// removed: `column` counts the report's columns from 0 (SEC.NO, LENGTH, ...,
// HL). With `wide`, in a field wide enough for any value, so that a label
// shows the report's rounding rather than asterisks.
std::string printed(float v, size_t column, bool wide = false);
// K as the K line prints it.
std::string printed_k(float k);
// DIST, the sum of LENGTHs, as the report prints a LENGTH, in a wide field.
std::string printed_dist(float v);
// HL less the reference's HL as the two printed levels differ ("-0.002");
// empty when either prints asterisks.
std::string printed_level_difference(float hl, float base);

// The report's column index of HL, and of SEC.NO.
inline constexpr size_t kSecnoColumn = 0, kLengthColumn = 1, kHlColumn = 11;

// Colour and dash pattern (empty: a solid line) of a key and a style.
const char* series_colour(size_t key);
const char* series_dashes(size_t style);

}  // namespace levelprof::tools
