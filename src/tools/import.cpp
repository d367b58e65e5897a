#include "tools/import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "recio/field_columns.h"
#include "run/deck_grammar.h"
#include "tools/deck_writer.h"

namespace levelprof::tools {

std::string error_text(const std::string& file, const ImportError& e) {
  std::string s = file + ":" + std::to_string(e.line) + ": error: ";
  if (!e.row.empty()) s += e.row + ": ";
  if (!e.field.empty()) s += e.field + ": ";
  return s + e.reason + " [" + code_label(e.code) + "]";
}

namespace {

enum class Kind { kRun, kCase, kSection, kGrainPoint, kBoundary };

const char* kind_word(Kind k) {
  switch (k) {
    case Kind::kRun:
      return "run";
    case Kind::kCase:
      return "case";
    case Kind::kSection:
      return "section";
    case Kind::kGrainPoint:
      return "grain point";
    case Kind::kBoundary:
      return "boundary";
  }
  return "";
}

// One value of a row as the file gives it.
struct Cell {
  std::string text;
  bool is_string = false;  // JSON: a string rather than a number
  uint64_t line = 0;
};

// One record's values, from a CSV row or a JSON object.
struct Row {
  Kind kind = Kind::kRun;
  uint64_t line = 0;
  std::string prefix;                 // "row 7" for CSV, empty for JSON
  std::map<std::string, Cell> cells;  // the fields given, by name
  std::optional<Cell> index;          // "case", "index" (CSV) or "section" and so on (JSON)
  std::optional<Cell> case_number;    // CSV: the case column of a row below a case
};

struct FieldDef {
  std::string name;
  char letter;  // 'A' title, 'I' integer, 'F' REAL
  int w, d;
};

// The named fields of the deck's records that hold a row's values, as the
// grammar lays them out: data fields in order, skipped columns left out; a
// title is one field.
std::vector<FieldDef> defs(std::initializer_list<deck::Record> records) {
  std::vector<FieldDef> out;
  for (const deck::Record& r : records) {
    for (const deck::Field& f : deck::fields_of(r)) {
      if (f.letter == 'X') continue;
      out.push_back({f.name, f.letter, f.width, f.decimals});
      // A section row takes one value of each group.
      if (r.kind == deck::RecordKind::kGroupLine) break;
    }
  }
  return out;
}

const std::vector<FieldDef>& fields_of(Kind k) {
  using deck::Record;
  using deck::RecordKind;
  static const std::vector<FieldDef> run =
      defs({Record{RecordKind::kRunTitle}, Record{RecordKind::kCaseCount}});
  static const std::vector<FieldDef> cas =
      defs({Record{RecordKind::kCaseTitle, 1}, Record{RecordKind::kCaseSize, 1}});
  static const std::vector<FieldDef> section = [] {
    std::vector<FieldDef> s;
    for (int g = 0; g < deck::kGroupCount; ++g) {
      const deck::Read group{RecordKind::kGroupLine, 1, 0, static_cast<deck::Group>(g), 1};
      const std::vector<FieldDef> one = defs({group.line(0)});
      s.insert(s.end(), one.begin(), one.end());
    }
    return s;
  }();
  static const std::vector<FieldDef> grain = defs({Record{RecordKind::kGrainPoint, 1, 1}});
  static const std::vector<FieldDef> boundary = defs({Record{RecordKind::kBoundary, 1, 1}});
  switch (k) {
    case Kind::kRun:
      return run;
    case Kind::kCase:
      return cas;
    case Kind::kSection:
      return section;
    case Kind::kGrainPoint:
      return grain;
    case Kind::kBoundary:
      return boundary;
  }
  return run;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Turns rows into the deck's values, checking each against its field.
class Builder {
 public:
  explicit Builder(std::vector<ImportError>& errors) : errors_(errors) {}

  void add(const Row& row) {
    switch (row.kind) {
      case Kind::kRun:
        if (have_run_) {
          fail(FindingCode::kImportRowOutOfPlace, row, name(row), "record",
               "a second run row; the run row comes once, first");
          return;
        }
        have_run_ = true;
        run_line_ = row.line;
        run_where_ = name(row);
        d_.title = title(row, name(row));
        d_.ncase = integer(row, name(row), fields_of(Kind::kRun)[1]);
        return;
      case Kind::kCase: {
        close_case();
        CaseInput& c = d_.cases.emplace_back();
        const std::string n = "case " + std::to_string(d_.cases.size());
        const std::string where = row.prefix.empty() ? n : row.prefix + " (" + n + ")";
        check_index(row, where, row.index, d_.cases.size(), n, "case");
        case_line_ = row.line;
        case_where_ = where;
        c.title = title(row, where);
        const auto& f = fields_of(Kind::kCase);
        c.n = integer(row, where, f[1]);
        c.nd = integer(row, where, f[2]);
        c.ne = integer(row, where, f[3]);
        c.option = integer(row, where, f[4]);
        return;
      }
      default:
        break;
    }
    if (d_.cases.empty()) {
      fail(FindingCode::kImportRowOutOfPlace, row, name(row), "record",
           std::string("a ") + kind_word(row.kind) + " row before any case row");
      return;
    }
    CaseInput& c = d_.cases.back();
    const size_t number = row.kind == Kind::kSection      ? c.sections.size() + 1
                          : row.kind == Kind::kGrainPoint ? c.grain_points.size() + 1
                                                          : c.boundaries.size() + 1;
    const std::string what = "case " + std::to_string(d_.cases.size()) + ", " +
                             kind_word(row.kind) + " " + std::to_string(number);
    const std::string where = row.prefix.empty() ? what : row.prefix + " (" + what + ")";
    check_index(row, where, row.case_number, d_.cases.size(),
                "case " + std::to_string(d_.cases.size()), "case");
    check_index(row, where, row.index, number, what, index_name(row));
    const auto& f = fields_of(row.kind);
    switch (row.kind) {
      case Kind::kSection: {
        SectionInput& s = c.sections.emplace_back();
        s.secno = real(row, where, f[0]);
        s.length = real(row, where, f[1]);
        s.width = real(row, where, f[2]);
        break;
      }
      case Kind::kGrainPoint: {
        GrainPointInput& p = c.grain_points.emplace_back();
        p.ip = integer(row, where, f[0]);
        p.p1 = real(row, where, f[1]);
        p.p2 = real(row, where, f[2]);
        p.p3 = real(row, where, f[3]);
        break;
      }
      default: {
        BoundaryInput& b = c.boundaries.emplace_back();
        b.ib = integer(row, where, f[0]);
        b.h = real(row, where, f[1]);
        b.hd = real(row, where, f[2]);
        break;
      }
    }
  }

  // The counts against the rows given; call once after the last row.
  DeckInputs finish(uint64_t end_line) {
    close_case();
    if (!have_run_) {
      errors_.push_back({end_line, "", "record", "no run row: the title and NCASE are missing",
                         FindingCode::kImportCountDisagrees});
    } else if (static_cast<size_t>(std::max(d_.ncase, 0)) != d_.cases.size()) {
      errors_.push_back({run_line_, run_where_, "NCASE",
                         count_reason(d_.ncase, d_.cases.size(), "case"),
                         FindingCode::kImportCountDisagrees});
    }
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const ImportError& a, const ImportError& b) { return a.line < b.line; });
    return std::move(d_);
  }

 private:
  std::string name(const Row& row) const {
    const std::string n =
        row.kind == Kind::kRun ? "the run row" : kind_word(row.kind) + std::string(" row");
    return row.prefix.empty() ? n : row.prefix + " (" + n + ")";
  }

  static const char* index_name(const Row& row) {
    if (!row.prefix.empty()) return "index";
    return row.kind == Kind::kSection      ? "section"
           : row.kind == Kind::kGrainPoint ? "grain_point"
                                           : "boundary";
  }

  void fail(FindingCode code, const Row& row, const std::string& where, const std::string& field,
            std::string reason) {
    errors_.push_back({row.line, where, field, std::move(reason), code});
  }

  const Cell* cell(const Row& row, const std::string& where, const char* field) {
    auto it = row.cells.find(field);
    if (it == row.cells.end()) {
      fail(FindingCode::kImportMissingValue, row, where, field, "missing");
      return nullptr;
    }
    return &it->second;
  }

  std::string title(const Row& row, const std::string& where) {
    const auto it = row.cells.find("title");
    if (it == row.cells.end()) {
      // An empty CSV cell is a blank title; JSON names every field.
      if (row.prefix.empty())
        fail(FindingCode::kImportMissingValue, row, where, "title", "missing");
      return {};
    }
    std::string t = it->second.text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (const std::string p = title_problem(t); !p.empty())
      fail(FindingCode::kImportBadTitle, row, where, "title", p);
    return t;
  }

  int32_t integer(const Row& row, const std::string& where, const FieldDef& f) {
    const Cell* c = cell(row, where, f.name.c_str());
    if (c == nullptr) return 0;
    const std::string_view s = trimmed(c->text);
    double v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    if (c->is_string || s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() ||
        !std::isfinite(v) || v != std::floor(v)) {
      fail(FindingCode::kImportNotWholeNumber, row, where, f.name,
           "'" + std::string(s) + "' is not a whole number");
      return 0;
    }
    if (v < -2147483648.0 || v > 2147483647.0) {
      fail(FindingCode::kImportBeyondIntegerRange, row, where, f.name,
           std::string(s) + " is beyond the 32-bit INTEGER range");
      return 0;
    }
    const auto i = static_cast<int32_t>(v);
    if (!int_field_text(i, f.w)) {
      fail(FindingCode::kImportValueDoesNotFit, row, where, f.name,
           std::string(s) + " cannot be written in the " + std::to_string(f.w) +
               " columns of its I" + std::to_string(f.w) + " field");
    }
    return i;
  }

  float real(const Row& row, const std::string& where, const FieldDef& f) {
    const Cell* c = cell(row, where, f.name.c_str());
    if (c == nullptr) return 0;
    const std::string_view s = trimmed(c->text);
    float v = 0;
    const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), v);
    const std::string field = "F" + std::to_string(f.w) + "." + std::to_string(f.d);
    if (c->is_string || s.empty() ||
        (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        r.ptr != s.data() + s.size() || std::isnan(v)) {
      fail(FindingCode::kImportNotNumber, row, where, f.name,
           "'" + std::string(s) + "' is not a number");
      return 0;
    }
    if (r.ec == std::errc::result_out_of_range || std::isinf(v)) {
      // from_chars reports both ends of the range; only the large one is lost.
      if (std::abs(std::strtod(std::string(s).c_str(), nullptr)) > 1) {
        fail(FindingCode::kImportBeyondRealRange, row, where, f.name,
             std::string(s) + " is beyond the REAL range");
        return 0;
      }
      v = std::strtof(std::string(s).c_str(), nullptr);
    }
    if (!real_field_text(v, f.w, f.d)) {
      std::string why = v == 0 && std::signbit(v) ? "the field reads every zero as +0"
                                                  : "no text of " + std::to_string(f.w) +
                                                        " columns reads back as exactly this float";
      fail(FindingCode::kImportValueDoesNotFit, row, where, f.name,
           std::string(s) + " cannot be written in its " + field + " field: " + why);
    }
    return v;
  }

  void check_index(const Row& row, const std::string& where, const std::optional<Cell>& given,
                   size_t expected, const std::string& what, const char* field) {
    if (!given) return;
    const std::string_view s = trimmed(given->text);
    if (s == std::to_string(expected)) return;
    fail(FindingCode::kImportRowOutOfPlace, row, where, field,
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
    for (const auto& k : counts) {
      if (static_cast<size_t>(std::max(k.count, 0)) != k.rows) {
        errors_.push_back({case_line_, case_where_, k.field, count_reason(k.count, k.rows, k.what),
                           FindingCode::kImportCountDisagrees});
      }
    }
  }

  std::vector<ImportError>& errors_;
  DeckInputs d_;
  bool have_run_ = false;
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
      : text_(text), errors_(errors) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);  // a spreadsheet's BOM
  }

  // The next record holding more than blanks; false at the end.
  bool next(CsvRecord& r) {
    while (i_ < text_.size()) {
      if (!read(r)) return false;
      for (const std::string& c : r.cells) {
        if (!trimmed(c).empty()) return true;
      }
    }
    return false;
  }

  uint64_t line() const { return line_; }

 private:
  bool read(CsvRecord& r) {
    r.line = line_;
    size_t used = 0;
    for (;;) {
      if (r.cells.size() == used) {
        r.cells.emplace_back();
        r.quoted.push_back(false);
      }
      std::string& cell = r.cells[used];
      cell.clear();
      bool quoted = false;
      if (i_ < text_.size() && text_[i_] == '"') {
        quoted = true;
        ++i_;
        for (;;) {
          if (i_ >= text_.size()) {
            errors_.push_back({r.line, "row " + std::to_string(r.line), "",
                               "a quoted field is not closed", FindingCode::kImportCsvLayout});
            return false;
          }
          if (text_[i_] == '"') {
            if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
              cell += '"';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          if (text_[i_] == '\n') ++line_;
          cell += text_[i_++];
        }
      }
      const size_t start = i_;
      while (i_ < text_.size() && text_[i_] != ',' && text_[i_] != '\n' &&
             !(text_[i_] == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n')) {
        ++i_;
      }
      cell.append(text_.substr(start, i_ - start));
      r.quoted[used++] = quoted;
      if (i_ < text_.size() && text_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < text_.size()) {
        i_ += text_[i_] == '\r' ? 2 : 1;
        ++line_;
      }
      r.cells.resize(used);
      r.quoted.resize(used);
      return true;
    }
  }

  std::string_view text_;
  std::vector<ImportError>& errors_;
  size_t i_ = 0;
  uint64_t line_ = 1;
};

void rows_from_csv(std::string_view text, Builder& b, std::vector<ImportError>& errors,
                   uint64_t& end_line) {
  CsvReader reader(text, errors);
  CsvRecord header;
  const bool any = reader.next(header);
  end_line = reader.line();
  if (!any) return;
  std::vector<std::string> names;
  for (size_t k = 0; k < header.cells.size(); ++k) {
    std::string n(trimmed(header.cells[k]));
    const bool known = std::any_of(std::begin(kInputColumns), std::end(kInputColumns),
                                   [&](const char* c) { return n == c; });
    if (!known) {
      errors.push_back({header.line, "row " + std::to_string(header.line) + " (the header)", n,
                        "is not a column of the inputs table", FindingCode::kImportCsvLayout});
    } else if (std::find(names.begin(), names.end(), n) != names.end()) {
      errors.push_back({header.line, "row " + std::to_string(header.line) + " (the header)", n,
                        "stands twice", FindingCode::kImportCsvLayout});
    }
    names.push_back(n);
  }
  const auto record_col = std::find(names.begin(), names.end(), "record");
  if (record_col == names.end()) {
    errors.push_back({header.line, "row " + std::to_string(header.line) + " (the header)", "record",
                      "missing: the first column says which record a row is",
                      FindingCode::kImportCsvLayout});
    return;
  }
  const size_t rc = static_cast<size_t>(record_col - names.begin());
  CsvRecord rec;
  while (reader.next(rec)) {
    end_line = rec.line;
    Row row;
    row.line = rec.line;
    row.prefix = "row " + std::to_string(rec.line);
    const std::string kind = rc < rec.cells.size() ? std::string(trimmed(rec.cells[rc])) : "";
    if (kind == "run") {
      row.kind = Kind::kRun;
    } else if (kind == "case") {
      row.kind = Kind::kCase;
    } else if (kind == "section") {
      row.kind = Kind::kSection;
    } else if (kind == "grain") {
      row.kind = Kind::kGrainPoint;
    } else if (kind == "boundary") {
      row.kind = Kind::kBoundary;
    } else {
      errors.push_back({rec.line, row.prefix, "record",
                        "'" + kind + "' is none of run, case, section, grain, boundary",
                        FindingCode::kImportRowOutOfPlace});
      continue;
    }
    if (rec.cells.size() > names.size()) {
      errors.push_back({rec.line, row.prefix, "", "more cells than the header has columns",
                        FindingCode::kImportCsvLayout});
    }
    const auto& defs = fields_of(row.kind);
    for (size_t c = 0; c < rec.cells.size() && c < names.size(); ++c) {
      const std::string& n = names[c];
      const std::string& v = rec.cells[c];
      const bool blank = trimmed(v).empty() && !(rec.quoted[c] && n == "title" && !v.empty());
      if (c == rc || blank) continue;
      if (n == "case" && row.kind != Kind::kRun) {
        (row.kind == Kind::kCase ? row.index : row.case_number) = Cell{v, false, rec.line};
        continue;
      }
      if (n == "index" && row.kind != Kind::kRun && row.kind != Kind::kCase) {
        row.index = Cell{v, false, rec.line};
        continue;
      }
      const bool belongs =
          std::any_of(defs.begin(), defs.end(), [&](const FieldDef& f) { return n == f.name; });
      if (!belongs) {
        errors.push_back({rec.line, row.prefix, n,
                          std::string("holds '") + v + "', but a " + kind_word(row.kind) +
                              " row has no such field",
                          FindingCode::kImportCsvLayout});
        continue;
      }
      row.cells[n] = Cell{v, false, rec.line};
    }
    // A row with a stray value still counts as its record.
    b.add(row);
  }
}

// ---------------------------------------------------------------------------
// JSON: the document that export --inputs writes.

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  std::string text;  // number text or string
  std::vector<JsonValue> items;
  // An object's members in order: keys[k] names values[k]. (A vector of
  // pairs would need the type complete where it is declared.)
  std::vector<std::string> keys;
  std::vector<JsonValue> values;
  uint64_t line = 0;
};

class JsonParser {
 public:
  // `on_case` receives each item of the document's "cases" array as soon as
  // it is parsed, which the document then does not keep: a file of any
  // number of cases is held one case at a time.
  JsonParser(std::string_view s, std::function<void(const JsonValue&)> on_case)
      : s_(s), on_case_(std::move(on_case)) {}

  // Null after a syntax error, which `error` then holds.
  std::optional<JsonValue> document(ImportError& error) {
    try {
      JsonValue v = value(0);
      space();
      if (p_ != s_.size()) fail("text after the document");
      return v;
    } catch (const ImportError& e) {
      error = e;
      return std::nullopt;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw ImportError{line_, "", "", "malformed JSON: " + why, FindingCode::kImportMalformedJson};
  }
  void space() {
    while (p_ < s_.size() &&
           (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) {
      if (s_[p_] == '\n') ++line_;
      ++p_;
    }
  }
  bool take(char c) {
    space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("'") + c + "' expected");
  }
  JsonValue value(int depth) {
    if (depth > 16) fail("nested too deeply");
    space();
    if (p_ >= s_.size()) fail("the text ends where a value is expected");
    JsonValue v;
    v.line = line_;
    const char c = s_[p_];
    if (c == '{') {
      ++p_;
      v.type = JsonValue::Type::kObject;
      if (take('}')) return v;
      do {
        space();
        std::string key = string();
        if (std::find(v.keys.begin(), v.keys.end(), key) != v.keys.end()) {
          fail("the key \"" + key + "\" stands twice");
        }
        expect(':');
        space();
        if (depth == 0 && key == "cases" && p_ < s_.size() && s_[p_] == '[') {
          v.values.push_back(streamed_cases(depth + 1));
        } else {
          v.values.push_back(value(depth + 1));
        }
        v.keys.push_back(std::move(key));
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++p_;
      v.type = JsonValue::Type::kArray;
      if (take(']')) return v;
      do v.items.push_back(value(depth + 1));
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.type = JsonValue::Type::kString;
      v.text = string();
    } else if (s_.substr(p_, 4) == "null") {
      p_ += 4;
    } else if (s_.substr(p_, 4) == "true" || s_.substr(p_, 5) == "false") {
      v.type = JsonValue::Type::kBool;
      v.text = s_[p_] == 't' ? "true" : "false";
      p_ += v.text.size();
    } else {
      v.type = JsonValue::Type::kNumber;
      const size_t start = p_;
      while (p_ < s_.size() &&
             std::string_view("+-.eE0123456789").find(s_[p_]) != std::string_view::npos) {
        ++p_;
      }
      if (p_ == start) fail("a value expected");
      v.text = std::string(s_.substr(start, p_ - start));
    }
    return v;
  }
  // The "cases" array, its items handed on one by one.
  JsonValue streamed_cases(int depth) {
    JsonValue v;
    v.type = JsonValue::Type::kArray;
    v.line = line_;
    ++p_;
    if (take(']')) return v;
    do on_case_(value(depth + 1));
    while (take(','));
    expect(']');
    return v;
  }

  std::string string() {
    if (p_ >= s_.size() || s_[p_] != '"') fail("a string expected");
    ++p_;
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) fail("a string is not closed");
      const char c = s_[p_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) fail("a string is not closed");
      const char e = s_[p_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          const auto r =
              std::from_chars(s_.data() + p_, s_.data() + std::min(p_ + 4, s_.size()), code, 16);
          if (r.ptr != s_.data() + p_ + 4) fail("\\u needs four hexadecimal digits");
          // A deck holds bytes: \u0000-\u00FF stand for the byte of that value.
          if (code > 0xFF) fail("\\u" + std::string(s_.substr(p_, 4)) + " is not a single byte");
          out += static_cast<char>(code);
          p_ += 4;
          break;
        }
        default:
          fail(std::string("unknown escape \\") + e);
      }
    }
  }

  std::string_view s_;
  std::function<void(const JsonValue&)> on_case_;
  size_t p_ = 0;
  uint64_t line_ = 1;
};

// Fields of a JSON object into a row; other keys are errors, so that a
// misspelt name is not taken for a missing one silently.
Row object_row(const JsonValue& obj, Kind kind, const std::string& where, const char* index_key,
               std::vector<ImportError>& errors, const std::vector<std::string>& also_allowed) {
  Row row;
  row.kind = kind;
  row.line = obj.line;
  const auto& defs = fields_of(kind);
  for (size_t k = 0; k < obj.keys.size(); ++k) {
    const std::string& key = obj.keys[k];
    const JsonValue& v = obj.values[k];
    if (index_key != nullptr && key == index_key) {
      row.index = Cell{v.text, v.type != JsonValue::Type::kNumber, v.line};
      continue;
    }
    if (std::find(also_allowed.begin(), also_allowed.end(), key) != also_allowed.end()) continue;
    const auto def =
        std::find_if(defs.begin(), defs.end(), [&](const FieldDef& f) { return key == f.name; });
    if (def == defs.end()) {
      errors.push_back({v.line, where, key,
                        std::string("is not a field of a ") + kind_word(kind) +
                            (kind == Kind::kRun ? " document" : ""),
                        FindingCode::kImportJsonLayout});
      continue;
    }
    const bool want_string = def->letter == 'A';
    const bool is_string = v.type == JsonValue::Type::kString;
    if (want_string != is_string || (!is_string && v.type != JsonValue::Type::kNumber)) {
      errors.push_back({v.line, where, key,
                        want_string ? "a string is expected" : "a number is expected",
                        FindingCode::kImportJsonLayout});
      continue;
    }
    row.cells[key] = Cell{v.text, is_string, v.line};
  }
  return row;
}

const JsonValue* member(const JsonValue& obj, const char* key) {
  for (size_t k = 0; k < obj.keys.size(); ++k) {
    if (obj.keys[k] == key) return &obj.values[k];
  }
  return nullptr;
}

void rows_from_json(std::string_view text, Builder& b, std::vector<ImportError>& errors,
                    uint64_t& end_line) {
  size_t cn = 0;
  auto one_case = [&](const JsonValue& c) {
    const std::string cw = "case " + std::to_string(++cn);
    if (c.type != JsonValue::Type::kObject) {
      errors.push_back({c.line, cw, "", "an object is expected", FindingCode::kImportJsonLayout});
      return;
    }
    b.add(
        object_row(c, Kind::kCase, cw, "case", errors, {"sections", "grain_points", "boundaries"}));
    const struct {
      const char* key;
      Kind kind;
      const char* index;
    } lists[] = {{"sections", Kind::kSection, "section"},
                 {"grain_points", Kind::kGrainPoint, "grain_point"},
                 {"boundaries", Kind::kBoundary, "boundary"}};
    for (const auto& l : lists) {
      const JsonValue* a = member(c, l.key);
      if (a == nullptr) {
        errors.push_back({c.line, cw, l.key, "missing", FindingCode::kImportMissingValue});
        continue;
      }
      if (a->type != JsonValue::Type::kArray) {
        errors.push_back(
            {a->line, cw, l.key, "an array is expected", FindingCode::kImportJsonLayout});
        continue;
      }
      size_t k = 0;
      for (const JsonValue& item : a->items) {
        const std::string w = cw + ", " + kind_word(l.kind) + " " + std::to_string(++k);
        if (item.type != JsonValue::Type::kObject) {
          errors.push_back(
              {item.line, w, "", "an object is expected", FindingCode::kImportJsonLayout});
          continue;
        }
        b.add(object_row(item, l.kind, w, l.index, errors, {}));
      }
    }
  };
  ImportError syntax;
  const std::optional<JsonValue> doc = JsonParser(text, one_case).document(syntax);
  end_line = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!doc) {
    errors.push_back(syntax);
    return;
  }
  if (doc->type != JsonValue::Type::kObject) {
    errors.push_back(
        {doc->line, "", "", "the document is not an object", FindingCode::kImportJsonLayout});
    return;
  }
  b.add(object_row(*doc, Kind::kRun, "the run", nullptr, errors, {"deck", "cases"}));
  const JsonValue* cases = member(*doc, "cases");
  if (cases == nullptr || cases->type != JsonValue::Type::kArray) {
    errors.push_back({doc->line, "the run", "cases",
                      cases == nullptr ? "missing" : "an array of cases is expected",
                      FindingCode::kImportJsonLayout});
  }
}

}  // namespace

ImportResult import_inputs(const std::string& text, InputsFormat format) {
  ImportResult r;
  Builder b(r.errors);
  uint64_t end_line = 1;
  if (format == InputsFormat::kJson) {
    rows_from_json(text, b, r.errors, end_line);
  } else {
    rows_from_csv(text, b, r.errors, end_line);
  }
  r.inputs = b.finish(end_line);
  return r;
}

}  // namespace levelprof::tools
