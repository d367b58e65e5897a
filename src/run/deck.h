// Reading the records of a deck from unit 5, each one read transfer.
#pragma once

#include "profile/run_state.h"
#include "recio/input.h"

namespace levelprof::deck {

// The layout of each record of a deck, as the templates that read it.
inline constexpr const char* kTitleTemplate = "(20A4)";
inline constexpr const char* kCaseCountTemplate = "(I8)";
inline constexpr const char* kCaseSizeTemplate = "(4I8)";
inline constexpr const char* kSecnoTemplate = "(10F8.3)";
inline constexpr const char* kTenthsTemplate = "(10F8.1)";  // LENGTH and WIDTH
inline constexpr const char* kGrainPointTemplate = "(I8,3(8X,F8.5))";
inline constexpr const char* kBoundaryTemplate = "(I8,2F16.3)";

void read_title(recio::InputUnit& u, Title& title);
int32_t read_case_count(recio::InputUnit& u);
// N, ND, NE and OPTION of the current case.
void read_case_size(recio::InputUnit& u, RunState& st);
// SECNO, LENGTH and WIDTH of sections 1..N, ten to a line.
void read_section_groups(recio::InputUnit& u, RunState& st);
// IP(d) and the raw values P1, P2, P3 of grain point d.
void read_grain_point(recio::InputUnit& u, RunState& st, int d);
// IB(b), H(b) and HD(b).
void read_boundary(recio::InputUnit& u, RunState& st, int b);

}  // namespace levelprof::deck
