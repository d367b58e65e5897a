#include "run/run.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "profile/reach.h"
#include "profile/section_table.h"
#include "report/blocks.h"
#include "report/header.h"
#include "run/build_info.h"
#include "run/deck.h"
#include "run/deck_grammar.h"
#include "run/platform.h"
#include "run/termination.h"

namespace levelprof {

namespace {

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

// Reads one read of the deck's order and does at once what follows it: the
// echo of a header record, the check of a count or index, the derivation
// that needs the record's values before the next one is read.
void take(const deck::Read& r, deck::DeckOrder& order, RunState& st, Units& units,
          const Steps& step) {
  recio::InputUnit& in = units.unit5();
  switch (r.kind) {
    case deck::RecordKind::kRunTitle:
      step(RunStep::kRunTitle);
      deck::read_title(in, st.title);
      break;
    case deck::RecordKind::kCaseCount:
      step(RunStep::kCaseCount);
      st.ncase = deck::read_case_count(in);
      order.set_case_count(st.ncase);
      report::write_title_block(units.unit6(), st.title);
      report::write_case_count_line(units.unit6(), st.ncase);
      break;
    case deck::RecordKind::kCaseTitle:
      st.icase = r.icase;
      step(RunStep::kCaseTitle);
      deck::read_title(in, st.case_title);
      report::write_case_line(units.unit6(), st.icase, st.case_title);
      break;
    case deck::RecordKind::kCaseSize:
      step(RunStep::kCaseSize);
      deck::read_case_size(in, st);
      report::write_case_size_line(units.unit6(), st);
      deck::check_counts(st.icase, st.n, st.nd, st.ne);
      order.set_case_size(st.n, st.nd, st.ne);
      break;
    case deck::RecordKind::kGroupLine:
      if (r.group == deck::Group::kSecno) step(RunStep::kSectionGroups);
      deck::read_group(in, st, r.group);
      if (r.group == deck::Group::kWidth) {
        step(RunStep::kDistances);
        derive_distances(st);
      }
      break;
    case deck::RecordKind::kGrainPoint:
      step(RunStep::kGrainPointRead, r.index);
      deck::read_grain_point(in, st, r.index);
      deck::check_index("grain point", "IP", r.index, st.ip[static_cast<size_t>(r.index)],
                        st.icase);
      step(RunStep::kGrainPoint, r.index);
      derive_grain_point(st, r.index);
      break;
    case deck::RecordKind::kBoundary:
      step(RunStep::kBoundaryRead, r.index);
      deck::read_boundary(in, st, r.index);
      deck::check_index("boundary", "IB", r.index, st.ib[static_cast<size_t>(r.index)], st.icase);
      prepare_boundary(st, r.index);
      break;
  }
}

// Once every record of the case is read: the grain points interpolated, the
// reaches prepared and solved, and the case's blocks written.
CaseEnding solve_case(RunState& st, Units& units, RunObserver* observer, const Steps& step) {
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
    report::write_table_rows(out, st, st.ib[static_cast<size_t>(j)],
                             st.ib[static_cast<size_t>(j) + 1]);
  }
  if (st.option != 2) {
    report::write_summary_heading(out);
    report::write_summary_pairs(out, st);
  }
  report::write_separator(out);
  return CaseEnding::kCompleted;
}

}  // namespace

namespace {

int run_units(RunState& st, Console& console, NameBuffer& names, Units& units,
              RunObserver* observer) {
  const recio::InputUnit* unit5 = nullptr;
  bool finished = false;  // the observer hears of the end once
  try {
    recio::InputUnit& in = units.unit5();
    unit5 = &in;
    const Steps step(observer, st, in);
    deck::DeckOrder order;
    while (const std::optional<deck::Read> r = order.next()) {
      take(*r, order, st, units, step);
      if (!r->ends_case) continue;
      const CaseEnding ending = solve_case(st, units, observer, step);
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
    // A run that ends before its deck is known says what it held where it
    // would have said it.
    if (console.guard != nullptr) {
      try {
        console.guard->release();
      } catch (const Failure&) {
      }
    }
    if (observer != nullptr && !finished) observer->finished(st, &f, unit5);
    return failure_end(console.out, units, f);
  }
}

}  // namespace

int run(RunState& st, Console& console, std::vector<std::string> args, RunObserver* observer) {
  NameBuffer names(console.in, console.out, std::move(args));
  Units units(console, names);
  return run_units(st, console, names, units, observer);
}

int run_files(RunState& st, Console& console, const UnitFiles& files, RunObserver* observer) {
  // Never asked: both units are named.
  NameBuffer names(console.in, console.out, {});
  Units units(console, names, files);
  return run_units(st, console, names, units, observer);
}

namespace {

constexpr std::string_view kUsage =
    "Usage: levelprof [DECK [REPORT]]\n"
    "Reads the deck DECK and writes its report to REPORT; a name not given is\n"
    "asked for on standard input. A deck named --help is given as ./--help.\n"
    "  levelprof --help     this text\n"
    "  levelprof --version  the version\n";

// A lone --help or --version asks about the program, not for a deck of that
// name: without this the run would end in "File not found" (code 1032).
std::optional<std::string> about(const std::vector<std::string>& args, const char* version) {
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help") return std::string(kUsage);
  if (args[0] == "--version") return version_text("levelprof", version);
  return std::nullopt;
}

}  // namespace

int run_main(int argc, char** argv, const char* version) {
  platform::prepare_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<std::string> text = about(args, version)) {
    platform::OsError e{};
    return platform::write_all(1, text->data(), text->size(), e) ? 0 : 1;
  }
  auto st = std::make_unique<RunState>();
  auto in = std::make_unique<FdReader>(0, "USER", false);
  auto out = std::make_unique<FdWriter>(1, "USER", false);
  auto err = std::make_unique<FdWriter>(2, "ERR", false);
  ConsoleOut guarded(*out);
  if (platform::is_disk_file(1)) guarded.hold();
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
