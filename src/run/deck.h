// Reading the records of a deck from unit 5, each one read transfer.
#pragma once

#include "profile/run_state.h"
#include "recio/input.h"
#include "run/deck_grammar.h"

namespace levelprof::deck {

// Counts and indices beyond the arrays end the run (error 1260) instead of
// reaching them: N, ND and NE of case `icase`, and the section index `value`
// of grain point or boundary `number`.
void check_counts(int32_t icase, int32_t n, int32_t nd, int32_t ne);
void check_index(const char* record, const char* name, int number, int32_t value, int32_t icase);

void read_title(recio::InputUnit& u, Title& title);
int32_t read_case_count(recio::InputUnit& u);
// N, ND, NE and OPTION of the current case.
void read_case_size(recio::InputUnit& u, RunState& st);
// One section group: its quantity for sections 1..N.
void read_group(recio::InputUnit& u, RunState& st, Group g);
// IP(d) and the raw values P1, P2, P3 of grain point d.
void read_grain_point(recio::InputUnit& u, RunState& st, int d);
// IB(b), H(b) and HD(b).
void read_boundary(recio::InputUnit& u, RunState& st, int b);

}  // namespace levelprof::deck
