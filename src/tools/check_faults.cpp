// Placing what stops the run: the record and field of a read that failed,
// and, for an arithmetic fault, the section, grain point or reach that
// caused it, found by probing the run's own stages on a copy of the state.
#include <algorithm>

#include "profile/section_table.h"
#include "tools/check_internal.h"
#include "tools/export.h"

namespace levelprof::tools::check_parts {

void Checker::fault_located() {
  // The diagnostic just added is the one of the failure.
  if (failure_line_ == 0 && (errors_ + warnings_) > 0) failure_line_ = last_added_.line;
}

void Checker::failure_diagnostic(const RunState& st, const Failure& f,
                                 const recio::InputUnit& deck) {
  const uint64_t rec = deck.record_number();
  const Role* r = role(rec);
  const std::string where = r != nullptr ? deck::record_name(*r) : "record " + std::to_string(rec);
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
      what += "; a Ctrl-Z at line " + std::to_string(text_.mark().pos.line) + " ends the data";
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
                " the program holds; " + stops_with(f),
            8);
      }
    } else {
      const bool grain = last_step_ == RunStep::kGrainPointRead;
      const int value = grain ? st.ip[last_index_] : st.ib[last_index_];
      add(Severity::kError, rec - 1, 1,
          case_name() + (grain ? ", grain point " : ", boundary ") + std::to_string(last_index_) +
              ": " + (grain ? "IP" : "IB") + " = " + std::to_string(value) +
              " names no section: a section index must lie in 1.." + std::to_string(kMaxSections) +
              "; " + stops_with(f),
          8);
    }
    return fault_located();
  }

  if (f.status() != 0) {
    // A field that will not convert: the reading stopped in the record being read.
    const int col = static_cast<int>(deck.field_column());
    std::string what = where + ": ";
    const std::string_view line = text_.record(rec);
    std::string_view field;
    int width = 1;
    if (r != nullptr) {
      for (const deck::Field& fl : deck::fields_of(*r)) {
        if (col >= fl.column && col < fl.column + fl.width && fl.letter != 'X') {
          what += fl.words + " in " + deck::columns_text(fl);
          width = fl.column + fl.width - col;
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
    add(Severity::kError, rec, col, what + "; " + stops_with(f), width);
    return fault_located();
  }

  // Arithmetic faults: where in the computation, from the step that met it.
  // They arise only inside a case, in the steps below.
  const bool located =
      cases_seen_ > 0 && (last_step_ == RunStep::kDistances || last_step_ == RunStep::kGrainPoint ||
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
      add(Severity::kError, group_record(deck::Group::kLength, m),
          deck::section_place(c.number, deck::Group::kLength, c.n, m).field.column,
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
                "; " + stops_with(f),
            8);
      } else if (code == code::kPowerDomain) {
        const int col = p1 < 0 ? 17 : p2 < 0 ? 33 : 49;
        add(Severity::kError, r2, col,
            gp + "DS = P1*P2/P3 is negative (" + values +
                "), and S = DS^1.5 has no value for it; " + stops_with(f),
            8);
      } else {
        add(Severity::kError, r2, 17,
            gp + "DS = P1*P2/P3 (" + values +
                ") is too large: DS, S = DS^1.5, DB or BX goes beyond the largest REAL; " +
                stops_with(f),
            8);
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
      add(Severity::kError, c.grain_rec[m - 1], 1, what + "; " + stops_with(f), 8);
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
              stops_with(f),
          8);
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
            stops_with(f),
        16);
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
            shortest(c.h[j]) + " - " + shortest(c.hd[j - 1]) + "; " + stops_with(f),
        16);
  }
}

}  // namespace levelprof::tools::check_parts
