#include "tools/check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "diag/failure.h"
#include "profile/section_table.h"
#include "recio/int_field.h"
#include "recio/output.h"
#include "recio/real_in.h"
#include "report/blocks.h"
#include "tools/deck_run.h"
#include "tools/export.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

namespace {

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------------------
// Record layouts: what each record of the deck holds, column by column.

enum class RecordKind {
  kRunTitle,
  kCaseCount,
  kCaseTitle,
  kCaseSize,
  kGroupLine,
  kGrainPoint,
  kBoundary
};

constexpr const char* kGroupNames[] = {"SECNO", "LENGTH", "WIDTH"};
constexpr int kGroupDecimals[] = {3, 1, 1};

struct Role {
  RecordKind kind = RecordKind::kRunTitle;
  int icase = 0;
  int index = 0;  // grain point d or boundary b
  int group = 0;  // group line: 0 SECNO, 1 LENGTH, 2 WIDTH
  int first = 0;  // group line: first section on the line
  int count = 0;  // group line: values on the line
};

struct FieldLayout {
  std::string name;  // in words, with the quantity's name
  int column;        // first column
  int width;
  char letter;  // 'I', 'F', or 'X' for columns the reading skips
  int decimals;
};

std::string columns(int first, int width) {
  return "columns " + std::to_string(first) + "-" + std::to_string(first + width - 1);
}

std::string role_name(const Role& r) {
  std::string c = "case " + std::to_string(r.icase);
  switch (r.kind) {
    case RecordKind::kRunTitle:
      return "the run title record";
    case RecordKind::kCaseCount:
      return "the case-count record";
    case RecordKind::kCaseTitle:
      return c + ", case title record";
    case RecordKind::kCaseSize:
      return c + ", case-size record";
    case RecordKind::kGroupLine: {
      std::string s = c + ", " + kGroupNames[r.group] + " group";
      if (r.count == 1) s += " (section " + std::to_string(r.first) + ")";
      if (r.count > 1) {
        s += " (sections " + std::to_string(r.first) + "-" + std::to_string(r.first + r.count - 1) +
             ")";
      }
      return s;
    }
    case RecordKind::kGrainPoint:
      return c + ", grain point " + std::to_string(r.index);
    case RecordKind::kBoundary:
      return c + ", boundary " + std::to_string(r.index);
  }
  return c;
}

std::vector<FieldLayout> fields_of(const Role& r) {
  switch (r.kind) {
    case RecordKind::kRunTitle:
    case RecordKind::kCaseTitle:
      return {{"the title", 1, 80, 'A', 0}};
    case RecordKind::kCaseCount:
      return {{"the number of cases NCASE", 1, 8, 'I', 0}};
    case RecordKind::kCaseSize:
      return {{"the number of sections N", 1, 8, 'I', 0},
              {"the number of grain points ND", 9, 8, 'I', 0},
              {"the number of boundaries NE", 17, 8, 'I', 0},
              {"the print option OPTION", 25, 8, 'I', 0}};
    case RecordKind::kGroupLine: {
      std::vector<FieldLayout> f;
      f.reserve(static_cast<size_t>(r.count > 0 ? r.count : 0));
      for (int k = 0; k < r.count; ++k) {
        f.push_back(
            {std::string(kGroupNames[r.group]) + " of section " + std::to_string(r.first + k),
             8 * k + 1, 8, 'F', kGroupDecimals[r.group]});
      }
      return f;
    }
    case RecordKind::kGrainPoint:
      return {{"the section index IP", 1, 8, 'I', 0},
              {"", 9, 8, 'X', 0},
              {"P1", 17, 8, 'F', 5},
              {"", 25, 8, 'X', 0},
              {"P2", 33, 8, 'F', 5},
              {"", 41, 8, 'X', 0},
              {"the divisor P3", 49, 8, 'F', 5}};
    case RecordKind::kBoundary:
      return {{"the section index IB", 1, 8, 'I', 0},
              {"the target level H", 9, 16, 'F', 3},
              {"the start level HD", 25, 16, 'F', 3}};
  }
  return {};
}

int last_column(const Role& r) {
  int last = 0;
  for (const FieldLayout& f : fields_of(r)) last = std::max(last, f.column + f.width - 1);
  return last;
}

// ---------------------------------------------------------------------------
// Field text converted by the program's own field conversions, as a read
// sees it while the record goes on: a blank or TAB is the digit 0, a comma
// ends the field.

template <typename Text>
bool feed(Text& text, std::string_view chars) {
  for (char c : chars) {
    if (c == ' ' || c == '\t') c = '0';
    if (c == ',') break;
    if (!text.add(c)) return false;
  }
  return true;
}

std::optional<int32_t> read_int(std::string_view chars) {
  recio::IntFieldText text;
  if (!feed(text, chars)) return std::nullopt;
  const recio::IntResult r = text.finish();
  if (r.code != 0) return std::nullopt;
  return r.value;
}

std::optional<float> read_real(std::string_view chars, int decimals) {
  recio::RealFieldText text;
  if (!feed(text, chars)) return std::nullopt;
  const recio::RealResult r = text.finish(decimals);
  if (r.code != 0) return std::nullopt;
  return r.value;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Record text as a message shows it: control characters by name.
std::string shown(std::string_view s, size_t limit = 24) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t') {
      out += "<TAB>";
    } else if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%u>", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

// A value as a message shows it: whole numbers that a float holds exactly in
// full, others in their shortest exact form.
std::string value_text(float v) {
  if (v > -1e7f && v < 1e7f && v == static_cast<float>(static_cast<int64_t>(v))) {
    return std::to_string(static_cast<int64_t>(v));
  }
  return shortest(v);
}

// "section 4", "sections 1-3", "sections 1-3 and 7-9".
std::string section_list(const std::vector<int>& sections) {
  std::vector<std::string> parts;
  for (size_t k = 0; k < sections.size();) {
    size_t e = k;
    while (e + 1 < sections.size() && sections[e + 1] == sections[e] + 1) ++e;
    parts.push_back(e == k ? std::to_string(sections[k])
                           : std::to_string(sections[k]) + "-" + std::to_string(sections[e]));
    k = e + 1;
  }
  std::string s = sections.size() == 1 ? "section " : "sections ";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) s += k + 1 == parts.size() ? " and " : ", ";
    s += parts[k];
  }
  return s;
}

std::string stops_with(const Failure& f) {
  std::string what;
  if (f.code() == code::kNoConvergence) {
    what = "after " + std::to_string(kMaxIterations) + " iterations";
  } else if (f.status() != 0) {
    what = std::string(io_class_text(static_cast<IoClass>(f.status()))) + " error";
  } else {
    what = failure_text(f, "");
  }
  return "the run stops here with error code " + std::to_string(f.code()) + " (" + what + ")";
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

// ---------------------------------------------------------------------------

struct CaseInfo {
  int number = 0;
  uint64_t size_rec = 0;
  uint64_t groups_rec = 0;
  int lines_per_group = 1;
  int n = 0, nd = 0, ne = 0, option = 0;
  std::vector<uint64_t> grain_rec, boundary_rec;  // [d - 1], [b - 1]
  std::vector<int> ip, ib;                        // [d - 1], [b - 1]
  std::vector<float> p1, p2, p3, h, hd;
};

class Checker final : public RunObserver {
 public:
  explicit Checker(const DeckText& text) : text_(text) {}

  void step(RunStep s, int index, const RunState& st, const recio::InputUnit& deck) override;
  void reach_solved(const RunState& st, int j, Outcome outcome, int iterations) override;
  void case_ended(const RunState& st, CaseEnding ending) override;
  void finished(const RunState& st, const Failure* failure, const recio::InputUnit* deck) override;

  CheckResult result();

 private:
  void add(Severity sev, uint64_t record, int column, std::string message) {
    diags_.push_back({text_.position(record, static_cast<uint64_t>(std::max(column, 1))), sev,
                      std::move(message)});
  }
  void set_role(uint64_t record, Role r) {
    if (roles_.size() <= record) roles_.resize(record + 1);
    roles_[record] = r;
  }
  const Role* role(uint64_t record) const {
    return record < roles_.size() && roles_[record] ? &*roles_[record] : nullptr;
  }
  CaseInfo& current() { return cases_.back(); }
  std::string case_name() const { return "case " + std::to_string(cases_.back().number); }
  // "are zero" or "are left from an earlier case", for sections not set now.
  std::string left_over(const std::vector<int>& sections, const std::array<bool, 302>& set) const;

  void check_case_records(const RunState& st);
  void failure_diagnostic(const RunState& st, const Failure& f, const recio::InputUnit& deck);
  void fault_in_reach(const RunState& st, const Failure& f, int j);
  void fault_located();
  void scan_records();
  void scan_record(uint64_t r, const Role& role);
  void scan_line_ends();
  std::string record_prefix(size_t offset) const;

  const DeckText& text_;
  std::vector<Diagnostic> diags_;
  std::vector<std::optional<Role>> roles_;
  std::vector<CaseInfo> cases_;
  RunStep last_step_ = RunStep::kRunTitle;
  int last_index_ = 0;
  uint64_t step_record_ = 1;
  std::unique_ptr<RunState> snapshot_;         // the state before the last derivation step
  std::array<bool, 302> ds_set_{}, hl_set_{};  // sections some earlier case has set
  uint64_t records_read_ = 0;
  int ncase_ = 0;
  int reaches_solved_ = 0;
  std::optional<Failure> failure_;
  uint64_t failure_line_ = 0;
};

void Checker::step(RunStep s, int index, const RunState& st, const recio::InputUnit& deck) {
  last_step_ = s;
  last_index_ = index;
  step_record_ = deck.record_number();
  const uint64_t rec = step_record_;
  switch (s) {
    case RunStep::kRunTitle:
      set_role(rec, Role{RecordKind::kRunTitle});
      break;
    case RunStep::kCaseCount:
      set_role(rec, Role{RecordKind::kCaseCount});
      break;
    case RunStep::kCaseTitle:
      ncase_ = st.ncase;
      cases_.push_back(CaseInfo{});
      current().number = st.icase;
      set_role(rec, Role{RecordKind::kCaseTitle, st.icase});
      break;
    case RunStep::kCaseSize:
      current().size_rec = rec;
      set_role(rec, Role{RecordKind::kCaseSize, st.icase});
      break;
    case RunStep::kSectionGroups: {
      CaseInfo& c = current();
      c.n = st.n;
      c.nd = st.nd;
      c.ne = st.ne;
      c.option = st.option;
      c.groups_rec = rec;
      c.lines_per_group = st.n > 0 ? (st.n + 9) / 10 : 1;
      for (int g = 0; g < 3; ++g) {
        for (int l = 0; l < c.lines_per_group; ++l) {
          const int first = 10 * l + 1;
          const int count = std::max(0, std::min(10, st.n - 10 * l));
          set_role(rec + static_cast<uint64_t>(g * c.lines_per_group + l),
                   Role{RecordKind::kGroupLine, st.icase, 0, g, first, count});
        }
      }
      break;
    }
    case RunStep::kGrainPointRead:
      current().grain_rec.push_back(rec);
      set_role(rec, Role{RecordKind::kGrainPoint, st.icase, index});
      break;
    case RunStep::kGrainPoint: {
      CaseInfo& c = current();
      c.ip.push_back(st.ip[index]);
      c.p1.push_back(st.p1);
      c.p2.push_back(st.p2);
      c.p3.push_back(st.p3);
      break;
    }
    case RunStep::kBoundaryRead:
      current().boundary_rec.push_back(rec);
      set_role(rec, Role{RecordKind::kBoundary, st.icase, index});
      break;
    case RunStep::kInterpolation:
      check_case_records(st);
      [[fallthrough]];
    case RunStep::kDistances:
    case RunStep::kReaches:
      snapshot_ = std::make_unique<RunState>(st);
      break;
    case RunStep::kReach:
      break;
  }
  if (s == RunStep::kReaches) {
    // The grain points of this case have now set DS at every section they reach.
    const CaseInfo& c = current();
    for (int d = 0; d < c.nd; ++d) {
      ds_set_[c.ip[d]] = true;
      if (d + 1 < c.nd) {
        for (int i = c.ip[d] + 1; i < c.ip[d + 1]; ++i) ds_set_[i] = true;
      }
    }
  }
}

std::string Checker::left_over(const std::vector<int>& sections,
                               const std::array<bool, 302>& set) const {
  const bool any = std::any_of(sections.begin(), sections.end(), [&](int i) { return set[i]; });
  const bool all = std::all_of(sections.begin(), sections.end(), [&](int i) { return set[i]; });
  if (all) return "are left from an earlier case";
  if (any) return "are left from an earlier case or zero";
  return "are zero, as no case has set them";
}

// Checks of one case that need all its records: the order of the boundaries
// and grain points, indices above N, and sections that no grain point reaches.
void Checker::check_case_records(const RunState& st) {
  CaseInfo& c = current();
  for (int b = 1; b <= c.ne; ++b) {
    c.ib.push_back(st.ib[b]);
    c.h.push_back(st.h[b]);
    c.hd.push_back(st.hd[b]);
  }
  const std::string where = case_name();
  for (int d = 1; d <= c.nd; ++d) {
    const int ip = c.ip[d - 1];
    if (ip > c.n) {
      add(Severity::kWarning, c.grain_rec[d - 1], 1,
          where + ", grain point " + std::to_string(d) + ": IP = " + std::to_string(ip) +
              " is above N = " + std::to_string(c.n) +
              ": the grain point sets DS at a section this case does not describe");
    }
    if (d >= 2 && ip <= c.ip[d - 2]) {
      const int prev = c.ip[d - 2];
      add(Severity::kWarning, c.grain_rec[d - 1], 1,
          where + ", grain point " + std::to_string(d) + ": IP = " + std::to_string(ip) +
              (ip == prev ? " repeats the section of grain point " + std::to_string(d - 1) +
                                ", whose DS it replaces there"
                          : " comes before section " + std::to_string(prev) + " of grain point " +
                                std::to_string(d - 1) +
                                ": grain points must follow the sections in order, and nothing "
                                "is interpolated between these two"));
    }
  }
  for (int b = 1; b <= c.ne; ++b) {
    const int ib = c.ib[b - 1];
    if (ib > c.n) {
      add(Severity::kWarning, c.boundary_rec[b - 1], 1,
          where + ", boundary " + std::to_string(b) + ": IB = " + std::to_string(ib) +
              " is above N = " + std::to_string(c.n) +
              ": the reach uses sections whose SECNO, LENGTH and WIDTH this case does not read");
    }
    if (b >= 2 && ib <= c.ib[b - 2]) {
      const int prev = c.ib[b - 2];
      add(Severity::kError, c.boundary_rec[b - 1], 1,
          where + ", boundary " + std::to_string(b) + ": IB = " + std::to_string(ib) +
              (ib == prev ? " equals IB of boundary " + std::to_string(b - 1) + ", so reach " +
                                std::to_string(b - 1) + " has a single section"
                          : " is below IB = " + std::to_string(prev) + " of boundary " +
                                std::to_string(b - 1) + ", so reach " + std::to_string(b - 1) +
                                " would run backwards") +
              "; boundary sections must increase" +
              (c.option == 1 && b >= 3 ? " (with OPTION = 1 the run solves only reach 1)" : ""));
    }
  }

  // Sections inside the reaches whose DS no grain point of this case sets.
  if (c.ne < 2) return;
  std::array<bool, 302> covered{};
  for (int d = 0; d < c.nd; ++d) {
    covered[c.ip[d]] = true;
    if (d + 1 < c.nd) {
      for (int i = c.ip[d] + 1; i < c.ip[d + 1]; ++i) covered[i] = true;
    }
  }
  std::vector<int> bare;
  for (int j = 1; j < c.ne; ++j) {
    for (int i = c.ib[j - 1]; i <= c.ib[j]; ++i) {
      if (!covered[i] && std::find(bare.begin(), bare.end(), i) == bare.end()) bare.push_back(i);
    }
  }
  if (bare.empty()) return;
  std::sort(bare.begin(), bare.end());
  const std::string values = "DS, S, DB and BX of " + section_list(bare) +
                             ", inside the reaches, " + left_over(bare, ds_set_);
  if (c.nd <= 0) {
    add(Severity::kWarning, c.size_rec, 9,
        where + ", case-size record: the case has no grain point (ND = " + std::to_string(c.nd) +
            "), so " + values);
  } else if (bare.front() < c.ip.front()) {
    add(Severity::kWarning, c.grain_rec.front(), 1,
        where + ", grain point 1: the first grain point is at section " +
            std::to_string(c.ip.front()) + ", after the first boundary at section " +
            std::to_string(c.ib.front()) + ", so " + values);
  } else if (bare.back() > c.ip.back()) {
    add(Severity::kWarning, c.grain_rec.back(), 1,
        where + ", grain point " + std::to_string(c.nd) + ": the last grain point is at section " +
            std::to_string(c.ip.back()) + ", before the last boundary at section " +
            std::to_string(c.ib.back()) + ", so " + values);
  } else {
    int d = 2;
    while (d < c.nd && c.ip[d - 1] > c.ip[d - 2]) ++d;
    add(Severity::kWarning, c.grain_rec[d - 1], 1,
        where + ", grain point " + std::to_string(d) + ": with grain points out of order, " +
            values);
  }
}

void Checker::reach_solved(const RunState& st, int j, Outcome outcome, int) {
  ++reaches_solved_;
  const int i1 = st.ib[j], i2 = st.ib[j + 1];
  for (int i = i1; i <= i2; ++i) hl_set_[i] = true;
  if (outcome != Outcome::kRejected) return;
  const CaseInfo& c = current();
  add(Severity::kWarning, c.boundary_rec[j], 9,
      case_name() + ", boundary " + std::to_string(j + 1) + ": reach " + std::to_string(j) +
          " (sections " + std::to_string(i1) + "-" + std::to_string(i2) +
          ") will not converge: its level falls from HD = " + shortest(st.hd[j]) + " to H = " +
          shortest(st.h[j + 1]) + ", so K is negative, and the first iteration ends at " +
          shortest(st.hl[i2]) + ", not within 0.0005 of H; the report prints \"" + error_line(j) +
          "\" and the case ends there");
}

void Checker::case_ended(const RunState& st, CaseEnding ending) {
  const CaseInfo& c = current();
  if (ending != CaseEnding::kCompleted || c.option == 2 || c.n < 1) return;
  // The summary prints HL of sections 1..N; only the reaches set it in this case.
  std::array<bool, 302> solved{};
  for (int j = 1; j < c.ne; ++j) {
    for (int i = st.ib[j]; i <= st.ib[j + 1]; ++i) solved[i] = true;
  }
  std::vector<int> bare;
  for (int i = 1; i <= std::min(c.n, kMaxSections); ++i) {
    if (!solved[i]) bare.push_back(i);
  }
  if (bare.empty()) return;
  // hl_set_ already holds this case's reaches; they do not touch these sections.
  const std::string values = "the summary prints HL of " + section_list(bare) + ", outside " +
                             "every reach: those levels " + left_over(bare, hl_set_);
  if (c.ne < 2) {
    add(Severity::kWarning, c.size_rec, 17,
        case_name() + ", case-size record: the case has no reach (NE = " + std::to_string(c.ne) +
            "), yet " + values);
  } else {
    const bool before = bare.front() < c.ib.front();
    add(Severity::kWarning, before ? c.boundary_rec.front() : c.boundary_rec.back(), 1,
        case_name() + ", boundary " + std::to_string(before ? 1 : c.ne) +
            ": the reaches cover sections " + std::to_string(c.ib.front()) + "-" +
            std::to_string(c.ib.back()) + " of its N = " + std::to_string(c.n) + ", so " + values);
  }
}

void Checker::finished(const RunState& st, const Failure* failure, const recio::InputUnit* deck) {
  ncase_ = st.ncase;
  if (deck == nullptr) return;
  records_read_ = deck->record_number() - 1;
  if (failure != nullptr) {
    failure_ = *failure;
    // A read that failed has begun its record: it counts as read.
    if (failure->status() != 0) records_read_ = deck->record_number();
    failure_diagnostic(st, *failure, *deck);
  }
}

void Checker::fault_located() {
  // The diagnostic just added is the one of the failure.
  if (failure_line_ == 0 && !diags_.empty()) failure_line_ = diags_.back().pos.line;
}

void Checker::failure_diagnostic(const RunState& st, const Failure& f,
                                 const recio::InputUnit& deck) {
  const uint64_t rec = deck.record_number();
  const Role* r = role(rec);
  const std::string where = r != nullptr ? role_name(*r) : "record " + std::to_string(rec);
  const int code = f.code();

  if (code == code::kEndOfFile) {
    std::string what = "the deck ends before " + where;
    if (r == nullptr || rec == 1) {
      what = "the deck holds no record: it needs a run title, a case count and the cases";
    } else if (r->kind == RecordKind::kCaseTitle && r->icase > 1) {
      what = "the deck ends before case " + std::to_string(r->icase) +
             ": NCASE = " + std::to_string(ncase_) + " asks for more cases than the deck holds";
    } else if (r->kind == RecordKind::kGroupLine || r->kind == RecordKind::kGrainPoint ||
               r->kind == RecordKind::kBoundary) {
      const CaseInfo& c = current();
      what = "the deck ends before " + where +
             ", which the case needs next (N = " + std::to_string(c.n) +
             ", ND = " + std::to_string(c.nd) + ", NE = " + std::to_string(c.ne) + ")";
    }
    if (text_.ended_by_mark()) {
      what += "; a Ctrl-Z at line " + std::to_string(text_.position_of(text_.data_end()).line) +
              " ends the data";
    }
    add(Severity::kError, rec, 1, what + "; " + stops_with(f));
    return fault_located();
  }

  if (code == code::kCapacity) {
    const CaseInfo& c = current();
    if (last_step_ == RunStep::kCaseSize) {
      const int values[] = {st.n, st.nd, st.ne};
      const int limits[] = {kMaxSections, kMaxGrainPoints, kMaxBoundaries};
      const char* names[] = {"N", "ND", "NE"};
      const char* units[] = {"sections", "grain points", "boundaries"};
      for (int k = 0; k < 3; ++k) {
        if (values[k] <= limits[k]) continue;
        add(Severity::kError, c.size_rec, 1 + 8 * k,
            case_name() + ", case-size record: " + names[k] + " = " + std::to_string(values[k]) +
                " " + units[k] + " is more than the " + std::to_string(limits[k]) +
                " the program holds; " + stops_with(f));
      }
    } else {
      const bool grain = last_step_ == RunStep::kGrainPointRead;
      const int value = grain ? st.ip[last_index_] : st.ib[last_index_];
      add(Severity::kError, rec - 1, 1,
          case_name() + (grain ? ", grain point " : ", boundary ") + std::to_string(last_index_) +
              ": " + (grain ? "IP" : "IB") + " = " + std::to_string(value) +
              " names no section: a section index must lie in 1.." + std::to_string(kMaxSections) +
              "; " + stops_with(f));
    }
    return fault_located();
  }

  if (f.status() != 0) {
    // A field that will not convert: the reading stopped in the record being read.
    const int col = static_cast<int>(deck.field_column());
    std::string what = where + ": ";
    const std::string_view line = text_.record(rec);
    std::string_view field;
    if (r != nullptr) {
      for (const FieldLayout& fl : fields_of(*r)) {
        if (col >= fl.column && col < fl.column + fl.width && fl.letter != 'X') {
          what += fl.name + " in " + columns(fl.column, fl.width);
          if (static_cast<size_t>(col - 1) < line.size()) {
            field = line.substr(static_cast<size_t>(col - 1),
                                static_cast<size_t>(fl.column + fl.width - col));
          }
          break;
        }
      }
    }
    if (field.empty() && static_cast<size_t>(col - 1) < line.size()) {
      what += "column " + std::to_string(col);
      field = line.substr(static_cast<size_t>(col - 1), 8);
    }
    what += " holds '" + shown(trim_right(field)) + "', which ";
    if (code == code::kIntField) {
      what += "is not a whole number the run can read";
    } else if (code == code::kRealField) {
      what += "is not a number the run can read, or lies beyond the REAL range";
    } else {
      what += "the run cannot read";
    }
    add(Severity::kError, rec, col, what + "; " + stops_with(f));
    return fault_located();
  }

  // Arithmetic faults: where in the computation, from the step that met it.
  // They arise only inside a case, in the steps below.
  const bool located =
      !cases_.empty() && (last_step_ == RunStep::kDistances || last_step_ == RunStep::kGrainPoint ||
                          last_step_ == RunStep::kReach ||
                          (last_step_ == RunStep::kInterpolation && current().nd >= 2) ||
                          (last_step_ == RunStep::kReaches && current().ne >= 2));
  if (!located) {
    add(Severity::kError, rec, 1, where + ": " + stops_with(f));
    return fault_located();
  }
  CaseInfo& c = current();
  switch (last_step_) {
    case RunStep::kDistances: {
      int m = 1;
      for (; m <= c.n; ++m) {
        RunState probe = *snapshot_;
        probe.n = m;
        try {
          derive_distances(probe);
        } catch (const Failure&) {
          break;
        }
      }
      m = std::min(m, std::max(c.n, 1));
      add(Severity::kError, c.groups_rec + static_cast<uint64_t>(c.lines_per_group + (m - 1) / 10),
          8 * ((m - 1) % 10) + 1,
          case_name() + ", LENGTH group: at section " + std::to_string(m) +
              " the cumulative distance DIST or the attributed length AVELE goes beyond the "
              "largest REAL; " +
              stops_with(f));
      break;
    }
    case RunStep::kGrainPoint: {
      const int d = last_index_;
      const float p1 = c.p1[d - 1], p2 = c.p2[d - 1], p3 = c.p3[d - 1];
      const uint64_t r2 = c.grain_rec[d - 1];
      const std::string gp = case_name() + ", grain point " + std::to_string(d) + ": ";
      const std::string values =
          "P1 = " + shortest(p1) + ", P2 = " + shortest(p2) + ", P3 = " + shortest(p3);
      if (code == code::kZeroDivide || code == code::kInvalid) {
        add(Severity::kError, r2, 49,
            gp +
                (p3 == 0.0f ? std::string("P3 = 0")
                            : "P3 = " + shortest(p3) + " is so small that P3/1000 is zero, and") +
                (code == code::kInvalid ? " and P1*P2 = 0, so DS = P1*P2/P3 is 0/0"
                                        : ", and DS = P1*P2/P3 divides by it") +
                "; " + stops_with(f));
      } else if (code == code::kPowerDomain) {
        const int col = p1 < 0 ? 17 : p2 < 0 ? 33 : 49;
        add(Severity::kError, r2, col,
            gp + "DS = P1*P2/P3 is negative (" + values +
                "), and S = DS^1.5 has no value for it; " + stops_with(f));
      } else {
        add(Severity::kError, r2, 17,
            gp + "DS = P1*P2/P3 (" + values +
                ") is too large: DS, S = DS^1.5, DB or BX goes beyond the largest REAL; " +
                stops_with(f));
      }
      break;
    }
    case RunStep::kInterpolation: {
      int m = 2;
      for (; m <= c.nd; ++m) {
        RunState probe = *snapshot_;
        probe.nd = m;
        try {
          interpolate_grain_points(probe);
        } catch (const Failure&) {
          break;
        }
      }
      m = std::min(m, c.nd);
      const int d = m - 1, a = c.ip[d - 1], b = c.ip[m - 1];
      std::string what = case_name() + ", grain point " + std::to_string(m) +
                         ": interpolating DS between grain points " + std::to_string(d) + " and " +
                         std::to_string(m) + " (sections " + std::to_string(a) + " and " +
                         std::to_string(b) + ") ";
      if (code == code::kZeroDivide || code == code::kInvalid) {
        what += "divides by zero: both sections lie at the same cumulative distance DIST = " +
                shortest(snapshot_->dist[a]) + ", with sections between them";
      } else if (code == code::kPowerDomain) {
        what +=
            "gives a negative DS at a section between them, and S = DS^1.5 has no value for "
            "it";
      } else {
        what += "gives a DS, S, DB or BX beyond the largest REAL";
      }
      add(Severity::kError, c.grain_rec[m - 1], 1, what + "; " + stops_with(f));
      break;
    }
    case RunStep::kReaches: {
      int m = 2;
      for (; m <= c.ne; ++m) {
        RunState probe = *snapshot_;
        probe.ne = m;
        try {
          prepare_reaches(probe);
        } catch (const Failure&) {
          break;
        }
      }
      m = std::min(m, c.ne);
      add(Severity::kError, c.boundary_rec[m - 2], 1,
          case_name() + ", boundary " + std::to_string(m - 1) + ": preparing reach " +
              std::to_string(m - 1) +
              ", half the LENGTH after its first section times DB goes "
              "beyond the largest REAL; " +
              stops_with(f));
      break;
    }
    case RunStep::kReach:
      fault_in_reach(st, f, last_index_);
      break;
    default:
      add(Severity::kError, rec, 1, where + ": " + stops_with(f));
      break;
  }
  fault_located();
}

void Checker::fault_in_reach(const RunState& st, const Failure& f, int j) {
  const CaseInfo& c = current();
  const int i1 = c.ib[j - 1], i2 = c.ib[j];
  const uint64_t rec = c.boundary_rec[j];
  const Position at = text_.position(rec, 1);
  // A boundary out of order already has its error there: the fault is its consequence.
  if (i2 <= i1) {
    for (Diagnostic& d : diags_) {
      if (d.severity == Severity::kError && d.pos.line == at.line && d.pos.column == at.column) {
        d.message += "; " + stops_with(f);
        failure_line_ = at.line;
        return;
      }
    }
  }
  const std::string reach = case_name() + ", boundary " + std::to_string(j + 1) + ": reach " +
                            std::to_string(j) + " (sections " + std::to_string(i1) + "-" +
                            std::to_string(i2) + ") ";
  const int code = f.code();
  if (code == code::kNoConvergence) {
    add(Severity::kError, rec, 9,
        reach + "never comes within 0.0005 of its target H = " + shortest(c.h[j]) +
            ": at this level the rounding of the running level keeps the last HL off by a "
            "step, and the iterations repeat; " +
            stops_with(f));
  } else if (code == code::kZeroDivide || code == code::kInvalid) {
    bool all_zero = true;
    for (int i = i1; i <= i2; ++i) all_zero = all_zero && st.bx[i] == 0.0f;
    add(Severity::kError, rec, 1,
        reach +
            (all_zero ? "has BX = 0 at every section (DS, WIDTH or the attributed length is "
                        "zero), so K = (H - HD)/SUM divides by a zero sum"
                      : "divides by zero") +
            "; " + stops_with(f));
  } else {
    add(Severity::kError, rec, 9,
        reach +
            "gives K or a level beyond the largest REAL: the sum of BX is tiny against the "
            "level difference H - HD = " +
            shortest(c.h[j]) + " - " + shortest(c.hd[j - 1]) + "; " + stops_with(f));
  }
}

// ---------------------------------------------------------------------------
// Warnings from the text of the records the run has read.

void Checker::scan_record(uint64_t r, const Role& role) {
  const std::string_view line = text_.record(r);
  const std::string where = role_name(role);
  // A record holding a lone LF or CR reads as one with the next line; the
  // line-end warning says so, and its columns would only mislead here.
  if (line.find_first_of("\r\n") != std::string_view::npos) return;

  const std::vector<FieldLayout> fields = fields_of(role);
  const size_t tab = line.find('\t');
  if (tab != std::string_view::npos && role.kind != RecordKind::kRunTitle &&
      role.kind != RecordKind::kCaseTitle) {
    add(Severity::kWarning, r, static_cast<int>(tab + 1),
        where + ": a TAB in column " + std::to_string(tab + 1) +
            " counts as one column (a blank), so the fields after it do not stand where an "
            "editor shows them");
  }
  for (const FieldLayout& f : fields) {
    if (f.letter == 'A') continue;
    const size_t begin = static_cast<size_t>(f.column - 1);
    if (begin >= line.size()) break;
    const std::string_view chars = line.substr(begin, static_cast<size_t>(f.width));
    if (f.letter == 'X') {
      const std::string_view text = trim_right(chars);
      const size_t first = text.find_first_not_of(" \t");
      if (first != std::string_view::npos) {
        add(Severity::kWarning, r, f.column + static_cast<int>(first),
            where + ": " + columns(f.column, f.width) + " hold '" + shown(text.substr(first)) +
                "', which the reading skips");
      }
      continue;
    }
    if (const size_t comma = chars.find(','); comma != std::string_view::npos) {
      add(Severity::kWarning, r, f.column + static_cast<int>(comma),
          where + ": a comma in column " + std::to_string(f.column + static_cast<int>(comma)) +
              " ends " + f.name +
              " early, and every field after it starts right after the "
              "comma instead of in its own columns");
      return;  // the columns of the rest of the record no longer hold
    }
    const std::string_view typed = trim_right(chars);
    if (typed.size() == chars.size() || typed.find_first_not_of(" \t") == std::string_view::npos) {
      continue;  // right-aligned, cut by the line's end, or blank
    }
    std::string read, meant, hint;
    if (f.letter == 'I') {
      const auto a = read_int(chars), b = read_int(typed);
      if (!a || !b || *a == *b) continue;
      read = std::to_string(*a);
      meant = std::to_string(*b);
    } else {
      const auto a = read_real(chars, f.decimals), b = read_real(typed, f.decimals);
      if (!a || !b || *a == *b) continue;
      read = value_text(*a);
      meant = value_text(*b);
      const std::string_view digits = typed.substr(typed.find_first_not_of(" \t"));
      if (digits.find_first_not_of("+-0123456789") == std::string_view::npos) {
        const auto c = read_real(std::string(digits) + ".", f.decimals);
        if (c && *c != *b)
          hint = ", or " + value_text(*c) + " if meant as '" + std::string(digits) + ".'";
      }
    }
    std::string text = where;
    text += ": ";
    text += f.name;
    text += " in ";
    text += columns(f.column, f.width);
    text += " holds '";
    text += shown(typed.substr(typed.find_first_not_of(" \t")));
    text += "' typed to the left, and the blanks after it count as zeros: it reads ";
    text += read;
    text += ", probably meant ";
    text += meant;
    text += hint;
    add(Severity::kWarning, r, f.column, text);
  }
  const size_t last = static_cast<size_t>(last_column(role));
  if (line.size() > last) {
    const std::string_view rest = line.substr(last);
    const size_t first = rest.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      const std::string what = role.kind == RecordKind::kGroupLine && role.count == 0
                                   ? "the case has no section, so nothing on this line is read"
                                   : "characters after column " + std::to_string(last) +
                                         " are not read: '" +
                                         shown(trim_right(rest.substr(first))) + "'";
      add(Severity::kWarning, r, static_cast<int>(last + first + 1), where + ": " + what);
    }
  }
}

// "case 1, boundary 2: " for the record holding byte `offset`, if the run read it.
std::string Checker::record_prefix(size_t offset) const {
  const uint64_t r = text_.record_at(offset);
  const Role* role = r != 0 && r <= records_read_ ? this->role(r) : nullptr;
  return role != nullptr ? role_name(*role) + ": " : "";
}

void Checker::scan_line_ends() {
  const std::string& b = text_.bytes();
  const size_t end = text_.data_end();
  size_t lone_lf = std::string::npos, lone_cr = std::string::npos;
  int lf_count = 0, cr_count = 0;
  for (size_t i = 0; i < end; ++i) {
    if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) {
      if (lf_count++ == 0) lone_lf = i;
    } else if (b[i] == '\r' && (i + 1 >= end || b[i + 1] != '\n')) {
      if (cr_count++ == 0) lone_cr = i;
    }
  }
  if (lf_count > 0) {
    const Position p = text_.position_of(lone_lf);
    diags_.push_back(
        {p, Severity::kWarning,
         record_prefix(lone_lf) + "line " + std::to_string(p.line) + " ends with LF alone" +
             (lf_count > 1 ? " (and so do " + plural(lf_count - 1, "more line", "more lines") + ")"
                           : "") +
             ": only CR LF ends a record, so the run reads this line and the next as one "
             "record"});
  }
  if (cr_count > 0) {
    const Position p = text_.position_of(lone_cr);
    diags_.push_back(
        {p, Severity::kWarning,
         record_prefix(lone_cr) + "a CR without LF in column " + std::to_string(p.column) +
             (cr_count > 1 ? " (and " + plural(cr_count - 1, "more", "more") + ")" : "") +
             " does not end a record: the run reads it as a character"});
  }
  if (text_.ended_by_mark()) {
    const size_t mark = text_.data_end();
    const bool mid_line = mark > 0 && b[mark - 1] != '\n';
    const bool more = b.find_first_not_of(" \t\r\n\x1a", mark) != std::string::npos;
    if (mid_line || more) {
      const Position p = text_.position_of(mark);
      diags_.push_back({p, Severity::kWarning,
                        (mid_line ? record_prefix(mark - 1) : std::string()) +
                            "a Ctrl-Z in column " + std::to_string(p.column) +
                            " ends the deck: the run reads nothing after it" +
                            (mid_line ? ", not even the rest of this line" : "")});
    }
  }
}

void Checker::scan_records() {
  for (uint64_t r = 1; r <= records_read_ && r <= text_.record_count(); ++r) {
    if (const Role* role = this->role(r)) scan_record(r, *role);
  }
  scan_line_ends();
  if (failure_) return;
  // After the normal end nothing more is read: anything left is unused.
  for (uint64_t r = records_read_ + 1; r <= text_.record_count(); ++r) {
    const std::string_view line = text_.record(r);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    uint64_t last = r;
    for (uint64_t k = r; k <= text_.record_count(); ++k) {
      if (text_.record(k).find_first_not_of(" \t") != std::string_view::npos) last = k;
    }
    const uint64_t l1 = text_.position(r).line, l2 = text_.position(last).line;
    add(Severity::kWarning, r, 1,
        "the deck goes on after the last record of case " + std::to_string(std::max(ncase_, 0)) +
            " (NCASE = " + std::to_string(ncase_) + "): " +
            (l1 == l2 ? "line " + std::to_string(l1) + " is"
                      : "lines " + std::to_string(l1) + "-" + std::to_string(l2) + " are") +
            " never read");
    break;
  }
}

CheckResult Checker::result() {
  scan_records();
  CheckResult r;
  r.diagnostics = std::move(diags_);
  std::stable_sort(r.diagnostics.begin(), r.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     if (a.pos.line != b.pos.line) return a.pos.line < b.pos.line;
                     return a.pos.column < b.pos.column;
                   });
  for (const Diagnostic& d : r.diagnostics) {
    (d.severity == Severity::kError ? r.errors : r.warnings)++;
  }
  r.summary =
      plural(r.errors, "error", "errors") + ", " + plural(r.warnings, "warning", "warnings");
  if (failure_) {
    r.summary += " (the run stops at line " + std::to_string(failure_line_) + " with error code " +
                 std::to_string(failure_->code()) + "; what follows is not checked)";
  } else {
    r.summary += " (" + plural(static_cast<int>(cases_.size()), "case", "cases") + ", " +
                 plural(reaches_solved_, "reach", "reaches") + " solved; the run ends normally)";
  }
  return r;
}

}  // namespace

CheckResult check_deck(const std::string& bytes) {
  const DeckText text(bytes);
  Checker checker(text);
  auto src = DeckSource::in_memory(bytes);
  run_deck(*src, checker);
  return checker.result();
}

CheckResult check_source(DeckSource& src) {
  std::string bytes;
  struct Keep final : DeckTap {
    std::string& b;
    explicit Keep(std::string& bytes) : b(bytes) {}
    void bytes(const char* p, size_t n) override { b.append(p, n); }
  } keep(bytes);
  src.set_tap(&keep);
  src.drain();
  src.set_tap(nullptr);
  return check_deck(bytes);
}

void print_check(std::ostream& out, const std::string& deck_name, const CheckResult& r) {
  CheckPrinter p(out, false, false, false);
  p.deck(deck_name, r);
  p.finish();
}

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
           << ", \"severity\": \"" << (d.severity == Severity::kError ? "error" : "warning")
           << "\", \"message\": \"" << json_escape(d.message) << "\"}";
      sep = ",\n";
    }
    out_ << "]}";
    return;
  }
  ++decks_;
  for (const Diagnostic& d : r.diagnostics) {
    out_ << name << ':' << d.pos.line << ':' << d.pos.column << ": "
         << (d.severity == Severity::kError ? "error: " : "warning: ") << d.message << '\n';
  }
  out_ << name << ": " << r.summary << '\n';
}

void CheckPrinter::unreadable(const std::string&, const std::string&) {
  ++unreadable_;
  status_ = 2;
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
