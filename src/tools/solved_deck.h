// What a run of a deck computed, reach by reach, as the values stood when
// each reach's table would be printed: the numbers behind export and plot.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/failure.h"
#include "profile/reach.h"
#include "profile/run_state.h"
#include "run/run.h"
#include "tools/deck_source.h"

namespace levelprof::tools {

struct SectionRow {
  int section = 0;  // the section index i
  float secno, dist, length, avele, width, ds, s, db, bx, po, pa, dy, hl;
};

// A row's values in the order of the report's columns, with DIST after SEC.NO.
inline std::array<float, 13> section_values(const SectionRow& r) {
  return {r.secno, r.dist, r.length, r.avele, r.width, r.ds, r.s,
          r.db,    r.bx,   r.po,     r.pa,    r.dy,    r.hl};
}

struct SolvedReach {
  int reach = 0;            // j
  int first = 0, last = 0;  // IB(j), IB(j+1)
  float hd = 0, h = 0;      // HD(j), H(j+1)
  float k = 0;
  Outcome outcome = Outcome::kConverged;
  int iterations = 0;
  std::vector<SectionRow> rows;  // sections IB(j)..IB(j+1)
};

struct SolvedCase {
  int number = 0;
  std::string title;  // trailing blanks removed
  int n = 0, nd = 0, ne = 0, option = 0;
  std::vector<SolvedReach> reaches;  // in the order solved
  std::optional<CaseEnding> ending;  // none when the run stopped inside the case
};

struct SolvedDeck {
  std::string title;
  int ncase = 0;
  std::vector<SolvedCase> cases;   // the cases kept (see solve_deck)
  std::optional<Failure> failure;  // what stopped the run, if anything did
  std::vector<std::string> notes;  // what the user should know of the choice of cases
  std::vector<int> absent;         // cases asked for beyond the deck's NCASE
};

// Hands each case to `each_case` as soon as it ends (or the run stops inside
// it), with the deck's title and NCASE as far as they are read, so that a
// deck of any length is handled in bounded memory. The returned deck holds
// no case. Throws DeckReadError.
using CaseHandler = std::function<void(const SolvedDeck&, SolvedCase&&)>;
SolvedDeck solve_deck(DeckSource& src, const CaseHandler& each_case);

// The cases to keep: those numbered in `cases`, or else the first
// `max_cases`. A case numbered beyond NCASE is listed in `absent`, once.
struct PlotChoice {
  std::vector<int> cases;
  size_t max_cases = 12;
};
SolvedDeck solve_deck(DeckSource& src, const PlotChoice& choice);

// A title's 80 characters with trailing blanks removed.
std::string title_text(const Title& t);

const char* outcome_name(Outcome o);
const char* ending_name(CaseEnding e);

}  // namespace levelprof::tools
