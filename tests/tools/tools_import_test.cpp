// levelprof-tools export --inputs and import: a deck's values out to JSON or
// CSV and back into a deck that levelprof reads exactly as the original.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>

#include "recio/real_in.h"
#include "tools/check.h"
#include "tools/deck_inputs.h"
#include "tools/deck_source.h"
#include "tools/deck_writer.h"
#include "tools/import.h"
#include "tools/text_stream.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using tools::DeckInputs;

uint32_t bits(float v) {
  return std::bit_cast<uint32_t>(v);
}

// The field as the run reads it with the line going on past it.
float read_field(const std::string& field, int d) {
  recio::RealFieldText text;
  for (char c : field) EXPECT_TRUE(text.add(c == ' ' ? '0' : c));
  const recio::RealResult r = text.finish(d);
  EXPECT_EQ(r.code, 0) << field;
  return r.value;
}

// Fields the run must read back to the same bits: a point of their own, an
// exponent where fixed digits do not fit, and the implied decimals only
// where a value's digits fill the whole field.
TEST(DeckWriter, RealFieldsReadBackBitForBit) {
  const struct {
    float v;
    int w, d;
    const char* field;  // null: no field of w columns holds v
  } cases[] = {
      {1.5f, 8, 3, "   1.500"},        // the field's own decimals when they are exact
      {0.1f, 8, 1, "     0.1"},        // not 0.100000001
      {150.0f, 8, 1, "   150.0"},      //
      {1.5e-7f, 8, 3, "  1.5E-7"},     // fixed digits would read 0.000
      {1e37f, 8, 3, "   1.E37"},       // a point, so no implied decimals with the exponent
      {-999.999f, 8, 3, "-999.999"},   // fills the field: no room for a blank
      {9999.9996f, 8, 3, "  10000."},  // the float is 10000 exactly
      {18.03f, 8, 5, "   18.03"},      // 18.03000 would fill the field
      {10001.295f, 8, 3, "10001295"},  // eight digits: only the implied decimals fit
      {123.45678f, 8, 5, "12345678"},  //
      {std::bit_cast<float>(1u), 8, 5, "  1.E-45"},  // smallest subnormal
      {std::bit_cast<float>(0x7F7FFFFFu), 16, 3, "    3.4028235E38"},
      {-0.0f, 8, 3, nullptr},         // every zero reads as +0
      {12345678.0f, 8, 1, nullptr},   // needs nine columns either way
      {-1.2345e-20f, 8, 3, nullptr},  // needs eleven
  };
  for (const auto& c : cases) {
    const std::optional<std::string> f = tools::real_field_text(c.v, c.w, c.d);
    if (c.field == nullptr) {
      EXPECT_FALSE(f) << c.v << " gave " << *f;
      continue;
    }
    ASSERT_TRUE(f) << c.v;
    EXPECT_EQ(*f, c.field);
    EXPECT_EQ(bits(read_field(*f, c.d)), bits(c.v)) << *f;
  }
}

TEST(DeckWriter, IntegerFieldsUseBase16WhenDecimalDigitsDoNotFit) {
  const struct {
    int32_t v;
    const char* field;
  } cases[] = {
      {30, "      30"},        {-9999999, "-9999999"},  {123456789, "#75BCD15"},
      {-10000000, "-#989680"}, {268435455, "#FFFFFFF"}, {268435456, nullptr},
      {INT32_MIN, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> f = tools::int_field_text(c.v, 8);
    EXPECT_EQ(f.value_or("null"), c.field ? c.field : "null") << c.v;
  }
}

// --- Round trip over every deck of the end-to-end tests and the example.

#ifndef _WIN32  // these start the programs, which the Windows tests do not

std::vector<fs::path> round_trip_decks() {
  std::vector<fs::path> decks = {fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat"};
  for (const fs::path& dir : e2e_deck_dirs()) decks.push_back(dir / "deck.dat");
  return decks;
}

std::string label(const fs::path& deck) {
  return deck.filename() == "deck.dat" ? deck_label(deck.parent_path()) : deck.stem().string();
}

TEST(RoundTrip, FindsTheReferenceDecks) {
  // The round trip must not pass by finding nothing to trip over.
  ASSERT_TRUE(fs::is_directory(reference_decks_dir())) << "the reference decks are missing";
  EXPECT_GT(round_trip_decks().size(), 40u);
}

// Check's findings without their places: the imported deck has its lines
// elsewhere, but nothing new to say.
std::set<std::string> findings(const std::string& bytes) {
  std::set<std::string> out;
  for (const tools::Diagnostic& d : tools::check_deck(bytes).diagnostics) out.insert(d.message);
  return out;
}

class RoundTrip : public ::testing::TestWithParam<fs::path> {};

TEST_P(RoundTrip, ImportedDeckGivesTheSameReportByteForByte) {
  const std::string original = read_file(GetParam());
  // A deck whose run stops at a fault is read whole all the same, and its
  // report up to the fault must come back too; only a deck that does not
  // read to its end has no values to export.
  if (tools::read_inputs(original).failure) {
    GTEST_SKIP() << label(GetParam()) << " does not read to its end";
  }
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", original);
  const RunResult want = run_exe(dir.path(), {"deck.dat", "report.txt"});
  const std::string want_report = read_file(dir.path() / "report.txt");
  ASSERT_FALSE(want_report.empty());
  const std::set<std::string> original_findings = findings(original);

  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string values = std::string("values.") + format;
    const RunResult ex =
        run_tools(dir.path(), {"export", "deck.dat", "--inputs", "--format", format, "-o", values});
    ASSERT_EQ(ex.status, 0) << ex.err;
    const RunResult im = run_tools(dir.path(), {"import", values, "-o", "back.dat"});
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.err, "");

    ScratchDir back;
    const std::string deck = read_file(dir.path() / "back.dat");
    write_file(back.path() / "deck.dat", deck);
    const RunResult got = run_exe(back.path(), {"deck.dat", "report.txt"});
    EXPECT_EQ(got.out, want.out);
    const std::string diff = first_difference(read_file(back.path() / "report.txt"), want_report);
    EXPECT_TRUE(diff.empty()) << label(GetParam()) << ": " << diff;

    // Nothing the layout could cause: what check says of the import it said
    // of the original (values left from an earlier case and the like).
    for (const std::string& f : findings(deck)) {
      EXPECT_TRUE(original_findings.count(f)) << "check on the imported deck: " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, RoundTrip, ::testing::ValuesIn(round_trip_decks()),
                         [](const ::testing::TestParamInfo<fs::path>& param) {
                           return test_name(label(param.param));
                         });

#endif

TEST(RoundTrip, ExampleImportsToACleanDeck) {
  const std::string example = read_file(fs::path(LEVELPROF_SOURCE_DIR) / "examples/river-wend.dat");
  const tools::InputsRead r = tools::read_inputs(example);
  ASSERT_FALSE(r.failure);
  const std::string deck = tools::write_deck(r.inputs);
  const tools::CheckResult c = tools::check_deck(deck);
  EXPECT_EQ(c.status(), 0) << (c.diagnostics.empty() ? "" : c.diagnostics[0].message);
}

// --- The CSV layout that the manual documents.

#ifndef _WIN32  // these start the programs, which the Windows tests do not

TEST(ExportInputs, CsvRowsSayWhichRecordTheyAre) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat",
             crlf({"RUN, \"ONE\"", "       1", "CASE A", "       2       1       2       0",
                   "   1.000   2.000", "     0.0    10.0", "     1.0     1.0",
                   "       1         1.00000         1.00000         1.00000",
                   "       1           0.000         100.000",
                   "       2         100.010           0.000"}));
  const RunResult r = run_tools(dir.path(), {"export", "deck.dat", "--inputs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "record,case,index,title,NCASE,N,ND,NE,OPTION,SECNO,LENGTH,WIDTH,IP,P1,P2,P3,IB,H,HD\r\n"
      "run,,,\"RUN, \"\"ONE\"\"\",1,,,,,,,,,,,,,,\r\n"
      "case,1,,CASE A,,2,1,2,0,,,,,,,,,,\r\n"
      "section,1,1,,,,,,,1,0,1,,,,,,,\r\n"
      "section,1,2,,,,,,,2,10,1,,,,,,,\r\n"
      "grain,1,1,,,,,,,,,,1,1,1,1,,,\r\n"
      "boundary,1,1,,,,,,,,,,,,,,1,0,100\r\n"
      "boundary,1,2,,,,,,,,,,,,,,2,100.01,0\r\n");
}

TEST(ExportInputs, ADeckThatDoesNotReadToItsEndIsRefused) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat", crlf({"RUN", "       1", "CASE", "       2       0"}));
  const RunResult r = run_tools(dir.path(), {"export", "deck.dat", "--inputs", "-o", "x.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("deck.dat:5:1: error: the deck does not read to its end (error code 1298)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "x.csv"));
}

// Counts the program cannot hold stop the run before the case's groups are
// read; exporting them would hold a case of any size.
TEST(ExportInputs, CountsBeyondWhatTheProgramHoldsAreRefusedWhereTheyStand) {
  ScratchDir dir;
  write_file(dir.path() / "deck.dat",
             crlf({"RUN", "       1", "CASE", "     301       0       0       0", ""}));
  const RunResult r = run_tools(dir.path(), {"export", "deck.dat", "--inputs", "-o", "x.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("deck.dat:4:1: error: Case 1: N = 301 is above the limit of 300 the "
                       "program holds (error code 1260)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "x.csv"));
}
#endif

// --- Import's errors: each names the line, the row and the field.

const char* const kCsvHead =
    "record,case,index,title,NCASE,N,ND,NE,OPTION,SECNO,LENGTH,WIDTH,IP,P1,P2,P3,IB,H,HD\n";

std::string csv(const std::vector<std::string>& rows) {
  std::string s = kCsvHead;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

// A valid one-case table to break one cell at a time.
std::vector<std::string> good_rows() {
  return {"run,,,RUN,1,,,,,,,,,,,,,,",        "case,1,,CASE,,2,1,2,0,,,,,,,,,,",
          "section,1,1,,,,,,,1,0,1,,,,,,,",   "section,1,2,,,,,,,2,10,1,,,,,,,",
          "grain,1,1,,,,,,,,,,1,1,1,1,,,",    "boundary,1,1,,,,,,,,,,,,,,1,0,100",
          "boundary,1,2,,,,,,,,,,,,,,2,100,0"};
}

std::string with_row(size_t k, const std::string& row) {
  std::vector<std::string> rows = good_rows();
  rows[k] = row;
  return csv(rows);
}

// The document with `section2` as the second section (none when empty).
std::string good_json(const std::string& section2) {
  return std::string(
             "{\"title\": \"RUN\", \"NCASE\": 1, \"cases\": [\n"
             " {\"title\": \"CASE\", \"N\": 2, \"ND\": 1, \"NE\": 2, \"OPTION\": 0,\n"
             "  \"sections\": [{\"SECNO\": 1, \"LENGTH\": 0, \"WIDTH\": 1}") +
         (section2.empty() ? "" : ",\n") + section2 +
         "],\n"
         "  \"grain_points\": [{\"IP\": 1, \"P1\": 1, \"P2\": 1, \"P3\": 1}],\n"
         "  \"boundaries\": [{\"IB\": 1, \"H\": 0, \"HD\": 100}, {\"IB\": 2, \"H\": 100, "
         "\"HD\": 0}]}]}\n";
}

TEST(Import, TheTablesUsedForTheErrorsAreValid) {
  for (const auto& [text, format] :
       {std::pair{csv(good_rows()), tools::InputsFormat::kCsv},
        std::pair{good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDTH\": 1}"),
                  tools::InputsFormat::kJson}}) {
    const tools::ImportResult r = tools::import_inputs(text, format);
    ASSERT_TRUE(r.errors.empty()) << tools::error_text("f", r.errors[0]);
    EXPECT_FALSE(tools::read_inputs(tools::write_deck(r.inputs)).failure);
  }
}

TEST(Import, EachErrorNamesItsRowAndField) {
  const struct {
    std::string text;
    tools::InputsFormat format;
    const char* error;
  } cases[] = {
      {with_row(3, "section,1,2,,,,,,,2,10,1.2345e-20,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): WIDTH: 1.2345e-20 cannot be written in its F8.1 "
       "field"},
      {with_row(3, "section,1,2,,,,,,,2,,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): LENGTH: missing"},
      {with_row(3, "section,1,2,,,,,,,2,ten,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): LENGTH: 'ten' is not a number"},
      {with_row(3, "section,1,2,,,,,,,-0,10,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): SECNO: -0 cannot be written in its F8.3 field: "
       "the field reads every zero as +0"},
      {with_row(3, "section,1,2,,,,,,,1e39,10,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): SECNO: 1e39 is beyond the REAL range"},
      {with_row(4, "grain,1,1,,,,,,,,,,1.5,1,1,1,,,"), tools::InputsFormat::kCsv,
       "f:6: error: row 6 (case 1, grain point 1): IP: '1.5' is not a whole number"},
      {with_row(4, "grain,1,1,,,,,,,,,,300000000,1,1,1,,,"), tools::InputsFormat::kCsv,
       "f:6: error: row 6 (case 1, grain point 1): IP: 300000000 cannot be written in the 8 "
       "columns of its I8 field"},
      {with_row(1, "case,1,,CASE,,3,1,2,0,,,,,,,,,,"), tools::InputsFormat::kCsv,
       "f:3: error: row 3 (case 1): N: is 3 but 2 section rows follow"},
      {with_row(0, "run,,,RUN,2,,,,,,,,,,,,,,"), tools::InputsFormat::kCsv,
       "f:2: error: row 2 (the run row): NCASE: is 2 but 1 case row follows"},
      {with_row(0, "run,,,\"" + std::string(81, 'T') + "\",1,,,,,,,,,,,,,,"),
       tools::InputsFormat::kCsv,
       "f:2: error: row 2 (the run row): title: is 81 characters long, more than the 80 columns "
       "of a title"},
      {with_row(3, "section,1,3,,,,,,,2,10,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5 (case 1, section 2): index: is '3', but the row is case 1, section 2 by "
       "its place in the file"},
      {with_row(3, "section,1,2,,,,,,,2,10,1,7,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5: IP: holds '7', but a section row has no such field"},
      {with_row(3, "sectoin,1,2,,,,,,,2,10,1,,,,,,,"), tools::InputsFormat::kCsv,
       "f:5: error: row 5: record: 'sectoin' is none of run, case, section, grain, boundary"},
      {good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDTH\": 1.2345e-20}"),
       tools::InputsFormat::kJson,
       "f:4: error: case 1, section 2: WIDTH: 1.2345e-20 cannot be written in its F8.1 field"},
      {good_json("   {\"SECNO\": 2, \"LENGTH\": 10}"), tools::InputsFormat::kJson,
       "f:4: error: case 1, section 2: WIDTH: missing"},
      {good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDHT\": 1}"), tools::InputsFormat::kJson,
       "f:4: error: case 1, section 2: WIDHT: is not a field of a section"},
      {good_json("   {\"SECNO\": 2, \"LENGTH\": \"10\", \"WIDTH\": 1}"), tools::InputsFormat::kJson,
       "f:4: error: case 1, section 2: LENGTH: a number is expected"},
      {good_json(""), tools::InputsFormat::kJson,
       "f:2: error: case 1: N: is 2 but 1 section row follows"},
      {good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDTH\": 1"), tools::InputsFormat::kJson,
       "f:4:41: error: malformed JSON: '}' expected"},
  };
  for (const auto& c : cases) {
    const tools::ImportResult r = tools::import_inputs(c.text, c.format);
    std::string all;
    bool found = false;
    for (const tools::ImportError& e : r.errors) {
      const std::string got = tools::error_text("f", e);
      found = found || got.rfind(c.error, 0) == 0;
      all += "\n  " + got;
    }
    EXPECT_TRUE(found) << "want: " << c.error << "\ngot:" << all;
  }
}

#ifndef _WIN32  // these start the programs, which the Windows tests do not

TEST(Import, ErrorsWriteNoDeckAndExitWithTwo) {
  ScratchDir dir;
  write_file(dir.path() / "in.csv", with_row(3, "section,1,2,,,,,,,2,10,1.2345e-20,,,,,,,"));
  write_file(dir.path() / "old.dat", "kept");
  for (const char* out : {"new.dat", "old.dat"}) {
    const RunResult r = run_tools(dir.path(), {"import", "in.csv", "-o", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("in.csv:5: error: row 5 (case 1, section 2): WIDTH: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 error, no deck written"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "new.dat"));
  EXPECT_EQ(read_file(dir.path() / "old.dat"), "kept");
}

TEST(Import, FormatFollowsTheOptionTheExtensionOrTheText) {
  ScratchDir dir;
  const std::string json = good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDTH\": 1}");
  write_file(dir.path() / "values.txt", json);
  write_file(dir.path() / "table.txt", csv(good_rows()));
  const RunResult a = run_tools(dir.path(), {"import", "values.txt"});
  const RunResult b = run_tools(dir.path(), {"import", "table.txt", "--format=csv"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  // Titles padded to 80 columns, CR LF after every record.
  EXPECT_EQ(a.out.substr(0, 84), "RUN" + std::string(77, ' ') + "\r\n" + "  ");
  const RunResult wrong = run_tools(dir.path(), {"import", "values.txt", "--format", "csv"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("record"), std::string::npos) << wrong.err;
}

// The template filled in as an author would, the notes kept: a row of values
// for each empty one (CSV), each empty value in turn (JSON). Unfilled, import
// names what is missing; filled, it writes a deck that levelprof runs.
TEST(Import, AFilledInTemplateBecomesADeckTheRunReads) {
  const std::map<std::string, std::string> rows = {
      {"run", "run,,,NEW DECK,1,,,,,,,,,,,,,,"},
      {"case", "case,1,,ONE REACH,,2,2,2,0,,,,,,,,,,"},
      {"section1", "section,1,1,,,,,,,1,0,10,,,,,,,"},
      {"section2", "section,1,2,,,,,,,2,100,10,,,,,,,"},
      {"grain1", "grain,1,1,,,,,,,,,,1,1,1,1,,,"},
      {"grain2", "grain,1,2,,,,,,,,,,2,1,1,1,,,"},
      {"boundary1", "boundary,1,1,,,,,,,,,,,,,,1,0,100"},
      {"boundary2", "boundary,1,2,,,,,,,,,,,,,,2,100.01,0"}};
  const std::vector<std::string> json_values = {"\"NEW DECK\"",
                                                "1",
                                                "\"ONE REACH\"",
                                                "2",
                                                "2",
                                                "2",
                                                "0",
                                                "1",
                                                "0",
                                                "10",
                                                "2",
                                                "100",
                                                "10",
                                                "1",
                                                "1",
                                                "1",
                                                "1",
                                                "2",
                                                "1",
                                                "1",
                                                "1",
                                                "1",
                                                "0",
                                                "100",
                                                "2",
                                                "100.01",
                                                "0"};
  ScratchDir dir;
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const RunResult t = run_tools(dir.path(), {"import", "--template", format});
    ASSERT_EQ(t.status, 0) << t.err;
    write_file(dir.path() / ("blank." + format), t.out);
    const RunResult blank = run_tools(dir.path(), {"import", "blank." + format});
    EXPECT_EQ(blank.status, 2);
    EXPECT_NE(blank.err.find(format == "csv" ? "(case 1): N: missing" : "case 1: N: not filled in"),
              std::string::npos)
        << blank.err;
    std::string filled;
    if (format == "csv") {
      std::istringstream in(t.out);
      for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(',');
        const std::string record = line.substr(0, comma);
        const std::string index = line.substr(line.find(',', comma + 1) + 1, 1);
        const auto row = rows.find(record == "run" || record == "case" ? record : record + index);
        filled += (row != rows.end() ? row->second + "\r" : line) + "\n";
      }
    } else {
      filled = t.out;
      size_t at = 0;
      for (const std::string& v : json_values) {
        const size_t null = filled.find(": null", at), blank_title = filled.find(": \"\"", at);
        at = std::min(null, blank_title) + 2;
        ASSERT_NE(at, std::string::npos + 2) << "fewer values to fill than given";
        filled.replace(at, at == null + 2 ? 4 : 2, v);
      }
      EXPECT_EQ(filled.find(": null"), std::string::npos) << "more values to fill than given";
    }
    write_file(dir.path() / ("filled." + format), filled);
    const RunResult im = run_tools(dir.path(), {"import", "filled." + format, "-o", "new.dat"});
    ASSERT_EQ(im.status, 0) << im.err << filled;
    const RunResult run = run_exe(dir.path(), {"new.dat", "new.rep"});
    EXPECT_NE(run.out.find("Stop - Program terminated."), std::string::npos) << run.out;
    EXPECT_NE(read_file(dir.path() / "new.rep").find("ONE REACH"), std::string::npos);
    const tools::CheckResult c = tools::check_deck(read_file(dir.path() / "new.dat"));
    EXPECT_EQ(c.errors, 0) << (c.diagnostics.empty() ? "" : c.diagnostics[0].message);
  }
}

#endif

// What a spreadsheet does to a saved table: a byte-order mark, CR LF or LF,
// its own column order, cells left empty, quoted titles.
TEST(Import, ReadsATableAsASpreadsheetSavesIt) {
  const std::string saved =
      "\xEF\xBB\xBFrecord,title,NCASE,N,ND,NE,OPTION,case,index,HD,H,IB,P3,P2,P1,IP,WIDTH,LENGTH,"
      "SECNO\r\n"
      "run,RUN,1,,,,,,,,,,,,,,,,\r\n"
      "case,\"CASE, \"\"A\"\"\",,2,1,2,0,,,,,,,,,,,,\n"
      "section,,,,,,,,,,,,,,,,1,0,1\n"
      "section,,,,,,,1,2,,,,,,,,1,10,2\n"
      ",,,,,,,,,,,,,,,,,,\n"
      "grain,,,,,,,,,,,,1,1,1,1,,,\n"
      "boundary,,,,,,,,,100,0,1,,,,,,,\n"
      "boundary,,,,,,,,,0,100,2,,,,,,,\n";
  const tools::ImportResult r = tools::import_inputs(saved, tools::InputsFormat::kCsv);
  ASSERT_TRUE(r.errors.empty()) << tools::error_text("f", r.errors[0]);
  std::vector<std::string> rows = good_rows();
  rows[1] = "case,1,,\"CASE, \"\"A\"\"\",,2,1,2,0,,,,,,,,,,";
  const tools::ImportResult want = tools::import_inputs(csv(rows), tools::InputsFormat::kCsv);
  ASSERT_TRUE(want.errors.empty()) << tools::error_text("f", want.errors[0]);
  EXPECT_EQ(tools::write_deck(r.inputs), tools::write_deck(want.inputs));
  EXPECT_EQ(r.inputs.cases.at(0).title, "CASE, \"A\"");
}

// Numbers JSON does not allow are refused at their column, not read as some
// value; a byte-order mark is passed over before either format.
TEST(Import, JsonIsReadStrictlyAndAMarkMayPrecedeEitherFormat) {
  const struct {
    const char* secno;
    const char* error;  // null: accepted
  } cases[] = {
      {"01",
       "f:4:14: error: malformed JSON: a number does not begin with 0 followed by a digit [LP501 "
       "malformed-json]"},
      {"1.",
       "f:4:16: error: malformed JSON: a digit expected after the decimal point [LP501 "
       "malformed-json]"},
      {".5",
       "f:4:14: error: malformed JSON: a number begins with a digit: 0.5, not .5 [LP501 "
       "malformed-json]"},
      {"+1",
       "f:4:14: error: malformed JSON: a number is written without '+' [LP501 malformed-json]"},
      {"1e",
       "f:4:16: error: malformed JSON: a digit expected in the exponent [LP501 malformed-json]"},
      {"-", "f:4:15: error: malformed JSON: a digit expected after '-' [LP501 malformed-json]"},
      {"nul", "f:4:14: error: malformed JSON: a value expected, not 'n' [LP501 malformed-json]"},
      {"2", nullptr},
      {"-0.5e+1", nullptr},
      {"0.25", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secno);
    const std::string text =
        good_json(std::string("   {\"SECNO\": ") + c.secno + ", \"LENGTH\": 10, \"WIDTH\": 1}");
    const tools::ImportResult r = tools::import_inputs(text, tools::InputsFormat::kJson);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.errors.empty()) << tools::error_text("f", r.errors.at(0));
    } else {
      // The fault alone: a file that is not JSON has no rows to miss.
      ASSERT_EQ(r.errors.size(), 1u);
      EXPECT_EQ(tools::error_text("f", r.errors[0]), c.error);
    }
  }
  const std::string mark = "\xEF\xBB\xBF";
  const std::string json = good_json("   {\"SECNO\": 2, \"LENGTH\": 10, \"WIDTH\": 1}");
  const tools::ImportResult plain = tools::import_inputs(json, tools::InputsFormat::kJson);
  ASSERT_TRUE(plain.errors.empty());
  // Broken after its cases were read: still the fault alone, not also a run
  // row said to disagree with cases it never counted.
  const tools::ImportResult trailing =
      tools::import_inputs(json + " 7", tools::InputsFormat::kJson);
  ASSERT_EQ(trailing.errors.size(), 1u) << tools::error_text("f", trailing.errors.at(0));
  EXPECT_NE(tools::error_text("f", trailing.errors[0]).find("text after the document"),
            std::string::npos);
  for (const auto& [text, format] :
       {std::pair{mark + json, tools::InputsFormat::kJson},
        std::pair{mark + csv(good_rows()), tools::InputsFormat::kCsv}}) {
    const tools::ImportResult r = tools::import_inputs(text, format);
    ASSERT_TRUE(r.errors.empty()) << tools::error_text("f", r.errors[0]);
    EXPECT_EQ(tools::write_deck(r.inputs), tools::write_deck(plain.inputs));
  }
  EXPECT_EQ(tools::inputs_format("values.txt", mark + json), tools::InputsFormat::kJson);
}

// One fault of the table is told once, not again for every cell or row
// that follows from it.
TEST(Import, OneFaultIsOneFinding) {
  const std::string head(kCsvHead, std::string_view(kCsvHead).size() - 1);
  const std::string body = csv(good_rows()).substr(std::string_view(kCsvHead).size());
  std::vector<std::string> extra_section = good_rows();
  extra_section.insert(extra_section.begin() + 3, "section,1,2,,,,,,,2,10,1,,,,,,,");
  // N 3, section 2 left out.
  std::vector<std::string> missing_section = good_rows();
  missing_section[1] = "case,1,,CASE,,3,1,2,0,,,,,,,,,,";
  missing_section[3] = "section,1,3,,,,,,,3,10,1,,,,,,,";
  // NCASE 2, and case 1 given twice before case 2.
  std::vector<std::string> extra_case = {"run,,,RUN,2,,,,,,,,,,,,,,"};
  for (const char* number : {",1,", ",1,", ",2,"}) {
    for (size_t k = 1; k < good_rows().size(); ++k) {
      std::string r = good_rows()[k];
      extra_case.push_back(r.replace(r.find(",1,"), 3, number));
    }
  }
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"a header of many commas", head + std::string(100000, ',') + "\n" + body,
       "f:1: error: row 1 (the header): column 20 has no name (nor have 99999 more); each "
       "column of the header names one of the inputs table's"},
      {"unknown header cells, repeated", head + ",X,X,Y,X\n" + body,
       "f:1: error: row 1 (the header): X: is not a column of the inputs table; nor are 3 more "
       "header cells (Y, ...)"},
      {"a semicolon header with decimal commas",
       "record;case;index;title;NCASE;N;ND;NE;OPTION;SECNO;LENGTH;WIDTH;IP;P1;P2;P3;IB;H;HD\n"
       "run;;;RUN;1;;;;;;;;;;;;;;\nsection;1;2;;;;;;;2,5;10;1;;;;;;;\n",
       "f:1: error: row 1 (the header): "
       "record;case;index;title;NCASE;N;ND;NE;OPTION;SECNO;LENGTH;WIDTH;IP;P1;P2;P3;IB;H;HD: "
       "is not a column of the inputs table; the file seems to separate its values by "
       "semicolons, not commas"},
      {"one section row too many", csv(extra_section),
       "f:6: error: row 6 (case 1, section 3): index: is '2', but the row is case 1, section 3 "
       "by its place in the file; probably one row too many (here or before): the rows numbered in "
       "step with this one are not named again"},
      {"one section row missing", csv(missing_section),
       "f:5: error: row 5 (case 1, section 2): index: is '3', but the row is case 1, section 2 "
       "by its place in the file; probably one row missing before it"},
      {"one case too many", csv(extra_case),
       "f:9: error: row 9 (case 2): case: is '1', but the row is case 2 by its place in the "
       "file; probably one row too many (here or before)"},
  };
  for (const auto& c : cases) {
    const tools::ImportResult r = tools::import_inputs(c.text, tools::InputsFormat::kCsv);
    std::string all;
    for (const tools::ImportError& e : r.errors) all += "\n  " + tools::error_text("f", e);
    ASSERT_EQ(r.errors.size(), 1u) << c.what << all;
    EXPECT_EQ(tools::error_text("f", r.errors[0]).rfind(c.error, 0), 0u) << c.what << all;
  }
}

// Read from a file in blocks, import gives what it gives for the whole text
// in memory, however the blocks cut the text (a quoted cell, an escape, a
// CR LF, the byte-order mark).
TEST(Import, ReadInBlocksAsInMemory) {
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<std::string> rows = good_rows();
  rows[1] = "case,1,,\"CASE, \"\"A\"\"\r\nB\",,2,1,2,0,,,,,,,,,,";
  const std::string texts[] = {
      mark + csv(rows),
      mark + good_json("   {\"SECNO\": 2.5e0, \"LENGTH\": 10, \"WIDTH\": 1}"),
      good_json("   {\"SECNO\": 2, \"LENGTH\": \"\\u0031\", \"WIDTH\": nul}"),
      csv(good_rows()) + "\"open",
  };
  for (const std::string& text : texts) {
    const tools::InputsFormat format = tools::inputs_format("f", text);
    const tools::ImportResult whole = tools::import_inputs(text, format);
    std::string want;
    for (const tools::ImportError& e : whole.errors) want += tools::error_text("f", e) + "\n";
    if (whole.errors.empty()) want = tools::write_deck(whole.inputs);
    for (size_t block : {1, 2, 3, 7}) {
      size_t at = 0;
      auto src = tools::DeckSource::produced(
          [&](char* buf, size_t cap) {
            const size_t n = std::min({block, cap, text.size() - at});
            std::copy_n(text.data() + at, n, buf);
            at += n;
            return n;
          },
          "f");
      tools::TextStream in(*src);
      EXPECT_EQ(tools::inputs_format("f", in), format);
      std::ostringstream deck;
      tools::DeckWriter writer(deck);
      const std::vector<tools::ImportError> errors = tools::import_inputs(in, format, writer);
      std::string got;
      for (const tools::ImportError& e : errors) got += tools::error_text("f", e) + "\n";
      if (errors.empty()) got = deck.str();
      EXPECT_EQ(got, want) << "blocks of " << block << ":\n" << text;
    }
  }
}

// --- Property: any values the fields can hold come back bit for bit.

// A random REAL that its field can hold: a decimal of up to the digits the
// field has room for, in fixed or exponent form, or any float near such a
// value, kept only when the writer finds a text for it.
float random_value(std::mt19937& rng, int w, int d, bool& writable) {
  std::uniform_int_distribution<int> kind(0, 3), digits(1, 6), exp10(-12, 12);
  std::uniform_int_distribution<uint32_t> any;
  float v = 0;
  switch (kind(rng)) {
    case 0: {  // a value as typed with the field's decimals
      const double scale = std::pow(10.0, d);
      const double top = std::pow(10.0, w - 2 - d);
      std::uniform_real_distribution<double> u(-top / 10, top);
      v = static_cast<float>(std::round(u(rng) * scale) / scale);
      break;
    }
    case 1: {  // few digits, any magnitude: needs an exponent often
      std::uniform_int_distribution<int> m(1, 999);
      v = static_cast<float>(m(rng) * std::pow(10.0, exp10(rng) * 3 / digits(rng)));
      break;
    }
    case 2:
      v = std::bit_cast<float>(any(rng));  // any float at all
      break;
    default:
      v = static_cast<float>(std::uniform_int_distribution<int>(-9999, 99999)(rng)) / 10.0f;
      break;
  }
  writable = tools::real_field_text(v, w, d).has_value();
  return v;
}

TEST(ImportProperty, RandomValuesComeBackBitForBit) {
  std::mt19937 rng(20261217);
  int written = 0;
  for (int round = 0; round < 60; ++round) {
    DeckInputs in;
    in.title = "RANDOM " + std::to_string(round);
    std::uniform_int_distribution<int> count(0, 23);
    in.ncase = 1 + round % 3;
    for (int c = 0; c < in.ncase; ++c) {
      tools::CaseInput k;
      k.title = "CASE " + std::to_string(c);
      auto value = [&](int w, int d) {
        for (;;) {
          bool ok = false;
          const float v = random_value(rng, w, d, ok);
          if (ok) return v;
        }
      };
      std::uniform_int_distribution<int32_t> integer(-9999999, 99999999);
      k.n = count(rng);
      k.nd = count(rng) % 5;
      k.ne = count(rng) % 6;
      k.option = integer(rng);
      for (int i = 0; i < k.n; ++i) k.sections.push_back({value(8, 3), value(8, 1), value(8, 1)});
      for (int i = 0; i < k.nd; ++i) {
        k.grain_points.push_back({integer(rng), value(8, 5), value(8, 5), value(8, 5)});
      }
      for (int i = 0; i < k.ne; ++i) {
        k.boundaries.push_back({integer(rng), value(16, 3), value(16, 3)});
      }
      in.cases.push_back(std::move(k));
    }
    // Through import's own path: the values as JSON, the JSON into a deck.
    std::ostringstream json;
    tools::write_inputs(tools::InputsWriter(json, true, "random"), in);
    const tools::ImportResult imported =
        tools::import_inputs(json.str(), tools::InputsFormat::kJson);
    ASSERT_TRUE(imported.errors.empty()) << tools::error_text("random", imported.errors[0]);
    const std::string deck = tools::write_deck(imported.inputs);

    // The deck read back by the run's own reading, compared through export.
    const tools::InputsRead back = tools::read_inputs(deck);
    ASSERT_FALSE(back.failure) << "record " << back.record;
    std::ostringstream want, got;
    tools::write_inputs(tools::InputsWriter(want, false), in);
    tools::write_inputs(tools::InputsWriter(got, false), back.inputs);
    ASSERT_EQ(got.str(), want.str()) << "round " << round;
    for (size_t c = 0; c < in.cases.size(); ++c) {
      for (size_t i = 0; i < in.cases[c].sections.size(); ++i) {
        const auto& a = in.cases[c].sections[i];
        const auto& b = back.inputs.cases[c].sections[i];
        ASSERT_EQ(bits(a.secno), bits(b.secno));
        ASSERT_EQ(bits(a.length), bits(b.length));
        ASSERT_EQ(bits(a.width), bits(b.width));
        ++written;
      }
    }
  }
  EXPECT_GT(written, 300);
}

// Every float near the values a deck is typed with either has a field text
// that reads back exactly, or none at all: the writer never returns a text
// that reads as another value.
TEST(ImportProperty, NoFieldTextReadsAsAnotherValue) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> any;
  const struct { int w, d; } fields[] = {{8, 3}, {8, 1}, {8, 5}, {16, 3}};
  int found = 0;
  for (int k = 0; k < 20000; ++k) {
    const float v = std::bit_cast<float>(any(rng));
    for (const auto& f : fields) {
      const std::optional<std::string> text = tools::real_field_text(v, f.w, f.d);
      if (!text) continue;
      ++found;
      ASSERT_EQ(text->size(), static_cast<size_t>(f.w));
      ASSERT_EQ(bits(read_field(*text, f.d)), bits(v)) << *text;
    }
  }
  EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace levelprof::testing
