#include "run/run.h"

#include <memory>
#include <string>

#include "profile/reach.h"
#include "profile/section_table.h"
#include "report/blocks.h"
#include "report/header.h"
#include "run/deck.h"
#include "run/platform.h"
#include "run/termination.h"

namespace levelprof {

namespace {

// Counts and indices beyond the arrays end the run instead of reaching them.
[[noreturn]] void capacity_error(const std::string& what) {
  throw Failure(what, code::kCapacity, static_cast<int>(IoClass::kDataFormat));
}

void check_count(const char* name, int32_t value, int32_t limit, int32_t icase) {
  if (value > limit) {
    capacity_error("Case " + std::to_string(icase) + ": " + name + " = " + std::to_string(value) +
                   " is above the limit of " + std::to_string(limit));
  }
}

void check_index(const char* record, const char* name, int number, int32_t value, int32_t icase) {
  if (value < 1 || value > kMaxSections) {
    capacity_error("Case " + std::to_string(icase) + ": " + record + " " + std::to_string(number) +
                   " has " + name + " = " + std::to_string(value) + ", outside 1.." +
                   std::to_string(kMaxSections));
  }
}

class ReportTrace final : public TraceSink {
 public:
  explicit ReportTrace(Units& units) : units_(units) {}
  void trace_line(float secno, float diff) override {
    report::write_trace_line(units_.unit6(), secno, diff);
  }

 private:
  Units& units_;
};

// Tells the observer, if there is one, that a step is about to run.
class Steps {
 public:
  Steps(RunObserver* observer, const RunState& st, const recio::InputUnit& deck)
      : observer_(observer), st_(st), deck_(deck) {}
  void operator()(RunStep s, int index = 0) const {
    if (observer_ != nullptr) observer_->step(s, index, st_, deck_);
  }

 private:
  RunObserver* observer_;
  const RunState& st_;
  const recio::InputUnit& deck_;
};

CaseEnding run_case(RunState& st, Units& units, RunObserver* observer) {
  recio::InputUnit& in = units.unit5();
  const Steps step(observer, st, in);
  step(RunStep::kCaseTitle);
  deck::read_title(in, st.case_title);
  report::write_case_line(units.unit6(), st.icase, st.case_title);
  step(RunStep::kCaseSize);
  deck::read_case_size(in, st);
  report::write_case_size_line(units.unit6(), st);
  check_count("N", st.n, kMaxSections, st.icase);
  check_count("ND", st.nd, kMaxGrainPoints, st.icase);
  check_count("NE", st.ne, kMaxBoundaries, st.icase);

  step(RunStep::kSectionGroups);
  deck::read_section_groups(in, st);
  step(RunStep::kDistances);
  derive_distances(st);
  for (int d = 1; d <= st.nd; ++d) {
    step(RunStep::kGrainPointRead, d);
    deck::read_grain_point(in, st, d);
    check_index("grain point", "IP", d, st.ip[static_cast<size_t>(d)], st.icase);
    step(RunStep::kGrainPoint, d);
    derive_grain_point(st, d);
  }
  for (int b = 1; b <= st.ne; ++b) {
    step(RunStep::kBoundaryRead, b);
    deck::read_boundary(in, st, b);
    check_index("boundary", "IB", b, st.ib[static_cast<size_t>(b)], st.icase);
    prepare_boundary(st, b);
  }
  step(RunStep::kInterpolation);
  interpolate_grain_points(st);
  step(RunStep::kReaches);
  prepare_reaches(st);

  recio::OutputUnit& out = units.unit6();
  ReportTrace trace(units);
  for (int32_t j = 1; j <= st.ne - 1; ++j) {
    step(RunStep::kReach, j);
    int iterations = 0;
    const Outcome outcome = solve_reach(st, j, st.option, trace, &iterations);
    if (observer != nullptr) observer->reach_solved(st, j, outcome, iterations);
    if (outcome == Outcome::kRejected) {
      report::write_error_line(out, j);
      return CaseEnding::kRejected;  // a rejected reach ends the case without a separator
    }
    if (st.option == 1) {
      report::write_separator(out);
      return CaseEnding::kCutShort;
    }
    report::write_k_line(out, j, st.k[static_cast<size_t>(j)]);
    report::write_table_heading(out);
    const int32_t last = st.ib[static_cast<size_t>(j) + 1];
    for (int32_t i = st.ib[static_cast<size_t>(j)]; i <= last; ++i) {
      report::write_table_row(out, st, i);
    }
  }
  if (st.option != 2) {
    report::write_summary_heading(out);
    report::write_summary_pairs(out, st);
  }
  report::write_separator(out);
  return CaseEnding::kCompleted;
}

}  // namespace

int run(RunState& st, Console& console, std::vector<std::string> args, RunObserver* observer) {
  NameBuffer names(console.in, console.out, std::move(args));
  Units units(console, names);
  const recio::InputUnit* unit5 = nullptr;
  bool finished = false;  // the observer hears of the end once
  try {
    recio::InputUnit& in = units.unit5();
    unit5 = &in;
    const Steps step(observer, st, in);
    step(RunStep::kRunTitle);
    deck::read_title(in, st.title);
    step(RunStep::kCaseCount);
    st.ncase = deck::read_case_count(in);
    report::write_title_block(units.unit6(), st.title);
    report::write_case_count_line(units.unit6(), st.ncase);
    // The case number never wraps: the loop runs exactly NCASE times.
    for (int64_t c = 1; c <= st.ncase; ++c) {
      st.icase = static_cast<int32_t>(c);
      const CaseEnding ending = run_case(st, units, observer);
      if (observer != nullptr) observer->case_ended(st, ending);
    }
    report::write_separator(units.unit6());
    // The report is whole on its medium before the stop line claims it; the
    // stop line itself belongs to the console, whatever unit 6 was called.
    units.flush_report();
    console.out.set_unit_name("USER");
    if (observer != nullptr) observer->finished(st, nullptr, unit5);
    finished = true;
    return normal_end(console.out, units, names.prompted());
  } catch (const Failure& raised) {
    // The report's buffered bytes were written before the failure: a
    // failure to hand them on came first and is the one reported.
    const Failure f = units.earlier_failure(raised);
    if (observer != nullptr && !finished) observer->finished(st, &f, unit5);
    return failure_end(console.out, units, f);
  }
}

int run_main(int argc, char** argv) {
  platform::prepare_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto st = std::make_unique<RunState>();
  auto in = std::make_unique<FdReader>(0, "USER", false);
  auto out = std::make_unique<FdWriter>(1, "USER", false);
  auto err = std::make_unique<FdWriter>(2, "ERR", false);
  ConsoleOut guarded(*out);
  Console console{.in = *in,
                  .out = guarded,
                  .err = *err,
                  .in_fd = 0,
                  .out_fd = 1,
                  .err_fd = 2,
                  .guard = &guarded};
  // Standard input holds the names or the deck: neither may be overwritten
  // by what the console says.
  guard_deck(console, 0);
  return run(*st, console, std::move(args));
}

}  // namespace levelprof
