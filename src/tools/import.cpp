#include "tools/import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "run/deck_grammar.h"
#include "tools/deck_writer.h"
#include "tools/json_reader.h"
#include "tools/text_stream.h"
#include "tools/wording.h"

namespace levelprof::tools {

std::string error_text(const std::string& file, const ImportError& e) {
  std::string s = file + ":" + std::to_string(e.line) + ":";
  if (e.column != 0) s += std::to_string(e.column) + ":";
  s += " error: ";
  if (!e.row.empty()) s += e.row + ": ";
  if (!e.field.empty()) s += e.field + ": ";
  return s + e.reason + " [" + code_label(e.code) + "]";
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One value of a row as the file gives it; the text is the file's own, held
// while the row is built.
struct Cell {
  std::string_view text;
  uint64_t line = 0;
  bool null = false;  // JSON: a value of a template not filled in
};

// One record's values, from a CSV row or a JSON object.
struct Row {
  RowKind kind = RowKind::kRun;
  uint64_t line = 0;
  std::string prefix;  // "row 7" for CSV, empty for JSON
  // The fields given, by name: a few, so looked up one by one.
  std::vector<std::pair<std::string_view, Cell>> cells;
  std::optional<Cell> index;        // "case", "index" (CSV) or "section" and so on (JSON)
  std::optional<Cell> case_number;  // CSV: the case column of a row below a case

  const Cell* cell(std::string_view name) const {
    for (const auto& [n, c] : cells) {
      if (n == name) return &c;
    }
    return nullptr;
  }
  void set(std::string_view name, const Cell& c) {
    for (auto& [n, old] : cells) {
      if (n == name) {
        old = c;
        return;
      }
    }
    cells.emplace_back(name, c);
  }
  void clear() {
    cells.clear();
    index.reset();
    case_number.reset();
  }
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A value of a row once checked against its field.
struct Value {
  std::string text;  // a title
  int32_t i = 0;
  float f = 0;
  bool given = true;  // false when missing or not one its field can hold
};

// Where a row lies, in words, made only when a message needs it.
using Where = std::function<std::string()>;

// Turns rows into the deck's values, checking each against its field, and
// hands the values on as they are complete: the run title and NCASE, then
// each case once its last row is in. Nothing is handed on after a fault, as
// no deck is written then. Only the case being read is held, and the cases
// that come before the run row, if any do.
class Builder {
 public:
  Builder(std::vector<ImportError>& errors, InputsSink& sink) : errors_(errors), sink_(sink) {}

  // The run row as far as it is known before the cases (JSON: the members
  // before "cases"), so that the cases need not wait for the document's end.
  // Only values that are complete and sound are handed on; the run row is
  // still added, and checked, in full.
  void run_known(const Row& row) {
    if (header_sent_ || have_run_ || !errors_.empty()) return;
    const size_t before = errors_.size();
    const std::vector<Value> v = values(row, [] { return std::string(); });
    const bool sound = errors_.size() == before;
    errors_.resize(before);
    if (sound) send_header(v[0].text, v[1].i);
  }

  void add(const Row& row) {
    if (row.kind == RowKind::kRun) {
      if (have_run_) {
        fail(FindingCode::kImportRowOutOfPlace, row.line, name(row), "record",
             "a second run row; the run row comes once, first");
        return;
      }
      have_run_ = true;
      run_line_ = row.line;
      run_where_ = name(row);
      const std::vector<Value> v = values(row, [&] { return run_where_; });
      assign(d_, v);
      ncase_given_ = v[1].given;
      if (!header_sent_ && errors_.empty()) send_header(d_.title, d_.ncase);
      return;
    }
    if (row.kind == RowKind::kCase) close_case();
    if (cases_ == 0 && row.kind != RowKind::kCase) {
      fail(FindingCode::kImportRowOutOfPlace, row.line, name(row), "record",
           std::string("a ") + names(row.kind).word + " row before any case row");
      return;
    }
    if (row.kind == RowKind::kCase) {
      ++cases_;
      case_ = CaseInput{};
    }
    CaseInput& c = case_;
    const size_t number = row.kind == RowKind::kSection      ? c.sections.size() + 1
                          : row.kind == RowKind::kGrainPoint ? c.grain_points.size() + 1
                                                             : c.boundaries.size() + 1;
    const size_t case_number = cases_;
    const auto what = [&row, case_number, number] {
      const std::string cn = "case " + std::to_string(case_number);
      return row.kind == RowKind::kCase
                 ? cn
                 : cn + ", " + names(row.kind).word + " " + std::to_string(number);
    };
    const Where where = [&row, what] {
      return row.prefix.empty() ? what() : row.prefix + " (" + what() + ")";
    };
    if (row.kind == RowKind::kCase) {
      check_index(row, where, row.index, cases_, what, "case", case_shift_);
      case_line_ = row.line;
      case_where_ = where();
      row_shift_ = {};
    } else {
      check_index(row, where, row.case_number, cases_, what, "case", case_shift_, false);
      check_index(
          row, where, row.index, number, what, row.prefix.empty() ? names(row.kind).index : "index",
          row_shift_[static_cast<size_t>(row.kind) - static_cast<size_t>(RowKind::kSection)]);
    }
    const std::vector<Value> v = values(row, where);
    switch (row.kind) {
      case RowKind::kCase:
        assign(c, v);
        counts_given_ = {v[1].given, v[2].given, v[3].given};
        break;
      case RowKind::kSection:
        assign(c.sections.emplace_back(), v);
        break;
      case RowKind::kGrainPoint:
        assign(c.grain_points.emplace_back(), v);
        break;
      default:
        assign(c.boundaries.emplace_back(), v);
        break;
    }
  }

  // The counts against the rows given; call once after the last row.
  // `read_through` is false when the file could not be read to its end: its
  // rows are then not known to be missing or too many, and counting them
  // would only add a false error to the one that stopped the reading.
  void finish(uint64_t end_line, bool read_through) {
    close_case();
    if (read_through && !have_run_) {
      errors_.push_back({end_line, "", "record", "no run row: the title and NCASE are missing",
                         FindingCode::kImportCountDisagrees});
    } else if (read_through && ncase_given_ &&
               static_cast<int64_t>(std::max(d_.ncase, 0)) + case_shift_ !=
                   static_cast<int64_t>(cases_)) {
      // A count that rows out of step already explain is not told again.
      errors_.push_back({run_line_, run_where_, "NCASE", count_reason(d_.ncase, cases_, "case"),
                         FindingCode::kImportCountDisagrees});
    }
    // A file without rows makes a deck of no case, as a run title and
    // NCASE left empty read.
    if (errors_.empty() && !header_sent_) send_header(d_.title, d_.ncase);
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const ImportError& a, const ImportError& b) { return a.line < b.line; });
  }

 private:
  static std::string name(const Row& row) {
    const std::string n =
        row.kind == RowKind::kRun ? "the run row" : names(row.kind).word + std::string(" row");
    return row.prefix.empty() ? n : row.prefix + " (" + n + ")";
  }

  void fail(FindingCode code, uint64_t line, const std::string& where, const std::string& field,
            std::string reason) {
    errors_.push_back({line, where, field, std::move(reason), code});
  }

  void send_header(const std::string& title, int32_t ncase) {
    header_sent_ = true;
    ncase_sent_ = ncase;
    sink_.header(title, ncase);
    for (const CaseInput& c : waiting_) send(c);
    waiting_.clear();
  }
  // The deck holds the NCASE cases the header gives; more are an error.
  void send(const CaseInput& c) {
    if (sent_ < ncase_sent_) sink_.case_read(++sent_, c);
  }

  // The row's values in the order of its fields; a value that cannot stand
  // in its field is named and read as zero.
  std::vector<Value> values(const Row& row, const Where& where) {
    std::vector<Value> out;
    for (const deck::Field& f : row_fields(row.kind)) {
      Value& v = out.emplace_back();
      const size_t errors_before = errors_.size();
      value(row, where, f, v);
      v.given = errors_.size() == errors_before;
    }
    return out;
  }

  // The values into the row's members, in the order of its fields.
  template <typename Into>
  static void assign(Into& into, const std::vector<Value>& v) {
    size_t k = 0;
    std::apply([&](auto&... x) { (take(x, v[k++]), ...); }, into.values());
  }
  static void take(std::string& x, const Value& v) { x = v.text; }
  static void take(int32_t& x, const Value& v) { x = v.i; }
  static void take(float& x, const Value& v) { x = v.f; }

  // One value; a field given no value keeps the zero it starts with.
  void value(const Row& row, const Where& where, const deck::Field& f, Value& v) {
    const Cell* cell = row.cell(f.name);
    if (cell == nullptr) {
      // An empty CSV cell is a blank title; JSON names every field.
      if (f.letter != 'A' || row.prefix.empty())
        fail(FindingCode::kImportMissingValue, row.line, where(), f.name, "missing");
      return;
    }
    const uint64_t at = cell->line;
    if (cell->null) {
      fail(FindingCode::kImportNotFilledIn, at, where(), f.name, "not filled in (null)");
    } else if (f.letter == 'A') {
      v.text = cell->text;
      while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
      if (const std::string p = title_problem(v.text); !p.empty()) {
        fail(FindingCode::kImportBadTitle, at, where(), f.name, p);
      }
    } else if (f.letter == 'I') {
      v.i = integer(at, where, f, trimmed(cell->text));
    } else {
      v.f = real(at, where, f, trimmed(cell->text));
    }
  }

  int32_t integer(uint64_t line, const Where& where, const deck::Field& f, std::string_view s) {
    double v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) ||
        v != std::floor(v)) {
      fail(FindingCode::kImportNotWholeNumber, line, where(), f.name,
           "'" + std::string(s) + "' is not a whole number");
      return 0;
    }
    if (v < -2147483648.0 || v > 2147483647.0) {
      fail(FindingCode::kImportBeyondIntegerRange, line, where(), f.name,
           std::string(s) + " is beyond the 32-bit INTEGER range");
      return 0;
    }
    const auto i = static_cast<int32_t>(v);
    if (!int_field_text(i, f.width)) {
      fail(FindingCode::kImportValueDoesNotFit, line, where(), f.name,
           std::string(s) + " cannot be written in the " + std::to_string(f.width) +
               " columns of its I" + std::to_string(f.width) + " field");
    }
    return i;
  }

  float real(uint64_t line, const Where& where, const deck::Field& f, std::string_view s) {
    float v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    if (s.empty() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        r.ptr != s.data() + s.size() || std::isnan(v)) {
      fail(FindingCode::kImportNotNumber, line, where(), f.name,
           "'" + std::string(s) + "' is not a number");
      return 0;
    }
    if (r.ec == std::errc::result_out_of_range || std::isinf(v)) {
      // from_chars reports both ends of the range; only the large one is lost.
      if (std::abs(std::strtod(std::string(s).c_str(), nullptr)) > 1) {
        fail(FindingCode::kImportBeyondRealRange, line, where(), f.name,
             std::string(s) + " is beyond the REAL range");
        return 0;
      }
      v = std::strtof(std::string(s).c_str(), nullptr);
    }
    if (!real_field_text(v, f.width, f.decimals)) {
      const std::string why = v == 0 && std::signbit(v)
                                  ? "the field reads every zero as +0"
                                  : "no text of " + std::to_string(f.width) +
                                        " columns reads back as exactly this float";
      fail(FindingCode::kImportValueDoesNotFit, line, where(), f.name,
           std::string(s) + " cannot be written in its F" + std::to_string(f.width) + "." +
               std::to_string(f.decimals) + " field: " + why);
    }
    return v;
  }

  // A row's number against its place. One row too many or missing puts
  // every row after it out of step by one: `shift` keeps how far the rows
  // are out of step, and a row in step with the one told is not told again.
  // `tells` is false for a number that only repeats one told elsewhere (the
  // case column of a row below its case).
  void check_index(const Row& row, const Where& where, const std::optional<Cell>& given,
                   size_t expected, const std::function<std::string()>& what, const char* field,
                   int64_t& shift, bool tells = true) {
    if (!given) return;
    const std::string_view s = trimmed(given->text);
    int64_t n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    const bool number = r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() &&
                        s.front() != '-' && (s.size() == 1 || s.front() != '0');
    const auto place = static_cast<int64_t>(expected);
    if (number && (n == place - shift || n == place)) {
      if (tells && n == place) shift = 0;  // in step again
      return;
    }
    std::string reason =
        "is '" + std::string(s) + "', but the row is " + what() + " by its place in the file";
    if (number && tells) {
      shift = place - n;
      const uint64_t rows = static_cast<uint64_t>(shift > 0 ? shift : -shift);
      reason += "; probably " + (rows == 1 ? std::string("one row") : plural(rows, "row", "rows")) +
                (shift > 0 ? " too many (here or before)" : " missing before it") +
                ": the rows numbered in step with this one are not named again";
    }
    fail(FindingCode::kImportRowOutOfPlace, row.line, where(), field, reason);
  }

  static std::string count_reason(int32_t count, size_t rows, const char* what) {
    return "is " + std::to_string(count) + " but " + std::to_string(rows) + " " + what +
           (rows == 1 ? " row follows" : " rows follow");
  }

  void close_case() {
    if (cases_ == 0 || closed_ == cases_) return;
    closed_ = cases_;
    const CaseInput& c = case_;
    const struct {
      const char* field;
      int32_t count;
      size_t rows;
      const char* what;
      int64_t shift;
    } counts[] = {{"N", c.n, c.sections.size(), "section", row_shift_[0]},
                  {"ND", c.nd, c.grain_points.size(), "grain point", row_shift_[1]},
                  {"NE", c.ne, c.boundaries.size(), "boundary", row_shift_[2]}};
    // A count that is not given has been named already; rows cannot disagree with it.
    bool agree = true;
    for (size_t k = 0; k < std::size(counts); ++k) {
      const int64_t want = std::max(counts[k].count, 0);
      if (!counts_given_[k] || want == static_cast<int64_t>(counts[k].rows)) continue;
      agree = false;
      // Rows out of step that explain the count have been told already.
      if (want + counts[k].shift == static_cast<int64_t>(counts[k].rows)) continue;
      errors_.push_back({case_line_, case_where_, counts[k].field,
                         count_reason(counts[k].count, counts[k].rows, counts[k].what),
                         FindingCode::kImportCountDisagrees});
    }
    if (!agree || !errors_.empty()) return;  // no deck is written: nothing to hand on
    if (!header_sent_) {
      waiting_.push_back(c);
    } else {
      send(c);
    }
  }

  std::vector<ImportError>& errors_;
  InputsSink& sink_;
  DeckInputs d_;                    // the run row's values; the cases go to the sink
  CaseInput case_;                  // the case being read
  size_t cases_ = 0;                // case rows so far
  std::vector<CaseInput> waiting_;  // complete cases before the run row
  bool header_sent_ = false;
  int32_t ncase_sent_ = 0, sent_ = 0;
  bool have_run_ = false;
  bool ncase_given_ = true;
  std::array<bool, 3> counts_given_{};
  // How far case rows, and the section, grain point and boundary rows of
  // the case, are out of step with their numbers (see check_index).
  int64_t case_shift_ = 0;
  std::array<int64_t, 3> row_shift_{};
  uint64_t run_line_ = 0, case_line_ = 0;
  std::string run_where_, case_where_;
  size_t closed_ = 0;
};

// ---------------------------------------------------------------------------
// CSV: RFC 4180 records, CR LF or LF alone between them.

struct CsvRecord {
  // The cells kept; a record has no use for more than a table's columns, and
  // those after them are only counted and looked at as they pass.
  static constexpr size_t kKept = 64;
  uint64_t line = 0;
  size_t count = 0;  // the cells kept, at the front of `cells`
  std::vector<std::string> cells;
  std::vector<bool> quoted;
  size_t extra = 0;         // cells past the kept ones
  size_t extra_blank = 0;   // of which blank
  std::string first_extra;  // the first of them that is not blank, as far as kept

  std::string& add(bool q) {
    if (count == cells.size()) {
      cells.emplace_back();
      quoted.push_back(false);
    }
    quoted[count] = q;
    std::string& c = cells[count++];
    c.clear();
    return c;
  }
  size_t size() const { return count + extra; }
};

// Reads CSV records one at a time into a record whose buffers are reused, so
// that a table of any length is read in the memory of one row.
class CsvReader {
 public:
  CsvReader(TextStream& in, std::vector<ImportError>& errors) : in_(in), errors_(errors) {}

  // The next record holding more than blanks, other than a note (a first
  // cell that begins with '#'); false at the end.
  bool next(CsvRecord& r) {
    while (in_.has()) {
      if (!read(r)) return false;
      if (!r.quoted[0] && trimmed(r.cells[0]).substr(0, 1) == "#") continue;
      for (size_t k = 0; k < r.count; ++k) {
        if (!trimmed(r.cells[k]).empty()) return true;
      }
      if (r.extra > r.extra_blank) return true;
    }
    return false;
  }

  uint64_t line() const { return line_; }

 private:
  bool read(CsvRecord& r) {
    r.line = line_;
    r.count = r.extra = r.extra_blank = 0;
    r.first_extra.clear();
    for (;;) {
      const bool q = in_.has() && in_.at() == '"';
      const bool kept = r.count < CsvRecord::kKept;
      std::string& cell = kept ? r.add(q) : (scratch_.clear(), scratch_);
      if (q) {
        for (in_.skip();;) {
          if (!in_.has()) {
            errors_.push_back({r.line, "row " + std::to_string(r.line), "",
                               "a quoted field is not closed", FindingCode::kImportCsvLayout});
            return false;
          }
          const char c = in_.at();
          if (c == '"') {
            if (!(in_.has(1) && in_.at(1) == '"')) break;
            in_.skip();  // a doubled quote stands for one
          }
          if (c == '\n') ++line_;
          cell += c;
          in_.skip();
        }
        in_.skip();
      }
      while (in_.has()) {
        // The plain bytes at hand in one go.
        const std::string_view a = in_.ahead();
        size_t n = 0;
        while (n < a.size() && a[n] != ',' && a[n] != '\n' && a[n] != '\r') ++n;
        cell.append(a.data(), n);
        in_.skip(n);
        if (n == a.size()) continue;
        if (a[n] != '\r' || (in_.has(1) && in_.at(1) == '\n')) break;
        cell += '\r';  // a CR alone is a character of the cell
        in_.skip();
      }
      if (!kept) {
        ++r.extra;
        if (trimmed(cell).empty() && !q) {
          ++r.extra_blank;
        } else if (r.first_extra.empty()) {
          r.first_extra = cell.substr(0, 40);
        }
      }
      if (in_.has() && in_.at() == ',') {
        in_.skip();
        continue;
      }
      if (in_.has()) {
        in_.skip(in_.at() == '\r' ? 2 : 1);
        ++line_;
      }
      return true;
    }
  }

  TextStream& in_;
  std::vector<ImportError>& errors_;
  std::string scratch_;  // a cell past the kept ones
  uint64_t line_ = 1;
};

// The separator a header seems to use instead of commas, when its cells
// hold the table's column names apart by another character: a spreadsheet
// set for decimal commas writes semicolons.
const char* other_separator(const CsvRecord& header) {
  for (const auto& [c, name] : {std::pair{';', "semicolons"}, std::pair{'\t', "TABs"}}) {
    for (size_t k = 0; k < header.count; ++k) {
      const std::string_view cell = header.cells[k];
      size_t known = 0;
      for (size_t b = 0; b <= cell.size();) {
        const size_t e = std::min(cell.find(c, b), cell.size());
        const std::string_view part = trimmed(cell.substr(b, e - b));
        known += std::find(std::begin(kInputColumns), std::end(kInputColumns), part) !=
                 std::end(kInputColumns);
        b = e + 1;
      }
      if (known >= 2) return name;
    }
  }
  return nullptr;
}

// The columns the header names, in its order; none without a record column.
// A header cell that names no column is told once however often it comes:
// the empty ones together, and the unknown names together.
std::optional<std::vector<std::string>> csv_columns(const CsvRecord& header,
                                                    std::vector<ImportError>& errors) {
  const std::string head = "row " + std::to_string(header.line) + " (the header)";
  std::vector<std::string> columns;
  size_t empty = 0, first_empty = 0, unknown = 0;
  std::vector<std::string> unknown_names;  // the first few
  std::vector<std::string> twice;
  for (size_t k = 0; k < header.count; ++k) {
    const std::string n(trimmed(header.cells[k]));
    if (n.empty()) {
      if (empty++ == 0) first_empty = k + 1;
    } else if (std::find(std::begin(kInputColumns), std::end(kInputColumns), n) ==
               std::end(kInputColumns)) {
      // Named once each, the first few names.
      ++unknown;
      if (unknown_names.size() < 4 &&
          std::find(unknown_names.begin(), unknown_names.end(), n) == unknown_names.end())
        unknown_names.push_back(n);
    } else if (std::find(columns.begin(), columns.end(), n) != columns.end() &&
               std::find(twice.begin(), twice.end(), n) == twice.end()) {
      twice.push_back(n);
      errors.push_back({header.line, head, n, "stands twice", FindingCode::kImportCsvLayout});
    }
    columns.push_back(n);
  }
  empty += header.extra_blank;
  if (empty > 0 && first_empty == 0) first_empty = header.count + 1;
  unknown += header.extra - header.extra_blank;
  if (unknown_names.size() < 4 && !header.first_extra.empty() &&
      std::find(unknown_names.begin(), unknown_names.end(), header.first_extra) ==
          unknown_names.end()) {
    unknown_names.push_back(header.first_extra);
  }
  const char* separator = other_separator(header);
  if (unknown > 0) {
    std::string others;
    for (size_t k = 1; k < unknown_names.size(); ++k) {
      others += (k > 1 ? ", " : "") + unknown_names[k];
    }
    if (unknown > unknown_names.size()) others += std::string(others.empty() ? "" : ", ") + "...";
    std::string reason = "is not a column of the inputs table";
    if (unknown > 1) {
      reason += "; nor " + std::string(unknown > 2 ? "are " : "is ") +
                plural(unknown - 1, "more header cell", "more header cells") + " (" + others + ")";
    }
    if (separator != nullptr) {
      reason += std::string("; the file seems to separate its values by ") + separator +
                ", not commas (a spreadsheet set for decimal commas saves so): save it as CSV "
                "with commas between values and points in numbers";
    }
    errors.push_back(
        {header.line, head, unknown_names.front(), reason, FindingCode::kImportCsvLayout});
  }
  if (empty > 0) {
    errors.push_back({header.line, head, "",
                      "column " + std::to_string(first_empty) + " has no name" +
                          (empty > 1 ? " (nor have " + std::to_string(empty - 1) + " more)" : "") +
                          "; each column of the header names one of the inputs table's",
                      FindingCode::kImportCsvLayout});
  }
  if (std::find(columns.begin(), columns.end(), "record") != columns.end()) return columns;
  // Values apart by another separator explain a missing record column.
  if (separator == nullptr) {
    errors.push_back({header.line, head, "record",
                      "missing: the first column says which record a row is",
                      FindingCode::kImportCsvLayout});
  }
  return std::nullopt;
}

bool rows_from_csv(TextStream& in, Builder& b, std::vector<ImportError>& errors,
                   uint64_t& end_line) {
  CsvReader reader(in, errors);
  CsvRecord header;
  const bool any = reader.next(header);
  end_line = reader.line();
  const auto found = any ? csv_columns(header, errors) : std::nullopt;
  if (!found) return false;
  const std::vector<std::string>& columns = *found;
  const auto rc =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), "record") - columns.begin());
  // What each column is to each kind of row, worked out once: the record
  // column, the case or index of the row, one of its fields, or a column the
  // row has no field for.
  enum class Role : uint8_t { kRecord, kCase, kIndex, kField, kStray };
  std::array<std::vector<Role>, std::size(kRowNames)> roles;
  for (size_t k = 0; k < roles.size(); ++k) {
    const auto kind = static_cast<RowKind>(k);
    const bool below_case = kind != RowKind::kRun && kind != RowKind::kCase;
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string& n = columns[c];
      roles[k].push_back(c == rc                                ? Role::kRecord
                         : n == "case" && kind != RowKind::kRun ? Role::kCase
                         : n == "index" && below_case           ? Role::kIndex
                         : std::any_of(row_fields(kind).begin(), row_fields(kind).end(),
                                       [&](const deck::Field& f) { return n == f.name; })
                             ? Role::kField
                             : Role::kStray);
    }
  }
  CsvRecord rec;
  Row row;
  while (reader.next(rec)) {
    end_line = rec.line;
    row.clear();
    row.line = rec.line;
    row.prefix = "row " + std::to_string(rec.line);
    const std::string_view kind = rc < rec.count ? trimmed(rec.cells[rc]) : "";
    const auto k = std::find_if(std::begin(kRowNames), std::end(kRowNames),
                                [&](const RowNames& n) { return kind == n.csv; });
    if (k == std::end(kRowNames)) {
      std::string known;
      for (const RowNames& n : kRowNames) known += (known.empty() ? "" : ", ") + std::string(n.csv);
      errors.push_back({rec.line, row.prefix, "record",
                        "'" + std::string(kind) + "' is none of " + known,
                        FindingCode::kImportRowOutOfPlace});
      continue;
    }
    row.kind = static_cast<RowKind>(k - std::begin(kRowNames));
    if (rec.size() > columns.size()) {
      errors.push_back({rec.line, row.prefix, "", "more cells than the header has columns",
                        FindingCode::kImportCsvLayout});
    }
    const std::vector<Role>& role = roles[static_cast<size_t>(row.kind)];
    for (size_t c = 0; c < rec.count && c < columns.size(); ++c) {
      const std::string& n = columns[c];
      const Cell cell{rec.cells[c], rec.line};
      const bool blank =
          trimmed(cell.text).empty() && !(rec.quoted[c] && n == "title" && !cell.text.empty());
      if (role[c] == Role::kRecord || blank) continue;
      switch (role[c]) {
        case Role::kCase:
          (row.kind == RowKind::kCase ? row.index : row.case_number) = cell;
          break;
        case Role::kIndex:
          row.index = cell;
          break;
        case Role::kStray:
          errors.push_back({rec.line, row.prefix, n,
                            "holds '" + std::string(cell.text) + "', but a " +
                                names(row.kind).word + " row has no such field",
                            FindingCode::kImportCsvLayout});
          break;
        default:
          row.set(n, cell);
          break;
      }
    }
    // A row with a stray value still counts as its record.
    b.add(row);
  }
  return true;
}

// ---------------------------------------------------------------------------
// JSON: the document that export --inputs writes.

// A member whose key begins with "//" is a note for the reader, as the
// template writes them.
bool is_note(std::string_view key) {
  return key.substr(0, 2) == "//";
}

// Fields of a JSON object into a row; other keys are errors, so that a
// misspelt name is not taken for a missing one silently.
Row object_row(const JsonValue& obj, RowKind kind, const std::string& where,
               std::vector<ImportError>& errors,
               std::initializer_list<std::string_view> also_allowed = {}) {
  Row row;
  row.kind = kind;
  row.line = obj.line;
  const char* index = names(kind).index;
  for (size_t k = 0; k < obj.keys.size(); ++k) {
    const std::string& key = obj.keys[k];
    const JsonValue& v = obj.values[k];
    if (index != nullptr && key == index) {
      row.index = Cell{v.text, v.line};
      continue;
    }
    if (is_note(key) ||
        std::find(also_allowed.begin(), also_allowed.end(), key) != also_allowed.end()) {
      continue;
    }
    const auto& fields = row_fields(kind);
    const auto f = std::find_if(fields.begin(), fields.end(),
                                [&](const deck::Field& d) { return key == d.name; });
    const bool want_string = f != fields.end() && f->letter == 'A';
    const auto want = want_string ? JsonValue::Type::kString : JsonValue::Type::kNumber;
    if (f == fields.end()) {
      errors.push_back({v.line, where, key,
                        std::string("is not a field of a ") + names(kind).word +
                            (kind == RowKind::kRun ? " document" : ""),
                        FindingCode::kImportJsonLayout});
    } else if (v.type != want && v.type != JsonValue::Type::kNull) {
      errors.push_back({v.line, where, key,
                        want_string ? "a string is expected" : "a number is expected",
                        FindingCode::kImportJsonLayout});
    } else {
      row.set(key, Cell{v.text, v.line, v.type == JsonValue::Type::kNull});
    }
  }
  return row;
}

bool rows_from_json(TextStream& in, Builder& b, std::vector<ImportError>& errors,
                    uint64_t& end_line) {
  size_t cn = 0;
  auto one_case = [&](const JsonValue& c, const JsonValue& before) {
    if (cn == 0) {
      // The title and NCASE usually come before the cases: the deck can
      // then be written case by case. The run is still checked in full.
      std::vector<ImportError> ignored;
      b.run_known(object_row(before, RowKind::kRun, "the run", ignored, {"deck", "cases"}));
    }
    const std::string cw = "case " + std::to_string(++cn);
    if (c.type != JsonValue::Type::kObject) {
      errors.push_back({c.line, cw, "", "an object is expected", FindingCode::kImportJsonLayout});
      return;
    }
    b.add(object_row(c, RowKind::kCase, cw, errors, {"sections", "grain_points", "boundaries"}));
    for (const RowKind kind : {RowKind::kSection, RowKind::kGrainPoint, RowKind::kBoundary}) {
      const char* list = names(kind).list;
      const JsonValue* a = c.member(list);
      if (a == nullptr || a->type != JsonValue::Type::kArray) {
        errors.push_back({a == nullptr ? c.line : a->line, cw, list,
                          a ? "an array is expected" : "missing",
                          a ? FindingCode::kImportJsonLayout : FindingCode::kImportMissingValue});
        continue;
      }
      size_t k = 0;
      for (const JsonValue& item : a->items) {
        const std::string w = cw + ", " + names(kind).word + " " + std::to_string(++k);
        if (item.type != JsonValue::Type::kObject) {
          errors.push_back(
              {item.line, w, "", "an object is expected", FindingCode::kImportJsonLayout});
        } else {
          b.add(object_row(item, kind, w, errors));
        }
      }
    }
  };
  JsonFault fault;
  const std::optional<JsonValue> doc = read_json(in, "cases", one_case, fault, end_line);
  if (!doc) {
    errors.push_back({fault.line, "", "", "malformed JSON: " + fault.why,
                      FindingCode::kImportMalformedJson, fault.column});
    return false;
  }
  if (doc->type != JsonValue::Type::kObject) {
    errors.push_back(
        {doc->line, "", "", "the document is not an object", FindingCode::kImportJsonLayout});
    return false;
  }
  b.add(object_row(*doc, RowKind::kRun, "the run", errors, {"deck", "cases"}));
  const JsonValue* cases = doc->member("cases");
  if (cases == nullptr || cases->type != JsonValue::Type::kArray) {
    errors.push_back({doc->line, "the run", "cases",
                      cases == nullptr ? "missing" : "an array of cases is expected",
                      FindingCode::kImportJsonLayout});
  }
  return true;
}

// A spreadsheet or an editor may begin either file with a byte-order mark.
void pass_mark(TextStream& in) {
  if (in.has(kByteOrderMark.size() - 1) &&
      in.ahead().substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    in.skip(kByteOrderMark.size());
  }
}

// Collects what the builder hands on.
class Collect final : public InputsSink {
 public:
  explicit Collect(DeckInputs& d) : d_(d) {}
  void header(const std::string& title, int32_t ncase) override {
    d_.title = title;
    d_.ncase = ncase;
  }
  void case_read(int32_t, const CaseInput& c) override { d_.cases.push_back(c); }

 private:
  DeckInputs& d_;
};

}  // namespace

InputsFormat inputs_format(const std::string& file, TextStream& in) {
  const size_t name = file.find_last_of("/\\");
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos || (name != std::string::npos && dot < name)
                        ? std::string()
                        : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "json" || ext == "csv")
    return ext == "json" ? InputsFormat::kJson : InputsFormat::kCsv;
  // Looked at ahead, not taken: the reading starts from the first byte.
  size_t k = in.has(kByteOrderMark.size() - 1) &&
                     in.ahead().substr(0, kByteOrderMark.size()) == kByteOrderMark
                 ? kByteOrderMark.size()
                 : 0;
  while (in.has(k) && std::string_view(" \t\r\n").find(in.at(k)) != std::string_view::npos) ++k;
  return in.has(k) && in.at(k) == '{' ? InputsFormat::kJson : InputsFormat::kCsv;
}

InputsFormat inputs_format(const std::string& file, std::string_view text) {
  TextStream in(text);
  return inputs_format(file, in);
}

std::vector<ImportError> import_inputs(TextStream& in, InputsFormat format, InputsSink& sink) {
  std::vector<ImportError> errors;
  Builder b(errors, sink);
  uint64_t end_line = 1;
  pass_mark(in);
  const bool read_through =
      (format == InputsFormat::kJson ? rows_from_json : rows_from_csv)(in, b, errors, end_line);
  b.finish(end_line, read_through);
  return errors;
}

ImportResult import_inputs(const std::string& text, InputsFormat format) {
  ImportResult r;
  TextStream in(text);
  Collect collect(r.inputs);
  r.errors = import_inputs(in, format, collect);
  return r;
}

}  // namespace levelprof::tools
