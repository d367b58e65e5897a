// Placing what stops the run: the record and field of a read that failed,
// and, for an arithmetic fault, the section, grain point or reach that
// caused it, found by probing the run's own stages on a copy of the state.
// What a fault means is a table: by the step the run was at and the kind of
// fault, a message built from the deck's values and the field it marks,
// named as the deck grammar names it.
#include <algorithm>
#include <cctype>

#include "profile/section_table.h"
#include "tools/check_internal.h"
#include "tools/export.h"
#include "tools/wording.h"

namespace levelprof::tools::check_parts {

namespace {

std::string stops_with(const Failure& f) {
  std::string what;
  if (f.code() == code::kNoConvergence) {
    what = "after " + std::to_string(kMaxIterations) + " iterations";
  } else if (names_its_unit(f)) {
    // The finding names the deck already; the unit the run read would not.
    what = std::string(io_class_text(static_cast<IoClass>(f.status()))) + " error";
  } else {
    what = failure_text(f, "");
  }
  return "the run stops here with error code " + std::to_string(f.code()) + " (" + what + ")";
}

// The faults a message tells apart.
enum class FaultClass {
  kEndOfDeck,      // the deck ends before a record the run needs
  kCapacity,       // a count or index beyond what the program holds
  kUnreadable,     // a field that will not convert, or another read error
  kDivide,         // a division by zero, or 0/0
  kDomain,         // a negative REAL to a fractional power
  kNoConvergence,  // a reach that never settles
  kOverflow,       // beyond the largest REAL, and any other arithmetic fault
};

FaultClass fault_class(const Failure& f) {
  // A count beyond capacity carries a read status too: the codes come first.
  if (f.code() == code::kEndOfFile) return FaultClass::kEndOfDeck;
  if (f.code() == code::kCapacity) return FaultClass::kCapacity;
  if (f.status() != 0) return FaultClass::kUnreadable;
  switch (f.code()) {
    case code::kZeroDivide:
    case code::kInvalid:
      return FaultClass::kDivide;
    case code::kPowerDomain:
      return FaultClass::kDomain;
    case code::kNoConvergence:
      return FaultClass::kNoConvergence;
    default:
      return FaultClass::kOverflow;
  }
}

// What a message draws on.
struct Fault {
  const Failure& failure;
  FaultClass kind;
  const RunState& st;      // as the run stopped
  const RunState* before;  // before the last derivation step: where probes start
  const CaseInfo& c;
  const DeckText& text;
  uint64_t record;   // the record the run was reading
  const Role* role;  // what that record is; null when not known
  int column;        // where the field that failed to read begins
  int index;         // the grain point, boundary or reach of the step
  int ncase;

  std::string where() const {
    return role != nullptr ? deck::record_name(*role) : "record " + std::to_string(record);
  }
  std::string stops() const { return stops_with(failure); }
};

// One finding of a fault: the record, the field it marks (width 0: the
// record, from its first column) and the message.
struct Finding {
  uint64_t record = 0;
  deck::Field field;
  std::string text;
};
using Findings = std::vector<Finding>;

// The first m in from..to - 1 for which `stage`, run on a copy of the state
// before it with its `count` cut to m, fails; `to` when none does, as the
// whole count fails.
int first_failing(const Fault& x, int from, int to, int32_t RunState::*count,
                  void (*stage)(RunState&)) {
  int m = from;
  for (; m < to; ++m) {
    RunState probe = *x.before;
    probe.*count = m;
    try {
      stage(probe);
    } catch (const Failure&) {
      break;
    }
  }
  return m;
}

// ---------------------------------------------------------------------------
// Reads that fail.

Findings end_of_deck(const Fault& x, std::string what) {
  if (x.text.ended_by_mark()) {
    what += "; a Ctrl-Z at line " + std::to_string(x.text.mark().pos.line) + " ends the data";
  }
  return {{x.record, {}, what + "; " + x.stops()}};
}

Findings no_record(const Fault& x) {
  return end_of_deck(x,
                     "the deck holds no record: it needs a run title, a case count and the cases");
}

Findings too_few_cases(const Fault& x) {
  if (x.role == nullptr || x.role->icase <= 1) return {};
  return end_of_deck(x, "the deck ends before case " + std::to_string(x.role->icase) +
                            ": NCASE = " + std::to_string(x.ncase) +
                            " asks for more cases than the deck holds");
}

// Where grain points or boundaries run out, ND or NE may be the fault rather
// than a line: "ND + NE = 5 on line 4 asks for more ... than the 4 lines
// found (lines 8-11)", or nothing before the case's first such line.
std::string counts_run_out(const Fault& x) {
  const uint64_t first = x.c.grain_rec.empty()
                             ? (x.c.boundary_rec.empty() ? 0 : x.c.boundary_rec.front())
                             : x.c.grain_rec.front();
  if (first == 0 || first >= x.record) return "";
  const uint64_t l1 = x.text.position(first).line, l2 = x.text.position(x.record - 1).line;
  return "ND + NE = " + std::to_string(std::max(x.st.nd, 0) + std::max(x.st.ne, 0)) + " on line " +
         std::to_string(x.text.position(x.c.size_rec).line) +
         " asks for more grain point and boundary lines than the " +
         plural(x.record - first, "line", "lines") + " found (" + editor_lines(l1, l2) +
         "): probably ND or NE is too large";
}

// A record the counts of the case ask for.
Findings case_record_missing(const Fault& x) {
  std::string what = "the deck ends before " + x.where() +
                     ", which the case needs next (N = " + std::to_string(x.st.n) +
                     ", ND = " + std::to_string(x.st.nd) + ", NE = " + std::to_string(x.st.ne) +
                     ")";
  if (const std::string counts = counts_run_out(x); !counts.empty())
    what += "; " + counts + ", or a line is missing";
  return end_of_deck(x, what);
}

Findings record_missing(const Fault& x) {
  return end_of_deck(x, "the deck ends before " + x.where());
}

Findings counts_over_capacity(const Fault& x) {
  struct Count {
    const char* value;
    int n, limit;
    const char* units;
  };
  const Count counts[] = {{"N", x.st.n, kMaxSections, "sections"},
                          {"ND", x.st.nd, kMaxGrainPoints, "grain points"},
                          {"NE", x.st.ne, kMaxBoundaries, "boundaries"}};
  const Role size{RecordKind::kCaseSize, x.c.number};
  Findings out;
  for (const Count& k : counts) {
    if (k.n <= k.limit) continue;
    out.push_back({x.c.size_rec, deck::field_named(size, k.value),
                   deck::record_name(size) + ": " + k.value + " = " + std::to_string(k.n) + " " +
                       k.units + " is more than the " + std::to_string(k.limit) +
                       " the program holds; " + x.stops()});
  }
  return out;
}

// IP or IB of the record just read, outside the sections the program holds.
Findings index_outside(const Fault& x, RecordKind kind, const char* value, int32_t index,
                       uint64_t record) {
  const Role r{kind, x.c.number, x.index};
  return {{record, deck::field_named(r, value),
           deck::record_name(r) + ": " + value + " = " + std::to_string(index) +
               " names no section: a section index must lie in 1.." + std::to_string(kMaxSections) +
               "; " + x.stops()}};
}

Findings grain_index_outside(const Fault& x) {
  return index_outside(x, RecordKind::kGrainPoint, "IP", x.st.ip[x.index], x.c.grain_rec.back());
}

Findings boundary_index_outside(const Fault& x) {
  return index_outside(x, RecordKind::kBoundary, "IB", x.st.ib[x.index], x.c.boundary_rec.back());
}

// The data field the reading stopped in, marked from the column where the
// field began to the end of its columns. After a comma the fields move
// left: one may then begin in columns the template skips, and the message
// can only name the column.
Findings unreadable_field(const Fault& x) {
  const std::string_view line = x.text.record(x.record);
  const auto begin = static_cast<size_t>(x.column - 1);
  const std::vector<deck::Field> fields =
      x.role != nullptr ? deck::fields_of(*x.role) : std::vector<deck::Field>{};
  auto holds = [&](const deck::Field& f) {
    return f.letter != 'X' && x.column >= f.column && x.column < f.column + f.width;
  };
  auto next = [&](const deck::Field& f) { return f.letter != 'X' && f.column > x.column; };
  const auto in = std::find_if(fields.begin(), fields.end(), holds);
  const auto after = std::find_if(fields.begin(), fields.end(), next);
  deck::Field mark;
  mark.column = x.column;
  mark.width = 1;
  std::string what = x.where() + ": ";
  std::string_view chars;
  if (in != fields.end()) {
    mark.width = in->column + in->width - x.column;
    what += in->words + " in " + deck::columns_text(*in);
    if (begin < line.size()) chars = line.substr(begin, static_cast<size_t>(mark.width));
  } else if (begin < line.size()) {
    what += "column " + std::to_string(x.column);
    const size_t width = after != fields.end() ? static_cast<size_t>(after->width) : line.size();
    chars = line.substr(begin, width);
  }
  what += " holds '" + shown(trim_right(chars)) + "', which ";
  if (x.failure.code() == code::kIntField) {
    what += "is not a whole number the run can read";
  } else if (x.failure.code() == code::kRealField) {
    what += "is not a number the run can read, or lies beyond the REAL range";
  } else {
    what += "the run cannot read";
  }
  // Words where a grain point or boundary belongs: probably the next case's
  // title, read because ND or NE asks for more lines than the case holds.
  const bool counted = x.role != nullptr && (x.role->kind == RecordKind::kGrainPoint ||
                                             x.role->kind == RecordKind::kBoundary);
  const std::string_view text = trim_right(line);
  const bool words = std::count_if(text.begin(), text.end(), [](char c) {
                       return std::isalpha(static_cast<unsigned char>(c)) != 0;
                     }) > 1;
  if (const std::string counts = counted && words ? counts_run_out(x) : ""; !counts.empty()) {
    what += "; if the line is the next case's title, " + counts;
  }
  return {{x.record, mark, what + "; " + x.stops()}};
}

// ---------------------------------------------------------------------------
// Arithmetic faults, placed on the record whose values cause them.

Findings distance_overflow(const Fault& x) {
  const CaseInfo& c = x.c;
  const int m = first_failing(x, 1, std::max(x.st.n, 1), &RunState::n, derive_distances);
  // DIST sums every LENGTH up to the section: the caret marks where the sum
  // gives out, not a LENGTH that is wrong in itself.
  deck::Field at = deck::section_place(c.number, deck::Group::kLength, x.st.n, m).field;
  at.width = 1;
  return {{group_record(c, x.st.n, deck::Group::kLength, m), at,
           "case " + std::to_string(c.number) + ", LENGTH group: at section " + std::to_string(m) +
               " the cumulative distance DIST or the attributed length AVELE goes beyond the "
               "largest REAL; " +
               x.stops()}};
}

// A finding on value `value` of the grain point of the step.
Finding on_grain_point(const Fault& x, const char* value, const std::string& text) {
  const Role r{RecordKind::kGrainPoint, x.c.number, x.index};
  return {x.c.grain_rec[x.index - 1], deck::field_named(r, value),
          deck::record_name(r) + ": " + text};
}

std::string grain_values(const RunState& st) {
  return "P1 = " + shortest(st.p1) + ", P2 = " + shortest(st.p2) + ", P3 = " + shortest(st.p3);
}

// DS as the grain point derives it: each of P1, P2 and P3 is divided by 1000
// and rounded to a REAL before the product and the quotient.
constexpr const char* kDsFormula = "DS = (P1/1000)*(P2/1000)/(P3/1000)";

Findings divisor_zero(const Fault& x) {
  const float p3 = x.st.p3;
  const std::string divisor = p3 == 0.0f
                                  ? std::string("P3 = 0")
                                  : "P3 = " + shortest(p3) + " is so small that P3/1000 is zero";
  const std::string why =
      x.failure.code() == code::kInvalid
          ? divisor + ", and (P1/1000)*(P2/1000) is zero too, so " + kDsFormula + " is 0/0"
          : divisor + ", and " + kDsFormula + " divides by it";
  return {on_grain_point(x, "P3", why + "; " + x.stops())};
}

// Marks the first negative value of the three.
Findings ds_negative(const Fault& x) {
  return {on_grain_point(x,
                         x.st.p1 < 0   ? "P1"
                         : x.st.p2 < 0 ? "P2"
                                       : "P3",
                         std::string(kDsFormula) + " is negative (" + grain_values(x.st) +
                             "), and S = DS^1.5 has no value for it; " + x.stops())};
}

Findings ds_too_large(const Fault& x) {
  return {on_grain_point(
      x, "P1",
      std::string(kDsFormula) + " (" + grain_values(x.st) +
          ") is too large: DS, S = DS^1.5, DB or BX goes beyond the largest REAL; " + x.stops())};
}

// The interpolation between grain points m - 1 and m that fails, marked on
// the IP of grain point m.
Findings interpolation(const Fault& x) {
  const CaseInfo& c = x.c;
  if (x.st.nd < 2) return {};
  const int m = first_failing(x, 2, x.st.nd, &RunState::nd, interpolate_grain_points);
  const int d = m - 1;
  const int a = x.st.ip[d], b = x.st.ip[m];
  const Role r{RecordKind::kGrainPoint, c.number, m};
  const std::string how =
      x.kind == FaultClass::kDivide
          ? "divides by zero: both sections lie at the same cumulative distance DIST = " +
                shortest(x.before->dist[a]) + ", with sections between them"
      : x.kind == FaultClass::kDomain
          ? "gives a negative DS at a section between them, and S = DS^1.5 has no value for it"
          : "gives a DS, S, DB or BX beyond the largest REAL";
  return {{c.grain_rec[m - 1], deck::field_named(r, "IP"),
           deck::record_name(r) + ": interpolating DS between grain points " + std::to_string(d) +
               " and " + std::to_string(m) + " (sections " + std::to_string(a) + " and " +
               std::to_string(b) + ") " + how + "; " + x.stops()}};
}

// The reach m - 1 whose preparation fails, marked on the IB of its first boundary.
Findings reach_preparation(const Fault& x) {
  const CaseInfo& c = x.c;
  if (x.st.ne < 2) return {};
  const int m = first_failing(x, 2, x.st.ne, &RunState::ne, prepare_reaches);
  const Role r{RecordKind::kBoundary, c.number, m - 1};
  return {{c.boundary_rec[m - 2], deck::field_named(r, "IB"),
           deck::record_name(r) + ": preparing reach " + std::to_string(m - 1) +
               ", half the LENGTH after its first section times DB goes beyond the largest "
               "REAL; " +
               x.stops()}};
}

// A finding on reach j of the step, on the record of its last boundary j + 1;
// no value: on the record.
Finding on_reach(const Fault& x, const char* value, const std::string& text) {
  const Role r{RecordKind::kBoundary, x.c.number, x.index + 1};
  return {x.c.boundary_rec[x.index], value != nullptr ? deck::field_named(r, value) : deck::Field{},
          deck::record_name(r) + ": reach " + std::to_string(x.index) + " (sections " +
              std::to_string(x.st.ib[x.index]) + "-" + std::to_string(x.st.ib[x.index + 1]) + ") " +
              text + "; " + x.stops()};
}

Findings reach_never_settles(const Fault& x) {
  return {on_reach(x, "H",
                   "never comes within 0.0005 of its target H = " + shortest(x.st.h[x.index + 1]) +
                       ": at this level the rounding of the running level keeps the last HL "
                       "off by a step, and the iterations repeat")};
}

Findings reach_divides(const Fault& x) {
  bool all_zero = true;
  for (int i = x.st.ib[x.index]; i <= x.st.ib[x.index + 1]; ++i)
    all_zero = all_zero && x.st.bx[i] == 0.0f;
  return {on_reach(x, nullptr,
                   all_zero ? "has BX = 0 at every section (DS, WIDTH or the attributed length is "
                              "zero), so K = (H - HD)/SUM divides by a zero sum"
                            : "divides by zero")};
}

Findings reach_overflow(const Fault& x) {
  const size_t j = static_cast<size_t>(x.index);
  return {on_reach(x, "H",
                   "gives K or a level beyond the largest REAL: the sum of BX is tiny against "
                   "the level difference H - HD = " +
                       shortest(x.st.h[j + 1]) + " - " + shortest(x.st.hd[j]))};
}

Findings stopped_here(const Fault& x) {
  return {{x.record, {}, x.where() + ": " + x.stops()}};
}

// What a fault at a step means. The first rule that matches and finds
// something gives the findings; the last matches every fault.
using C = FindingCode;

struct FaultRule {
  std::optional<RunStep> step;      // none: at any step
  std::optional<FaultClass> fault;  // none: any fault the rules before leave
  Findings (*explain)(const Fault&);
  FindingCode code;
};

const FaultRule kFaultRules[] = {
    {RunStep::kRunTitle, FaultClass::kEndOfDeck, no_record, C::kDeckEndsEarly},
    {RunStep::kCaseTitle, FaultClass::kEndOfDeck, too_few_cases, C::kDeckEndsEarly},
    {RunStep::kSectionGroups, FaultClass::kEndOfDeck, case_record_missing, C::kDeckEndsEarly},
    {RunStep::kGrainPointRead, FaultClass::kEndOfDeck, case_record_missing, C::kDeckEndsEarly},
    {RunStep::kBoundaryRead, FaultClass::kEndOfDeck, case_record_missing, C::kDeckEndsEarly},
    {std::nullopt, FaultClass::kEndOfDeck, record_missing, C::kDeckEndsEarly},
    {RunStep::kCaseSize, FaultClass::kCapacity, counts_over_capacity, C::kCountOverCapacity},
    {RunStep::kGrainPointRead, FaultClass::kCapacity, grain_index_outside,
     C::kIndexOutsideSections},
    {RunStep::kBoundaryRead, FaultClass::kCapacity, boundary_index_outside,
     C::kIndexOutsideSections},
    {std::nullopt, FaultClass::kUnreadable, unreadable_field, C::kUnreadableField},
    {RunStep::kDistances, std::nullopt, distance_overflow, C::kDistanceOverflow},
    {RunStep::kGrainPoint, FaultClass::kDivide, divisor_zero, C::kDsDividesByZero},
    {RunStep::kGrainPoint, FaultClass::kDomain, ds_negative, C::kDsNegative},
    {RunStep::kGrainPoint, std::nullopt, ds_too_large, C::kDsOverflow},
    {RunStep::kInterpolation, FaultClass::kDivide, interpolation, C::kInterpolationDividesByZero},
    {RunStep::kInterpolation, FaultClass::kDomain, interpolation, C::kInterpolationNegative},
    {RunStep::kInterpolation, std::nullopt, interpolation, C::kInterpolationOverflow},
    {RunStep::kReaches, std::nullopt, reach_preparation, C::kReachPreparationOverflow},
    {RunStep::kReach, FaultClass::kNoConvergence, reach_never_settles, C::kReachNeverSettles},
    {RunStep::kReach, FaultClass::kDivide, reach_divides, C::kReachDividesByZero},
    {RunStep::kReach, std::nullopt, reach_overflow, C::kReachOverflow},
    {std::nullopt, std::nullopt, stopped_here, C::kRunStops},
};

bool is_read_fault(FaultClass k) {
  return k == FaultClass::kEndOfDeck || k == FaultClass::kCapacity || k == FaultClass::kUnreadable;
}

bool matches(const FaultRule& rule, RunStep step, FaultClass fault) {
  if (rule.step && *rule.step != step) return false;
  // A rule for any fault at a step of the computation is for its arithmetic faults.
  if (!rule.fault) return !rule.step || !is_read_fault(fault);
  return *rule.fault == fault;
}

}  // namespace

void Checker::failure_diagnostic(const RunState& st, const Failure& f,
                                 const recio::InputUnit& deck) {
  const uint64_t rec = deck.record_number();
  const auto column = static_cast<int>(deck.field_column());
  const Fault x{f,   fault_class(f), st,     snapshot_.get(), case_, text_,
                rec, role(rec),      column, last_index_,     ncase_};
  if (last_step_ == RunStep::kReach && !is_read_fault(x.kind) && extends_order_error(st, f)) return;
  for (const FaultRule& rule : kFaultRules) {
    if (!matches(rule, last_step_, x.kind)) continue;
    Findings found = rule.explain(x);
    if (found.empty()) continue;
    for (Finding& g : found) add_field(rule.code, g.record, g.field, std::move(g.text));
    break;
  }
  // The diagnostic just added is the one of the failure.
  if (errors_ + warnings_ > 0) failure_line_ = last_added_.line;
}

// A boundary out of order already has its error: a fault in the reach it
// ends is its consequence, and the error says the run stops there.
bool Checker::extends_order_error(const RunState& st, const Failure& f) {
  const int j = last_index_;
  if (st.ib[j + 1] > st.ib[j]) return false;
  const Position at = text_.position(case_.boundary_rec[j], 1);
  for (Diagnostic& d : diags_) {
    if (d.severity == Severity::kError && d.pos.line == at.line && d.pos.column == at.column) {
      d.message += "; " + stops_with(f);
      failure_line_ = at.line;
      return true;
    }
  }
  return false;
}

}  // namespace levelprof::tools::check_parts
