#include "tools/import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "run/deck_grammar.h"
#include "tools/deck_writer.h"
#include "tools/json_reader.h"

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

// One value of a row as the file gives it.
struct Cell {
  std::string text;
  uint64_t line = 0;
  bool null = false;  // JSON: a value of a template not filled in
};

// One record's values, from a CSV row or a JSON object.
struct Row {
  RowKind kind = RowKind::kRun;
  uint64_t line = 0;
  std::string prefix;                 // "row 7" for CSV, empty for JSON
  std::map<std::string, Cell> cells;  // the fields given, by name
  std::optional<Cell> index;          // "case", "index" (CSV) or "section" and so on (JSON)
  std::optional<Cell> case_number;    // CSV: the case column of a row below a case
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

// Turns rows into the deck's values, checking each against its field.
class Builder {
 public:
  explicit Builder(std::vector<ImportError>& errors) : errors_(errors) {}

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
      const std::vector<Value> v = values(row, run_where_);
      assign(d_, v);
      ncase_given_ = v[1].given;
      return;
    }
    if (row.kind == RowKind::kCase) close_case();
    if (d_.cases.empty() && row.kind != RowKind::kCase) {
      fail(FindingCode::kImportRowOutOfPlace, row.line, name(row), "record",
           std::string("a ") + names(row.kind).word + " row before any case row");
      return;
    }
    if (row.kind == RowKind::kCase) d_.cases.emplace_back();
    CaseInput& c = d_.cases.back();
    const std::string cn = "case " + std::to_string(d_.cases.size());
    const size_t number = row.kind == RowKind::kSection      ? c.sections.size() + 1
                          : row.kind == RowKind::kGrainPoint ? c.grain_points.size() + 1
                                                             : c.boundaries.size() + 1;
    const std::string what = row.kind == RowKind::kCase
                                 ? cn
                                 : cn + ", " + names(row.kind).word + " " + std::to_string(number);
    const std::string where = row.prefix.empty() ? what : row.prefix + " (" + what + ")";
    if (row.kind == RowKind::kCase) {
      check_index(row, where, row.index, d_.cases.size(), cn, "case");
      case_line_ = row.line;
      case_where_ = where;
    } else {
      check_index(row, where, row.case_number, d_.cases.size(), cn, "case");
      check_index(row, where, row.index, number, what,
                  row.prefix.empty() ? names(row.kind).index : "index");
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
  DeckInputs finish(uint64_t end_line, bool read_through) {
    close_case();
    if (read_through && !have_run_) {
      errors_.push_back({end_line, "", "record", "no run row: the title and NCASE are missing",
                         FindingCode::kImportCountDisagrees});
    } else if (read_through && ncase_given_ &&
               static_cast<size_t>(std::max(d_.ncase, 0)) != d_.cases.size()) {
      errors_.push_back({run_line_, run_where_, "NCASE",
                         count_reason(d_.ncase, d_.cases.size(), "case"),
                         FindingCode::kImportCountDisagrees});
    }
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const ImportError& a, const ImportError& b) { return a.line < b.line; });
    return std::move(d_);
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

  // The row's values in the order of its fields; a value that cannot stand
  // in its field is named and read as zero.
  std::vector<Value> values(const Row& row, const std::string& where) {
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
  void value(const Row& row, const std::string& where, const deck::Field& f, Value& v) {
    const auto it = row.cells.find(f.name);
    if (it == row.cells.end()) {
      // An empty CSV cell is a blank title; JSON names every field.
      if (f.letter != 'A' || row.prefix.empty())
        fail(FindingCode::kImportMissingValue, row.line, where, f.name, "missing");
      return;
    }
    const uint64_t at = it->second.line;
    if (it->second.null) {
      fail(FindingCode::kImportNotFilledIn, at, where, f.name, "not filled in (null)");
    } else if (f.letter == 'A') {
      v.text = it->second.text;
      while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
      if (const std::string p = title_problem(v.text); !p.empty()) {
        fail(FindingCode::kImportBadTitle, at, where, f.name, p);
      }
    } else if (f.letter == 'I') {
      v.i = integer(at, where, f, trimmed(it->second.text));
    } else {
      v.f = real(at, where, f, trimmed(it->second.text));
    }
  }

  int32_t integer(uint64_t line, const std::string& where, const deck::Field& f,
                  std::string_view s) {
    double v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) ||
        v != std::floor(v)) {
      fail(FindingCode::kImportNotWholeNumber, line, where, f.name,
           "'" + std::string(s) + "' is not a whole number");
      return 0;
    }
    if (v < -2147483648.0 || v > 2147483647.0) {
      fail(FindingCode::kImportBeyondIntegerRange, line, where, f.name,
           std::string(s) + " is beyond the 32-bit INTEGER range");
      return 0;
    }
    const auto i = static_cast<int32_t>(v);
    if (!int_field_text(i, f.width)) {
      fail(FindingCode::kImportValueDoesNotFit, line, where, f.name,
           std::string(s) + " cannot be written in the " + std::to_string(f.width) +
               " columns of its I" + std::to_string(f.width) + " field");
    }
    return i;
  }

  float real(uint64_t line, const std::string& where, const deck::Field& f, std::string_view s) {
    float v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    if (s.empty() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        r.ptr != s.data() + s.size() || std::isnan(v)) {
      fail(FindingCode::kImportNotNumber, line, where, f.name,
           "'" + std::string(s) + "' is not a number");
      return 0;
    }
    if (r.ec == std::errc::result_out_of_range || std::isinf(v)) {
      // from_chars reports both ends of the range; only the large one is lost.
      if (std::abs(std::strtod(std::string(s).c_str(), nullptr)) > 1) {
        fail(FindingCode::kImportBeyondRealRange, line, where, f.name,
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
      fail(FindingCode::kImportValueDoesNotFit, line, where, f.name,
           std::string(s) + " cannot be written in its F" + std::to_string(f.width) + "." +
               std::to_string(f.decimals) + " field: " + why);
    }
    return v;
  }

  void check_index(const Row& row, const std::string& where, const std::optional<Cell>& given,
                   size_t expected, const std::string& what, const char* field) {
    if (!given) return;
    const std::string_view s = trimmed(given->text);
    if (s == std::to_string(expected)) return;
    fail(FindingCode::kImportRowOutOfPlace, row.line, where, field,
         "is '" + std::string(s) + "', but the row is " + what + " by its place in the file");
  }

  static std::string count_reason(int32_t count, size_t rows, const char* what) {
    return "is " + std::to_string(count) + " but " + std::to_string(rows) + " " + what +
           (rows == 1 ? " row follows" : " rows follow");
  }

  void close_case() {
    if (d_.cases.empty() || closed_ == d_.cases.size()) return;
    closed_ = d_.cases.size();
    const CaseInput& c = d_.cases.back();
    const struct {
      const char* field;
      int32_t count;
      size_t rows;
      const char* what;
    } counts[] = {{"N", c.n, c.sections.size(), "section"},
                  {"ND", c.nd, c.grain_points.size(), "grain point"},
                  {"NE", c.ne, c.boundaries.size(), "boundary"}};
    // A count that is not given has been named already; rows cannot disagree with it.
    for (size_t k = 0; k < std::size(counts); ++k) {
      if (counts_given_[k] && static_cast<size_t>(std::max(counts[k].count, 0)) != counts[k].rows) {
        errors_.push_back({case_line_, case_where_, counts[k].field,
                           count_reason(counts[k].count, counts[k].rows, counts[k].what),
                           FindingCode::kImportCountDisagrees});
      }
    }
  }

  std::vector<ImportError>& errors_;
  DeckInputs d_;
  bool have_run_ = false;
  bool ncase_given_ = true;
  std::array<bool, 3> counts_given_{};
  uint64_t run_line_ = 0, case_line_ = 0;
  std::string run_where_, case_where_;
  size_t closed_ = 0;
};

// ---------------------------------------------------------------------------
// CSV: RFC 4180 records, CR LF or LF alone between them.

struct CsvRecord {
  uint64_t line = 0;
  std::vector<std::string> cells;
  std::vector<bool> quoted;
};

// Reads CSV records one at a time into a record whose buffers are reused, so
// that a table of any length is read in the memory of one row.
class CsvReader {
 public:
  CsvReader(std::string_view text, std::vector<ImportError>& errors)
      : text_(text), errors_(errors) {}

  // The next record holding more than blanks, other than a note (a first
  // cell that begins with '#'); false at the end.
  bool next(CsvRecord& r) {
    while (i_ < text_.size()) {
      if (!read(r)) return false;
      if (!r.quoted[0] && trimmed(r.cells[0]).substr(0, 1) == "#") continue;
      for (const std::string& c : r.cells) {
        if (!trimmed(c).empty()) return true;
      }
    }
    return false;
  }

  uint64_t line() const { return line_; }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool at_line_end() const {
    return at('\n') || (at('\r') && i_ + 1 < text_.size() && text_[i_ + 1] == '\n');
  }

  bool read(CsvRecord& r) {
    r.line = line_;
    r.cells.resize(0);
    r.quoted.resize(0);
    for (;;) {
      std::string& cell = r.cells.emplace_back();
      r.quoted.push_back(at('"'));
      if (r.quoted.back()) {
        for (++i_;; cell += text_[i_++]) {
          if (i_ >= text_.size()) {
            errors_.push_back({r.line, "row " + std::to_string(r.line), "",
                               "a quoted field is not closed", FindingCode::kImportCsvLayout});
            return false;
          }
          if (at('"') && !(i_ + 1 < text_.size() && text_[i_ + 1] == '"')) break;
          if (at('"')) ++i_;  // a doubled quote stands for one
          if (at('\n')) ++line_;
        }
        ++i_;
      }
      const size_t start = i_;
      while (i_ < text_.size() && !at(',') && !at_line_end()) ++i_;
      cell.append(text_.substr(start, i_ - start));
      if (at(',')) {
        ++i_;
        continue;
      }
      if (i_ < text_.size()) {
        i_ += at('\r') ? 2 : 1;
        ++line_;
      }
      return true;
    }
  }

  std::string_view text_;
  std::vector<ImportError>& errors_;
  size_t i_ = 0;
  uint64_t line_ = 1;
};

// The columns the header names, in its order; none without a record column.
std::optional<std::vector<std::string>> csv_columns(const CsvRecord& header,
                                                    std::vector<ImportError>& errors) {
  const std::string head = "row " + std::to_string(header.line) + " (the header)";
  std::vector<std::string> columns;
  for (const std::string& cell : header.cells) {
    const std::string n(trimmed(cell));
    if (std::find(std::begin(kInputColumns), std::end(kInputColumns), n) ==
        std::end(kInputColumns)) {
      errors.push_back({header.line, head, n, "is not a column of the inputs table",
                        FindingCode::kImportCsvLayout});
    } else if (std::find(columns.begin(), columns.end(), n) != columns.end()) {
      errors.push_back({header.line, head, n, "stands twice", FindingCode::kImportCsvLayout});
    }
    columns.push_back(n);
  }
  if (std::find(columns.begin(), columns.end(), "record") != columns.end()) return columns;
  errors.push_back({header.line, head, "record",
                    "missing: the first column says which record a row is",
                    FindingCode::kImportCsvLayout});
  return std::nullopt;
}

bool rows_from_csv(std::string_view text, Builder& b, std::vector<ImportError>& errors,
                   uint64_t& end_line) {
  CsvReader reader(text, errors);
  CsvRecord header;
  const bool any = reader.next(header);
  end_line = reader.line();
  const auto found = any ? csv_columns(header, errors) : std::nullopt;
  if (!found) return false;
  const std::vector<std::string>& columns = *found;
  const auto rc =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), "record") - columns.begin());
  CsvRecord rec;
  while (reader.next(rec)) {
    end_line = rec.line;
    Row row;
    row.line = rec.line;
    row.prefix = "row " + std::to_string(rec.line);
    const std::string kind = rc < rec.cells.size() ? std::string(trimmed(rec.cells[rc])) : "";
    const auto k = std::find_if(std::begin(kRowNames), std::end(kRowNames),
                                [&](const RowNames& n) { return kind == n.csv; });
    if (k == std::end(kRowNames)) {
      std::string known;
      for (const RowNames& n : kRowNames) known += (known.empty() ? "" : ", ") + std::string(n.csv);
      errors.push_back({rec.line, row.prefix, "record", "'" + kind + "' is none of " + known,
                        FindingCode::kImportRowOutOfPlace});
      continue;
    }
    row.kind = static_cast<RowKind>(k - std::begin(kRowNames));
    if (rec.cells.size() > columns.size()) {
      errors.push_back({rec.line, row.prefix, "", "more cells than the header has columns",
                        FindingCode::kImportCsvLayout});
    }
    const bool below_case = row.kind != RowKind::kRun && row.kind != RowKind::kCase;
    for (size_t c = 0; c < rec.cells.size() && c < columns.size(); ++c) {
      const std::string& n = columns[c];
      Cell cell{rec.cells[c], rec.line};
      const bool blank =
          trimmed(cell.text).empty() && !(rec.quoted[c] && n == "title" && !cell.text.empty());
      if (c == rc || blank) continue;
      if (n == "case" && row.kind != RowKind::kRun) {
        (row.kind == RowKind::kCase ? row.index : row.case_number) = std::move(cell);
      } else if (n == "index" && below_case) {
        row.index = std::move(cell);
      } else if (std::none_of(row_fields(row.kind).begin(), row_fields(row.kind).end(),
                              [&](const deck::Field& f) { return n == f.name; })) {
        errors.push_back(
            {rec.line, row.prefix, n,
             "holds '" + cell.text + "', but a " + names(row.kind).word + " row has no such field",
             FindingCode::kImportCsvLayout});
      } else {
        row.cells[n] = std::move(cell);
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
      row.cells[key] = Cell{v.text, v.line, v.type == JsonValue::Type::kNull};
    }
  }
  return row;
}

bool rows_from_json(std::string_view text, Builder& b, std::vector<ImportError>& errors,
                    uint64_t& end_line) {
  size_t cn = 0;
  auto one_case = [&](const JsonValue& c) {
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
  const std::optional<JsonValue> doc = read_json(text, "cases", one_case, fault);
  end_line = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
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
std::string_view without_mark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

}  // namespace

InputsFormat inputs_format(const std::string& file, std::string_view text) {
  const size_t name = file.find_last_of("/\\");
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos || (name != std::string::npos && dot < name)
                        ? std::string()
                        : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "json" || ext == "csv")
    return ext == "json" ? InputsFormat::kJson : InputsFormat::kCsv;
  text = without_mark(text);
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{' ? InputsFormat::kJson
                                                               : InputsFormat::kCsv;
}

ImportResult import_inputs(const std::string& text, InputsFormat format) {
  ImportResult r;
  Builder b(r.errors);
  uint64_t end_line = 1;
  const bool read_through = (format == InputsFormat::kJson ? rows_from_json : rows_from_csv)(
      without_mark(text), b, r.errors, end_line);
  r.inputs = b.finish(end_line, read_through);
  return r;
}

}  // namespace levelprof::tools
