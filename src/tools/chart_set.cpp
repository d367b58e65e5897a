/*
 * Solves the decks named on a command line, arranges their cases into charts and hands the result
 * to a writer, with helpers to colour series, compare levels and print values as the report does.
 * chart_command drives it: options are checked, decks solved and charts laid out, and only then is
 * the output opened, written and committed, with notes and stopped runs reported last. It all
 * passes through one ChartSet, whose charts hold pointers into its own decks. The decks must
 * therefore be loaded before layout starts and stay in place while a chart is in use.
 */
#include "tools/chart_set.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>

#include "recio/real_out.h"
#include "tools/export.h"
#include "tools/output_file.h"
#include "tools/report_diff.h"
#include "tools/wording.h"

namespace levelprof::tools {

namespace {

// Strips blanks only, not tabs or other white space. The result is a view into the caller's
// characters, so callers copy it into a string before their buffer goes.
std::string_view unpadded_text(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// One rejected reach in any series is enough; a chart without series or reaches gives false.
bool Chart::any_rejected() const {
  return std::any_of(series.begin(), series.end(), [](const ChartSeries& s) {
    return std::any_of(s.kase->reaches.begin(), s.kase->reaches.end(),
                       [](const SolvedReach& r) { return r.outcome == Outcome::kRejected; });
  });
}

bool Chart::any_reach() const {
  return std::any_of(series.begin(), series.end(),
                     [](const ChartSeries& s) { return !s.kase->reaches.empty(); });
}

const ChartSeries& Chart::labelled() const {
  for (const ChartSeries& s : series) {
    if (!s.kase->reaches.empty()) return s;
  }
  // With no reach anywhere the first series stands in, so a loop over its reaches does nothing.
  // The chart must hold at least one series.
  return series.front();
}

const char* series_colour(size_t key) {
  static constexpr const char* kColours[] = {"#1f5fa8", "#c0392b", "#1e8449", "#8e44ad",
                                             "#b9770e", "#117a8b", "#d35400", "#34495e"};
  // Keys past the table start over: key 8, the ninth case of a deck drawn one chart per case,
  // takes the first colour again.
  return kColours[key % std::size(kColours)];
}

const char* series_dashes(size_t style) {
  // Patterns a reader tells apart at a glance even where colours are lost
  // (a grey print): long dashes, dots, dash-dot, ...
  static constexpr const char* kDashes[] = {
      "", "10 5", "2.5 3.5", "10 4 2.5 4", "5 3", "16 4 2.5 4 2.5 4", "1 6", "16 6"};
  // Ties the table to the limit load_charts enforces: raising kMaxSeries without adding a pattern
  // would make two styles below the limit look alike.
  static_assert(std::size(kDashes) == kMaxSeries);
  return kDashes[style % std::size(kDashes)];
}

// The pointers lead into `c` and hold only while its reaches and rows are left unchanged. A row's
// place in this list is the index that matched_rows and hl_differences use.
std::vector<const SectionRow*> rows_of(const SolvedCase& c) {
  std::vector<const SectionRow*> rows;
  for (const SolvedReach& r : c.reaches) {
    for (const SectionRow& row : r.rows) rows.push_back(&row);
  }
  return rows;
}

// Example: if series[0] has SEC.NO 5 at rows 2 and 3 and this series has it three times, those
// three rows get 2, 3 and 3. SEC.NOs are compared as exact floats, and the result has one entry
// per row of the series, in order.
std::vector<std::optional<size_t>> matched_rows(const Chart& c, size_t s) {
  std::map<float, std::vector<size_t>> first;  // SEC.NO -> each of its rows
  const std::vector<const SectionRow*> reference = rows_of(*c.series.front().kase);
  for (size_t k = 0; k < reference.size(); ++k) first[reference[k]->secno].push_back(k);
  std::map<float, size_t> seen;
  std::vector<std::optional<size_t>> out;
  for (const SectionRow* row : rows_of(*c.series.at(s).kase)) {
    // The count before the increment is the number of earlier rows with this SEC.NO, so the first
    // one gets 0.
    const size_t k = seen[row->secno]++;
    auto it = first.find(row->secno);
    if (it == first.end()) {
      out.emplace_back();
    } else {
      out.emplace_back(it->second[std::min(k, it->second.size() - 1)]);
    }
  }
  return out;
}

std::vector<std::optional<float>> hl_differences(const Chart& c, size_t s) {
  const std::vector<const SectionRow*> reference = rows_of(*c.series.front().kase);
  const std::vector<const SectionRow*> rows = rows_of(*c.series.at(s).kase);
  const std::vector<std::optional<size_t>> match = matched_rows(c, s);
  std::vector<std::optional<float>> out;
  for (size_t k = 0; k < rows.size(); ++k) {
    // Both lists walk the same case through rows_of, so index k means the same row in each. An
    // unmatched row still gets an empty entry, which keeps the result in step with the rows.
    if (!match[k]) {
      out.emplace_back();
      continue;
    }
    // Two floats within a factor of two of each other differ by a float
    // exactly; levels far apart are rounded once.
    out.emplace_back(
        static_cast<float>(static_cast<double>(rows[k]->hl) - reference[*match[k]]->hl));
  }
  return out;
}

std::string printed(float v, size_t column, bool wide) {
  const ReportField& f = report_fields(RecordKind::kTableRow)[column];
  // 40 is the size of the buffer below; a wider field would need a larger buffer.
  const int width = wide ? 40 : f.width;
  char buf[40];
  recio::render_real(buf, v, f.letter, width, f.decimals);
  // The text is taken by the field's width, not up to a terminating zero.
  return std::string(unpadded_text(std::string_view(buf, static_cast<size_t>(width))));
}

std::string printed_k(float k) {
  const ReportField& f = report_fields(RecordKind::kKLine)[1];
  char buf[40];
  recio::render_real(buf, k, f.letter, f.width, f.decimals);
  return std::string(unpadded_text(std::string_view(buf, f.width)));
}

std::string printed_dist(float v) {
  return printed(v, kLengthColumn, true);
}

// Works on the printed decimals rather than the floats, so the result agrees with what a reader
// gets by subtracting the two printed levels. With three decimals, 1.2344 and 1.2346 print as
// 1.234 and 1.235 and differ by 0.001, though the floats are about 0.0002 apart.
std::string printed_level_difference(float hl, float base) {
  const ReportField& f = report_fields(RecordKind::kTableRow)[kHlColumn];
  // Printed at the report's own width, not wide, so a level that overflows its field in the report
  // has no value here either.
  const std::optional<Decimal> a = shown_value(printed(base, kHlColumn), f);
  const std::optional<Decimal> b = shown_value(printed(hl, kHlColumn), f);
  if (!a || !b) return "";
  return difference_text(decimal_difference(*a, *b), f);
}

std::string ChartSet::title() const {
  std::string t;
  for (const std::string& title : titles()) t += (t.empty() ? "" : " / ") + title;
  return t;
}

std::vector<std::string> ChartSet::titles() const {
  std::vector<std::string> out;
  for (const SolvedDeck& d : decks) {
    // A linear search instead of a sorted set keeps the titles in the order of the decks.
    if (std::find(out.begin(), out.end(), d.title) == out.end()) out.push_back(d.title);
  }
  return out;
}

namespace {

// "DIST runs back from 48 (SEC.NO 33) to 45 (SEC.NO 24)", one text per
// place where a reach's sections do not run forward.
std::vector<std::string> backward_sections(const SolvedCase& c) {
  // Neighbours are compared within one reach only, never across a reach limit, and equal distances
  // are not reported. A reach of one row has nothing to compare.
  std::vector<std::string> out;
  for (const SolvedReach& r : c.reaches) {
    for (size_t k = 1; k < r.rows.size(); ++k) {
      const SectionRow &a = r.rows[k - 1], &b = r.rows[k];
      if (b.dist < a.dist) {
        out.push_back("DIST runs back from " + shortest(a.dist) + " (SEC.NO " + shortest(a.secno) +
                      ") to " + shortest(b.dist) + " (SEC.NO " + shortest(b.secno) + ")");
      }
    }
  }
  return out;
}

// The case numbers of the --case options; nothing after a message.
std::optional<std::vector<int>> chosen_cases(const Args& a, const std::string& prefix,
                                             std::ostream& err) {
  std::vector<int> cases;
  for (const std::string& v : a.values("case")) {
    size_t used = 0;
    long n = 0;
    try {
      n = std::stol(v, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole text must be a number: "3x" stops after one of its two characters. Text that stol
    // refuses leaves n at 0, so even an empty value, whose length equals `used`, is turned down.
    // The upper bound keeps the cast to int below exact.
    if (used != v.size() || n < 1 || n > 2147483647L) {
      err << prefix << "--case takes a case number from 1, not " << v << "\n";
      return std::nullopt;
    }
    cases.push_back(static_cast<int>(n));
  }
  return cases;
}

// Solves every deck of `a`; nothing after naming each deck that cannot be
// read and each case asked for that a deck does not hold.
std::optional<ChartSet> solve_decks(const Args& a, const PlotChoice& choice,
                                    const std::string& prefix, const char* what,
                                    std::ostream& err) {
  ChartSet set;
  bool usable = true;
  for (const std::string& name : a.decks) {
    try {
      auto src = DeckSource::open(name);
      // If opening or solving throws, neither list grows, so names[d] goes on naming decks[d]. The
      // loop then carries on, so that one run names every unreadable deck.
      set.decks.push_back(solve_deck(*src, choice));
      set.names.push_back(name);
    } catch (const DeckReadError& e) {
      err << "levelprof-tools: " << e.what() << "\n";
      usable = false;
    }
  }
  // A picture without the case asked for would pass for a drawing of it.
  for (size_t d = 0; d < set.decks.size(); ++d) {
    const SolvedDeck& deck = set.decks[d];
    if (deck.absent.empty()) continue;
    err << prefix << (deck.absent.size() == 1 ? "case " : "cases ") << listed(deck.absent)
        << (deck.absent.size() == 1 ? " is" : " are") << " not in " << set.names[d]
        << ", which holds " << plural(deck.ncase, "case", "cases") << "; no " << what
        << " is written\n";
    usable = false;
  }
  if (!usable) return std::nullopt;
  return set;
}

// Puts case `c` of deck `deck` on `chart`, with a note under the chart and a
// warning for each place where its sections do not run forward.
void add_series(ChartSet& set, Chart& chart, size_t deck, const SolvedCase& c, size_t key,
                size_t style, const std::string& label) {
  // Keeps the address of `c`, which must therefore be the element inside set.decks and not a copy.
  chart.series.push_back(ChartSeries{deck, &c, key, style, label});
  const std::string who = (set.decks.size() > 1 ? set.names[deck] + ", " : std::string()) +
                          "case " + std::to_string(c.number) + ": ";
  for (const std::string& b : backward_sections(c)) {
    chart.notes.push_back(label + ": " + b);
    set.notes.push_back("warning: " + who + b + "; the sections there do not run forward");
  }
}

// Several decks: one chart per case number, each deck's case N on it. Cases
// chosen from one deck: one chart, in the order chosen. Otherwise a chart
// per case.
void lay_out_charts(ChartSet& set, const std::vector<int>& chosen) {
  if (set.decks.size() > 1) {
    std::vector<int> numbers;
    for (const SolvedDeck& deck : set.decks) {
      for (const SolvedCase& c : deck.cases) numbers.push_back(c.number);
    }
    std::sort(numbers.begin(), numbers.end());
    // The union of the decks' case numbers: decks holding cases 1, 2 and 2, 3 give charts 1, 2 and
    // 3, with two series on chart 2.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    set.overlaid = true;
    for (int n : numbers) {
      Chart chart;
      for (size_t d = 0; d < set.decks.size(); ++d) {
        for (const SolvedCase& c : set.decks[d].cases) {
          if (c.number != n) continue;
          // The title, like the reference for differences, comes from the first deck that holds
          // this case.
          if (chart.series.empty()) chart.title = "Case " + std::to_string(n) + ": " + c.title;
          // The deck's index serves as both colour and style, so a deck looks the same on each
          // chart even where an earlier deck lacks the case.
          add_series(set, chart, d, c, d, d, set.names[d] + ", case " + std::to_string(n));
        }
      }
      set.charts.push_back(std::move(chart));
    }
  } else if (!set.decks.empty() && set.decks[0].cases.size() > 1 && chosen.size() > 1) {
    set.overlaid = true;
    Chart chart;
    std::vector<int> drawn;
    for (int n : chosen) {
      for (const SolvedCase& c : set.decks[0].cases) {
        // A number asked for twice is drawn once: choosing 2, 1, 2 draws 2 and then 1, with keys 0
        // and 1. The first one chosen is the reference for differences.
        if (c.number != n || std::find(drawn.begin(), drawn.end(), n) != drawn.end()) continue;
        add_series(set, chart, 0, c, drawn.size(), drawn.size(),
                   "case " + std::to_string(n) + ": " + c.title);
        drawn.push_back(n);
      }
    }
    chart.title = "Cases " + listed(drawn);
    set.charts.push_back(std::move(chart));
  } else if (!set.decks.empty()) {
    size_t k = 0;
    for (const SolvedCase& c : set.decks[0].cases) {
      Chart chart;
      chart.title = "Case " + std::to_string(c.number) + ": " + c.title;
      // Each case takes the next colour but style 0, the solid line, since it is alone on its
      // chart.
      add_series(set, chart, 0, c, k++, 0, "case " + std::to_string(c.number));
      set.charts.push_back(std::move(chart));
    }
  }
}

// What `command` (plot or view) draws: --case choices, `max_cases` cases at
// most. Nothing after a message (exit status 2).
std::optional<ChartSet> load_charts(const Args& a, const std::string& command, const char* what,
                                    size_t max_cases, std::ostream& err) {
  const std::string prefix = "levelprof-tools " + command + ": ";
  const std::optional<std::vector<int>> cases = chosen_cases(a, prefix, err);
  if (!cases) return std::nullopt;
  PlotChoice choice;
  choice.cases = *cases;
  choice.max_cases = max_cases;
  std::optional<ChartSet> set = solve_decks(a, choice, prefix, what, err);
  if (!set) return std::nullopt;
  // Done before the layout, so the decks' own notes come ahead of the warnings that add_series
  // appends.
  for (size_t d = 0; d < set->decks.size(); ++d) {
    for (const std::string& n : set->decks[d].notes) {
      set->notes.push_back(set->decks.size() > 1 ? set->names[d] + ": " + n : n);
    }
  }
  lay_out_charts(*set, choice.cases);
  for (const Chart& chart : set->charts) {
    // Checked after the layout because the limit is per chart: twenty cases of one deck, each on
    // its own chart, pass, while nine chosen to share one do not.
    if (chart.series.size() > kMaxSeries) {
      err << prefix << chart.series.size() << " series on one chart; at most " << kMaxSeries
          << " are told apart (name fewer decks or cases); no " << what << " is written\n";
      return std::nullopt;
    }
  }
  // Leaves by move or in place, which keeps the decks at their addresses. A copied ChartSet would
  // have charts still pointing into the decks of the original.
  return set;
}

}  // namespace

int chart_command(const Args& a, const std::string& command, const char* extension,
                  size_t max_cases, ChartWriter write, std::ostream& out, std::ostream& err) {
  const char* what = command == "view" ? "page" : "picture";
  if (!a.has("output")) {
    err << "levelprof-tools " << command << ": name the " << what << " with -o FILE" << extension
        << " (- for standard output)\n";
    return 2;
  }
  // Comes before the output is opened, so a bad option, deck or case ends the command without
  // touching the output.
  const std::optional<ChartSet> set = load_charts(a, command, what, max_cases, err);
  if (!set) return 2;
  Output o(a.value("output"), out, a.out_fd);
  if (!o.open(a.decks, err)) return 2;
  write(o.stream(), *set);
  // Committed before the notes are printed, so they appear only once the result is written.
  if (!o.commit(err)) return 2;
  // The notes, then the failures that stopped a run.
  for (const std::string& note : set->notes) {
    err << "levelprof-tools " << command << ": " << note << "\n";
  }
  int status = 0;
  for (size_t d = 0; d < set->decks.size(); ++d) {
    // A stopped run changes the exit status to 1 but not the output, which is already committed.
    // The loop goes on so that each stopped deck is reported.
    if (!set->decks[d].failure) continue;
    say_stopped(set->names[d], *set->decks[d].failure, err);
    status = 1;
  }
  return status;
}

}  // namespace levelprof::tools
