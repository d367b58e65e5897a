// The result blocks of the report, each one or more write transfers on unit 6.
#pragma once

#include "profile/run_state.h"
#include "recio/output.h"

namespace levelprof::report {

// The fields of a table row, SECNO to HL, and of a summary line.
inline constexpr const char* kTableRowTemplate = "(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))";
inline constexpr const char* kSummarySecnoTemplate = "('SEC.NO. :',10F10.3)";
inline constexpr const char* kSummaryHlTemplate = "(5X,'HL :',10F10.3,/)";
// The other blocks: a reader of the report takes their labels and fields
// from the same text.
inline constexpr const char* kTraceLineTemplate =
    "(////,9X,'DIFFERENCE OF HL AND H(J) AT NO.',F8.3,'  EQUAL TO ',3X,F8.6)";
inline constexpr const char* kKLineTemplate = "(//,10X,'K(',I2,')=',E10.4,//)";
inline constexpr const char* kErrorLineTemplate =
    "(/////,'ERROR :',5X,'H(',I2,')', '< HD(',I2,')')";
inline constexpr const char* kTableHeadingTemplate =
    "('  SEC.NO    LENGTH   AVE.LE.     WIDTH       DS          S          DB           BX     "
    "     PO         PA          DY        HL',/)";
// Written with the maximum length of its text plus one, 68.
inline constexpr const char* kSummaryHeadingTemplate =
    "(///,25X,'**********         SUMMARY   PRINT        **********',//)";
inline constexpr const char* kSeparatorTemplate = "(///,132('*'),//)";

void write_trace_line(recio::OutputUnit& u, float secno, float diff);
void write_k_line(recio::OutputUnit& u, int32_t j, float k);
void write_table_heading(recio::OutputUnit& u);
// The rows of sections first..last, none when last < first.
void write_table_rows(recio::OutputUnit& u, const RunState& st, int first, int last);
void write_error_line(recio::OutputUnit& u, int32_t j);
void write_summary_heading(recio::OutputUnit& u);
// The SEC.NO and HL line pairs of sections 1..N.
void write_summary_pairs(recio::OutputUnit& u, const RunState& st);
void write_separator(recio::OutputUnit& u);

}  // namespace levelprof::report
