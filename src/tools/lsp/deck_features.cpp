/*
 * Turns the text of a deck into what an editor shows: findings, hover texts, an outline, value
 * names and edits. Findings and fixes go by lines ended at LF, while DeckMap cuts records at CR
 * LF, stops at the first Ctrl-Z and gives records their role in the grammar. A DeckMap holds byte
 * offsets and no characters, so it must be built from the same text that is passed along with it.
 * Hover, outline and formatting take field values from read_field, which runs a read transfer over
 * one field's characters, so they agree on what a value is.
 */
#include "tools/lsp/deck_features.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "diag/failure.h"
#include "recio/field_columns.h"
#include "recio/input.h"
#include "recio/real_out.h"
#include "report/blocks.h"
#include "tools/check.h"
#include "tools/deck_inputs.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/field_guess.h"
#include "tools/finding_codes.h"

namespace levelprof::tools::lsp {

namespace {

constexpr char kCtrlZ = 26;

// Where each line begins when only LF ends a line, as check counts lines.
std::vector<size_t> lf_line_starts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (const char* p = text.data();
       (p = static_cast<const char*>(
            std::memchr(p, '\n', text.size() - static_cast<size_t>(p - text.data())))) != nullptr;
       ++p) {
    starts.push_back(static_cast<size_t>(p - text.data()) + 1);
  }
  return starts;
}

// The end of the text of the LF-ended line that begins at `begin`, before its
// LF or CR LF.
size_t lf_line_end(const std::string& text, size_t begin) {
  size_t e = text.find('\n', begin);
  // Without an LF the line runs to the end of the text, and a CR there counts as one of its
  // characters.
  if (e == std::string::npos) return text.size();
  // The test against `begin` keeps an empty line from looking at the byte before its own start.
  if (e > begin && text[e - 1] == '\r') --e;
  return e;
}

}  // namespace

// Maps check's lines and columns to byte spans, then adds up to two notes without a code: one over
// the lines the run leaves unread, one for diagnostics that were counted but not listed.
std::vector<Finding> deck_findings(const std::string& text) {
  const CheckResult r = check_deck(text);
  const std::vector<size_t> starts = lf_line_starts(text);
  const auto line_span = [&](uint64_t line) {
    // Lines count from 1, so 0 must not come in here; a line past the last one falls on the last.
    const size_t b = starts[std::min<size_t>(static_cast<size_t>(line), starts.size()) - 1];
    return Span{b, lf_line_end(text, b)};
  };
  std::vector<Finding> out;
  for (const Diagnostic& d : r.diagnostics) {
    Finding f;
    const Span line = line_span(std::max<uint64_t>(d.pos.line, 1));
    // Both ends are held within the line. On a line of bytes 100 to 115, column 11 with width 10
    // gives 110 to 115, not 120, so a mark does not run into the next line.
    f.span.begin = std::min<size_t>(line.begin + static_cast<size_t>(d.pos.column) - 1, line.end);
    f.span.end = std::min<size_t>(f.span.begin + static_cast<size_t>(d.width), line.end);
    f.level = d.severity == Severity::kError ? Level::kError : Level::kWarning;
    f.code = code_id(d.code);
    f.name = finding_info(d.code).name;
    f.message = d.message;
    if (r.stop_line != 0 && d.pos.line > r.read_through_line) {
      f.message +=
          " (the run stops at line " + std::to_string(r.stop_line) + " and never reads this line)";
    }
    out.push_back(std::move(f));
  }
  if (r.unread_first_line != 0) {
    Finding f;
    f.span = {line_span(r.unread_first_line).begin, line_span(r.unread_last_line).end};
    f.level = Level::kInformation;
    f.message = r.stop_text;
    f.unread = true;
    out.push_back(std::move(f));
  }
  // Fewer diagnostics than the errors and warnings counted means the list was cut short. The
  // summary then goes on an empty span at the start of the text, as it belongs to no line.
  if (r.diagnostics.size() < static_cast<size_t>(r.errors + r.warnings)) {
    Finding f;
    f.span = line_span(1);
    f.span.end = f.span.begin;
    f.level = Level::kInformation;
    f.message = r.summary;
    out.push_back(std::move(f));
  }
  return out;
}

// --- The records as the run reads them.

DeckMap::DeckMap(const std::string& text) {
  // Walks the text and the grammar together. `order` hands out one read at a time, a read covers
  // one or more records, and `k` is the record's place within the current read.
  const size_t mark = text.find(kCtrlZ);
  data_end_ = mark == std::string::npos ? text.size() : mark;
  deck::DeckOrder order;
  std::optional<deck::Read> read;
  int32_t k = 0;
  bool walk_over = false;
  for (size_t at = 0; at < data_end_;) {
    size_t e = at;
    for (;;) {
      // Searches from CR to CR until one is followed by LF inside the data. A CR just before the
      // Ctrl-Z therefore stays a character of the last record.
      const void* cr = std::memchr(text.data() + e, '\r', data_end_ - e);
      e = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : data_end_;
      if (e >= data_end_ || (e + 1 < data_end_ && text[e + 1] == '\n')) break;
      ++e;  // a CR alone is a character of the record
    }
    MappedRecord rec{at, e, std::nullopt};
    // `k` moves on only when there is a read already; the first record, and the one after a read's
    // last line, fetch the next read instead. Once the walk is over it stays over, so the records
    // after that point have no role.
    if (!walk_over && (!read || ++k >= read->lines())) {
      read = order.next();
      k = 0;
      walk_over = !read;
    }
    if (!walk_over) {
      rec.role = read->line(k);
      const deck::RecordKind kind = rec.role->kind;
      // The counts must reach `order` before the next call of next(), which happens at a later
      // record. A record whose counts fail to convert still keeps its own role.
      if (kind == deck::RecordKind::kCaseCount || kind == deck::RecordKind::kCaseSize) {
        // The counts say which records follow; where they do not convert
        // the run stops, and so does the walk.
        const auto counts = read_integers(text.substr(at, e - at), *rec.role);
        if (!counts) {
          walk_over = true;
        } else if (kind == deck::RecordKind::kCaseCount) {
          order.set_case_count((*counts)[0]);
        } else {
          order.set_case_size((*counts)[0], (*counts)[1], (*counts)[2]);
        }
      }
    }
    records_.push_back(rec);
    // Steps over the CR LF. For a last record without one this lands past data_end_ and ends the
    // loop, and a text that ends in CR LF gets no empty record after it.
    at = e + 2;
  }
}

const MappedRecord* DeckMap::at(size_t offset) const {
  // The end of the data belongs to the last record only if no CR LF closed that record. In
  // "ab\r\ncd" offset 6 gives the second record; in "ab\r\n" offset 4 gives null.
  if (offset >= data_end_ &&
      !(offset == data_end_ && !records_.empty() && records_.back().end == data_end_))
    return nullptr;
  // Finds the first record that begins after `offset` and takes the one before it. In "ab\r\ncd"
  // offsets 2 and 3, the CR and the LF, thus still give the first record.
  const auto it = std::upper_bound(records_.begin(), records_.end(), offset,
                                   [](size_t o, const MappedRecord& r) { return o < r.begin; });
  return it == records_.begin() ? nullptr : &*(it - 1);
}

namespace {

// A field's characters as the run reads them, or why it cannot.
struct FieldReading {
  bool ok = false;
  int32_t integer = 0;
  float real = 0;
  std::string failure;

  // Reals are compared by their bits, so 0 and -0 count as different and a NaN equals itself. Two
  // readings that failed are the same only when their failure texts match as well.
  bool same_as(const FieldReading& o) const {
    return ok == o.ok && integer == o.integer &&
           std::bit_cast<uint32_t>(real) == std::bit_cast<uint32_t>(o.real) && failure == o.failure;
  }
};

// Writes the field as a format descriptor, such as I5 or F10.3; the decimals go with F alone.
std::string descriptor(const deck::Field& f) {
  std::string d = std::string(1, f.letter) + std::to_string(f.width);
  if (f.letter == 'F') d += "." + std::to_string(f.decimals);
  return d;
}

// The characters of `f` in a record's text; fewer when the record ends sooner.
std::string_view field_chars(std::string_view record, const deck::Field& f) {
  // Columns count from 1, and substr cuts at the record's end: a field in columns 41 to 50 of a
  // 45-byte record gives 5 characters, and one that starts past the end gives none.
  const size_t from = static_cast<size_t>(f.column - 1);
  if (from >= record.size()) return {};
  return record.substr(from, static_cast<size_t>(f.width));
}

// A read transfer with the field's own descriptor over a record that holds
// just its characters: a record ending early reads as the run reads it.
FieldReading read_field(std::string_view chars, const deck::Field& f) {
  FieldReading r;
  const std::string record = std::string(chars) + "\r\n";
  auto src = DeckSource::in_memory(record);
  recio::InputUnit unit(*src, "deck");
  const recio::Template t("(" + descriptor(f) + ")");
  try {
    recio::ReadTransfer transfer(unit, t);
    if (f.letter == 'I') {
      transfer.get(r.integer);
    } else {
      transfer.get(r.real);
    }
    transfer.end();
    // Set only after end() has returned, so that a Failure thrown as late as the end of the
    // transfer still counts as an unreadable field.
    r.ok = true;
  } catch (const Failure& e) {
    r.failure = failure_text(e, "deck");
  }
  return r;
}

// A title holds characters, not numbers. Callers sort titles out first, because read_field
// converts a field only to an integer or a real.
bool is_title(const deck::Record& r) {
  return r.kind == deck::RecordKind::kRunTitle || r.kind == deck::RecordKind::kCaseTitle;
}

// "section 14, case 1", "grain point 2, case 1", "case 1", "the run".
std::string owner(const deck::Record& r, const deck::Field& f) {
  const std::string c = "case " + std::to_string(r.icase);
  switch (r.kind) {
    case deck::RecordKind::kRunTitle:
    case deck::RecordKind::kCaseCount:
      return "the run";
    case deck::RecordKind::kCaseTitle:
    case deck::RecordKind::kCaseSize:
      return c;
    case deck::RecordKind::kGroupLine:
      return "section " + std::to_string(f.section) + ", " + c;
    case deck::RecordKind::kGrainPoint:
      return "grain point " + std::to_string(r.index) + ", " + c;
    case deck::RecordKind::kBoundary:
      return "boundary " + std::to_string(r.index) + ", " + c;
  }
  return c;
}

// Backquotes become apostrophes, since they could close the span early. The doubled marks with a
// space inside keep a field's leading and trailing blanks visible, as Markdown strips one space at
// each side.
std::string code_span(std::string_view s) {
  std::string shown_text;
  for (char c : s) shown_text += c == '`' ? '\'' : c;
  return "`` " + shown_text + " ``";
}

// What the report prints for a value the deck gives: SECNO, LENGTH and WIDTH
// stand in the table, SECNO in the summary as well.
std::string report_shows(const deck::Record& r, float v) {
  if (r.kind != deck::RecordKind::kGroupLine) return {};
  // Built at the first call and kept. Skipped X columns are left out, so the indices in kColumn
  // count only the columns that hold a value.
  static const std::vector<recio::FieldColumns> row = [] {
    std::vector<recio::FieldColumns> f;
    for (const recio::FieldColumns& c : recio::field_columns(report::kTableRowTemplate)) {
      if (c.letter != 'X') f.push_back(c);
    }
    return f;
  }();
  static const recio::FieldColumns summary = [] {
    for (const recio::FieldColumns& c : recio::field_columns(report::kSummarySecnoTemplate)) {
      if (c.letter != 'X') return c;
    }
    // Taken when the template has no column other than X, so that there is still something to
    // render with.
    return recio::FieldColumns{'F', 1, 10, 3};
  }();
  // The table's columns of SEC.NO, LENGTH and WIDTH.
  constexpr size_t kColumn[deck::kGroupCount] = {0, 1, 3};
  constexpr const char* kHeading[deck::kGroupCount] = {"SEC.NO", "LENGTH", "WIDTH"};
  const auto g = static_cast<size_t>(r.group);
  const auto rendered = [&](const recio::FieldColumns& c) {
    // The buffer is made exactly as wide as the column before render_real writes into it, so the
    // hover shows the value with the padding of the report.
    std::string s(static_cast<size_t>(c.width), ' ');
    recio::render_real(s.data(), v, c.letter, c.width, c.decimals);
    return code_span(s) + " (" + std::string(1, c.letter) + std::to_string(c.width) + "." +
           std::to_string(c.decimals) + ")";
  };
  std::string s = "The report's " + std::string(kHeading[g]) + " column shows " +
                  rendered(row[kColumn[g]]) + " for the sections of a solved reach";
  if (r.group == deck::Group::kSecno) s += "; the summary's SEC.NO. line " + rendered(summary);
  return s + ".";
}

std::string reads_text(const deck::Record& r, const deck::Field& f, std::string_view chars) {
  // all_of is true for no characters at all, so a field past the record's end comes this way too
  // and gets its own wording below.
  const bool blank =
      std::all_of(chars.begin(), chars.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (blank) {
    return chars.size() < static_cast<size_t>(f.width) && chars.empty()
               ? "The record ends before this field: the run reads it as blank, that is 0."
               : "Blank: the run reads 0.";
  }
  const FieldReading v = read_field(chars, f);
  if (!v.ok)
    return "The run cannot read " + code_span(chars) + ": " + v.failure + "; it stops here.";
  std::string s =
      "The run reads " + (f.letter == 'I' ? std::to_string(v.integer) : value_text(v.real));
  // A value typed at the left is explained first, as the zeros read for its blanks change its
  // size: "12   " in I5 reads as 12000. The note on decimals is left for other F fields with
  // neither a point nor an exponent letter; there "     12345" in F10.3 reads as 12.345.
  if (const std::optional<LeftTyped> t = left_typed(f, chars)) {
    s += ": " + code_span(t->typed) +
         " stands to the left of its field, and the blanks after it read as zeros (right-aligned "
         "it would read " +
         t->meant + ")";
  } else if (f.letter == 'F' && f.decimals > 0 &&
             chars.find_first_of(".eEdD") == std::string_view::npos) {
    s += ": with no decimal point the last " + std::to_string(f.decimals) +
         (f.decimals == 1 ? " digit is a decimal" : " digits are decimals");
  }
  s += ".";
  if (f.letter == 'F') {
    if (const std::string shows = report_shows(r, v.real); !shows.empty()) s += "\n\n" + shows;
  }
  return s;
}

}  // namespace

// Tries the cases from the outside in: past the data, a record without a role, a record without
// fields, past the last field, and then the field under the offset. Null means there is nothing to
// say, as at the end of a text that closes with CR LF.
std::optional<HoverText> hover_at(const DeckMap& map, const std::string& text, size_t offset) {
  const MappedRecord* rec = map.at(offset);
  if (rec == nullptr) {
    // Past a Ctrl-Z there is text to speak of; where the data runs to the end of the text there is
    // none.
    if (offset < map.data_end() || map.data_end() == text.size()) return std::nullopt;
    return HoverText{{map.data_end(), text.size()},
                     "After the Ctrl-Z that ends the deck's data: the run reads nothing here."};
  }
  const std::string_view record = std::string_view(text).substr(rec->begin, rec->end - rec->begin);
  const uint64_t column = offset - rec->begin + 1;
  if (!rec->role) {
    return HoverText{{rec->begin, rec->end},
                     "After the last record the deck's counts call for: the run does not read "
                     "this line."};
  }
  const deck::Record& r = *rec->role;
  const std::string name = deck::record_name(r);
  const int last = deck::last_column(r);
  if (last == 0) {
    return HoverText{{rec->begin, rec->end},
                     "The line of " + name +
                         ": the case has no section, so the run reads this "
                         "line and takes no value from it."};
  }
  if (column > static_cast<uint64_t>(last)) {
    // The offset may stand on the CR LF of a short record, so the start is held at the record's
    // end. With a last column of 30 and a record of 35 bytes the span covers bytes 30 to 35 of the
    // record.
    const size_t from = rec->begin + static_cast<size_t>(last);
    return HoverText{{std::min(from, rec->end), rec->end},
                     "Column " + std::to_string(column) + " of " + name +
                         ": after the record's last field (column " + std::to_string(last) +
                         "), which the run does not read."};
  }
  for (const deck::Field& f : deck::fields_of(r)) {
    if (column < static_cast<uint64_t>(f.column) ||
        column >= static_cast<uint64_t>(f.column + f.width))
      continue;
    const Span span{rec->begin + static_cast<size_t>(f.column - 1),
                    std::min(rec->begin + static_cast<size_t>(f.column - 1 + f.width), rec->end)};
    const std::string_view chars = field_chars(record, f);
    if (f.letter == 'X') {
      return HoverText{span, deck::columns_text(f) + " of " + name +
                                 ": skipped by the record's template " +
                                 code_span(deck::template_of(r)) + "; the run does not read them."};
    }
    // Must come before reads_text, which would try to read the title's characters as a number.
    if (is_title(r)) {
      return HoverText{span, "**The title of " + owner(r, f) + "**; 20A4 in " +
                                 deck::columns_text(f) +
                                 "\n\nThe run reads these columns as they stand and prints them "
                                 "in the report's heading."};
    }
    std::string md = "**" + f.name + " of " + owner(r, f) + "**; " + descriptor(f) + " in " +
                     deck::columns_text(f);
    // The field's description is added only where it tells more than the name; "of section" is
    // already said by owner().
    if (f.words != f.name && f.words.find(" of section") == std::string::npos) {
      md += " (" + f.words + ")";
    }
    md += "\n\n" + reads_text(r, f, chars);
    return HoverText{span, md};
  }
  return std::nullopt;
}

// --- The outline.

namespace {

// SymbolKind values of the protocol.
constexpr int kString = 15, kNumber = 16, kModule = 2, kStruct = 23, kArray = 18, kField = 8,
              kConstant = 14;

std::string trimmed(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// Gives "?" for a field the record does not have (width 0) or one that does not read, so the
// outline can still be drawn for a deck with faults.
std::string value_of(std::string_view record, const deck::Record& r, const char* name) {
  const deck::Field f = deck::field_named(r, name);
  if (f.width == 0) return "?";
  const FieldReading v = read_field(field_chars(record, f), f);
  if (!v.ok) return "?";
  return f.letter == 'I' ? std::to_string(v.integer) : value_text(v.real);
}

}  // namespace

std::vector<DeckSymbol> deck_symbols(const DeckMap& map, const std::string& text) {
  std::vector<DeckSymbol> out;
  // The case being read and its group, as indices: the vectors grow.
  bool in_case = false, in_group = false;
  for (const MappedRecord& rec : map.records()) {
    // Roles end together with the walk in DeckMap, so no later record has one either.
    if (!rec.role) break;
    const deck::Record& r = *rec.role;
    const std::string_view record = std::string_view(text).substr(rec.begin, rec.end - rec.begin);
    const Span span{rec.begin, rec.end};
    // Both spans start as the record itself. For cases and groups `span` grows with the records
    // that follow, while `selection` stays on the first line.
    const auto symbol = [&](std::string name, std::string detail, int kind) {
      return DeckSymbol{std::move(name), std::move(detail), kind, span, span, {}};
    };
    // Taken anew for each record, because a push to `out` may move its elements. It is null until
    // a case title has been seen.
    std::vector<DeckSymbol>* children = in_case ? &out.back().children : nullptr;
    switch (r.kind) {
      case deck::RecordKind::kRunTitle:
        out.push_back(symbol("Run title", trimmed(record), kString));
        break;
      case deck::RecordKind::kCaseCount:
        out.push_back(symbol("Case count", "NCASE = " + value_of(record, r, "NCASE"), kNumber));
        break;
      case deck::RecordKind::kCaseTitle:
        out.push_back(symbol("Case " + std::to_string(r.icase), trimmed(record), kModule));
        in_case = true;
        in_group = false;
        break;
      case deck::RecordKind::kCaseSize:
        if (children == nullptr) break;
        children->push_back(symbol(
            "Case size",
            "N = " + value_of(record, r, "N") + ", ND = " + value_of(record, r, "ND") + ", NE = " +
                value_of(record, r, "NE") + ", OPTION = " + value_of(record, r, "OPTION"),
            kStruct));
        break;
      case deck::RecordKind::kGroupLine: {
        if (children == nullptr) break;
        const std::string name = std::string(deck::group_name(r.group)) + " group";
        // A group may run over several records, and those after the first join the symbol already
        // there. in_group is tested first, which keeps back() from being called on an empty list.
        if (!in_group || children->back().name != name)
          children->push_back(symbol(name, "", kArray));
        in_group = true;
        DeckSymbol& group = children->back();
        group.span.end = rec.end;
        // Each further line of the group overwrites the detail with a larger range: a line whose
        // first section is 11 and that holds 5 gives "sections 1-15".
        const int32_t last = r.first + r.count - 1;
        group.detail = r.count <= 0 ? "no section"
                       : last == 1  ? "section 1"
                                    : "sections 1-" + std::to_string(last);
        break;
      }
      case deck::RecordKind::kGrainPoint:
        if (children == nullptr) break;
        in_group = false;
        children->push_back(symbol("Grain point " + std::to_string(r.index),
                                   "IP = " + value_of(record, r, "IP"), kField));
        break;
      case deck::RecordKind::kBoundary:
        if (children == nullptr) break;
        in_group = false;
        children->push_back(symbol(
            "Boundary " + std::to_string(r.index),
            "IB = " + value_of(record, r, "IB") + ", H = " + value_of(record, r, "H"), kConstant));
        break;
    }
    // Stretches the case over each record up to the next case title, so that it encloses its
    // children.
    if (in_case) out.back().span.end = rec.end;
  }
  return out;
}

std::vector<InlayName> inlay_names(const DeckMap& map, Span within) {
  std::vector<InlayName> out;
  for (const MappedRecord& rec : map.records()) {
    // Records stand in text order, so the loop can stop at the first one past `within`; one that
    // merely touches either end is taken.
    if (rec.end < within.begin) continue;
    if (rec.begin > within.end) break;
    if (!rec.role || is_title(*rec.role)) continue;
    for (const deck::Field& f : deck::fields_of(*rec.role)) {
      if (f.letter == 'X') continue;
      const size_t at = rec.begin + static_cast<size_t>(f.column - 1);
      // A field that starts right at the record's end still gets its name, which shows where the
      // next value goes. After 20 characters, column 21 is named and column 31 is not.
      if (at > rec.end) break;
      out.push_back({at, f.section != 0 ? f.name + " " + std::to_string(f.section) : f.name});
    }
  }
  return out;
}

// --- The repairs of fix.

namespace {

class FixList final : public FixSink {
 public:
  void fixed(const Fix& f) override { fixes.push_back(f); }
  std::vector<Fix> fixes;
};

}  // namespace

// Feeds the fixer line by line and compares what it writes with what it was given. `out` and
// `told` are emptied before each line, so both hold that line's share alone.
std::vector<LineEdit> fix_edits(const std::string& text, const FixOptions& options) {
  std::vector<LineEdit> edits;
  std::string out;
  FixList told;
  DeckFixer fixer(options, out, told);
  uint64_t line = 1;
  // The fixer finishes a line at its LF: fed one line at a time, what it
  // writes after each is that line as fixed.
  for (size_t at = 0; at < text.size() || line == 1; ++line) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    out.clear();
    told.fixes.clear();
    fixer.bytes(text.data() + at, end - at);
    // Called before the comparison, so that what the fixer writes at the end counts as part of the
    // last line.
    if (end == text.size()) fixer.end();
    const std::string_view given = std::string_view(text).substr(at, end - at);
    if (out != given) {
      // Narrows the edit to the bytes between the common start and the common end. "5   \n" made
      // into "   5\n" shares only the LF, which leaves span 0 to 4 and the text "   5".
      size_t pre = 0;
      while (pre < given.size() && pre < out.size() && given[pre] == out[pre]) ++pre;
      size_t suf = 0;
      // The suffix may not reach back into the prefix. For "11" made into "111" the prefix takes
      // both bytes, the suffix none, and the edit is an insertion of "1" at the end.
      while (suf < given.size() - pre && suf < out.size() - pre &&
             given[given.size() - 1 - suf] == out[out.size() - 1 - suf])
        ++suf;
      edits.push_back(
          {{at + pre, end - suf}, out.substr(pre, out.size() - pre - suf), line, told.fixes});
    }
    at = end;
    if (end == text.size()) break;
  }
  return edits;
}

// Runs the aligning fixer, then reads each touched record before and after the edit and keeps the
// edit only if the values agree. Moving "12   " to the right of an I5 field is dropped, as it
// would turn 12000 into 12.
std::vector<LineEdit> formatting_edits(const std::string& text, const DeckMap& map) {
  FixOptions o;
  o.align = true;
  std::vector<LineEdit> kept;
  for (LineEdit& e : fix_edits(text, o)) {
    // A record's end moved or made is another record: never kept.
    const MappedRecord* rec = map.at(e.span.begin);
    if (rec == nullptr || e.span.end > rec->end || e.span.begin > rec->end) continue;
    // Looks at both the new and the replaced bytes, since taking out a CR, an LF or a Ctrl-Z
    // shifts the records as much as putting one in.
    if (std::string_view(e.text).find_first_of("\r\n\x1A") != std::string_view::npos ||
        std::string_view(text)
                .substr(e.span.begin, e.span.end - e.span.begin)
                .find_first_of("\r\n\x1A") != std::string_view::npos)
      continue;
    // The record as this edit would leave it; the edit's offsets count from the start of the text
    // and are brought down to the record's own.
    std::string after = text.substr(rec->begin, rec->end - rec->begin);
    after.replace(e.span.begin - rec->begin, e.span.end - e.span.begin, e.text);
    const std::string_view before =
        std::string_view(text).substr(rec->begin, rec->end - rec->begin);
    // Stays true for a record without a role: the run takes no value from it, so there is none to
    // change.
    bool same = true;
    if (rec->role && is_title(*rec->role)) {
      same = before == after;
    } else if (rec->role) {
      for (const deck::Field& f : deck::fields_of(*rec->role)) {
        if (f.letter == 'X') continue;
        if (!read_field(field_chars(before, f), f).same_as(read_field(field_chars(after, f), f))) {
          same = false;
          break;
        }
      }
    }
    if (same) kept.push_back(std::move(e));
  }
  return kept;
}

}  // namespace levelprof::tools::lsp
