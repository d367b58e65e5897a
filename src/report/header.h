// The header echo of the report: the run's title block and case count, then
// for each case its title line and its size line, each one write transfer on
// unit 6.
#pragma once

#include <cstdint>

#include "profile/run_state.h"
#include "recio/output.h"

namespace levelprof::report {

inline constexpr const char* kTitleBlockTemplate = "(///,25X,20A4,///)";
inline constexpr const char* kCaseCountTemplate = "(35X,'NUMBER OF REGION =',I8,)";
inline constexpr const char* kCaseLineTemplate = "(///,5X,'CASE =',I5,19X,20A4,///)";
inline constexpr const char* kCaseSizeTemplate =
    "(//,5X,'N =',I5,13X,'ND =',I5,13X,'NE =',I5,13X,'OPTION =',I5)";

void write_title_block(recio::OutputUnit& u, const Title& title);
void write_case_count_line(recio::OutputUnit& u, int32_t ncase);
void write_case_line(recio::OutputUnit& u, int32_t icase, const Title& title);
// N, ND, NE and OPTION of the case.
void write_case_size_line(recio::OutputUnit& u, const RunState& st);

}  // namespace levelprof::report
