#include "tools/solved_deck.h"

#include "tools/deck_run.h"

namespace levelprof::tools {

namespace {

class Collector final : public RunObserver {
 public:
  explicit Collector(SolvedDeck& out) : out_(out) {}

  void step(RunStep s, int, const RunState& st, const recio::InputUnit&) override {
    switch (s) {
      case RunStep::kRunTitle:
        break;
      case RunStep::kCaseCount:
        out_.title = title_text(st.title);
        break;
      case RunStep::kCaseTitle:
        out_.ncase = st.ncase;
        out_.cases.push_back(SolvedCase{});
        out_.cases.back().number = st.icase;
        break;
      case RunStep::kCaseSize:
        out_.cases.back().title = title_text(st.case_title);
        break;
      default:
        take_counts(st);
        break;
    }
  }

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
    out_.cases.back().reaches.push_back(std::move(r));
  }

  void case_ended(const RunState& st, CaseEnding ending) override {
    take_counts(st);
    out_.cases.back().ending = ending;
  }

  void finished(const RunState& st, const Failure* failure, const recio::InputUnit*) override {
    out_.ncase = st.ncase;
    if (failure != nullptr) out_.failure = *failure;
  }

 private:
  void take_counts(const RunState& st) {
    SolvedCase& c = out_.cases.back();
    c.n = st.n;
    c.nd = st.nd;
    c.ne = st.ne;
    c.option = st.option;
  }

  SolvedDeck& out_;
};

}  // namespace

SolvedDeck solve_deck(const std::string& bytes) {
  SolvedDeck deck;
  Collector collector(deck);
  run_deck(bytes, collector);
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
