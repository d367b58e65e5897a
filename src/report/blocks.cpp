#include "report/blocks.h"

#include <algorithm>

#include "profile/real_math.h"
#include "recio/layout.h"

namespace levelprof::report {

using recio::CompiledTemplate;

// Each block's template is compiled with the layouts of its transfers at
// first use (a static's guarded initialisation, so once however many runs
// start together) and only read afterwards.

void write_trace_line(recio::OutputUnit& u, float secno, float diff) {
  static const CompiledTemplate t(kTraceLineTemplate, {{2, 0b00}});
  recio::write_values(u, t, {secno, diff});
}

void write_k_line(recio::OutputUnit& u, int32_t j, float k) {
  static const CompiledTemplate t(kKLineTemplate, {{2, 0b01}});
  recio::write_values(u, t, {j, k});
}

void write_table_heading(recio::OutputUnit& u) {
  static const CompiledTemplate t(kTableHeadingTemplate, {{0, 0}});
  recio::write_values(u, t, {});
}

void write_table_rows(recio::OutputUnit& u, const RunState& st, int first, int last) {
  static const CompiledTemplate t(kTableRowTemplate, {{12, 0}});
  if (last < first) return;
  const auto i = static_cast<size_t>(first);
  const float* const columns[] = {&st.secno[i], &st.length[i], &st.avele[i], &st.width[i],
                                  &st.ds[i],    &st.s[i],      &st.db[i],    &st.bx[i],
                                  &st.po[i],    &st.pa[i],     &st.dy[i],    &st.hl[i]};
  recio::write_rows(u, t, columns, static_cast<size_t>(last - first + 1));
}

void write_error_line(recio::OutputUnit& u, int32_t j) {
  static const CompiledTemplate t(kErrorLineTemplate, {{2, 0b11}});
  recio::write_values(u, t, {static_cast<int32_t>(j + 1), j});
}

void write_summary_heading(recio::OutputUnit& u) {
  // Passed with the length of its text plus one.
  static const CompiledTemplate t(kSummaryHeadingTemplate, {{0, 0}}, 68);
  recio::write_values(u, t, {});
}

void write_summary_pairs(recio::OutputUnit& u, const RunState& st) {
  static const CompiledTemplate secno_line(kSummarySecnoTemplate, recio::reals_up_to(10));
  static const CompiledTemplate hl_line(kSummaryHlTemplate, recio::reals_up_to(10));
  // The line count is a stored REAL, N/10.0 + 0.99, truncated.
  const real::Ext tenth = static_cast<real::Ext>(st.n) / 10;
  const int32_t lines = static_cast<int32_t>(real::store(tenth + static_cast<real::Ext>(0.99f)));
  // The lines of ten values each, composed together; then the last, of
  // fewer, if there is one.
  const int32_t full = std::max(0, std::min(lines, st.n / 10));
  const CompiledTemplate* const templates[] = {&secno_line, &hl_line};
  const float* const values[] = {&st.secno[1], &st.hl[1]};
  recio::write_row_groups(u, templates, values, 10, static_cast<size_t>(full));
  for (int32_t l = full + 1; l <= lines; ++l) {
    int32_t j2 = 10 * l;
    const int32_t j1 = j2 - 9;
    if (j2 >= st.n) j2 = st.n;
    const auto count = static_cast<size_t>(j2 >= j1 ? j2 - j1 + 1 : 0);
    recio::write_values(u, secno_line, std::span<const float>(&st.secno[j1], count));
    recio::write_values(u, hl_line, std::span<const float>(&st.hl[j1], count));
  }
}

void write_separator(recio::OutputUnit& u) {
  static const CompiledTemplate t(kSeparatorTemplate, {{0, 0}});
  recio::write_values(u, t, {});
}

}  // namespace levelprof::report
