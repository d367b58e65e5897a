/*
 * Turns a run of a deck into plain values that outlive it. An observer copies numbers out of the
 * run's state as the run reports its steps, builds one case at a time, and moves it to a handler
 * when the case ends or the run stops inside it. The overload that takes a choice is built on the
 * streaming one: its handler keeps the chosen cases, and the notes are worked out after the run.
 */
#include "tools/solved_deck.h"

#include <algorithm>

#include "tools/deck_run.h"

namespace levelprof::tools {

namespace {

class Collector final : public RunObserver {
 public:
  Collector(SolvedDeck& out, const CaseHandler& each_case) : out_(out), each_case_(each_case) {}

  // Each step copies what an earlier step has read: the run title at the case count, the case
  // title at the case size. Copying a step sooner would take the values left from before.
  void step(RunStep s, int, const RunState& st, const recio::InputUnit&) override {
    switch (s) {
      case RunStep::kRunTitle:
        break;
      case RunStep::kCaseCount:
        out_.title = title_text(st.title);
        break;
      case RunStep::kCaseTitle:
        out_.ncase = st.ncase;
        current_ = SolvedCase{};
        current_->number = st.icase;
        break;
      case RunStep::kCaseSize:
        current_->title = title_text(st.case_title);
        break;
      default:
        take_counts(st);
        break;
    }
  }

  // Both end sections belong to the reach, so neighbours share one: with IB(1) = 1 and IB(2) = 5,
  // reach 1 has rows 1 to 5 and reach 2 starts at 5 again. A case must be open.
  void reach_solved(const RunState& st, int j, Outcome outcome, int iterations) override {
    SolvedReach r;
    r.reach = j;
    r.first = st.ib[j];
    r.last = st.ib[j + 1];
    r.hd = st.hd[j];
    r.h = st.h[j + 1];
    r.k = st.k[j];
    r.outcome = outcome;
    r.iterations = iterations;
    for (int i = r.first; i <= r.last; ++i) {
      r.rows.push_back(SectionRow{i, st.secno[i], st.dist[i], st.length[i], st.avele[i],
                                  st.width[i], st.ds[i], st.s[i], st.db[i], st.bx[i], st.po[i],
                                  st.pa[i], st.dy[i], st.hl[i]});
    }
    current_->reaches.push_back(std::move(r));
  }

  void case_ended(const RunState& st, CaseEnding ending) override {
    take_counts(st);
    current_->ending = ending;
    hand_over();
  }

  // A case still open here is one the run stopped inside; it goes out with no ending. The failure
  // is stored first so that the handler can see it.
  void finished(const RunState& st, const Failure* failure, const recio::InputUnit*) override {
    out_.ncase = st.ncase;
    if (failure != nullptr) out_.failure = *failure;
    if (current_) hand_over();
  }

 private:
  void hand_over() {
    each_case_(out_, std::move(*current_));
    // A moved-from optional still holds a value; without the reset, finished() would hand the same
    // case over twice.
    current_.reset();
  }

  void take_counts(const RunState& st) {
    if (!current_) return;
    SolvedCase& c = *current_;
    c.n = st.n;
    c.nd = st.nd;
    c.ne = st.ne;
    c.option = st.option;
  }

  SolvedDeck& out_;
  const CaseHandler& each_case_;
  std::optional<SolvedCase> current_;
};

}  // namespace

SolvedDeck solve_deck(DeckSource& src, const CaseHandler& each_case) {
  SolvedDeck deck;
  Collector collector(deck, each_case);
  run_deck(src, collector);
  return deck;
}

SolvedDeck solve_deck(DeckSource& src, const PlotChoice& choice) {
  std::vector<SolvedCase> kept;
  SolvedDeck deck = solve_deck(src, [&](const SolvedDeck&, SolvedCase&& c) {
    const bool chosen = choice.cases.empty() ? kept.size() < choice.max_cases
                                             : std::find(choice.cases.begin(), choice.cases.end(),
                                                         c.number) != choice.cases.end();
    if (chosen) kept.push_back(std::move(c));
  });
  deck.cases = std::move(kept);
  // The second test keeps the note away when the run stopped early: of 20 cases with only 5 kept,
  // the first 12 are not drawn.
  if (choice.cases.empty() && deck.ncase > static_cast<int>(choice.max_cases) &&
      deck.cases.size() == choice.max_cases) {
    deck.notes.push_back("the deck has " + std::to_string(deck.ncase) + " cases; the first " +
                         std::to_string(choice.max_cases) +
                         " are drawn (choose others with --case N)");
  }
  for (size_t k = 0; k < choice.cases.size(); ++k) {
    const int n = choice.cases[k];
    const bool drawn = std::any_of(deck.cases.begin(), deck.cases.end(),
                                   [&](const SolvedCase& c) { return c.number == n; });
    // Looks only at the choices before this one, so 7, 3, 7 reports case 7 once.
    const bool repeated =
        std::find(choice.cases.begin(), choice.cases.begin() + static_cast<long>(k), n) !=
        choice.cases.begin() + static_cast<long>(k);
    if (drawn || repeated) continue;
    // A run stopped before NCASE was read leaves it 0: then no case is
    // known to be absent, only not reached.
    const bool ncase_known = !deck.failure || deck.ncase > 0;
    if (ncase_known && n > deck.ncase) {
      deck.absent.push_back(n);
    } else {
      deck.notes.push_back("case " + std::to_string(n) +
                           " was not reached: the run stopped before it");
    }
  }
  return deck;
}

std::string title_text(const Title& t) {
  std::string s;
  for (const Word4& w : t) s.append(w.data(), w.size());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const char* outcome_name(Outcome o) {
  return o == Outcome::kConverged ? "converged" : "rejected";
}

const char* ending_name(CaseEnding e) {
  switch (e) {
    case CaseEnding::kCompleted:
      return "completed";
    case CaseEnding::kCutShort:
      return "cut_short";
    case CaseEnding::kRejected:
      return "rejected";
  }
  return "";
}

}  // namespace levelprof::tools
