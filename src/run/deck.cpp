/*
 * Reads the deck's records, one ReadTransfer per call, each driven by a template parsed at first
 * use and kept in a function static. The readers store values as they come; check_counts and
 * check_index are separate calls that turn one out of range into a Failure. Order matters:
 * read_group takes its length from st.n, so read_case_size and check_counts have to come before
 * it.
 */
#include "run/deck.h"

#include <array>
#include <span>
#include <string>

#include "diag/failure.h"
#include "recio/template.h"

namespace levelprof::deck {

using recio::ReadTransfer;
using recio::Template;

namespace {

// Counts and indices beyond the arrays end the run instead of reaching them.
[[noreturn]] void capacity_error(const std::string& what) {
  throw Failure(what, code::kCapacity, static_cast<int>(IoClass::kDataFormat));
}

// Tests the upper end only: a count of 0 or below passes, and read_group then asks for no values.
void check_count_limit(const char* name, int32_t value, int32_t limit, int32_t icase) {
  if (value > limit) {
    capacity_error("Case " + std::to_string(icase) + ": " + name + " = " + std::to_string(value) +
                   " is above the limit of " + std::to_string(limit));
  }
}

}  // namespace

// Sections are numbered from 1, so an index of 0 is refused as well as one above kMaxSections.
void check_index(const char* record, const char* name, int number, int32_t value, int32_t icase) {
  if (value < 1 || value > kMaxSections) {
    capacity_error("Case " + std::to_string(icase) + ": " + record + " " + std::to_string(number) +
                   " has " + name + " = " + std::to_string(value) + ", outside 1.." +
                   std::to_string(kMaxSections));
  }
}

void check_counts(int32_t icase, int32_t n, int32_t nd, int32_t ne) {
  check_count_limit("N", n, kMaxSections, icase);
  check_count_limit("ND", nd, kMaxGrainPoints, icase);
  check_count_limit("NE", ne, kMaxBoundaries, icase);
}

void read_title(recio::InputUnit& u, Title& title) {
  static const Template t(kTitleTemplate);
  ReadTransfer r(u, t);
  for (Word4& w : title) r.get(w);
  r.end();
}

int32_t read_case_count(recio::InputUnit& u) {
  static const Template t(kCaseCountTemplate);
  int32_t n = 0;
  ReadTransfer r(u, t);
  r.get(n);
  r.end();
  return n;
}

void read_case_size(recio::InputUnit& u, RunState& st) {
  static const Template t(kCaseSizeTemplate);
  ReadTransfer r(u, t);
  r.get(st.n);
  r.get(st.nd);
  r.get(st.ne);
  r.get(st.option);
  r.end();
}

namespace {

// Reads REALs of separate variables as one run of fields. Each keeps its
// value until its field is read, also when a later field fails.
template <size_t N>
void get_reals(ReadTransfer& r, const std::array<float*, N>& to) {
  std::array<float, N> values;
  // Preloaded so that a field never reached writes its variable's own old value back.
  for (size_t k = 0; k < N; ++k) values[k] = *to[k];
  struct WriteBack {
    const std::array<float*, N>& to;
    const std::array<float, N>& values;
    // Runs on return and also while an exception from r.get unwinds, so values stored before the
    // failure still reach their variables.
    ~WriteBack() {
      for (size_t k = 0; k < N; ++k) *to[k] = values[k];
    }
  } write_back{to, values};
  r.get(std::span<float>(values));
}

}  // namespace

void read_group(recio::InputUnit& u, RunState& st, Group g) {
  // Indexed by the numeric value of g, so the entries must stay in the order of Group's
  // enumerators.
  static const std::array<Template, kGroupCount> templates = {
      Template(template_of(Record{RecordKind::kGroupLine, 0, 0, Group::kSecno})),
      Template(template_of(Record{RecordKind::kGroupLine, 0, 0, Group::kLength})),
      Template(template_of(Record{RecordKind::kGroupLine, 0, 0, Group::kWidth}))};
  Array1<float, kMaxSections, 1>& a = g == Group::kSecno    ? st.secno
                                      : g == Group::kLength ? st.length
                                                            : st.width;
  ReadTransfer r(u, templates[static_cast<size_t>(g)]);
  // The guard keeps a negative n from becoming a huge size_t; the transfer is still ended without
  // values.
  if (st.n > 0) r.get(std::span<float>(&a[1], static_cast<size_t>(st.n)));
  r.end();
}

void read_grain_point(recio::InputUnit& u, RunState& st, int d) {
  static const Template t(kGrainPointTemplate);
  ReadTransfer r(u, t);
  r.get(st.ip[static_cast<size_t>(d)]);
  // These three are single variables, not arrays: the next grain point overwrites them, so use
  // them before reading on.
  get_reals<3>(r, {&st.p1, &st.p2, &st.p3});
  r.end();
}

void read_boundary(recio::InputUnit& u, RunState& st, int b) {
  static const Template t(kBoundaryTemplate);
  ReadTransfer r(u, t);
  r.get(st.ib[static_cast<size_t>(b)]);
  get_reals<2>(r, {&st.h[static_cast<size_t>(b)], &st.hd[static_cast<size_t>(b)]});
  r.end();
}

}  // namespace levelprof::deck
