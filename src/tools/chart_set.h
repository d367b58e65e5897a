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
  // The decks' titles, " / " between them.
  std::string title() const;
};

// The most series one chart tells apart by colour and line style.
inline constexpr size_t kMaxSeries = 8;

// plot and view: the charts of the decks of `a` written by `write` to -o
// FILE (`extension` names its kind), then the notes. 0 written, 1 when a
// run stopped early (what it computed is written), 2 when nothing is.
using ChartWriter = void (*)(std::ostream& out, const ChartSet& set);
int chart_command(const Args& a, const std::string& command, const char* extension,
                  size_t max_cases, ChartWriter write, std::ostream& out, std::ostream& err);

// The levels of `series[s]` less those of series[0], row by row of its
// reaches: the k-th row of a SEC.NO meets the k-th row of the same SEC.NO
// in series[0] (a reach limit has a row in each of its reaches); none where
// series[0] has no such row.
std::vector<std::optional<float>> hl_differences(const Chart& c, size_t s);

// Colour and dash pattern (empty: a solid line) of a key and a style.
const char* series_colour(size_t key);
const char* series_dashes(size_t style);

}  // namespace levelprof::tools
