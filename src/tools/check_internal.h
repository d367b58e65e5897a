// The parts of the deck checker: the observer that follows the run, the
// scans of the records' text, and the probes that place a fault that stopped
// the run. Shared by check.cpp, check_scan.cpp and check_faults.cpp only.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/failure.h"
#include "profile/run_state.h"
#include "run/deck_grammar.h"
#include "run/run.h"
#include "tools/check.h"
#include "tools/deck_text.h"
#include "tools/wording.h"

namespace levelprof::tools::check_parts {

using deck::RecordKind;
using Role = deck::Record;

// A flag for each section, laid out as the case's section arrays are.
using SectionSet = Array1<bool, kMaxSections, 1>;

// The field of value `name` ("IP", "H", "NE") in a record of `kind`; the
// same in every case and at every index.
inline deck::Field field_of(RecordKind kind, const char* name) {
  return deck::field_named(Role{kind}, name);
}

std::string_view trim_right(std::string_view s);
// " (and so do 33 more lines)": the others like the first; nothing for one.
std::string others(uint64_t count, const char* lead, const char* one, const char* many);
// "line 12", "lines 12-13".
std::string editor_lines(uint64_t l1, uint64_t l2);
// "section 4", "sections 1-3", "sections 1-3 and 7-9".
std::string section_list(const std::vector<int>& sections);

// Where the records of the current case are; their values stay in the run's state.
struct CaseInfo {
  int number = 0;
  uint64_t size_rec = 0;
  uint64_t groups_rec = 0;
  int32_t n = 0, nd = 0, ne = 0;                  // as the case-size record reads
  std::vector<uint64_t> grain_rec, boundary_rec;  // [d - 1], [b - 1]
};

// The record of the line of group `g` that holds section i of the case of N = n.
uint64_t group_record(const CaseInfo& c, int32_t n, deck::Group g, int i);

class Checker final : public RunObserver {
 public:
  explicit Checker(DeckText& text) : text_(text) {}

  void step(RunStep s, int index, const RunState& st, const recio::InputUnit& deck) override;
  void reach_solved(const RunState& st, int j, Outcome outcome, int iterations) override;
  void case_ended(const RunState& st, CaseEnding ending) override;
  void finished(const RunState& st, const Failure* failure, const recio::InputUnit* deck) override;

  // Once the deck has been read to its end.
  CheckResult result();

  // Diagnostics kept, at most, the first in line order; the rest are counted.
  static constexpr size_t kMaxKept = 1000;

 private:
  // A finding at column `column` of `record`, underlining `width` columns.
  void add(FindingCode code, uint64_t record, int column, std::string message, int width = 1);
  // A finding underlining `field` of `record`; a field of width 0 stands for
  // the record, and the caret for its first column.
  void add_field(FindingCode code, uint64_t record, const deck::Field& field, std::string message);
  void add_at(FindingCode code, const Spot& spot, std::string message);
  void keep(Diagnostic d);
  void set_role(uint64_t record, Role r) { roles_[record] = r; }
  const Role* role(uint64_t record) const {
    auto it = roles_.find(record);
    return it != roles_.end() ? &it->second : nullptr;
  }
  bool role_is(uint64_t record, RecordKind kind) const {
    const Role* r = role(record);
    return r != nullptr && r->kind == kind;
  }
  std::string case_name() const { return "case " + std::to_string(case_.number); }
  // "are zero" or "are left from an earlier case", for sections not set now.
  std::string left_over(const std::vector<int>& sections, const SectionSet& set) const;

  void begin_case(const RunState& st, uint64_t rec);
  void begin_section_groups(const RunState& st, uint64_t rec);
  // The checks of a case that need all its records.
  void check_grain_point_order(const RunState& st);
  void check_boundary_order(const RunState& st);
  void check_sections_without_ds(const RunState& st);
  void check_report_fields(const RunState& st, int j);
  void check_group_fields(const RunState& st);
  void failure_diagnostic(const RunState& st, const Failure& f, const recio::InputUnit& deck);
  bool extends_order_error(const RunState& st, const Failure& f);
  // Scans the records the run has read before `end` and forgets them.
  void scan_records_before(uint64_t end);
  void scan_record(uint64_t r, const Role& role);
  // `quiet`: the line's own columns are told otherwise; only the state is kept.
  bool out_of_step(uint64_t r, const Role& role, std::string_view line, bool quiet);
  // "; or ND = 3 on line 4 is one more than ...": a count among the causes.
  std::string count_cause(const Role& role, bool missing, uint64_t r) const;
  // Blank fields, values missing on a group line, N against the group lines;
  // true when what stands after the fields is told with them.
  bool scan_values(uint64_t r, const Role& role, const std::vector<deck::Field>& fields,
                   std::string_view line);
  void scan_group_line(uint64_t r, const Role& role, const std::vector<deck::Field>& fields,
                       std::string_view line, bool& after_told, bool& blanks_told);
  // A REAL field typed without its point, and per case being scanned: REALs
  // typed with their point, without it, and the first of those without.
  struct PointlessField {
    uint64_t record;
    deck::Field field;
    std::string chars;
  };
  struct Points {
    uint64_t with = 0, without = 0;
    std::vector<PointlessField> found;
  };
  // Counts the REALs of a record typed with their point and without it; the
  // fields without it, as long as a deck shows findings.
  std::vector<PointlessField> count_points(uint64_t r, const Role& role,
                                           const std::vector<deck::Field>& fields,
                                           std::string_view line);
  // The REALs of the cases just scanned that lack their point, where the
  // cases' other REALs show their author types it.
  void tell_pointless();
  // False when a comma ends the field early.
  bool scan_field(uint64_t r, const std::string& where, const deck::Field& f,
                  std::string_view chars);
  void scan_after_fields(uint64_t r, const Role& role, const std::string& where,
                         std::string_view line);
  void scan_line_ends();
  void scan_unread();
  std::string record_prefix(uint64_t record) const;
  std::string stop_summary() const;

  DeckText& text_;
  std::vector<Diagnostic> diags_;
  int errors_ = 0, warnings_ = 0;
  std::map<uint64_t, Role> roles_;
  std::map<int32_t, Points> points_;
  std::map<uint64_t, std::string> prefixes_;  // role names of records with a line-end finding
  CaseInfo case_;
  int cases_seen_ = 0;
  uint64_t scanned_ = 0;  // records scanned so far
  RunStep last_step_ = RunStep::kRunTitle;
  int last_index_ = 0;
  std::unique_ptr<RunState> snapshot_;   // the state before the last derivation step
  SectionSet ds_set_{}, hl_set_{};       // sections some earlier case has set
  std::array<bool, 2> report_warned_{};  // a column, HL, found too narrow in this case
  bool stepped_ = false;                 // a line out of step has been told
  std::pair<const char*, uint64_t> same_template_{nullptr, 0};
  std::pair<RecordKind, uint64_t> same_kind_{RecordKind::kRunTitle, 0};
  uint64_t records_read_ = 0;
  uint64_t last_read_line_ = 0;
  int ncase_ = 0;
  int reaches_solved_ = 0;
  std::optional<Failure> failure_;
  uint64_t failure_line_ = 0;
  Position last_added_;
};

}  // namespace levelprof::tools::check_parts
