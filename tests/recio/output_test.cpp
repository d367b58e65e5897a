// Write transfers, byte for byte: record building through the template walk,
// the file and device renderings of a record, I and A fields, and the
// failures a write can raise.

#include "recio/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diag/failure.h"
#include "profile/run_state.h"
#include "recio/layout.h"
#include "recio/template.h"

namespace levelprof::recio {
namespace {

constexpr bool kFile = false;
constexpr bool kDevice = true;
constexpr std::string_view kUnitName = "REPORT.TXT";

class StringSink final : public ByteSink {
 public:
  void write(const char* p, size_t n) override { bytes.append(p, n); }
  void flush() override {}
  std::string bytes;
};

using Value = std::variant<int32_t, float, Word4>;

Word4 word(std::string_view four) {
  Word4 w{};
  std::memcpy(w.data(), four.data(), 4);
  return w;
}

// One unit with its sink; each write() is one whole transfer.
class Unit {
 public:
  explicit Unit(bool device) : unit_(sink_, device, std::string(kUnitName)) {}

  void write(std::string_view text, const std::vector<Value>& values, int max_length = 32767) {
    Template t(text, max_length);
    WriteTransfer x(unit_, t);
    for (const Value& v : values) std::visit([&x](const auto& a) { x.put(a); }, v);
    x.end();
  }
  const std::string& bytes() const { return sink_.bytes; }
  const std::string& close() {
    unit_.close();
    return sink_.bytes;
  }

 private:
  StringSink sink_;
  OutputUnit unit_;
};

// The bytes of one transfer on a fresh unit, closed afterwards.
std::string written(bool device, std::string_view text, const std::vector<Value>& values) {
  Unit u(device);
  u.write(text, values);
  return u.close();
}

// File-unit bytes of the given records.
std::string lines(std::initializer_list<std::string_view> records) {
  std::string out;
  for (std::string_view r : records) {
    out += r;
    out += "\r\n";
  }
  return out;
}

std::vector<Value> ints(int32_t from, int32_t to) {
  std::vector<Value> v;
  for (int32_t i = from; i <= to; ++i) v.emplace_back(i);
  return v;
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::vector<Value> reals(int count, float x) {
  return std::vector<Value>(count, Value(x));
}

std::vector<Value> join(std::vector<Value> a, const std::vector<Value>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs a write that must fail and returns the failure.
Failure write_failure(std::string_view text, const std::vector<Value>& values) {
  Unit u(kFile);
  try {
    u.write(text, values);
  } catch (const Failure& f) {
    return f;
  }
  ADD_FAILURE() << "no failure for " << text;
  return Failure("", 0, 0);
}

const std::string kDataFormatText = "Data format error in file " + std::string(kUnitName);

// "(//,10X,'K(',I2,')=',E10.4,//)": the trailing "//" is carried out because
// the E10.4 repeat is used up; on a device the last line end is owed.
TEST(KLine, FileUnitWritesEveryRecordWithItsLineEnd) {
  EXPECT_EQ(written(kFile, "(//,10X,'K(',I2,')=',E10.4,//)", {int32_t{1}, 12.34f}),
            lines({" ", " ", "          K( 1)= .1234E+02", " ", " "}));
}

TEST(KLine, DeviceUnitPutsLineEndsFirstAndOwesTheLastUntilClose) {
  Unit u(kDevice);
  u.write("(//,10X,'K(',I2,')=',E10.4,//)", {int32_t{1}, 12.34f});
  const std::string body = "\r\n\r\n\r\n         K( 1)= .1234E+02\r\n\r\n";
  EXPECT_EQ(u.bytes(), body);
  EXPECT_EQ(u.close(), body + "\r\n");
}

TEST(KLine, DeviceUnitPaysTheOwedLineEndWithTheNextRecord) {
  Unit u(kDevice);
  u.write("(' abc')", {});
  u.write("(' def')", {});
  EXPECT_EQ(u.bytes(), "\r\nabc\r\ndef");
  EXPECT_EQ(u.close(), "\r\nabc\r\ndef\r\n");
}

TEST(CloseUnit, OwesNothingWhenNoRecordWasWritten) {
  for (bool device : {kFile, kDevice}) {
    Unit u(device);
    EXPECT_EQ(u.close(), "") << "device=" << device;
  }
  Unit f(kFile);
  f.write("('a')", {});
  EXPECT_EQ(f.close(), "a\r\n");
}

TEST(Separator, FileShowsAll132AsterisksDeviceShows131) {
  const std::string stars(132, '*');
  EXPECT_EQ(written(kFile, "(///,132('*'),//)", {}), lines({" ", " ", " ", stars, " ", " "}));
  EXPECT_EQ(written(kDevice, "(///,132('*'),//)", {}),
            "\r\n\r\n\r\n\r\n" + stars.substr(1) + "\r\n\r\n\r\n");
}

TEST(CarriageControl, FirstCharacterChoosesTheAdvanceOnDeviceOnly) {
  struct Case {
    bool device;
    const char* text;
    std::string bytes;  // after close
  };
  const Case cases[] = {
      {kDevice, "('0abc')", std::string("\r\n\nabc\r\n")},
      {kDevice, "('1abc')", std::string("\r\n\f\b \rabc\r\n")},
      {kDevice, "('+abc')", std::string("\rabc\r\n")},
      {kDevice, "(' abc')", std::string("\r\nabc\r\n")},
      {kDevice, "('xabc')", std::string("\r\nabc\r\n")},
      {kDevice, "('a')", std::string("\r\n\r\n")},
      // "+" overprints: its CR replaces the line end the record before owed.
      {kDevice, "(' first',/,'+over')", std::string("\r\nfirst\rover\r\n")},
      {kDevice, "(' one',/,'0two',/,'1three')",
       std::string("\r\none\r\n\ntwo\r\n\f\b \rthree\r\n")},
      {kFile, "('0abc',/,'1abc',/,'+abc')", lines({"0abc", "1abc", "+abc"})},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.device, c.text, {}), c.bytes) << c.text;
}

TEST(EmptyRecord, IsOneBlankOnFileAndABareAdvanceOnDevice) {
  struct Case {
    const char* text;
    std::string file, device;
  };
  const Case cases[] = {
      {"()", lines({" "}), "\r\n\r\n"},
      {"(/)", lines({" ", " "}), "\r\n\r\n\r\n"},
      {"('a',//,'b')", lines({"a", " ", "b"}), "\r\n\r\n\r\n\r\n"},
      {"(2X)", lines({"  "}), "\r\n \r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(kFile, c.text, {}), c.file) << c.text;
    EXPECT_EQ(written(kDevice, c.text, {}), c.device) << c.text;
  }
}

TEST(LongRecord, ReachesTheUnitWholeAsOneLine) {
  for (size_t len : {127u, 128u, 129u, 256u, 257u, 300u}) {
    std::string text;
    for (size_t i = 0; i < len; ++i) text += static_cast<char>('a' + i % 26);
    text[0] = ' ';
    const std::string tmpl = "('" + text + "')";
    EXPECT_EQ(written(kFile, tmpl, {}), text + "\r\n") << len;
    // Only the first piece gives up its first character as carriage control.
    EXPECT_EQ(written(kDevice, tmpl, {}), "\r\n" + text.substr(1) + "\r\n") << len;
  }
}

TEST(LongRecord, FieldsStraddlingThePieceBoundaryKeepTheirOrder) {
  // 125 blanks, then I8 fields: the first one crosses column 128.
  std::string expect(125, ' ');
  expect += "       1       2";
  EXPECT_EQ(written(kFile, "(125X,2I8)", {int32_t{1}, int32_t{2}}), expect + "\r\n");
  EXPECT_EQ(written(kDevice, "(125X,2I8)", {int32_t{1}, int32_t{2}}),
            "\r\n" + expect.substr(1) + "\r\n");
}

// Reversion goes back to the rightmost outer group holding a data descriptor,
// or to the template's start when there is none.
TEST(Reversion, RecordsOfTheTemplateWalk) {
  struct Case {
    const char* text;
    std::vector<Value> values;
    std::string bytes;
  };
  const std::string f83 = "   1.500";
  const std::string gap_f85 = std::string(8, ' ') + " 1.50000";
  const Case cases[] = {
      {"(I2,2(I2,'x'),'y',2(I2,'z'))", ints(1, 11),
       lines({" 1 2x 3xy 4z 5z", " 6z 7z", " 8z 9z", "10z11z"})},
      {"(3I2,'a',/,'c')", ints(1, 4), lines({" 1 2 3a", "c", " 4"})},
      // A group without a data descriptor never becomes the reversion point.
      {"(I2,'-',2(I1),3('*'))", ints(1, 7), lines({" 1-23***", "45***", "67***"})},
      {"(10F8.3)", reals(12, 1.5f), lines({repeat(f83, 10), repeat(f83, 2)})},
      // The group is entered again with its whole repeat count; the end of the
      // transfer runs on to the next F8.5 and so writes its 8X.
      {"(I8,3(8X,F8.5))", join({int32_t{3}}, reals(7, 1.5f)),
       lines({"       3" + repeat(gap_f85, 3), repeat(gap_f85, 3), gap_f85 + std::string(8, ' ')})},
  };
  for (const Case& c : cases) EXPECT_EQ(written(kFile, c.text, c.values), c.bytes) << c.text;
}

// What the end of a transfer carries out after the last value.
TEST(EndOfTransfer, UnusedRepeatCountStopsAtOnceOtherwiseRunsToNextDescriptor) {
  struct Case {
    const char* text;
    std::vector<Value> values;
    std::string bytes;
  };
  const std::string hl = "     HL :";
  const std::string f103 = "     2.500";
  const Case cases[] = {
      {"(3I2,'a',/,'c')", {int32_t{5}}, lines({" 5"})},
      {"(3I2,'a',/,'c')", ints(5, 7), lines({" 5 6 7a", "c"})},
      {"(I2,'a',2X,'b',/,'c')", {int32_t{5}}, lines({" 5a  b", "c"})},
      {"('x',I2,'y')", {}, lines({"x"})},
      {"(2('x',I2),'y')", {}, lines({"x"})},
      // 35 + 18 + 8 = 61 characters; the comma before ")" changes nothing.
      {"(35X,'NUMBER OF REGION =',I8,)",
       {int32_t{3}},
       lines({std::string(35, ' ') + "NUMBER OF REGION =       3"})},
      {"(5X,'HL :',10F10.3,/)", reals(10, 2.5f), lines({hl + repeat(f103, 10), " "})},
      {"(5X,'HL :',10F10.3,/)", reals(5, 2.5f), lines({hl + repeat(f103, 5)})},
      // The blank between two literals lies outside both and writes nothing.
      {"(/////,'ERROR :',5X,'H(',I2,')', '< HD(',I2,')')",
       {int32_t{10}, int32_t{9}},
       lines({" ", " ", " ", " ", " ", "ERROR :     H(10)< HD( 9)"})},
  };
  for (const Case& c : cases) EXPECT_EQ(written(kFile, c.text, c.values), c.bytes) << c.text;
}

TEST(IntegerField, RenderedRightAlignedOrAsAsterisks) {
  struct Case {
    int32_t value;
    const char* text;
    std::string field;
  };
  const Case cases[] = {
      {7, "(I2)", " 7"},
      {100, "(I2)", "**"},
      {-5, "(I2)", "-5"},
      {-10, "(I2)", "**"},
      {0, "(I8)", "       0"},
      {2147483647, "(I8)", "********"},
      {2147483647, "(I10)", "2147483647"},
      {-2147483647, "(I11)", "-2147483647"},
      {-2147483647, "(I10)", "**********"},
      {7, "(I4.3)", " 007"},
      {-7, "(I5.3)", " -007"},
      {-7, "(I4.3)", "-007"},
      {-7, "(I3.3)", "***"},
      {123, "(I5.2)", "  123"},
      {0, "(I3.0)", "  0"},
      {0, "(I3.2)", " 00"},
      {42, "(I1)", "*"},
      // Fields wider than any of the program's follow the same rules.
      {42, "(I100)", std::string(98, ' ') + "42"},
      {-5, "(I70.66)", "   -" + std::string(65, '0') + "5"},
      {5, "(I70.70)", std::string(69, '0') + "5"},
      {-5, "(I70.70)", std::string(70, '*')},
      {123456, "(I80.2)", std::string(74, ' ') + "123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(kFile, c.text, {c.value}), lines({c.field})) << c.value << " " << c.text;
  }
}

TEST(IntegerField, MostNegativeValueFailsAndItsRecordIsNotWritten) {
  for (const char* text : {"(I8)", "(I20)", "(I2)", "(I200)"}) {
    Failure f = write_failure(text, {int32_t{INT32_MIN}});
    EXPECT_EQ(f.code(), code::kIntNotRenderable) << text;
    EXPECT_EQ(f.status(), 14) << text;
    EXPECT_EQ(f.text(), kDataFormatText) << text;
  }
  Unit u(kFile);
  u.write("('before')", {});
  EXPECT_THROW(u.write("('abc',I8)", {int32_t{INT32_MIN}}), Failure);
  // Not even the blanks of a field wider than the record buffer go out.
  EXPECT_THROW(u.write("(I300)", {int32_t{INT32_MIN}}), Failure);
  EXPECT_EQ(u.close(), lines({"before"}));
}

TEST(CharacterField, StorageBytesInOrderWithBlanksOrCut) {
  int32_t i;
  std::memcpy(&i, "WXYZ", 4);
  float r;
  std::memcpy(&r, "wxyz", 4);
  struct Case {
    const char* text;
    Value value;
    const char* field;
  };
  const Case cases[] = {
      {"(A4)", word("AB D"), "AB D"},
      {"(A)", word("AB D"), "AB D"},
      {"(A6)", word("AB D"), "  AB D"},
      {"(A2)", word("AB D"), "AB"},
      {"(A4)", word("\t  '"), "\t  '"},
      {"(A4)", i, "WXYZ"},
      {"(A4)", r, "wxyz"},
      {"(A5)", i, " WXYZ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(kFile, c.text, {c.value}), lines({c.field})) << c.text;
  }

  Title title{};
  for (Word4& w : title) w = word("    ");
  title[0] = word("RIVE");
  title[1] = word("R TE");
  title[2] = word("ST  ");
  std::vector<Value> words(title.begin(), title.end());
  EXPECT_EQ(written(kFile, "(1X,20A4)", words), lines({" RIVER TEST" + std::string(70, ' ')}));
}

// Fields wider than the record buffer: only the field's own rule decides
// where its text stands or whether it is asterisks.
TEST(RealField, WiderThanTheRecordBuffer) {
  struct Case {
    const char* text;
    float value;
    std::string field;
  };
  const Case cases[] = {
      {"(F200.3)", 1.5f, std::string(195, ' ') + "1.500"},
      {"(F200.150)", 1.5f, std::string(48, ' ') + "1.5" + std::string(149, '0')},
      {"(F200.199)", -1.5f, std::string(200, '*')},
      {"(E140.130)", 1.5f, std::string(5, ' ') + ".15" + std::string(128, '0') + "E+01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written(kFile, c.text, {c.value}), lines({c.field})) << c.text;
}

TEST(Pairing, ValueUnderAnUnfitDescriptorIsADataFormatError) {
  struct Case {
    const char* text;
    std::vector<Value> values;
  };
  const Case cases[] = {
      {"(I8)", {1.5f}},
      {"(F8.3)", {int32_t{1}}},
      {"(E10.4)", {int32_t{1}}},
      {"(I4)", {word("ABCD")}},
      {"(F8.3)", {word("ABCD")}},
      {"(I2,F8.3)", {int32_t{1}, int32_t{2}}},
      // No data descriptor at all: the value has nothing to go to.
      {"('x')", {int32_t{1}}},
      {"(3('*'))", {1.5f}},
  };
  for (const Case& c : cases) {
    Failure f = write_failure(c.text, c.values);
    EXPECT_EQ(f.status(), 14) << c.text;
    EXPECT_GE(f.code(), 1200) << c.text;
    EXPECT_LE(f.code(), 1244) << c.text;
    EXPECT_EQ(f.text(), kDataFormatText) << c.text;
  }
}

TEST(TemplateSyntax, MalformedTemplateFailsAtTheTransfer) {
  const std::string cases[] = {
      "I2",
      "(I2",
      "",
      "(Q2)",
      "(F8)",
      "(F8.)",
      "(I0)",
      "(A0)",
      "(E10.4E0)",
      "(2'x')",
      "(3/)",
      "('abc)",
      "(I)",
      "(I8.)",
      "(2,I2)",
      "(2(I2)",
      "(I2,3)",
      "(F8.3.2)",
      "(I2,T5,I2)",
      // nine levels counting the outer parentheses
      std::string(9, '(') + "I2" + std::string(9, ')'),
  };
  for (const std::string& text : cases) {
    Unit u(kFile);
    try {
      u.write(text, {int32_t{1}});
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.status(), 14) << text;
      EXPECT_GE(f.code(), 1200) << text;
      EXPECT_LE(f.code(), 1244) << text;
      EXPECT_EQ(f.text(), kDataFormatText) << text;
    }
    EXPECT_EQ(u.close(), "") << text;
  }
}

TEST(TemplateSyntax, CaseBlanksNestingAndQuotesAreAccepted) {
  struct Case {
    std::string text;
    std::vector<Value> values;
    std::string record;
  };
  const Case cases[] = {
      {"(i2,x,'a',2x,f8.3,e12.4e3,a4)",
       {int32_t{7}, 1.5f, 12.34f, word("abcd")},
       " 7 a     1.500  .1234E+002abcd"},
      {"( I2 , 2 X , 'a b' , 2 ( I1 ) )", ints(1, 3), " 1  a b23"},
      {"  (I2)", {int32_t{4}}, " 4"},
      {"('it''s',A4)", {word("''''")}, "it's''''"},
      {"('',I2)", {int32_t{1}}, " 1"},
      // eight levels counting the outer parentheses
      {std::string(8, '(') + "'<',I2,'>'" + std::string(8, ')'), {int32_t{7}}, "< 7>"},
      {"(2(2(2('.'))),I1)", {int32_t{0}}, "........0"},
      // the walk ends at the outer ")": what follows is never looked at
      {"(I2)junk(((", {int32_t{5}}, " 5"},
      {"(I2,,'a')", {int32_t{5}}, " 5a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(kFile, c.text, c.values), lines({c.record})) << c.text;
  }
}

TEST(TemplateSyntax, MaximumLengthCutsTheText) {
  // The summary heading is passed with 68, its 67 characters plus one.
  const std::string heading = "(///,25X,'**********         SUMMARY   PRINT        **********',//)";
  ASSERT_EQ(heading.size(), 67u);
  Unit u(kFile);
  u.write(heading + "garbage", {}, 68);
  EXPECT_EQ(u.bytes(),
            lines({" ", " ", " ",
                   std::string(25, ' ') + "**********         SUMMARY   PRINT        **********",
                   " ", " "}));
  try {
    u.write(heading, {}, 66);
    ADD_FAILURE() << "a template cut before its closing parenthesis was accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.status(), 14);
    EXPECT_GE(f.code(), 1200);
    EXPECT_LE(f.code(), 1244);
  }
}

// Templates are walked over steps laid out once, groups unrolled, unless
// unrolling would be too long; then over the tokens. Both walks must carry
// out the same blanks, literals and record ends and hand out the same
// descriptors, through reversion and the end of a transfer. A group of 5000
// empty blank runs, holding no descriptor, changes nothing a walk does but
// forces the token walk.
TEST(TemplateWalk, LaidOutStepsWalkAsTheTokensDo) {
  struct Trace {
    std::string events;
    void blanks(int n) {
      if (n != 0) events += "b" + std::to_string(n);
    }
    void literal(std::string_view t) { events += "'" + std::string(t) + "'"; }
    void next_record() { events += "/"; }
  };
  const auto walked = [](const Template& t, int values) {
    Trace trace;
    Walk walk(t);
    for (int i = 0; i < values; ++i) {
      const Token* d = walk.next(trace);
      if (d == nullptr) break;
      trace.events += std::string("<") + d->letter + std::to_string(d->w) + ">";
    }
    walk.finish(trace);
    return trace.events;
  };
  uint32_t state = 20260611u;
  const auto pick = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  std::function<std::string(int)> item = [&](int depth) -> std::string {
    switch (pick(depth < 2 ? 8 : 6)) {
      case 0:
        return std::to_string(1 + pick(3)) + "I" + std::to_string(1 + pick(5));
      case 1:
        return "F8." + std::to_string(pick(4));
      case 2:
        return std::to_string(pick(4)) + "X";
      case 3:
        return "'" + std::string(1, static_cast<char>('a' + pick(26))) + "'";
      case 4:
        return "/";
      case 5:
        return "A";
      default: {
        std::string group = std::to_string(1 + pick(3)) + "(";
        const uint32_t n = pick(4);
        for (uint32_t i = 0; i < n; ++i) group += (i > 0 ? "," : "") + item(depth + 1);
        return group + ")";
      }
    }
  };
  const std::string fixed[] = {
      "(I2,2(I2,'x'),'y',2(I2,'z'))",
      "(3I2,'a',/,'c')",
      "(I2,'-',2(I1),3('*'))",
      "(I8,3(8X,F8.5))",
      "(2('x',I2),'y')",
      "(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))",
      "(5X,'HL :',10F10.3,/)",
      "('x',I2,'y')",
      "(///,132('*'),//)",
  };
  std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 2000; ++i) {
    std::string text = "(";
    const uint32_t n = pick(5);
    for (uint32_t k = 0; k < n; ++k) text += (k > 0 ? "," : "") + item(0);
    texts.push_back(text + ")");
  }
  for (const std::string& text : texts) {
    const Template laid_out(text);
    const Template tokens(text.substr(0, text.size() - 1) + (text.size() > 2 ? "," : "") +
                          "5000(0X))");
    ASSERT_FALSE(laid_out.steps().empty()) << text;
    ASSERT_TRUE(tokens.steps().empty()) << text;
    for (int values : {0, 1, 3, 7, 25}) {
      EXPECT_EQ(walked(laid_out, values), walked(tokens, values)) << text << " " << values;
    }
  }
}

}  // namespace
}  // namespace levelprof::recio

namespace levelprof::recio {
namespace {

// Writes the values as one run, or one by one; returns the bytes of the
// closed unit, then the failure code if the transfer failed.
std::string written_run(bool device, std::string_view text, const std::vector<float>& values,
                        bool as_run) {
  StringSink sink;
  OutputUnit unit(sink, device, std::string(kUnitName));
  std::string failure;
  try {
    Template t(text);
    WriteTransfer x(unit, t);
    if (as_run) {
      x.put(std::span<const float>(values));
    } else {
      for (float v : values) x.put(v);
    }
    x.end();
  } catch (const Failure& f) {
    failure = " fail " + std::to_string(f.code());
  }
  unit.close();
  return sink.bytes + failure;
}

// A run of values takes the same fields, blanks, records and failures as the
// values written one at a time, wherever it has to leave the quick loop:
// reversion, a full record buffer, descriptors without their own renderer,
// A fields, too few descriptors.
TEST(ValueRuns, WriteWhatSingleValuesWrite) {
  std::vector<float> values;
  for (int i = 0; i < 60; ++i) {
    const float x =
        static_cast<float>(i * i) * (i % 3 == 0 ? -0.37f : 1.9f) + 0.0625f * static_cast<float>(i);
    values.push_back(i % 17 == 5 ? 1e9f : x);
  }
  values[7] = std::numeric_limits<float>::quiet_NaN();
  values[11] = -0.0f;
  const struct {
    const char* text;
    size_t count;
  } cases[] = {
      {"(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))", 12},
      {"(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))", 30},
      {"('SEC.NO. :',10F10.3)", 25},
      {"(5X,'HL :',10F10.3,/)", 10},
      {"(40F10.3)", 40},              // 400 columns: the buffer fills mid-run
      {"(F4.0,E10.3E3,2X,F8.3)", 7},  // shapes without their own renderer
      {"(2X,F8.3,2X,A4)", 6},         // A fields take the float's bytes
      {"(F8.3,I5)", 3},               // a value meets an I descriptor
      {"(3X,'NO DATA')", 1},          // no descriptor at all
      {"(F8.3)", 0},
  };
  for (const auto& c : cases) {
    const std::vector<float> run(values.begin(), values.begin() + static_cast<long>(c.count));
    for (bool device : {kFile, kDevice}) {
      SCOPED_TRACE(std::string(c.text) + (device ? " device" : " file"));
      EXPECT_EQ(written_run(device, c.text, run, true), written_run(device, c.text, run, false));
    }
  }
  // The failing cases do fail.
  EXPECT_NE(written_run(kFile, "(F8.3,I5)", {1.0f, 2.0f}, true).find(" fail "), std::string::npos);
}

}  // namespace
}  // namespace levelprof::recio

namespace levelprof::recio {
namespace {

// Gathers everything in a buffer of its own, so that records are composed in
// place; a 64 KiB block fills and goes on many times over a long run.
class BlockSink final : public BufferedSink {
 public:
  std::string bytes;

 private:
  void drain(const char* p, size_t n) override { bytes.append(p, n); }
};

// The same transfers, as write_values or one put at a time, on one unit.
template <typename Sink>
std::string written_values(bool device, const CompiledTemplate& t,
                           const std::vector<std::vector<recio::Value>>& rows, bool as_layout) {
  Sink sink;
  OutputUnit unit(sink, device, std::string(kUnitName));
  std::string failure;
  for (const auto& row : rows) {
    try {
      if (!as_layout) {
        WriteTransfer x(unit, t.tmpl());
        for (const recio::Value& v : row) {
          if (v.is_int) {
            x.put(v.integer);
          } else {
            x.put(v.real);
          }
        }
        x.end();
      } else if (std::none_of(row.begin(), row.end(),
                              [](const recio::Value& v) { return v.is_int; })) {
        std::vector<float> reals;
        for (const recio::Value& v : row) reals.push_back(v.real);
        write_values(unit, t, reals);
      } else if (row.size() == 2) {
        write_values(unit, t, {row[0], row[1]});
      } else {
        ADD_FAILURE() << "rows with INTEGERs have two values here";
      }
    } catch (const Failure& f) {
      failure += " fail " + std::to_string(f.code());
    }
  }
  unit.close();
  sink.flush();
  return sink.bytes + failure;
}

// Records composed straight into the unit's buffer are the transfer's bytes,
// on a file and a device unit, into a buffer or through write(): fields
// with and without a renderer of their own, asterisks, values that are not
// numbers, records that begin with a carriage-control character, empty
// records, records longer than a layout takes, and the failures.
TEST(WriteValues, ComposedRecordsAreTheTransfersBytes) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<recio::Value> twelve = {12.5f, -3.25f, 1e6f,  0.0f,    1.5e-3f, 2.0f,
                                            -7e9f, 9.9e4f, -0.0f, 3.3e-7f, 123.4f,  -1e-9f};
  struct Case {
    const char* text;
    std::vector<std::vector<recio::Value>> rows;
  };
  std::vector<std::vector<recio::Value>> row_runs(3000, twelve);
  row_runs[7][3] = inf;
  row_runs[8][4] = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))", row_runs},
      {"(5X,'HL :',10F10.3,/)", {{}, {1.0f}, {1.0f, 2.0f, 3.0f}, twelve}},
      {"('SEC.NO. :',10F10.3)", {twelve, {-1.0f}}},
      {"(////,9X,'DIFFERENCE OF HL AND H(J) AT NO.',F8.3,'  EQUAL TO ',3X,F8.6)",
       {{48.5f, 0.001f}, {-1e5f, 2.0f}}},
      {"(//,10X,'K(',I2,')=',E10.4,//)", {{int32_t{1}, 12.34f}, {int32_t{100}, -1e-30f}}},
      {"(//,10X,'K(',I2,')=',E10.4,//)", {{int32_t{INT32_MIN}, 1.0f}}},
      {"(F8.3,/,'0',F8.3,/,'+',F8.3,/,'1',F6.0,E12.3E3,F4.1)",
       {{1000.0f, 0.0f, -5.0f, 1e3f, 2.5e-30f, 9.0f}, {-1.0f, 2.0f, 3.0f, -4.0f, 5.0f, 6.0f}}},
      {"(40F10.3)", {std::vector<recio::Value>(40, recio::Value(1.0f))}},
      {"(60F10.3)", {std::vector<recio::Value>(60, recio::Value(-2.0f))}},
      {"(F8.3,I8)", {{1.0f, 2.0f}}},
      {"('x')", {{1.0f}}},
  };
  for (const Case& c : cases) {
    std::vector<ValueShape> shapes;
    for (const auto& row : c.rows) {
      ValueShape s{row.size(), 0};
      for (size_t k = 0; k < row.size() && k < 64; ++k) s.ints |= uint64_t{row[k].is_int} << k;
      shapes.push_back(s);
    }
    const CompiledTemplate t(c.text, shapes);
    // A shape compiled for none of the rows: each is written as the transfer.
    const CompiledTemplate uncompiled(c.text, {});
    for (bool device : {kFile, kDevice}) {
      const std::string want = written_values<StringSink>(device, t, c.rows, false);
      EXPECT_EQ(written_values<StringSink>(device, t, c.rows, true), want)
          << c.text << (device ? " device" : " file");
      EXPECT_EQ(written_values<BlockSink>(device, t, c.rows, true), want)
          << c.text << (device ? " device, buffered" : " file, buffered");
      EXPECT_EQ(written_values<BlockSink>(device, uncompiled, c.rows, true), want)
          << c.text << (device ? " device, uncompiled" : " file, uncompiled");
    }
  }
}

}  // namespace
}  // namespace levelprof::recio
