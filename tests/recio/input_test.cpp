// Read transfers: how lines come out of a unit's bytes (only CR LF ends a
// line, Ctrl-Z and the end of the data end the deck), how I and A fields are
// converted, and where each read leaves the unit.
//
// Every deck is fed whole, one byte per read_some, and in 1-2 byte chunks, so
// a CR often arrives at the very end of a block and its LF with the next one.

#include "recio/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diag/failure.h"
#include "recio/int_field.h"
#include "recio/template.h"
#include "string_reader.h"

namespace levelprof::recio {
namespace {

constexpr std::string_view kUnitName = "DECK.DAT";

struct Feed {
  const char* name;
  std::vector<size_t> chunks;
};
const Feed kFeeds[] = {{"whole", {0}}, {"bytes", {1}}, {"1-2", {1, 2}}, {"2-1", {2, 1}}};

// One read transfer: a template and the kinds of its items, in order:
// 'i' INTEGER, 'r' REAL, 'w' four-character word.
struct Read {
  std::string tmpl;
  std::string items;
};

std::string show(const Word4& w) {
  return "[" + std::string(w.data(), 4) + "]";
}

// Runs one read and shows what it stored, blank-separated, or the failure as
// "fail CODE/CLASS" (what was stored before it is not shown).
std::string run_read(InputUnit& unit, const Read& r) {
  std::string out;
  try {
    Template t(r.tmpl);
    ReadTransfer x(unit, t);
    for (char kind : r.items) {
      if (!out.empty()) out += ' ';
      if (kind == 'i') {
        int32_t v = -99;
        x.get(v);
        out += std::to_string(v);
      } else if (kind == 'r') {
        float v = -99.0f;
        x.get(v);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        out += buf;
      } else {
        Word4 v{'?', '?', '?', '?'};
        x.get(v);
        out += show(v);
      }
    }
    x.end();
  } catch (const Failure& f) {
    return "fail " + std::to_string(f.code()) + "/" + std::to_string(f.status());
  }
  return out;
}

class Deck {
 public:
  Deck(std::string data, std::vector<size_t> chunks)
      : reader_(std::make_unique<StringReader>(std::move(data), std::move(chunks))),
        unit_(*reader_, std::string(kUnitName)) {}
  std::string read(const Read& r) { return run_read(unit_, r); }
  InputUnit& unit() { return unit_; }

 private:
  std::unique_ptr<StringReader> reader_;  // 64 KiB: kept off the stack
  InputUnit unit_;
};

// A sequence of reads on one deck and what each of them gives.
struct Case {
  std::string name;
  std::string deck;
  std::vector<Read> reads;
  std::vector<std::string> results;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Feed& feed : kFeeds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " (" + feed.name + ")");
      ASSERT_EQ(c.reads.size(), c.results.size());
      Deck deck(c.deck, feed.chunks);
      for (size_t i = 0; i < c.reads.size(); ++i) {
        EXPECT_EQ(deck.read(c.reads[i]), c.results[i]) << "read " << i << ": " << c.reads[i].tmpl;
      }
    }
  }
}

const Read kI8{"(I8)", "i"};
const Read kI16{"(I16)", "i"};
const Read kA4{"(A4)", "w"};
const std::string kEof = "fail " + std::to_string(code::kEndOfFile) + "/3";
const std::string kBadInt = "fail " + std::to_string(code::kIntField) + "/14";

TEST(IntegerField, FieldTextOfBlanksSignsAndRadix) {
  struct Field {
    const char* text;
    std::string result;
  };
  const Field fields[] = {
      {"       7", "7"},
      {"7       ", "70000000"},  // the trailing blanks are zeros
      {"  -  12 ", "-120"},
      {"  12 -  ", kBadInt},
      {"        ", "0"},
      {"00000000", "0"},
      {"    +   ", "0"},
      {"   -    ", "0"},
      {"       -", "0"},
      {"16#FF   ", "1044480"},
      {"   16#FF", "255"},
      {"   16#ff", "255"},
      {"   2#101", "5"},
      {"     #1F", "31"},
      {"    0#1F", "31"},
      {"  -36#Z9", "-1269"},
      {"     -16", "-16"},
      {"    +016", "16"},
      {"21474836", "21474836"},
      {"\t\t\t\t\t\t12", "12"},
      {"1\t\t\t\t\t\t2", "10000002"},
      {"     1.5", kBadInt},
      {"    +-15", kBadInt},
      {"     1+5", kBadInt},
      {"      1A", kBadInt},
      {"     1#5", kBadInt},
      {"    37#5", kBadInt},
      {"   2#102", kBadInt},
      {"  16#G00", kBadInt},
      {"  2#1#01", kBadInt},
      {"     1 x", kBadInt},
      {"     12\n34", kBadInt},  // the field runs into the LF
  };
  std::vector<Case> cases;
  for (const Field& f : fields) {
    cases.push_back({std::string("I8 field \"") + f.text + "\"",
                     std::string(f.text) + "\r\n",
                     {kI8},
                     {f.result}});
  }
  run_cases(cases);
}

// Fields through the quick I conversion and through the field text: where
// the quick one converts, it must give what the text gives. Returns how many
// it converted, or -1 after the first disagreement.
int quick_ints_agree(const std::vector<std::string>& fields) {
  int quick = 0;
  for (const std::string& cols : fields) {
    IntFieldText text;
    for (char c : cols) text.add(c == ' ' || c == '\t' ? '0' : c);
    const IntResult want = text.finish();
    int32_t got = -7;
    if (read_plain_int(cols.data(), static_cast<int>(cols.size()), got)) {
      ++quick;
      if (want.code != 0 || got != want.value) {
        ADD_FAILURE() << "'" << cols << "' gives " << got << ", its text " << want.value
                      << " (code " << want.code << ")";
        return -1;
      }
    }
  }
  return quick;
}

// The quick conversion of a plain I field gives what the field text gives,
// or leaves the field to it: fields of blanks, TABs, digits and signs,
// each up to 16 columns.
TEST(IntegerField, PlainFieldsConvertAsTheirText) {
  std::mt19937 gen(20261217u);
  constexpr std::string_view kAlphabet = " \t0123456789999+-";
  std::vector<std::string> fields;
  for (int n = 0; n < 200000; ++n) {
    const int w = 1 + static_cast<int>(gen() % 16);
    std::string cols;
    for (int k = 0; k < w; ++k) cols += kAlphabet[gen() % kAlphabet.size()];
    fields.push_back(cols);
  }
  EXPECT_GT(quick_ints_agree(fields), 50000);
}

// The eight-column I field of grain points and boundaries converts in one
// word when it holds blanks and digits only: random fields of those, some
// with one other character among them, against the field text.
TEST(IntegerField, EightColumnFieldsConvertAsTheirText) {
  std::mt19937 gen(20261218u);
  constexpr std::string_view kDigits = " 0123456789";
  constexpr std::string_view kOther = " \t+-.x/:\x80";
  std::vector<std::string> fields = {"        ", "       0", "00000000", "99999999", "1       ",
                                     " 1 2 3 4", "       /", "       :", "      -1"};
  for (int n = 0; n < 200000; ++n) {
    std::string cols;
    for (int k = 0; k < 8; ++k) cols += kDigits[gen() % kDigits.size()];
    if (n % 2 == 0) cols[gen() % 8] = kOther[gen() % kOther.size()];
    fields.push_back(cols);
  }
  EXPECT_GT(quick_ints_agree(fields), 100000);
}

// A fields taken straight from the buffer store what the character by
// character reading stores: random records of letters, blanks, TABs, LFs,
// lone CRs and commas, short and long, read as titles and as A2, A6 and A
// fields, whole and one byte per read.
TEST(CharacterField, BufferedWordsAgreeWithCharacterReading) {
  std::mt19937 gen(20261218u);
  constexpr std::string_view kChars = "ABCxyz 019\t\n\r,.-";
  const std::vector<Read> reads = {
      {"(20A4)", std::string(20, 'w')}, {"(A2,A6,A,A4)", "wwww"}, {"(3A4)", "www"}};
  for (int n = 0; n < 3000; ++n) {
    std::string deck;
    for (int line = 0; line < 3; ++line) {
      const int length = static_cast<int>(gen() % 90);
      for (int k = 0; k < length; ++k) deck += kChars[gen() % kChars.size()];
      deck += "\r\n";
    }
    Deck whole(deck, {0});
    Deck bytes(deck, {1});
    for (const Read& r : reads) {
      const std::string want = bytes.read(r);
      ASSERT_EQ(whole.read(r), want) << r.tmpl << " of \"" << deck << "\"";
      ASSERT_EQ(whole.unit().record_number(), bytes.unit().record_number());
    }
  }
}

TEST(IntegerField, RangeIsThatOfThePositiveMagnitude) {
  run_cases({
      {"I16 2147483647", "      2147483647\r\n", {kI16}, {"2147483647"}},
      {"I16 -2147483647", "     -2147483647\r\n", {kI16}, {"-2147483647"}},
      {"I16 2147483648", "      2147483648\r\n", {kI16}, {kBadInt}},
      {"I16 -2147483648", "     -2147483648\r\n", {kI16}, {kBadInt}},
      {"I16 16#7FFFFFFF", "     16#7FFFFFFF\r\n", {kI16}, {"2147483647"}},
      {"I16 16#80000000", "     16#80000000\r\n", {kI16}, {kBadInt}},
      {"I16 99999999999#1", "99999999999#1\r\n", {kI16}, {kBadInt}},
      // 36 characters of text are held; the 37th is too many
      {"I40 of 36 ones",
       std::string(4, ' ') + std::string(36, '1') + "\r\n",
       {{"(I40)", "i"}},
       {kBadInt}},
      {"I40 of 37 ones",
       "   " + std::string(37, '1') + "\r\n",
       {{"(I40)", "i"}},
       {"fail " + std::to_string(code::kFieldTooLong) + "/14"}},
      {"I40 of zeros", std::string(39, '0') + "5\r\n", {{"(I40)", "i"}}, {"5"}},
  });
}

TEST(ShortRecord, MissingColumnsAreBlanksThatNumericFieldsIgnore) {
  run_cases({
      {"line ends right after the 7", "7\r\n", {kI8}, {"7"}},
      {"line ends inside the field", "  12\r\n", {kI8}, {"12"}},
      {"field beyond the line", "       5\r\n", {{"(I8,I8)", "ii"}}, {"5 0"}},
      {"empty line", "\r\n", {kI8}, {"0"}},
      {"nX beyond the line", "12\r\n", {{"(I2,10X,I2)", "ii"}}, {"12 0"}},
      // The blank mode goes back to blanks-are-zeros at the next record.
      {"blank mode per record", "  1\r\n1  2\r\n", {{"(I4,/,I4)", "ii"}}, {"1 1002"}},
      {"blank mode per transfer", "  1\r\n1  2\r\n", {{"(I4)", "i"}, {"(I4)", "i"}}, {"1", "1002"}},
      // "(I8,3(8X,F8.5))" on 20 columns: P1 from 17-20, P2 and P3 beyond.
      {"grain point on 20 columns",
       "       3xxxxxxxx 2.5\r\n",
       {{"(I8,3(8X,F8.5))", "irrr"}},
       {"3 2.5 0 0"}},
      {"A4 over a short line", "ab\r\nnext\r\n", {kA4, kA4}, {"[ab  ]", "[next]"}},
  });
}

TEST(Comma, EndsANumericFieldAndTheNextFieldStartsAfterIt) {
  run_cases({
      {"comma in column 4", "123,4567\r\n", {{"(I8,I4)", "ii"}}, {"123 4567"}},
      {"comma in column 1", ",  5\r\n", {{"(I8,I3)", "ii"}}, {"0 5"}},
      {"comma then A4", "12,abcd\r\n", {{"(I8,A4)", "iw"}}, {"12 [abcd]"}},
      {"comma inside A4 is a character", "a,b,\r\n", {kA4}, {"[a,b,]"}},
      {"comma in skipped columns", "1,,,,2\r\n", {{"(I1,4X,I1)", "ii"}}, {"1 2"}},
  });
}

TEST(CharacterField, StoresBytesUnchanged) {
  std::vector<Read> reads = {{"(20A4)", std::string(20, 'w')}, kA4};
  std::string words = "[RIVE] [R TE] [ST  ]";
  for (int i = 3; i < 20; ++i) words += " [    ]";
  run_cases({
      {"10-character title with 20A4", "RIVER TEST\r\nnext\r\n", reads, {words, "[next]"}},
      {"TAB kept", "A\tB \r\n", {kA4}, {"[A\tB ]"}},
      {"LF kept", "ab\ncdef\r\n", {{"(2A4)", "ww"}}, {"[ab\nc] [def ]"}},
      {"lone CR kept", "a\rb\r\n", {kA4}, {"[a\rb ]"}},
      {"CR at the end of the data kept", "ab\r", {kA4, kA4}, {"[ab\r ]", kEof}},
      {"A2 fills with blanks", "abcd\r\n", {{"(A2)", "w"}}, {"[ab  ]"}},
      {"A6 keeps the last four", "abcdef\r\n", {{"(A6)", "w"}}, {"[cdef]"}},
      {"A takes four", "abcdefg\r\n", {{"(A)", "w"}}, {"[abcd]"}},
      {"A4 into INTEGER and REAL items", "abcdwxyz\r\n", {{"(2A4)", "ii"}}, {[] {
         int32_t a, b;
         std::memcpy(&a, "abcd", 4);
         std::memcpy(&b, "wxyz", 4);
         return std::to_string(a) + " " + std::to_string(b);
       }()}},
  });
}

TEST(LineEnd, OnlyCrLfEndsALine) {
  run_cases({
      {"line longer than the template",
       "12345678\r\n      34\r\n",
       {{"(I2)", "i"}, kI8},
       {"12", "34"}},
      {"LF-only line end belongs to the record",
       "ab\ncd\r\n      34\r\n",
       {kA4, kI8},
       {"[ab\nc]", "34"}},
      {"CR not followed by LF", "  1\r2   \r\n", {kI8}, {kBadInt}},
      {"CR CR LF", "ab\r\r\n      34\r\n", {kA4, kI8}, {"[ab\r ]", "34"}},
      {"1 MB line, short template",
       "12" + std::string(1 << 20, 'x') + "\r\n      34\r\n",
       {{"(I2)", "i"}, kI8},
       {"12", "34"}},
      // Lone CRs stop the bulk skip; 70000 of them cross a read-ahead block.
      {"long line of lone CRs",
       "12" + std::string(70000, '\r') + "x\r\n      34\r\n",
       {{"(I2)", "i"}, kI8},
       {"12", "34"}},
  });
}

TEST(EndOfData, OnlyAReadThatNeedsARecordFails) {
  run_cases({
      {"empty deck", "", {kI8}, {kEof}},
      {"last line without CR LF", "      12\r\n      34", {kI8, kI8, kI8}, {"12", "34", kEof}},
      {"CR LF then Ctrl-Z", "      12\r\n\x1a", {kI8, kI8}, {"12", kEof}},
      {"nothing after Ctrl-Z is read",
       "      12\r\n\x1a      34\r\n",
       {kI8, kI8, kI8},
       {"12", kEof, kEof}},
      {"Ctrl-Z inside a line ends it",
       "  12\x1a"
       "34\r\n      56\r\n",
       {kI8, kI8},
       {"12", kEof}},
      {"Ctrl-Z met while skipping",
       "12345\x1a"
       "67\r\n",
       {{"(I2)", "i"}, kI8},
       {"12", kEof}},
      {"Ctrl-Z at the end of a field", "    12\x1a\r\n", {{"(I6)", "i"}, kI8}, {"12", kEof}},
      {"Ctrl-Z at the start of the deck", "\x1a", {kI8}, {kEof}},
      // The end of a read skips to the end of the data without failing.
      {"skip reaches the end of the data", "1234", {{"(I2)", "i"}, kI8}, {"12", kEof}},
      {"trailing slash skips past the last line",
       "      12\r\n",
       {{"(I8,/)", "i"}, kI8},
       {"12", kEof}},
      {"read with no values at the end",
       "      12\r\n",
       {kI8, {"(I8)", ""}, kI8},
       {"12", "", kEof}},
      // A slash within the values needs the next record's first character.
      {"slash needs a record", "      12\r\n", {{"(I8,/,I8)", "ii"}}, {kEof}},
      {"reversion needs a record", "      12\r\n", {{"(I8)", "ii"}}, {kEof}},
      {"nX needs a record", "", {{"(2X,I2)", "i"}}, {kEof}},
  });
}

TEST(RecordAdvance, EachReadStartsOnAFreshLine) {
  std::string line1;
  for (int i = 1; i <= 10; ++i) {
    char field[16];
    std::snprintf(field, sizeof field, "%7d.", i);
    line1 += field;
  }
  const std::string line2 = "     11.     12.     77.";
  const std::string ten_and_two = "1 2 3 4 5 6 7 8 9 10 11 12";
  run_cases({
      {"read with no values consumes one line",
       "      11\r\n      22\r\n",
       {{"(I8)", ""}, kI8},
       {"", "22"}},
      {"reversion to the start",
       line1 + "\r\n" + line2 + "\r\n     99.\r\n",
       {{"(10F8.3)", std::string(12, 'r')}, {"(F8.3)", "r"}},
       {ten_and_two, "99"}},
      {"reversion to the group",
       "   1 2 3\r\n 4 5\r\n 6 7 8\r\n 9\r\n",
       {{"(I4,2(I2))", "iiiiiii"}, {"(I2)", "i"}},
       {"1 2 3 4 5 6 7", "9"}},
      {"slash", "  1\r\n  2\r\n  3\r\n", {{"(I3,/,I3)", "ii"}, {"(I3)", "i"}}, {"1 2", "3"}},
      {"slashes the end of the read carries out",
       "  1\r\n  2\r\n  3\r\n  4\r\n",
       {{"(I3,//,I3)", "i"}, {"(I3)", "i"}},
       {"1", "4"}},
      {"unused repeat count skips the rest of the template",
       "  1\r\n  2\r\n  3\r\n",
       {{"(3I3,/,/)", "i"}, {"(I3)", "i"}},
       {"1", "2"}},
  });
}

TEST(Failures, TextShowsTheUnitName) {
  for (const auto& [deck, tmpl, code, status] : {
           std::tuple<std::string, std::string, int, int>{"", "(I8)", code::kEndOfFile, 3},
           {"      1x\r\n", "(I8)", code::kIntField, 14},
       }) {
    Deck d(deck, {0});
    Template t(tmpl);
    ReadTransfer x(d.unit(), t);
    int32_t v = 0;
    try {
      x.get(v);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), code);
      EXPECT_EQ(f.status(), status);
      EXPECT_EQ(f.text(), (status == 3 ? "Operation" : "Data format") +
                              std::string(" error in file ") + std::string(kUnitName));
    }
  }
}

TEST(Failures, ItemsStoredBeforeTheFailureKeepTheirValues) {
  Deck d("      12      xx\r\n", {0});
  Template t("(2I8)");
  ReadTransfer x(d.unit(), t);
  int32_t a = 0, b = -1;
  x.get(a);
  EXPECT_THROW(x.get(b), Failure);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -1);
}

TEST(Failures, UnfitDescriptorOrMalformedTemplateIsADataFormatError) {
  struct Bad {
    const char* tmpl;
    const char* items;
    int lo, hi;  // accepted code range
  };
  const Bad cases[] = {
      {"(F8.3)", "i", code::kIntItemDescriptor, code::kIntItemDescriptor},
      {"(E10.4)", "i", code::kIntItemDescriptor, code::kIntItemDescriptor},
      {"(I8)", "r", code::kRealItemDescriptor, code::kRealItemDescriptor},
      {"('abc',I8)", "i", 1200, 1244},
      {"(I8,'x')", "i", 1200, 1244},
      {"('x')", "i", 1200, 1244},
      {"(I8", "i", 1200, 1244},
      {"(F8)", "r", 1200, 1244},
  };
  for (const Bad& c : cases) {
    Deck d("      12      34\r\n", {0});
    try {
      Template t(c.tmpl);
      ReadTransfer x(d.unit(), t);
      for (const char* p = c.items; *p != '\0'; ++p) {
        if (*p == 'i') {
          int32_t v;
          x.get(v);
        } else {
          float v;
          x.get(v);
        }
      }
      x.end();
      ADD_FAILURE() << "accepted: " << c.tmpl;
    } catch (const Failure& f) {
      EXPECT_GE(f.code(), c.lo) << c.tmpl;
      EXPECT_LE(f.code(), c.hi) << c.tmpl;
      EXPECT_EQ(f.status(), 14) << c.tmpl;
    }
  }
}

}  // namespace
}  // namespace levelprof::recio

namespace levelprof::recio {
namespace {

// Reads `count` REAL items as one run or one by one, then the next record's
// first four characters; shows the stored bits and that word, or the failure.
std::string read_run(const std::string& data, const Feed& feed, const std::string& tmpl,
                     size_t count, bool as_run) {
  Deck deck(data, feed.chunks);
  std::vector<float> items(count, -99.0f);
  std::string out;
  try {
    Template t(tmpl);
    ReadTransfer x(deck.unit(), t);
    if (as_run) {
      x.get(std::span<float>(items));
    } else {
      for (float& v : items) x.get(v);
    }
    x.end();
  } catch (const Failure& f) {
    out = "fail " + std::to_string(f.code()) + " ";
  }
  for (float v : items) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X ", std::bit_cast<uint32_t>(v));
    out += buf;
  }
  return out + deck.read(kA4);
}

// A run of items stores what single items store, and leaves the unit where
// they leave it, whether its fields come plain from the buffer or need the
// full rules: short records, commas, TABs, exponents, a line end or the end
// of the data inside a field, reversion to new records.
TEST(ItemRuns, ReadWhatSingleItemsRead) {
  const std::string plain =
      "  48.500  48.750 -49.000    49.2    .5E1       -     1.5    -.25    1,2.5     7\r\n"
      "   12345      .1  \t 3.25  1 2 3   0.000  +2.000  1.5-3 \r\n"
      "  11.000  12.000\r\n"
      "  13.000\x1a  14.000\r\n";
  const std::string failing = plain.substr(0, 82) + "   1.2.3\r\n" + plain.substr(82);
  const struct {
    std::string tmpl;
    size_t count;
  } cases[] = {
      {"(10F8.3)", 10}, {"(10F8.3)", 25}, {"(10F8.1)", 21}, {"(3(8X,F8.5))", 6},
      {"(2F16.3)", 4},  {"(F8.3,I8)", 3}, {"(F8.3,A4)", 4}, {"(10F8.3)", 40},
  };
  for (const Feed& feed : kFeeds) {
    for (const std::string& deck : {plain, failing}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl + " x" + std::to_string(c.count) + " (" + feed.name + ")");
        EXPECT_EQ(read_run(deck, feed, c.tmpl, c.count, true),
                  read_run(deck, feed, c.tmpl, c.count, false));
      }
    }
  }
  // The plain deck reads through without a failure: 10 values of the first
  // record, 7 of the second and zeros for the 3 columns it lacks, then the
  // third record's values, not zeros.
  const std::string run = read_run(plain, kFeeds[0], "(10F8.3)", 25, true);
  EXPECT_EQ(run.find("fail"), std::string::npos);
  EXPECT_EQ(run.substr(9 * 17, 9 * 5), "00000000 00000000 00000000 41300000 41400000 ");
}

}  // namespace
}  // namespace levelprof::recio
