// The deck checker's observer: it follows the run step by step, keeps what
// each record is, checks each case once its records are read, and gathers
// the findings. The text scans are in check_scan.cpp, the placing of a fault
// that stops the run in check_faults.cpp.
#include "tools/check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "profile/section_table.h"
#include "recio/field_columns.h"
#include "recio/output.h"
#include "recio/real_out.h"
#include "report/blocks.h"
#include "tools/check_internal.h"
#include "tools/deck_run.h"
#include "tools/export.h"
#include "tools/field_guess.h"

namespace levelprof::tools {

namespace check_parts {

namespace {

// The sections whose DS this case's grain points set: the grain points' own
// sections, and those that the run's interpolation stage fills between them,
// found by running that stage on a copy of the state with DS unset.
SectionSet sections_given_ds(const RunState& st) {
  SectionSet set{};
  auto probe = std::make_unique<RunState>(st);
  probe->ds.fill(std::numeric_limits<float>::quiet_NaN());
  try {
    interpolate_grain_points(*probe);
  } catch (const Failure&) {
    // The run stops there with an error of its own; sections left unset
    // would only restate it.
    set.fill(true);
    return set;
  }
  for (size_t i = 1; i < set.size() && i < probe->ds.size(); ++i)
    set[i] = !std::isnan(probe->ds[i]);
  for (int d = 1; d <= std::min(st.nd, kMaxGrainPoints); ++d)
    set[static_cast<size_t>(st.ip[d])] = true;
  return set;
}

// The sections of the case's reaches, each from the IB of its first boundary
// to the IB of its last.
SectionSet sections_in_reaches(const RunState& st) {
  SectionSet set{};
  for (int j = 1; j < st.ne; ++j) {
    for (int i = std::max(st.ib[j], 1); i <= st.ib[j + 1] && i <= kMaxSections; ++i)
      set[static_cast<size_t>(i)] = true;
  }
  return set;
}

class StringSink final : public recio::ByteSink {
 public:
  void write(const char* p, size_t n) override { bytes.append(p, n); }
  void flush() override {}
  std::string bytes;
};

// The error line the report prints for a rejected reach j, as the report
// block composes it.
std::string error_line(int j) {
  StringSink sink;
  recio::OutputUnit unit(sink, false, "report");
  report::write_error_line(unit, j);
  std::string_view s = sink.bytes;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s.substr(s.rfind('\n') + 1));
}

}  // namespace

uint64_t group_record(const CaseInfo& c, int32_t n, deck::Group g, int i) {
  uint64_t rec = c.groups_rec;
  for (int k = 0; k < static_cast<int>(g); ++k) {
    rec += static_cast<uint64_t>(deck::group_lines(static_cast<deck::Group>(k), n));
  }
  return rec + static_cast<uint64_t>(deck::section_place(c.number, g, n, i).line);
}

// Line and column order, and at one place how its record reads before what
// the run makes of it: a value typed to the left comes before the fault it
// causes.
bool in_order(const Diagnostic& a, const Diagnostic& b) {
  const auto reading = [](const Diagnostic& d) { return static_cast<int>(d.code) >= 200; };
  return std::tuple(a.pos.line, a.pos.column, reading(a)) <
         std::tuple(b.pos.line, b.pos.column, reading(b));
}

void Checker::keep(Diagnostic d) {
  (d.severity == Severity::kError ? errors_ : warnings_)++;
  last_added_ = d.pos;
  diags_.push_back(std::move(d));
  // However many findings a deck gives, only the first in line order are kept.
  if (diags_.size() >= 2 * kMaxKept) {
    std::stable_sort(diags_.begin(), diags_.end(), in_order);
    diags_.resize(kMaxKept);
  }
}

// What stops the run is an error, and so is a reach that would run backwards.
Severity severity_of(FindingCode c) {
  const int n = static_cast<int>(c);
  return (n >= 200 && n < 300) || c == FindingCode::kBoundariesOutOfOrder ? Severity::kError
                                                                          : Severity::kWarning;
}

void Checker::add(FindingCode code, uint64_t record, int column, std::string message, int width) {
  const auto col = static_cast<uint64_t>(std::max(column, 1));
  keep({text_.position(record, col), severity_of(code), code, std::move(message),
        std::string(text_.line_at(record, col)), static_cast<uint64_t>(std::max(width, 1))});
}

void Checker::add_field(FindingCode code, uint64_t record, const deck::Field& field,
                        std::string message) {
  add(code, record, field.column, std::move(message), field.width);
}

void Checker::add_at(FindingCode code, const Spot& spot, std::string message) {
  keep({spot.pos, severity_of(code), code, std::move(message), spot.line});
}

void Checker::step(RunStep s, int index, const RunState& st, const recio::InputUnit& deck) {
  last_step_ = s;
  last_index_ = index;
  const uint64_t rec = deck.record_number();
  CaseInfo& c = case_;
  switch (s) {
    case RunStep::kRunTitle:
      return set_role(rec, Role{RecordKind::kRunTitle});
    case RunStep::kCaseCount:
      return set_role(rec, Role{RecordKind::kCaseCount});
    case RunStep::kCaseTitle:
      return begin_case(st, rec);
    case RunStep::kCaseSize:
      c.size_rec = rec;
      return set_role(rec, Role{RecordKind::kCaseSize, st.icase});
    case RunStep::kSectionGroups:
      return begin_section_groups(st, rec);
    case RunStep::kGrainPointRead:
      c.grain_rec.push_back(rec);
      return set_role(rec, Role{RecordKind::kGrainPoint, st.icase, index});
    case RunStep::kBoundaryRead:
      c.boundary_rec.push_back(rec);
      return set_role(rec, Role{RecordKind::kBoundary, st.icase, index});
    case RunStep::kInterpolation:
      // Every record of the case is read.
      check_grain_point_order(st);
      check_boundary_order(st);
      check_sections_without_ds(st);
      check_group_fields(st);
      break;
    case RunStep::kDistances:
      break;
    case RunStep::kReaches: {
      // The grain points of this case have now set DS at every section they reach.
      const SectionSet set = sections_given_ds(st);
      for (size_t i = 0; i < set.size(); ++i) ds_set_[i] = ds_set_[i] || set[i];
      break;
    }
    default:
      return;
  }
  // The probes that place a fault start from the state before the step.
  snapshot_ = std::make_unique<RunState>(st);
}

void Checker::begin_case(const RunState& st, uint64_t rec) {
  ncase_ = st.ncase;
  // The records before this case are done with: scanned, then forgotten.
  scan_records_before(rec);
  case_ = CaseInfo{};
  case_.number = st.icase;
  report_warned_ = {};
  ++cases_seen_;
  set_role(rec, Role{RecordKind::kCaseTitle, st.icase});
}

void Checker::begin_section_groups(const RunState& st, uint64_t rec) {
  case_.groups_rec = rec;
  case_.n = st.n;
  case_.nd = st.nd;
  case_.ne = st.ne;
  // The three groups follow one another, each on lines of its own.
  uint64_t line = rec;
  for (int g = 0; g < deck::kGroupCount; ++g) {
    const deck::Read read{RecordKind::kGroupLine, st.icase, 0, static_cast<deck::Group>(g), st.n};
    for (int32_t l = 0; l < read.lines(); ++l) set_role(line++, read.line(l));
  }
}

std::string Checker::left_over(const std::vector<int>& sections, const SectionSet& set) const {
  const bool any = std::any_of(sections.begin(), sections.end(), [&](int i) { return set[i]; });
  const bool all = std::all_of(sections.begin(), sections.end(), [&](int i) { return set[i]; });
  if (all) return "are left from an earlier case";
  if (any) return "are left from an earlier case or zero";
  return "are zero, as no case has set them";
}

void Checker::check_grain_point_order(const RunState& st) {
  const CaseInfo& c = case_;
  const deck::Field ip_field = field_of(RecordKind::kGrainPoint, "IP");
  for (int d = 1; d <= st.nd; ++d) {
    const uint64_t rec = c.grain_rec[d - 1];
    const std::string where = case_name() + ", grain point " + std::to_string(d) + ": IP = ";
    const int ip = st.ip[d];
    if (ip > st.n) {
      add_field(FindingCode::kGrainPointAboveN, rec, ip_field,
                where + std::to_string(ip) + " is above N = " + std::to_string(st.n) +
                    ": the grain point sets DS at a section this case does not describe");
    }
    if (d < 2 || ip > st.ip[d - 1]) continue;
    const int prev = st.ip[d - 1];
    add_field(FindingCode::kGrainPointsOutOfOrder, rec, ip_field,
              where + std::to_string(ip) +
                  (ip == prev ? " repeats the section of grain point " + std::to_string(d - 1) +
                                    ", whose DS it replaces there"
                              : " comes before section " + std::to_string(prev) +
                                    " of grain point " + std::to_string(d - 1) +
                                    ": grain points must follow the sections in order, and "
                                    "nothing is interpolated between these two"));
  }
}

void Checker::check_boundary_order(const RunState& st) {
  const CaseInfo& c = case_;
  const deck::Field ib_field = field_of(RecordKind::kBoundary, "IB");
  for (int b = 1; b <= st.ne; ++b) {
    const uint64_t rec = c.boundary_rec[b - 1];
    const std::string where = case_name() + ", boundary " + std::to_string(b) + ": IB = ";
    const int ib = st.ib[b];
    if (ib > st.n) {
      add_field(FindingCode::kBoundaryAboveN, rec, ib_field,
                where + std::to_string(ib) + " is above N = " + std::to_string(st.n) +
                    ": the reach uses sections whose SECNO, LENGTH and WIDTH this case does not "
                    "read");
    }
    if (b < 2 || ib > st.ib[b - 1]) continue;
    const int prev = st.ib[b - 1];
    const std::string reach = std::to_string(b - 1);
    add_field(
        FindingCode::kBoundariesOutOfOrder, rec, ib_field,
        where + std::to_string(ib) +
            (ib == prev ? " equals IB of boundary " + reach + ", so reach " + reach +
                              " has a single section"
                        : " is below IB = " + std::to_string(prev) + " of boundary " + reach +
                              ", so reach " + reach + " would run backwards") +
            "; boundary sections must increase" +
            (st.option == 1 && b >= 3 ? " (with OPTION = 1 the run solves only reach 1)" : ""));
  }
}

// Sections inside the reaches whose DS no grain point of this case sets.
void Checker::check_sections_without_ds(const RunState& st) {
  const CaseInfo& c = case_;
  if (st.ne < 2) return;
  const SectionSet covered = sections_given_ds(st), in_reach = sections_in_reaches(st);
  std::vector<int> bare;
  for (int i = 1; i <= kMaxSections; ++i) {
    if (in_reach[static_cast<size_t>(i)] && !covered[static_cast<size_t>(i)]) bare.push_back(i);
  }
  if (bare.empty()) return;
  const std::string values = "DS, S, DB and BX of " + section_list(bare) +
                             ", inside the reaches, " + left_over(bare, ds_set_);
  const std::string where = case_name() + ", grain point ";
  const deck::Field ip_field = field_of(RecordKind::kGrainPoint, "IP");
  if (st.nd <= 0) {
    add_field(FindingCode::kSectionsWithoutDs, c.size_rec, field_of(RecordKind::kCaseSize, "ND"),
              case_name() + ", case-size record: the case has no grain point (ND = " +
                  std::to_string(st.nd) + "), so " + values);
  } else if (bare.front() < st.ip[1]) {
    add_field(FindingCode::kSectionsWithoutDs, c.grain_rec.front(), ip_field,
              where + "1: the first grain point is at section " + std::to_string(st.ip[1]) +
                  ", after the first boundary at section " + std::to_string(st.ib[1]) + ", so " +
                  values);
  } else if (bare.back() > st.ip[st.nd]) {
    add_field(FindingCode::kSectionsWithoutDs, c.grain_rec.back(), ip_field,
              where + std::to_string(st.nd) + ": the last grain point is at section " +
                  std::to_string(st.ip[st.nd]) + ", before the last boundary at section " +
                  std::to_string(st.ib[st.ne]) + ", so " + values);
  } else {
    int d = 2;
    while (d < st.nd && st.ip[d] > st.ip[d - 1]) ++d;
    add_field(FindingCode::kSectionsWithoutDs, c.grain_rec[d - 1], ip_field,
              where + std::to_string(d) + ": with grain points out of order, " + values);
  }
}

void Checker::reach_solved(const RunState& st, int j, Outcome outcome, int) {
  ++reaches_solved_;
  const int i1 = st.ib[j], i2 = st.ib[j + 1];
  for (int i = i1; i <= i2; ++i) hl_set_[i] = true;
  // A converged reach prints its table unless OPTION = 1 cuts the case short.
  if (outcome == Outcome::kConverged && st.option != 1) check_report_fields(st, j);
  if (outcome != Outcome::kRejected) return;
  const CaseInfo& c = case_;
  add_field(FindingCode::kReachRejected, c.boundary_rec[j], field_of(RecordKind::kBoundary, "H"),
            case_name() + ", boundary " + std::to_string(j + 1) + ": reach " + std::to_string(j) +
                " (sections " + std::to_string(i1) + "-" + std::to_string(i2) +
                ") will not converge: its level falls from HD = " + shortest(st.hd[j]) +
                " to H = " + shortest(st.h[j + 1]) +
                ", so K is negative, and the first iteration ends at " + shortest(st.hl[i2]) +
                ", not within 0.0005 of H; the report prints \"" + error_line(j) +
                "\" and the case ends there");
}

void Checker::case_ended(const RunState& st, CaseEnding ending) {
  const CaseInfo& c = case_;
  if (ending != CaseEnding::kCompleted || st.option == 2 || st.n < 1) return;
  // The summary prints HL of sections 1..N; only the reaches set it in this case.
  const SectionSet solved = sections_in_reaches(st);
  std::vector<int> bare;
  for (int i = 1; i <= std::min(st.n, kMaxSections); ++i) {
    if (!solved[i]) bare.push_back(i);
  }
  if (bare.empty()) return;
  // hl_set_ already holds this case's reaches; they do not touch these sections.
  const std::string values = "the summary prints HL of " + section_list(bare) + ", outside " +
                             "every reach: those levels " + left_over(bare, hl_set_);
  if (st.ne < 2) {
    add_field(FindingCode::kLevelsOutsideReaches, c.size_rec, field_of(RecordKind::kCaseSize, "NE"),
              case_name() + ", case-size record: the case has no reach (NE = " +
                  std::to_string(st.ne) + "), yet " + values);
  } else {
    const bool before = bare.front() < st.ib[1];
    add_field(FindingCode::kLevelsOutsideReaches,
              before ? c.boundary_rec.front() : c.boundary_rec.back(),
              field_of(RecordKind::kBoundary, "IB"),
              case_name() + ", boundary " + std::to_string(before ? 1 : st.ne) +
                  ": the reaches cover sections " + std::to_string(st.ib[1]) + "-" +
                  std::to_string(st.ib[st.ne]) + " of its N = " + std::to_string(st.n) + ", so " +
                  values);
  }
}

void Checker::finished(const RunState& st, const Failure* failure, const recio::InputUnit* deck) {
  ncase_ = st.ncase;
  if (deck == nullptr) return;
  // A read that failed has begun its record: it counts as read. A count or
  // index over capacity is found once its record has been read whole.
  const bool read_failed =
      failure != nullptr && failure->status() != 0 && failure->code() != code::kCapacity;
  records_read_ = deck->record_number() - (read_failed ? 0 : 1);
  last_read_line_ = text_.position(records_read_).line;
  // What the run never reads is only summed up, however long it is.
  text_.summarise_from(records_read_ + 1);
  if (failure != nullptr) {
    failure_ = *failure;
    failure_diagnostic(st, *failure, *deck);
  }
}

// Values of the deck that the report's columns cannot hold: the report
// prints asterisks in their place.
namespace {

// Every value of every reach is asked about: those that surely fit are told
// apart without rendering them. An F field holds any finite value below
// 10^k - 1, k being the columns left by the point, the d decimals and a sign
// (rounding moves a value by at most a half); an E field of two exponent
// digits with room for sign, point, d digits and the exponent holds any value
// of a decimal exponent below 30 in size.
bool surely_fits(float v, const recio::FieldColumns& f) {
  if (!std::isfinite(v)) return false;
  const float a = std::fabs(v);
  if (f.letter == 'F') {
    static constexpr float kBelow[] = {0, 9, 99, 999, 9999, 99999, 999999, 9999999};
    const int digits = f.width - f.decimals - (v < 0 ? 2 : 1);
    return digits >= 1 && digits <= 7 && a < kBelow[digits];
  }
  return f.letter == 'E' && f.width >= f.decimals + 6 && (a == 0 || (a > 1e-30f && a < 1e30f));
}

bool shows_asterisks(float v, const recio::FieldColumns& f) {
  if (surely_fits(v, f)) return false;
  char buf[64];
  if (f.width <= 0 || f.width > static_cast<int>(sizeof buf)) return false;
  recio::render_real(buf, v, f.letter, f.width, f.decimals);
  return std::all_of(buf, buf + f.width, [](char c) { return c == '*'; });
}

std::string descriptor(const recio::FieldColumns& f) {
  return std::string(1, f.letter) + std::to_string(f.width) + "." + std::to_string(f.decimals);
}

std::vector<recio::FieldColumns> data_fields(const char* tmpl) {
  std::vector<recio::FieldColumns> f;
  for (const recio::FieldColumns& c : recio::field_columns(tmpl)) {
    if (c.letter != 'X') f.push_back(c);
  }
  return f;
}

const std::vector<recio::FieldColumns>& row_fields() {
  static const std::vector<recio::FieldColumns> fields = data_fields(report::kTableRowTemplate);
  return fields;
}

// The report's table row, column by column: its heading and the values it prints.
struct RowColumn {
  const char* name;
  Array1<float, kMaxSections, 1> RunState::*values;
};
constexpr RowColumn kRow[] = {
    {"SEC.NO", &RunState::secno}, {"LENGTH", &RunState::length}, {"AVE.LE.", &RunState::avele},
    {"WIDTH", &RunState::width},  {"DS", &RunState::ds},         {"S", &RunState::s},
    {"DB", &RunState::db},        {"BX", &RunState::bx},         {"PO", &RunState::po},
    {"PA", &RunState::pa},        {"DY", &RunState::dy},         {"HL", &RunState::hl}};
// The columns of the values the SECNO, LENGTH and WIDTH groups give, and HL's.
constexpr size_t kGroupColumns[deck::kGroupCount] = {0, 1, 3};
constexpr size_t kHlColumn = 11;

}  // namespace

// SECNO, LENGTH and WIDTH as read: the table prints them for the sections of
// the reaches, the summary SECNO for every section.
void Checker::check_group_fields(const RunState& st) {
  const CaseInfo& c = case_;
  if (st.option == 1 || st.n < 1) return;  // neither table nor summary is printed
  const SectionSet in_reach = sections_in_reaches(st);
  static const recio::FieldColumns summary_field =
      data_fields(report::kSummarySecnoTemplate).front();
  const int n = std::min(st.n, kMaxSections);
  for (int g = 0; g < deck::kGroupCount; ++g) {
    const auto group = static_cast<deck::Group>(g);
    const size_t col = kGroupColumns[g];
    const auto& values = st.*kRow[col].values;
    const recio::FieldColumns& table = row_fields()[col];
    const auto too_wide = [&](const recio::FieldColumns& f, bool every_section) {
      std::vector<int> wide;
      for (int i = 1; i <= n; ++i) {
        if ((every_section || in_reach[static_cast<size_t>(i)]) && shows_asterisks(values[i], f))
          wide.push_back(i);
      }
      return wide;
    };
    // The table first; SECNO the summary too, when it is printed.
    std::vector<int> wide = too_wide(table, false);
    const bool in_table = !wide.empty();
    if (!in_table && group == deck::Group::kSecno && st.option != 2)
      wide = too_wide(summary_field, true);
    if (wide.empty()) continue;
    const int i = wide.front();
    // A line shifted off its fields is told as such; what it reads follows from it.
    const uint64_t wide_rec = group_record(c, st.n, group, i);
    if (const Role* r = role(wide_rec); r != nullptr && shifted_line(*r, text_.record(wide_rec)))
      continue;
    const std::string column = in_table
                                   ? std::string("the report's ") + kRow[col].name + " column (" +
                                         descriptor(table) + "): the table prints asterisks there"
                                   : "the summary's SEC.NO. column (" + descriptor(summary_field) +
                                         "): the summary prints asterisks there";
    const char* name = deck::group_name(group);
    add_field(FindingCode::kInputTooWideForReport, group_record(c, st.n, group, i),
              deck::section_place(c.number, group, st.n, i).field,
              case_name() + ", " + name + " group: " + name + " = " + value_text(values[i]) +
                  " of section " + std::to_string(i) + " does not fit " + column +
                  others(wide.size(), "and for ", "more section", "more sections"));
  }
}

void Checker::check_report_fields(const RunState& st, int j) {
  const CaseInfo& c = case_;
  const std::string reach =
      case_name() + ", boundary " + std::to_string(j + 1) + ": reach " + std::to_string(j);
  // The columns the run computes; those read from the deck are checked as
  // read. HL is marked on the boundary's H, the others on its IB, once a case.
  for (size_t col = 0; col < std::size(kRow); ++col) {
    const bool hl = col == kHlColumn;
    if (std::count(std::begin(kGroupColumns), std::end(kGroupColumns), col) > 0 ||
        report_warned_[hl])
      continue;
    const recio::FieldColumns& f = row_fields()[col];
    const auto& values = st.*kRow[col].values;
    for (int i = st.ib[j]; i <= st.ib[j + 1]; ++i) {
      if (!shows_asterisks(values[i], f)) continue;
      report_warned_[hl] = true;
      add_field(FindingCode::kResultTooWideForReport, c.boundary_rec[static_cast<size_t>(j)],
                field_of(RecordKind::kBoundary, hl ? "H" : "IB"),
                reach + " gives " + kRow[col].name + " = " + value_text(values[i]) +
                    " at section " + std::to_string(i) + ", which does not fit the report's " +
                    kRow[col].name + " column (" + descriptor(f) +
                    "): the table prints asterisks there");
      break;
    }
  }
}

void Checker::scan_records_before(uint64_t end) {
  for (uint64_t r = scanned_ + 1; r < end; ++r) {
    if (const Role* role = this->role(r)) scan_record(r, *role);
    for (const Spot* s : {&text_.first_lone_lf(), &text_.first_lone_cr()}) {
      if (s->record == r && role(r) != nullptr) prefixes_[r] = deck::record_name(*role(r)) + ": ";
    }
  }
  tell_pointless();
  scanned_ = std::max(scanned_, end - 1);
  roles_.erase(roles_.begin(), roles_.lower_bound(end));
  text_.release_before(end);
}

CheckResult Checker::result() {
  scan_records_before(records_read_ + 1);
  scan_line_ends();
  if (!failure_) scan_unread();
  CheckResult r;
  r.diagnostics = std::move(diags_);
  std::stable_sort(r.diagnostics.begin(), r.diagnostics.end(), in_order);
  if (r.diagnostics.size() > kMaxKept) r.diagnostics.resize(kMaxKept);
  r.errors = errors_;
  r.warnings = warnings_;
  r.summary =
      plural(r.errors, "error", "errors") + ", " + plural(r.warnings, "warning", "warnings");
  if (failure_) {
    r.stop_text = stop_summary();
    r.summary += " (" + r.stop_text + ")";
    r.stop_line = failure_line_;
    r.read_through_line = last_read_line_;
    if (const uint64_t first = text_.first_unread_text(); first != 0) {
      r.unread_first_line = text_.position(first).line;
      r.unread_last_line = text_.last_unread_text_line();
    }
  } else {
    r.summary += " (" + plural(cases_seen_, "case", "cases") + ", " +
                 plural(reaches_solved_, "reach", "reaches") + " solved; the run ends normally)";
  }
  if (r.diagnostics.size() < static_cast<size_t>(r.errors + r.warnings)) {
    r.summary.insert(r.summary.size() - 1,
                     "; the first " + std::to_string(r.diagnostics.size()) + " are shown");
  }
  return r;
}

// Where the run stops and which lines it never reaches. An arithmetic fault
// is placed on the record that causes it, which may come before the last
// line the run has read.
std::string Checker::stop_summary() const {
  const uint64_t read = last_read_line_;
  std::string s = "the run stops at line " + std::to_string(failure_line_) + " with error code " +
                  std::to_string(failure_->code());
  if (read > failure_line_) s += ", after reading through line " + std::to_string(read);
  const uint64_t first = text_.first_unread_text();
  if (first == 0) return s + "; it reads every line of the deck";
  const uint64_t l1 = text_.position(first).line, l2 = text_.last_unread_text_line();
  return s + "; it never reaches " + editor_lines(l1, l2) +
         (l1 == l2 ? ", which is" : ", which are") + " not checked";
}

}  // namespace check_parts

using check_parts::Checker;

CheckResult check_deck(const std::string& bytes) {
  auto src = DeckSource::in_memory(bytes);
  return check_source(*src);
}

CheckResult check_source(DeckSource& src) {
  DeckText text;
  src.set_tap(&text);
  Checker checker(text);
  run_deck(src, checker);
  src.drain();
  src.set_tap(nullptr);
  return checker.result();
}

namespace {

// A line of the deck as the excerpt shows it, one character per column: a
// TAB is one column to the run, so it shows as a blank; other control
// characters and bytes beyond ASCII show as '?'.
std::string excerpt_text(std::string_view line) {
  std::string s;
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    s += c == '\t' ? ' ' : (c < 32 || c >= 127) ? '?' : ch;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void print_excerpt(std::ostream& out, const Diagnostic& d, bool ruler) {
  const std::string text = excerpt_text(d.line);
  const std::string number = std::to_string(d.pos.line);
  const std::string gutter(std::max<size_t>(number.size(), 5), ' ');
  if (ruler) {
    const size_t len =
        std::max<size_t>(std::max<size_t>(text.size(), d.pos.column + d.width - 1), 10);
    std::string tens, units;
    for (size_t c = 1; c <= len; ++c) {
      tens += c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ';
      units += static_cast<char>('0' + c % 10);
    }
    while (!tens.empty() && tens.back() == ' ') tens.pop_back();
    out << gutter << " | " << tens << '\n' << gutter << " | " << units << '\n';
  }
  out << std::string(gutter.size() - number.size(), ' ') << number << " | " << text << '\n';
  out << gutter << " | " << std::string(d.pos.column - 1, ' ') << '^'
      << std::string(d.width - 1, '~') << '\n';
}

}  // namespace

CheckPrinter::CheckPrinter(std::ostream& out, bool json, bool ruler, bool many_decks)
    : out_(out), json_(json), ruler_(ruler), many_(many_decks) {
  if (json_) out_ << "{\"decks\": [";
}

void CheckPrinter::deck(const std::string& name, const CheckResult& r) {
  errors_ += r.errors;
  warnings_ += r.warnings;
  status_ = std::max(status_, r.status());
  if (json_) {
    out_ << (decks_++ > 0 ? ",\n" : "\n") << " {\"deck\": \"" << json_escape(name)
         << "\", \"errors\": " << r.errors << ", \"warnings\": " << r.warnings
         << ", \"status\": " << r.status() << ", \"summary\": \"" << json_escape(r.summary)
         << "\",\n  \"diagnostics\": [";
    const char* sep = "\n";
    for (const Diagnostic& d : r.diagnostics) {
      out_ << sep << "   {\"line\": " << d.pos.line << ", \"column\": " << d.pos.column
           << ", \"end_column\": " << d.pos.column + d.width - 1 << ", \"severity\": \""
           << (d.severity == Severity::kError ? "error" : "warning") << "\", \"code\": \""
           << code_id(d.code) << "\", \"name\": \"" << finding_info(d.code).name
           << "\", \"message\": \"" << json_escape(d.message) << "\", \"text\": \""
           << json_escape(d.line) << "\"}";
      sep = ",\n";
    }
    out_ << "]}";
    return;
  }
  ++decks_;
  for (const Diagnostic& d : r.diagnostics) {
    out_ << name << ':' << d.pos.line << ':' << d.pos.column << ": "
         << (d.severity == Severity::kError ? "error: " : "warning: ") << d.message << " ["
         << code_label(d.code) << "]\n";
    print_excerpt(out_, d, ruler_);
  }
  out_ << name << ": " << r.summary << '\n';
}

void CheckPrinter::unreadable(const std::string& name, const std::string& why) {
  ++unreadable_;
  status_ = 2;
  // Text output names the deck on standard error only; JSON keeps it in place.
  if (json_) {
    out_ << (decks_++ > 0 ? ",\n" : "\n") << " {\"deck\": \"" << json_escape(name)
         << "\", \"status\": 2, \"error\": \"" << json_escape(why) << "\"}";
  }
}

void CheckPrinter::finish() {
  if (json_) {
    out_ << "],\n \"errors\": " << errors_ << ", \"warnings\": " << warnings_
         << ", \"unreadable\": " << unreadable_ << ", \"status\": " << status_ << "}\n";
    return;
  }
  if (!many_) return;
  out_ << "total: " << plural(decks_ + unreadable_, "deck", "decks") << ", "
       << plural(errors_, "error", "errors") << ", " << plural(warnings_, "warning", "warnings");
  if (unreadable_ > 0) out_ << ", " << unreadable_ << " not read";
  out_ << '\n';
}

}  // namespace levelprof::tools
