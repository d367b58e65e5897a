// Per-field cost of REAL field conversion.
//
// Sections: value sets shared by every benchmark, then one section per
// direction of conversion. Each iteration converts one value, so the reported
// time is the time per field.
//
//   ./real_field_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "recio/lanes.h"
#include "recio/real_out.h"

namespace {

// ---------------------------------------------------------------------------
// Value sets

float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Values of the magnitudes a report prints, built from bit patterns so that
// no conversion is involved: a quarter each of section numbers and distances
// (2^0 to 2^12), levels (2^6 to 2^8), small signed increments (2^-12 to
// 2^-1) and coefficients and grain quantities (2^-20 to 2^6).
const std::vector<float>& report_values() {
  static const std::vector<float> values = [] {
    struct Range {
      std::uint32_t low, high;  // biased exponents, inclusive
      bool signed_values;
    };
    const Range ranges[] = {
        {127, 139, false}, {133, 135, false}, {115, 126, true}, {107, 133, true}};
    std::mt19937 gen(20240611u);
    std::vector<float> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Range& r = ranges[i % 4];
      const auto biased = static_cast<std::uint32_t>(r.low + gen() % (r.high - r.low + 1));
      const std::uint32_t sign = r.signed_values && (gen() & 1) ? 0x80000000u : 0u;
      v[i] = from_bits(sign | (biased << 23) | static_cast<std::uint32_t>(gen() & 0x7FFFFFu));
    }
    return v;
  }();
  return values;
}

// ---------------------------------------------------------------------------
// REAL output fields: render_real beside the shortest round-trip text of
// std::to_chars on the same values.

template <char Letter, int W, int D>
void BM_RenderReal(benchmark::State& state) {
  const std::vector<float>& values = report_values();
  const std::size_t mask = values.size() - 1;
  std::size_t i = 0;
  char out[W];
  for (auto _ : state) {
    levelprof::recio::render_real(out, values[i++ & mask], Letter, W, D);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderReal<'F', 8, 3>)->Name("RenderReal/F8.3");
BENCHMARK(BM_RenderReal<'E', 10, 4>)->Name("RenderReal/E10.4");

void BM_ToCharsShortest(benchmark::State& state) {
  const std::vector<float>& values = report_values();
  const std::size_t mask = values.size() - 1;
  std::size_t i = 0;
  char out[32];
  for (auto _ : state) {
    const std::to_chars_result r = std::to_chars(out, out + sizeof out, values[i++ & mask]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToCharsShortest)->Name("ToCharsShortest/float");

// The same values in lanes, a table column's step of eight rows 132 columns
// apart; the time per field. (A variant made for AVX2 and chosen at run
// time took 7% fewer instructions than the SSE2 baseline but 1-4% more time
// here, so there is none.)
template <char Letter, int W, int D>
void BM_RenderLanes(benchmark::State& state) {
  using levelprof::recio::lanes::kLanes;
  const std::vector<float>& values = report_values();
  const levelprof::recio::LaneRenderer lanes = levelprof::recio::lane_renderer(Letter, W, D, 2);
  constexpr std::ptrdiff_t kStride = 132;
  std::vector<char> rows(kStride * kLanes);
  std::size_t i = 0;
  for (auto _ : state) {
    lanes(rows.data(), kStride, &values[i], kLanes, W);
    i = (i + kLanes) & (values.size() - 1);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLanes);
}
BENCHMARK(BM_RenderLanes<'F', 8, 3>)->Name("RenderLanes/F8.3");
BENCHMARK(BM_RenderLanes<'E', 10, 4>)->Name("RenderLanes/E10.4");

}  // namespace

// ---------------------------------------------------------------------------
// REAL input fields: convert one deck field (its columns fed one at a time as
// the record reader feeds them, blanks as zeros) beside std::from_chars on
// the plain text of the same value.

#include "recio/real_in.h"

namespace {

struct DeckField {
  const char* columns;  // the field's w columns
  int d;
  const char* plain;  // the same value as from_chars reads it
};

// Fields as decks hold them: section numbers (F8.3), lengths and widths
// (F8.1), grain-point values (F8.5), levels (F16.3).
constexpr DeckField kDeckFields[] = {
    {"  12.345", 3, "12.345"},
    {"   1500 ", 3, "15.000"},
    {"12345.678       ", 3, "12345.678"},
    {"   125.5", 1, "125.5"},
    {"    2500", 1, "250.0"},
    {" 1.23456", 5, "1.23456"},
    {"        -102.345", 3, "-102.345"},
    {"     .25", 3, ".25"},
};
constexpr std::size_t kDeckFieldCount = sizeof kDeckFields / sizeof kDeckFields[0];

void BM_ConvertRealField(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const DeckField& f = kDeckFields[i++ % kDeckFieldCount];
    levelprof::recio::RealFieldText text;
    for (const char* c = f.columns; *c != '\0'; ++c) text.add(*c == ' ' ? '0' : *c);
    const levelprof::recio::RealResult r = text.finish(f.d);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertRealField)->Name("ConvertRealField/deck");

void BM_FromCharsFloat(benchmark::State& state) {
  std::size_t lengths[kDeckFieldCount];
  for (std::size_t k = 0; k < kDeckFieldCount; ++k) lengths[k] = std::strlen(kDeckFields[k].plain);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kDeckFieldCount;
    const char* first = kDeckFields[k].plain;
    float value = 0.0f;
    const std::from_chars_result r = std::from_chars(first, first + lengths[k], value);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromCharsFloat)->Name("FromChars/float");

}  // namespace

// ---------------------------------------------------------------------------
// A SECNO line of ten F8.3 fields: converted in one pass, beside the same
// fields converted one at a time by the quick field reader.

#include "recio/real_in_quick.h"
#include "recio/real_in_record.h"

namespace {

// One with its points in one column, one with them in several.
constexpr const char* kSecnoLines[] = {
    "  48.500  48.750  49.000  49.250  49.500  49.750  50.000  50.250  50.500  50.750",
    "   1.125  12.250 123.375   0.5     1000    2.5    7.75    .125   99.9     3.0  ",
};

void BM_DeckLineOnePass(benchmark::State& state) {
  float values[levelprof::recio::record_lanes::kFields];
  const char* const line = kSecnoLines[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    const int n = levelprof::recio::record_lanes::read_eights(line, 10, 3, values);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_DeckLineOnePass)->Name("DeckLine/one-pass")->Arg(0)->Arg(1);

void BM_DeckLineFieldByField(benchmark::State& state) {
  float values[10];
  const char* const line = kSecnoLines[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    bool ok = true;
    for (int k = 0; k < 10; ++k)
      ok &= levelprof::recio::detail::read_eight(line + 8 * k, 3, values[k]);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_DeckLineFieldByField)->Name("DeckLine/field-by-field")->Arg(0)->Arg(1);

}  // namespace
