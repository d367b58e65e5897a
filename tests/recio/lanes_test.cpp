// Rendering in vector lanes against the exact path: every value a lane
// renderer takes must come out as the exact renderer writes it, at every
// lane position, and rows composed column by column must be the bytes of
// one write transfer per row.
//
// Sized for CI (twenty million values, a million rows against one write
// transfer per row and ten million rows against the exact path's texts, a
// few seconds of CPU in the release build). Configure with
// -DLEVELPROF_EXHAUSTIVE=ON for a hundred times as many values and ten
// times as many rows.

#include "recio/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/in_threads.h"
#include "recio/layout.h"
#include "recio/output.h"
#include "recio/real_out.h"
#include "recio/real_out_exact.h"
#include "recio/template.h"

namespace levelprof::recio {
namespace {

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;
constexpr int kLanes = lanes::kLanes;

float from_bits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

struct Shape {
  char letter;
  int w, d;
};

std::string name(Shape s) {
  return s.letter + std::to_string(s.w) + "." + std::to_string(s.d);
}

// Every shape the report prints (F8.1, F8.3, F10.3, E10.4), and the rest
// that lane renderers take: F with 1 to 7 decimals in 8, 10 and a width of
// no renderer of its own.
std::vector<Shape> shapes() {
  std::vector<Shape> s = {{'F', 8, 1}, {'F', 8, 3}, {'F', 10, 3}, {'E', 10, 4}};
  for (int w : {8, 10, 13}) {
    for (int d = 1; d <= 7; ++d) s.push_back({'F', w, d});
  }
  return s;
}

// Of the E fields only the report's E10.4 has a lane renderer: the others
// keep their own, one value at a time.
TEST(LaneRenderers, NoneForOtherEFieldsOrNarrowFields) {
  EXPECT_NE(lane_renderer('E', 10, 4, 2), nullptr);
  EXPECT_EQ(lane_renderer('E', 12, 4, 2), nullptr);
  EXPECT_EQ(lane_renderer('E', 10, 3, 2), nullptr);
  EXPECT_EQ(lane_renderer('E', 10, 4, 3), nullptr);
  EXPECT_EQ(lane_renderer('F', 7, 3, 2), nullptr);
  EXPECT_EQ(lane_renderer('F', 8, 0, 2), nullptr);
  EXPECT_NE(lane_renderer('F', 8, 3, 2), nullptr);
}

// Renders the `count` values with the lane renderer, in fields spaced by a
// gap of marker bytes that must stay untouched, and compares each field
// with the exact path's. Returns the first difference, or "".
std::string compare_run(LaneRenderer lanes, Shape s, const float* x, int count) {
  const int gap = 3;
  const std::ptrdiff_t stride = s.w + gap;
  std::vector<char> buffer(static_cast<size_t>(count * stride), '#');
  char* const got = buffer.data();
  lanes(got, stride, x, static_cast<size_t>(count), s.w);
  for (int k = 0; k < count; ++k) {
    char want[32];
    detail::render_general(want, x[k], s.letter, s.w, s.d, 2);
    const char* field = got + k * stride;
    const bool marker_kept =
        std::all_of(field + s.w, field + stride, [](char c) { return c == '#'; });
    if (std::memcmp(field, want, static_cast<size_t>(s.w)) != 0 || !marker_kept) {
      char bits[16];
      std::snprintf(bits, sizeof bits, "%08X", std::bit_cast<std::uint32_t>(x[k]));
      return name(s) + " lane " + std::to_string(k) + " bits " + bits + ": got '" +
             std::string(field, static_cast<size_t>(stride)) + "' want '" +
             std::string(want, static_cast<size_t>(s.w)) + "'";
    }
  }
  return "";
}

std::string compare_lanes(LaneRenderer lanes, Shape s, const float* x) {
  return compare_run(lanes, s, x, kLanes);
}

// Each value in one lane, the lane turning from value to value, beside
// values that take the other way (the exact path or the lanes), so that a
// lane's decision never leaks into another.
void expect_lanes_agree(const std::vector<float>& values) {
  const float neighbours[] = {1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const Shape s : shapes()) {
    const LaneRenderer lanes = lane_renderer(s.letter, s.w, s.d, 2);
    ASSERT_NE(lanes, nullptr) << name(s);
    for (size_t i = 0; i < values.size(); ++i) {
      float x[kLanes];
      std::fill(x, x + kLanes, neighbours[(i / kLanes) % 2]);
      x[i % kLanes] = values[i];
      const std::string diff = compare_lanes(lanes, s, x);
      ASSERT_EQ(diff, "");
    }
  }
}

// Values at the edges of each shape: the largest that fit and the first
// that give asterisks, carries into a new digit, halves and the floats
// beside them, signed zeros, the smallest magnitudes, values beyond 10^7
// units, infinities and not-a-numbers.
TEST(LaneRenderers, AgreeWithTheExactPathAtTheEdges) {
  std::vector<float> values = {
      0.0f,
      -0.0f,
      from_bits(1),           // the least subnormal
      from_bits(0x80000001),  // and its negative: no digit shown, no sign
      from_bits(0x00800000),  // the least normal
      -1e-20f,
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
      from_bits(0xFFC00000),
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
  };
  // Around every power of ten from 10^-8 to 10^8 and every half unit of
  // 1 to 7 decimals: the float itself and its eight neighbours on each side.
  std::vector<float> centres;
  for (int p = -20; p <= 20; ++p) {
    const double ten = std::pow(10.0, p);
    centres.push_back(static_cast<float>(ten));
    for (int d = 1; d <= 7; ++d) {
      const double half = 0.5 * std::pow(10.0, -d);
      centres.push_back(static_cast<float>(ten - half));  // 9.95 -> 10.0 under F.1
      centres.push_back(static_cast<float>(ten + half));
      // The first digits of 10^p less a half unit of the d-th.
      centres.push_back(static_cast<float>(ten * (1.0 - 0.5 * std::pow(10.0, -d))));
    }
  }
  for (const float c : {150.25f, 2.675f, 1.005f, 0.125f, 1234.5675f, 99.95f}) centres.push_back(c);
  // The ends of the binades that E fields take in lanes.
  for (const int two : {-58, -57, -56, 61, 62, 63}) centres.push_back(std::ldexp(1.0f, two));
  for (const float c : centres) {
    const auto bits = std::bit_cast<std::uint32_t>(c);
    for (std::uint32_t delta = 0; delta <= 16; ++delta) {
      const float v = from_bits(bits - 8 + delta);
      values.push_back(v);
      values.push_back(-v);
    }
  }
  expect_lanes_agree(values);
}

// Runs of every length from one step to three and one more: whole steps,
// the one or two values left rendered one by one, and a last step that
// overlaps the one before it. Every fifth run holds a value that takes the
// exact path, at a lane that turns from run to run.
TEST(LaneRenderers, RunsOfAnyLengthAgreeWithTheExactPath) {
  std::mt19937 gen(20261218u);
  std::uniform_real_distribution<float> magnitude(-3000.0f, 3000.0f);
  for (const Shape s : shapes()) {
    const LaneRenderer lanes = lane_renderer(s.letter, s.w, s.d, 2);
    for (int count = kLanes; count <= 3 * kLanes + 1; ++count) {
      std::vector<float> x(static_cast<size_t>(count));
      for (float& v : x) v = magnitude(gen) / static_cast<float>(1 << (gen() % 12));
      if (count % 5 == 0) x[static_cast<size_t>(count / 5 * 3)] = 1e30f;
      ASSERT_EQ(compare_run(lanes, s, x.data(), count), "") << "run of " << count;
    }
  }
}

// Random values in threads: half of them magnitudes a report prints
// (2^-27 to 2^27), half any bit pattern at all.
TEST(LaneRenderers, AgreeWithTheExactPathOnRandomValues) {
  const std::uint64_t groups = (kExhaustive ? 250'000'000ull : 2'500'000ull);
  const std::vector<Shape> all = shapes();
  std::atomic<std::uint64_t> checked{0};
  testing::in_threads(0x1a2e5,
                      [&](unsigned t, unsigned threads, std::mt19937_64& gen, std::string& first) {
                        std::uint64_t done = 0;
                        for (std::uint64_t g = t; g < groups && first.empty(); g += threads) {
                          const Shape s = all[g % all.size()];
                          const LaneRenderer lanes = lane_renderer(s.letter, s.w, s.d, 2);
                          float x[kLanes];
                          for (float& v : x) {
                            const std::uint64_t r = gen();
                            const auto low = static_cast<std::uint32_t>(r);
                            if ((r >> 32) & 1) {
                              const auto biased = static_cast<std::uint32_t>(100 + (r >> 33) % 55);
                              v = from_bits((low & 0x807FFFFFu) | (biased << 23));
                            } else {
                              v = from_bits(low);
                            }
                          }
                          first = compare_lanes(lanes, s, x);
                          done += kLanes;
                        }
                        checked += done;
                      });
  EXPECT_EQ(checked.load(), groups * kLanes);
}

// A sink with a buffer of its own, so that rows are composed in place.
class BlockSink final : public BufferedSink {
 public:
  std::string bytes;

 private:
  void drain(const char* p, size_t n) override { bytes.append(p, n); }
};

constexpr const char* kRowTemplate = "(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))";
constexpr size_t kColumns = 12;

// A sink with no buffer: every record goes through write().
class StringSink final : public ByteSink {
 public:
  void write(const char* p, size_t n) override { bytes.append(p, n); }
  void flush() override {}
  std::string bytes;
};

// The rows as write_rows composes them and as one write transfer per row
// writes them, on a file unit and a device unit.
template <typename Sink = BlockSink>
std::string rows_written(const CompiledTemplate& t, const std::vector<std::vector<float>>& columns,
                         size_t count, bool as_rows, bool device) {
  Sink sink;
  OutputUnit unit(sink, device, "FT06F001");
  if (as_rows) {
    std::vector<const float*> c;
    for (const auto& col : columns) c.push_back(col.data());
    write_rows(unit, t, c, count);
  } else {
    for (size_t r = 0; r < count; ++r) {
      WriteTransfer x(unit, t.tmpl());
      for (const auto& col : columns) x.put(col[r]);
      x.end();
    }
  }
  unit.close();
  sink.flush();
  return sink.bytes;
}

// A value for a table column: mostly values of the report's magnitudes,
// with signed zeros, values at the width's edges, asterisk fields and
// not-a-numbers among them.
float row_value(std::mt19937_64& gen) {
  const std::uint64_t r = gen();
  const auto low = static_cast<std::uint32_t>(r);
  switch ((r >> 32) % 16) {
    case 0:
      return (r >> 40) & 1 ? -0.0f : 0.0f;
    case 1: {
      const float edges[] = {9999.9995f, 999.95f, -999.9995f, 99999.95f,  1e7f,  0.0005f,
                             -0.05f,     1e9f,    -1e9f,      9.99995e5f, 1e-30f};
      return edges[(r >> 40) % std::size(edges)];
    }
    case 2:
      return from_bits(low);  // anything, NaN and infinities included
    default: {
      const auto biased = static_cast<std::uint32_t>(110 + (r >> 36) % 40);
      return from_bits((low & 0x807FFFFFu) | (biased << 23));
    }
  }
}

// Random tables of every length up to a block and beyond, against one
// transfer per row, in threads.
TEST(TableRows, ComposedColumnWiseAreTheTransfersBytes) {
  const CompiledTemplate t(kRowTemplate, {{kColumns, 0}});
  const std::uint64_t total_rows = kExhaustive ? 10'000'000ull : 1'000'000ull;
  std::atomic<std::uint64_t> rows_checked{0};
  testing::in_threads(
      0x7ab1e, [&](unsigned, unsigned threads, std::mt19937_64& gen, std::string& first) {
        std::uint64_t done = 0;
        const std::uint64_t share = total_rows / threads + 1;
        while (done < share && first.empty()) {
          // Lengths 1 to 300 (a reach's rows), more than one block at times.
          const size_t count = 1 + gen() % 300;
          std::vector<std::vector<float>> columns(kColumns, std::vector<float>(count));
          for (auto& col : columns) {
            for (float& v : col) v = row_value(gen);
          }
          const std::string want = rows_written(t, columns, count, false, false);
          const std::string got = rows_written(t, columns, count, true, false);
          if (got != want) {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
            first = "rows " + std::to_string(count) + ", first difference at byte " +
                    std::to_string(at) + ": got '" + got.substr(at - at % 132, 132) + "' want '" +
                    want.substr(at - at % 132, 132) + "'";
          }
          done += count;
        }
        rows_checked += done;
      });
  EXPECT_GE(rows_checked.load(), total_rows);
}

// Ten million random rows (a hundred million behind the exhaustive switch),
// composed in lanes and checked against the exact path's text of every
// field. The values come from a pool whose exact texts are made once for
// each column's shape, so that a row costs a comparison; the pool is drawn
// afresh every few thousand rows, and each row picks its values from it at
// random, so that lanes see ever new neighbours.
TEST(TableRows, TenMillionRandomRowsAreTheExactPathsText) {
  const CompiledTemplate t(kRowTemplate, {{kColumns, 0}});
  struct Column {
    size_t at;
    Shape shape;
  };
  // kRowTemplate's fields: a 130-column record.
  std::vector<Column> layout = {{0, {'F', 8, 3}}};
  for (size_t k = 0; k < 3; ++k) layout.push_back({10 + 10 * k, {'F', 8, 1}});
  for (size_t k = 0; k < 6; ++k) layout.push_back({40 + 12 * k, {'E', 10, 4}});
  for (size_t k = 0; k < 2; ++k) layout.push_back({112 + 10 * k, {'F', 8, 3}});
  ASSERT_EQ(layout.size(), kColumns);
  constexpr size_t kLine = 132;
  constexpr size_t kPool = 1024;
  constexpr size_t kBlock = 256;
  constexpr size_t kBlocksPerPool = 64;
  const std::uint64_t total_rows = kExhaustive ? 100'000'000ull : 10'000'000ull;
  std::atomic<std::uint64_t> rows_checked{0};
  testing::in_threads(0x10a7e5, [&](unsigned, unsigned threads, std::mt19937_64& gen,
                                    std::string& first) {
    std::vector<float> pool(kPool);
    // The exact text of pool value i under column c's shape, 16 bytes apart.
    std::vector<char> texts(kColumns * kPool * 16);
    std::vector<std::vector<float>> columns(kColumns, std::vector<float>(kBlock));
    std::vector<std::vector<std::uint16_t>> picks(kColumns, std::vector<std::uint16_t>(kBlock));
    std::uint64_t done = 0;
    const std::uint64_t share = total_rows / threads + 1;
    for (size_t block = 0; done < share && first.empty(); ++block) {
      if (block % kBlocksPerPool == 0) {
        for (float& v : pool) v = row_value(gen);
        for (size_t c = 0; c < kColumns; ++c) {
          const Shape sh = layout[c].shape;
          for (size_t i = 0; i < kPool; ++i) {
            detail::render_general(&texts[(c * kPool + i) * 16], pool[i], sh.letter, sh.w, sh.d, 2);
          }
        }
      }
      // Six picks of ten bits from each draw.
      std::uint64_t bits = 0;
      int left = 0;
      for (size_t c = 0; c < kColumns; ++c) {
        for (size_t r = 0; r < kBlock; ++r) {
          if (left == 0) {
            bits = gen();
            left = 6;
          }
          picks[c][r] = static_cast<std::uint16_t>(bits % kPool);
          bits /= kPool;
          --left;
          columns[c][r] = pool[picks[c][r]];
        }
      }
      BlockSink sink;
      OutputUnit unit(sink, false, "FT06F001");
      std::vector<const float*> c_ptrs;
      for (const auto& col : columns) c_ptrs.push_back(col.data());
      write_rows(unit, t, c_ptrs, kBlock);
      sink.flush();
      if (sink.bytes.size() != kBlock * kLine) {
        first = "block of " + std::to_string(sink.bytes.size()) + " bytes";
        break;
      }
      char want[kLine];
      for (size_t r = 0; r < kBlock && first.empty(); ++r) {
        std::memset(want, ' ', kLine);
        want[kLine - 2] = '\r';
        want[kLine - 1] = '\n';
        for (size_t c = 0; c < kColumns; ++c) {
          std::memcpy(want + layout[c].at, &texts[(c * kPool + picks[c][r]) * 16],
                      static_cast<size_t>(layout[c].shape.w));
        }
        const char* got = sink.bytes.data() + r * kLine;
        if (std::memcmp(got, want, kLine) != 0) {
          first = "row " + std::to_string(done + r) + ": got '" + std::string(got, kLine) +
                  "' want '" + std::string(want, kLine) + "'";
        }
      }
      done += kBlock;
    }
    rows_checked += done;
  });
  EXPECT_GE(rows_checked.load(), total_rows);
}

// A device unit keeps its carriage control: a row whose first column holds
// '1', '0' or '+' (SECNO of 1000 and more under F8.3) advances as such. A
// sink without a buffer takes the rows one by one.
TEST(TableRows, OnADeviceOrWithoutABufferAreTheTransfersBytes) {
  const CompiledTemplate t(kRowTemplate, {{kColumns, 0}});
  std::vector<std::vector<float>> columns(kColumns, std::vector<float>(9, 2.5f));
  const float secno[] = {1000.0f, 1.0f, 0.0f, 1500.25f, -1.0f, 9999.0f, 12.0f, 0.5f, 1234.5f};
  std::copy(std::begin(secno), std::end(secno), columns[0].begin());
  for (const bool device : {false, true}) {
    EXPECT_EQ(rows_written(t, columns, 9, true, device), rows_written(t, columns, 9, false, device))
        << "device " << device;
    EXPECT_EQ(rows_written<StringSink>(t, columns, 9, true, device),
              rows_written(t, columns, 9, false, device))
        << "device " << device;
  }
}

// Rows shorter than, as long as and just longer than the 16 bytes that
// their constant text is set down by, and rows of two records, each with
// every row count up to past a step of lanes.
TEST(TableRows, OfAnyLengthKeepTheirConstantText) {
  const char* const templates[] = {
      "(F6.1)",        // 8 bytes with the line end
      "(1X,F8.3,3X)",  // 14
      "(2X,F12.2)",    // 16
      "(3X,F12.2)",    // 17
      "('AB',F8.1,'C',F8.2,1X,'D')",
      "(F8.3/2X,'NEXT',4X)",
  };
  for (const char* text : templates) {
    const size_t columns = std::string_view(text).find("F8.2") != std::string_view::npos ? 2 : 1;
    const CompiledTemplate t(text, {{columns, 0}});
    for (size_t count = 1; count <= 19; ++count) {
      std::vector<std::vector<float>> values(columns, std::vector<float>(count));
      for (size_t c = 0; c < columns; ++c) {
        for (size_t r = 0; r < count; ++r) values[c][r] = static_cast<float>(r * 7 + c) - 3.25f;
      }
      EXPECT_EQ(rows_written(t, values, count, true, false),
                rows_written(t, values, count, false, false))
          << text << " rows " << count;
    }
  }
}

// Summary lines: ten F10.3 fields side by side, in lanes, and fewer.
TEST(SummaryLines, RenderedInLanesAreTheTransfersBytes) {
  const CompiledTemplate t("('SEC.NO. :',10F10.3)", reals_up_to(10));
  std::mt19937_64 gen(0x5ec0);
  for (int trial = 0; trial < 20000; ++trial) {
    const size_t count = 1 + static_cast<size_t>(trial % 10);
    std::vector<float> values(count);
    for (float& v : values) v = row_value(gen);
    BlockSink a, b;
    OutputUnit ua(a, false, "FT06F001"), ub(b, false, "FT06F001");
    write_values(ua, t, values);
    WriteTransfer x(ub, t.tmpl());
    for (const float v : values) x.put(v);
    x.end();
    ua.close();
    ub.close();
    a.flush();
    b.flush();
    ASSERT_EQ(a.bytes, b.bytes) << "trial " << trial;
  }
}

// Pairs of lines of ten values, as write_row_groups composes them or as
// one write transfer per line writes them; the second template ends with a
// blank record of its own, as the summary's HL line does.
template <typename Sink = BlockSink>
std::string line_pairs_written(const float* const* values, size_t count, bool grouped,
                               bool device) {
  static const CompiledTemplate secno_line("('SEC.NO. :',10F10.3)", {{10, 0}});
  static const CompiledTemplate hl_line("(5X,'HL :',10F10.3,/)", {{10, 0}});
  const CompiledTemplate* const templates[] = {&secno_line, &hl_line};
  Sink sink;
  OutputUnit unit(sink, device, "FT06F001");
  if (grouped) {
    write_row_groups(unit, templates, std::span<const float* const>(values, 2), 10, count);
  } else {
    for (size_t l = 0; l < count; ++l) {
      for (size_t i = 0; i < 2; ++i) {
        WriteTransfer x(unit, templates[i]->tmpl());
        for (size_t k = 0; k < 10; ++k) x.put(values[i][l * 10 + k]);
        x.end();
      }
    }
  }
  unit.close();
  sink.flush();
  return sink.bytes;
}

// Line pairs composed together are the transfers' bytes, whatever their
// number (none, fewer than a step, several blocks). A device unit and a
// sink without a buffer take the lines one by one, with the same bytes.
TEST(SummaryLines, GroupsComposedTogetherAreTheTransfersBytes) {
  std::mt19937_64 gen(0x9a1e);
  for (const size_t count : {0, 1, 7, 8, 9, 17, 40, 41, 97}) {
    std::vector<float> secno(count * 10), hl(count * 10);
    for (float& v : secno) v = row_value(gen);
    for (float& v : hl) v = row_value(gen);
    const float* const values[] = {secno.data(), hl.data()};
    const std::string want = line_pairs_written(values, count, false, false);
    EXPECT_EQ(line_pairs_written(values, count, true, false), want) << count << " lines";
    EXPECT_EQ(line_pairs_written<StringSink>(values, count, true, false), want)
        << count << " lines";
    EXPECT_EQ(line_pairs_written(values, count, true, true),
              line_pairs_written(values, count, false, true))
        << count << " lines on a device";
  }
}

}  // namespace
}  // namespace levelprof::recio
