// Deck lines of eight-column REAL fields converted in one pass, against the
// exact reader: every field the one pass converts must hold the exact
// reader's value, it must stop at the first field that is not plain (and
// not before), and a read transfer that uses it must leave the same values,
// the same failure and the same position as one that reads field by field.
//
// Sized for CI: ten million random lines, some hundred million fields, and
// a quarter of a million records through read transfers, some twenty
// seconds of CPU in the release build spread over the processors (a tenth
// of the lines under the address sanitizer and on Windows). Configure with
// -DLEVELPROF_EXHAUSTIVE=ON for ten times as many.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/in_threads.h"
#include "diag/codes.h"
#include "diag/failure.h"
#include "recio/input.h"
#include "recio/pow10.h"
#include "recio/real_in.h"
#include "recio/real_in_record.h"
#include "recio/template.h"
#include "string_reader.h"

namespace levelprof::recio {
namespace {

namespace fs = std::filesystem;
using record_lanes::kFields;
using record_lanes::read_eights;

constexpr bool kExhaustive = LEVELPROF_EXHAUSTIVE != 0;
constexpr int kScale = kExhaustive ? 10 : 1;
// Under the address sanitizer and in Windows builds the random lines are a
// tenth as many. The sanitizer build looks for memory faults, which a
// million lines find as well, at six times the cost per line; the tests run
// Windows builds through an emulation layer, where ten million lines would
// take minutes and starve the tests beside them.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr int kLineScale = kScale;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLineScale = kScale;
#else
constexpr int kLineScale = 10 * kScale;
#endif
#else
constexpr int kLineScale = 10 * kScale;
#endif

std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}

// A field read by the exact reader as a read transfer feeds it from a record
// that goes on past it: blanks and TABs as zeros, a comma ending it.
RealResult exact_field(std::string_view cols, int d) {
  RealFieldText text;
  for (char c : cols) {
    if (c == ' ' || c == '\t') c = '0';
    if (c == ',') break;
    if (!text.add(c)) return {0.0f, code::kFieldTooLong};
  }
  return text.finish(d);
}

// The fields the one pass is there for: blanks, digits and at most one
// point, whose digits make less than 2^24. It must take every one of them.
bool plain(std::string_view cols) {
  std::uint32_t mantissa = 0;
  int points = 0;
  for (char c : cols) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == ' ') {
      mantissa *= 10;
    } else {
      return false;
    }
  }
  return points <= 1 && mantissa < (std::uint32_t{1} << 24);
}

// Converts the first min(10, size / 8) fields of `line` in one pass and
// checks them against the exact reader; the line is held in storage of its
// own length, so that a read past it shows under AddressSanitizer. Gives how
// many fields were converted, and what was wrong (empty when nothing was):
// no assertions here, as random lines are checked in threads.
struct LineCheck {
  int taken = 0;
  std::string fault;
};

LineCheck check_line(std::string_view line, int d) {
  const int count = std::min<int>(kFields, static_cast<int>(line.size() / 8));
  const std::string held(line.substr(0, static_cast<size_t>(8 * count)));
  constexpr std::uint32_t kUntouched = 0x7FC01234;  // a NaN no field gives
  std::array<float, kFields> got;
  got.fill(std::bit_cast<float>(kUntouched));
  LineCheck c;
  c.taken = read_eights(held.data(), count, d, got.data());
  const std::string where = "line \"" + held + "\" d " + std::to_string(d);
  // Beyond the exact powers of ten the one pass takes nothing.
  int first_other = 0;
  while (d <= kMaxExactPow10f && first_other < count &&
         plain(std::string_view(held).substr(static_cast<size_t>(8 * first_other), 8))) {
    ++first_other;
  }
  if (c.taken != first_other) {
    c.fault =
        where + ": took " + std::to_string(c.taken) + " fields, not " + std::to_string(first_other);
    return c;
  }
  for (int k = 0; k < count; ++k) {
    const std::string_view field = std::string_view(held).substr(static_cast<size_t>(8 * k), 8);
    const float value = got[static_cast<size_t>(k)];
    if (k >= c.taken) {
      if (bits(value) != kUntouched) c.fault = where + ": field " + std::to_string(k) + " written";
    } else if (const RealResult want = exact_field(field, d);
               want.code != 0 || bits(value) != bits(want.value)) {
      std::ostringstream o;
      o << where << ": field " << k << " is " << value << ", the exact reader gives " << want.value
        << " code " << want.code;
      c.fault = o.str();
    }
    if (!c.fault.empty()) break;
  }
  return c;
}

// check_line under test assertions.
int expect_line(std::string_view line, int d) {
  const LineCheck c = check_line(line, d);
  EXPECT_EQ(c.fault, "");
  return c.taken;
}

// What reading a deck's records left: every value, and the failure that
// stopped it with the record and column it named.
struct Outcome {
  std::vector<std::uint32_t> values;
  std::optional<std::string> failure;
  int code = 0;
  std::uint64_t record = 0;
  std::uint64_t column = 0;
};

// Reads `counts[r]` values of record r through `t`, all at once as the deck
// reader does (whole) or one read per value, each list of values starting
// from the same NaN so that what a failure leaves shows.
Outcome read_records(const std::string& deck, const std::vector<size_t>& chunks, const Template& t,
                     const std::vector<int>& counts, bool whole) {
  StringReader reader(deck, chunks);
  InputUnit unit(reader, "DECK.DAT");
  Outcome out;
  std::vector<float> values(kFields);
  try {
    for (int count : counts) {
      std::fill(values.begin(), values.end(), std::bit_cast<float>(0x7FC05678u));
      ReadTransfer r(unit, t);
      struct Keep {  // what the values hold after a failure counts too
        Outcome& out;
        const std::vector<float>& values;
        ~Keep() {
          for (float v : values) out.values.push_back(bits(v));
        }
      } keep{out, values};
      if (whole) {
        r.get(std::span<float>(values.data(), static_cast<size_t>(count)));
      } else {
        for (int k = 0; k < count; ++k) r.get(values[static_cast<size_t>(k)]);
      }
      r.end();
    }
  } catch (const Failure& f) {
    out.failure = f.what();
    out.code = f.code();
    out.record = unit.record_number();
    out.column = unit.field_column();
  }
  return out;
}

void expect_same_reading(const std::string& deck, const std::vector<int>& counts, int d) {
  static const Template f83("(10F8.3)");
  static const Template f81("(10F8.1)");
  const Template& t = d == 3 ? f83 : f81;
  for (const std::vector<size_t>& chunks :
       {std::vector<size_t>{0}, std::vector<size_t>{1, 2}, std::vector<size_t>{83, 5}}) {
    const Outcome a = read_records(deck, chunks, t, counts, true);
    const Outcome b = read_records(deck, chunks, t, counts, false);
    ASSERT_EQ(a.failure, b.failure) << deck;
    ASSERT_EQ(a.code, b.code) << deck;
    ASSERT_EQ(a.record, b.record) << deck;
    ASSERT_EQ(a.column, b.column) << deck;
    ASSERT_EQ(a.values, b.values) << deck;
  }
}

std::string ten(std::string_view field) {
  std::string line;
  for (int k = 0; k < kFields; ++k) line += field;
  return line;
}

TEST(RecordLanes, EdgeFieldsAgreeWithTheExactReader) {
  // Each field alone, ten times over and once in the middle of plain
  // fields, under the decimals the deck lines use and at the ends of the
  // quick powers of ten.
  const std::vector<std::string> fields = {
      "        ", "       -", "+       ", "      -0",  "-0      ",  "   -0.0 ",   "       .",
      ".       ", "   .    ", "12345678", "00000001",  "16777215",  "16777216",   "16777217",
      "99999999", "9999999.", ".9999999", ".0000001",  "0000000.",  "1677721.",   "677721.6",
      "  48.500", "48.500  ", "4 8.5 0 ", "1.2.3   ",  "..      ",  "  1E3   ",   "  1D3   ",
      "  1e-3  ", "   1+3  ", "  12,5  ", "\t 48.500", " 48.5\t00", "48.5\r\n  ", "\x1a 1.0   ",
      "  1:5   ", "  1/5   ", "   0x10 ", "00000000",  "  0.0000"};
  for (int d : {0, 1, 3, 7, 10, 11}) {
    for (const std::string& f : fields) {
      SCOPED_TRACE("field \"" + f + "\" d " + std::to_string(d));
      expect_line(ten(f), d);
      expect_line("  48.500" + f + ten("  48.500").substr(16), d);
      // The line cut short after it: fewer fields, read from a copy.
      expect_line("   1.250" + f, d);
    }
  }
  // Every line plain, so every field must be taken, with or without a
  // shared point column.
  EXPECT_EQ(expect_line(ten("  48.500"), 3), kFields);
  EXPECT_EQ(expect_line(ten("   48.5 ") + "ignored", 1), kFields);
  EXPECT_EQ(
      expect_line(std::string("    1.25") + "   1.5  " + "  2     " + "   300. " + "    .125" +
                      "9999999." + "   1 2 3" + "       0" + "12345678" + ".0000001",
                  3),
      kFields);
  // Not plain: nothing taken, whatever follows.
  EXPECT_EQ(expect_line(" -48.500" + ten("  48.500").substr(8), 3), 0);
}

// A sixteen-column field whose first eight columns are blank reads its
// last eight alone; any other goes the general way. Both must be the exact
// reader's value.
TEST(RecordLanes, SixteenColumnFieldsAgreeWithTheExactReader) {
  const std::vector<std::string> fields = {
      "          12.345", "        -123.456", "        12345678", "        99999999",
      "         1.5E+03", "        1,5     ", "       1    .500", "        \t   1.25",
      "        12.3.4  ", "        -       ", "                ", "  -1.5          ",
      "1234567812345678", "        .0000001", "        \r  1.25", "       -    1.25"};
  for (int d : {0, 3, 5}) {
    for (const std::string& f : fields) {
      const std::string held = f;  // storage of the field's own length
      const RealResult want = exact_field(held, d);
      float got = 0.0f;
      if (read_plain_real(held.data(), 16, d, got)) {
        EXPECT_EQ(want.code, 0) << "\"" << f << "\" d " << d;
        EXPECT_EQ(bits(got), bits(want.value)) << "\"" << f << "\" d " << d;
      } else {
        // Not taken: only a field the general reading must see.
        EXPECT_TRUE(f.find_first_of("Ee,\r") != std::string::npos || f.find('.') != f.rfind('.'))
            << "\"" << f << "\" d " << d;
      }
    }
  }
}

// Every line of every reference deck, as a line of ten fields of either
// decimals (a superset of the SECNO, LENGTH and WIDTH lines), one at a time
// and as a one-record deck read by a read transfer both ways.
TEST(RecordLanes, ReferenceDeckLinesAgreeWithTheExactReader) {
  int lines = 0;
  int taken = 0;
  for (const char* dir : {"reference", "decks"}) {
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(LEVELPROF_TEST_DIR) / dir)) {
      const fs::path path = e.path() / "deck.dat";
      if (!fs::exists(path)) continue;
      std::ifstream in(path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      const std::string deck = s.str();
      for (size_t at = 0; at < deck.size();) {
        size_t end = deck.find("\r\n", at);
        if (end == std::string::npos) end = deck.size();
        const std::string line = deck.substr(at, end - at);
        at = end + 2;
        ++lines;
        for (int d : {3, 1}) {
          SCOPED_TRACE(path.string() + ": \"" + line + "\"");
          taken += expect_line(line, d);
          expect_same_reading(line + "\r\n", {kFields}, d);
        }
      }
    }
  }
  EXPECT_GT(lines, 500);
  EXPECT_GT(taken, 2000);  // the section lines are plain
}

// A random field: columns from a mix weighted towards digits and blanks, at
// most one point most of the time, sometimes a character of another kind.
// A field with its point, if any, in a random column, or in column
// point_at + 1 when that is 0 to 7 (-1 for none, below -1 for random).
std::string random_field(std::mt19937_64& rng, int point_at = -2) {
  static constexpr std::string_view kOther = "-+EeDd,\t\r\n\x1a.x:/\x7f";
  std::string f(8, ' ');
  const int digits_from = static_cast<int>(rng() % 9);  // leading blanks
  for (int k = digits_from; k < 8; ++k) {
    f[static_cast<size_t>(k)] = rng() % 16 == 0 ? ' ' : static_cast<char>('0' + rng() % 10);
  }
  if (point_at >= 0) {
    f[static_cast<size_t>(point_at)] = '.';
  } else if (point_at < -1 && rng() % 4 != 0) {
    f[rng() % 8] = '.';
  }
  if (rng() % 8 == 0) f[rng() % 8] = kOther[rng() % kOther.size()];
  if (rng() % 32 == 0) f = f.substr(0, 7) + static_cast<char>(rng() % 256);
  return f;
}

TEST(RecordLanes, RandomLinesAgreeWithTheExactReader) {
  const int lines = 1'000'000 * kLineScale;
  std::atomic<long long> fields{0};
  std::atomic<long long> taken{0};
  testing::in_threads(20261218, [&](unsigned t, unsigned threads, std::mt19937_64& rng,
                                    std::string& first) {
    for (int n = static_cast<int>(t); n < lines && first.empty(); n += static_cast<int>(threads)) {
      // Every other line has its points in one column for all fields, as
      // most deck lines do, or none.
      const int point_at = n % 4 < 2 ? -2 : static_cast<int>(rng() % 9) - 1;
      std::string line;
      for (int k = 0; k < kFields; ++k) line += random_field(rng, point_at);
      // Mostly whole lines; some cut to fewer fields.
      if (n % 8 == 0) line.resize(8 * (1 + rng() % kFields));
      const LineCheck c = check_line(line, n % 2 == 0 ? 3 : 1);
      fields += static_cast<long long>(line.size() / 8);
      taken += c.taken;
      first = c.fault;
    }
  });
  EXPECT_GE(fields.load(), 9'000'000LL * kLineScale);
  EXPECT_GT(taken.load(), fields.load() / 10);
}

// Records through read transfers, as the deck reader reads them: short
// records (cut anywhere, even inside a field), records that run past 80
// columns, Ctrl-Z and the data ending, read in chunks that split them.
TEST(RecordLanes, RandomRecordsReadAsFieldByField) {
  std::mt19937_64 rng(1812);
  const int decks = 25'000 * kScale;
  for (int n = 0; n < decks; ++n) {
    std::string deck;
    std::vector<int> counts;
    const int records = 1 + static_cast<int>(rng() % 10);
    for (int r = 0; r < records; ++r) {
      std::string line;
      for (int k = 0; k < kFields; ++k) {
        line += rng() % 4 == 0 ? random_field(rng) : std::string("  48.500").substr(0, 8);
        if (rng() % 3 == 0) line.back() = static_cast<char>('0' + rng() % 10);
      }
      if (rng() % 4 == 0) line.resize(rng() % 90);
      if (rng() % 8 == 0) line += "TRAILING";
      deck += line;
      if (rng() % 64 == 0) deck += '\x1a';
      if (r + 1 < records || rng() % 2 == 0) deck += "\r\n";
      counts.push_back(rng() % 4 == 0 ? 1 + static_cast<int>(rng() % kFields) : kFields);
    }
    expect_same_reading(deck, counts, n % 2 == 0 ? 3 : 1);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace levelprof::recio
