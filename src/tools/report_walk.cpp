#include "tools/report_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recio/template.h"
#include "report/blocks.h"
#include "report/header.h"

namespace levelprof::tools {

namespace {

// A report line holds at most 132 columns, and a device-form line up to four
// bytes of carriage control before them; anything much longer is no report.
constexpr size_t kLongestLine = 1024;

constexpr std::string_view kStopLine = "Stop - Program terminated.";
constexpr std::string_view kErrorReportLine = "? Error: ";
constexpr std::string_view kErrorCodeLine = "  Error Code";
constexpr std::string_view kLocationLine = "PC =";
// What the run writes on standard output when it asks for a unit's name.
constexpr std::string_view kNameMissing = "File name missing or blank - Please enter name";
constexpr std::string_view kPrompt = "UNIT ";
// What a device unit writes before a record whose column 1 is "1": a new page.
constexpr std::string_view kNewPage = "\f\b \r";

struct Label {
  std::string text;
  uint16_t first;
};

struct Blanks {
  uint16_t first;
  uint16_t width;
};

// What a record of one kind looks like: the literal text at its columns, the
// columns skipped blank, the fields, and its length.
struct Shape {
  RecordKind kind;
  std::vector<Label> labels;
  std::vector<Blanks> blanks;
  std::vector<ReportField> fields;
  uint16_t length = 0;
};

void add_label(Shape& s, std::string_view text, int column) {
  // 132('*') lays out one asterisk at a time: one label of 132.
  if (!s.labels.empty()) {
    Label& last = s.labels.back();
    if (last.first + last.text.size() == static_cast<size_t>(column)) {
      last.text += text;
      return;
    }
  }
  s.labels.push_back({std::string(text), static_cast<uint16_t>(column)});
}

// Lays out tokens [pos, end); false when a slash ends the record. The slashes
// before anything of the record has been laid out are the empty records the
// block begins with, and are passed over.
bool lay_out(const recio::Template& t, size_t pos, size_t end, Shape& s, int& column, bool& begun,
             const std::vector<const char*>& names) {
  const std::vector<recio::Token>& tokens = t.tokens();
  while (pos < end) {
    const recio::Token& tok = tokens[pos];
    switch (tok.kind) {
      case recio::TokenKind::kSlash:
        if (begun) return false;
        ++pos;
        break;
      case recio::TokenKind::kData:
        begun = true;
        for (int32_t k = 0; k < tok.repeat; ++k, column += tok.w) {
          // A title's 20A4 is one text of 80 columns to its reader.
          if (tok.letter == 'A' && !s.fields.empty() && s.fields.back().letter == 'A') {
            s.fields.back().width = static_cast<uint16_t>(s.fields.back().width + tok.w);
            continue;
          }
          const size_t n = std::min(s.fields.size(), names.size() - 1);
          s.fields.push_back(
              {names[n], tok.letter, static_cast<uint16_t>(column), static_cast<uint16_t>(tok.w),
               static_cast<uint8_t>(tok.letter == 'F' || tok.letter == 'E' ? tok.d : 0)});
        }
        ++pos;
        break;
      case recio::TokenKind::kBlanks:
        begun = true;
        s.blanks.push_back({static_cast<uint16_t>(column), static_cast<uint16_t>(tok.count)});
        column += tok.count;
        ++pos;
        break;
      case recio::TokenKind::kLiteral:
        begun = true;
        add_label(s, t.literal(tok), column);
        column += tok.length;
        ++pos;
        break;
      case recio::TokenKind::kOpen: {
        size_t close = pos + 1;
        for (int depth = 1; close < end; ++close) {
          if (tokens[close].kind == recio::TokenKind::kOpen) ++depth;
          if (tokens[close].kind == recio::TokenKind::kClose && --depth == 0) break;
        }
        for (int32_t k = 0; k < tok.repeat; ++k) {
          if (!lay_out(t, pos + 1, close, s, column, begun, names)) return false;
        }
        pos = close + 1;
        break;
      }
      case recio::TokenKind::kClose:
        ++pos;
        break;
    }
  }
  return true;
}

// The record of a block's template that carries its text and values; the
// fields take `names` in order, the last name for all that remain.
Shape shape_of(RecordKind kind, const char* template_text, std::vector<const char*> names) {
  const recio::Template t(template_text);
  Shape s{kind, {}, {}, {}, 0};
  int column = 0;
  bool begun = false;
  lay_out(t, 0, t.tokens().size(), s, column, begun, names);
  s.length = static_cast<uint16_t>(column);
  return s;
}

struct Shapes {
  Shape title = shape_of(RecordKind::kTitle, report::kTitleBlockTemplate, {"title"});
  Shape case_count = shape_of(RecordKind::kCaseCount, report::kCaseCountTemplate, {"NCASE"});
  Shape case_line =
      shape_of(RecordKind::kCaseLine, report::kCaseLineTemplate, {"case", "case title"});
  Shape case_size =
      shape_of(RecordKind::kCaseSize, report::kCaseSizeTemplate, {"N", "ND", "NE", "OPTION"});
  Shape trace = shape_of(RecordKind::kTrace, report::kTraceLineTemplate, {"trace SEC.NO", "DIFF"});
  Shape k_line = shape_of(RecordKind::kKLine, report::kKLineTemplate, {"K(j)", "K"});
  Shape heading = shape_of(RecordKind::kTableHeading, report::kTableHeadingTemplate, {""});
  Shape row = shape_of(
      RecordKind::kTableRow, report::kTableRowTemplate,
      {"SEC.NO", "LENGTH", "AVE.LE.", "WIDTH", "DS", "S", "DB", "BX", "PO", "PA", "DY", "HL"});
  Shape error_line =
      shape_of(RecordKind::kErrorLine, report::kErrorLineTemplate, {"H(j+1)", "HD(j)"});
  Shape summary_heading =
      shape_of(RecordKind::kSummaryHeading, report::kSummaryHeadingTemplate, {""});
  Shape summary_secno =
      shape_of(RecordKind::kSummarySecno, report::kSummarySecnoTemplate, {"summary SEC.NO"});
  Shape summary_hl = shape_of(RecordKind::kSummaryHl, report::kSummaryHlTemplate, {"summary HL"});
  Shape separator = shape_of(RecordKind::kSeparator, report::kSeparatorTemplate, {""});

  // The kinds a record is tried as, the table row last: it has no label.
  const Shape* labelled[11] = {&separator,       &k_line,        &trace,      &error_line,
                               &summary_heading, &summary_secno, &summary_hl, &heading,
                               &case_line,       &case_size,     &case_count};
  // By kind; none for kOther and kEnd.
  const Shape* of[16] = {&title,      &case_count,      &case_line,     &case_size,
                         &trace,      &k_line,          &heading,       &row,
                         &error_line, &summary_heading, &summary_secno, &summary_hl,
                         &separator,  &separator,       nullptr,        nullptr};
};
static_assert(static_cast<size_t>(RecordKind::kEnd) == 15);

const Shapes& shapes() {
  static const Shapes kShapes;
  return kShapes;
}

// Whether `text` can be a record of shape `s`: its labels in place, its
// skipped columns blank, nothing beyond its length. A hidden column 1 is not
// looked at.
bool fits(const Shape& s, std::string_view text, bool hidden) {
  if (text.size() > s.length) return false;
  const size_t from = hidden ? 1 : 0;
  for (const Label& l : s.labels) {
    for (size_t i = 0; i < l.text.size(); ++i) {
      const size_t c = l.first + i;
      if (c < from) continue;
      if ((c < text.size() ? text[c] : ' ') != l.text[i]) return false;
    }
  }
  for (const Blanks& b : s.blanks) {
    const size_t to = std::min<size_t>(b.first + b.width, text.size());
    for (size_t c = std::max<size_t>(b.first, from); c < to; ++c) {
      if (text[c] != ' ') return false;
    }
  }
  return true;
}

bool is_row(std::string_view text, bool hidden) {
  // The HL field ends every row in column 130 and is never blank.
  return text.size() == shapes().row.length && fits(shapes().row, text, hidden);
}

std::string_view trimmed(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Whether a line holds nothing but the prompts for unit names ("UNIT 5? UNIT
// 6?"), which stand before a report on the console when the names were
// asked for: the answers were typed, so no line end follows a prompt.
bool prompts_only(std::string_view line) {
  if (line.empty()) return false;
  while (!line.empty()) {
    if (line.substr(0, kPrompt.size()) != kPrompt) return false;
    line.remove_prefix(kPrompt.size());
    if (line.empty() || line[0] < '0' || line[0] > '9') return false;
    while (!line.empty() && line[0] >= '0' && line[0] <= '9') line.remove_prefix(1);
    if (line.empty() || line[0] != '?') return false;
    line.remove_prefix(1);
    if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
  }
  return true;
}

// The number of an I field, or -1 when it holds none (asterisks).
int64_t read_count(std::string_view text, const ReportField& f) {
  if (text.size() <= f.first) return -1;
  std::string_view s = text.substr(f.first, f.width);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return -1;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::span<const ReportField> report_fields(RecordKind kind) {
  const Shape* s = shapes().of[static_cast<size_t>(kind)];
  return s == nullptr ? std::span<const ReportField>() : s->fields;
}

const char* record_name(RecordKind kind) {
  static constexpr const char* kNames[] = {"the run title",
                                           "the case-count line",
                                           "a case line",
                                           "the case-size line",
                                           "a trace line",
                                           "a K line",
                                           "a table heading",
                                           "a table row",
                                           "an error line",
                                           "the summary heading",
                                           "a summary SEC.NO line",
                                           "a summary HL line",
                                           "the separator of the case",
                                           "the final separator",
                                           "a line that is no report line",
                                           "the end of the report"};
  static_assert(std::size(kNames) == static_cast<size_t>(RecordKind::kEnd) + 1);
  return kNames[static_cast<size_t>(kind)];
}

ReportWalker::ReportWalker(recio::ByteReader& bytes, std::string name)
    : bytes_(bytes), name_(std::move(name)) {}

bool ReportWalker::read_line(std::string_view& line) {
  carry_.clear();
  for (;;) {
    const size_t n = bytes_.available();
    if (n == 0) {
      if (bytes_.peek() != recio::ByteReader::kEnd) continue;
      if (carry_.empty()) return false;
      line = carry_;  // the last line has no line end
      ++line_;
      return true;
    }
    const char* p = bytes_.data();
    const void* lf = std::memchr(p, '\n', std::min(n, kLongestLine + 1));
    if (lf != nullptr) {
      const auto len = static_cast<size_t>(static_cast<const char*>(lf) - p);
      if (carry_.empty()) {
        line = std::string_view(p, len);
      } else {
        carry_.append(p, len);
        line = carry_;
      }
      bytes_.skip(len + 1);
      if (line.size() > kLongestLine) break;
      ++line_;
      return true;
    }
    if (n > kLongestLine) break;
    carry_.append(p, n);
    bytes_.skip(n);
    if (carry_.size() > kLongestLine) break;
  }
  throw NotAReport(name_, "line " + std::to_string(line_ + 1) + " holds more than " +
                              std::to_string(kLongestLine) +
                              " characters; a report line holds at most 132");
}

void ReportWalker::take_record(std::string_view line) {
  if (!device_) {
    record_.text = line;
    record_.column1_hidden = false;
    return;
  }
  // Device form: the carriage control came out as the bytes before the text.
  // A new page tells column 1 was "1"; the plain line advance tells only
  // that it was none of 0, 1 and +, so a blank stands in for it.
  if (line.substr(0, kNewPage.size()) == kNewPage) {
    device_text_.assign(1, '1');
    device_text_.append(line.substr(kNewPage.size()));
    record_.column1_hidden = false;
  } else {
    device_text_.assign(1, ' ');
    device_text_.append(line);
    record_.column1_hidden = true;
  }
  record_.text = trimmed(device_text_);
}

bool ReportWalker::trailer_line(std::string_view line) {
  if (line == kStopLine) {
    ending_.trailer = ReportEnding::Trailer::kStop;
    return true;
  }
  if (line.substr(0, kErrorReportLine.size()) == kErrorReportLine) {
    ending_.trailer = ReportEnding::Trailer::kErrorReport;
    ending_.error = std::string(line);
    return true;
  }
  return false;
}

RecordKind ReportWalker::classify(std::string_view text, bool hidden) const {
  if (at_ == At::kTable && is_row(text, hidden)) return RecordKind::kTableRow;
  for (const Shape* s : shapes().labelled) {
    if (fits(*s, text, hidden)) return s->kind;
  }
  return is_row(text, hidden) ? RecordKind::kTableRow : RecordKind::kOther;
}

void ReportWalker::start() {
  if (started_) return;
  started_ = true;
  const Shape& count_shape = shapes().case_count;
  // A report begins with its title block, three empty records and the run
  // title, and then the case-count line. The form shows in how many empty
  // lines come first: a device unit writes each record's line advance before
  // it, so the bytes begin with one more line end. A title of blanks leaves
  // the case-count line as the first with text, its label one column to the
  // left on a device unit.
  uint32_t empty = 0;
  std::string_view line;
  for (;;) {
    if (!read_line(line)) {
      throw NotAReport(name_, line_ == 0 ? "it is empty" : "it holds no text");
    }
    line = trimmed(line);
    // A console report after prompts: the prompts take the place of the
    // nothing that precedes the first line advance.
    if (line == kNameMissing) continue;
    if (prompts_only(line)) line = {};
    if (!line.empty()) break;
    if (++empty > 8) {
      throw NotAReport(name_, "it begins with more than 8 empty lines, not with a title block");
    }
  }
  const std::string_view label = count_shape.labels.front().text;
  auto count_line_at = [&](std::string_view l, size_t column) {
    return l.size() >= column + label.size() && l.substr(column, label.size()) == label;
  };
  if ((empty == 7 && count_line_at(line, count_shape.labels.front().first)) ||
      (empty == 8 && count_line_at(line, count_shape.labels.front().first - 1u))) {
    device_ = empty == 8;
    held_[0].clear();  // the run title is all blanks
    held_line_[0] = line_ - 4;
    take_record(line);
    held_[1] = std::string(record_.text);
    held_line_[1] = line_;
    held_count_ = 2;
    held_blanks_ = 3;
    return;
  }
  if (empty != 3 && empty != 4) {
    throw NotAReport(name_, "its first text, on line " + std::to_string(line_) +
                                ", is neither the run title after three empty lines nor the "
                                "case-count line");
  }
  device_ = empty == 4;
  take_record(line);
  if (!fits(shapes().title, record_.text, record_.column1_hidden)) {
    throw NotAReport(name_, "line " + std::to_string(line_) +
                                " does not hold the run title in columns 26 to 105");
  }
  held_[0] = std::string(record_.text);
  held_line_[0] = line_;
  uint32_t between = 0;
  for (;;) {
    if (!read_line(line)) throw NotAReport(name_, "it ends after the run title");
    line = trimmed(line);
    if (!line.empty()) break;
    ++between;
  }
  take_record(line);
  if (!fits(count_shape, record_.text, record_.column1_hidden)) {
    throw NotAReport(name_, "line " + std::to_string(line_) +
                                " after the run title is not the case-count line (NUMBER OF "
                                "REGION =)");
  }
  held_[1] = std::string(record_.text);
  held_line_[1] = line_;
  held_count_ = 2;
  held_blanks_ = between;
}

void ReportWalker::step(ReportRecord& r) {
  constexpr auto bit = [](At a) { return static_cast<uint16_t>(1u << static_cast<unsigned>(a)); };
  // Where each kind of record may stand (a bit per place), and where the
  // walk is after it; the run title and case-count line are read by start().
  struct Step {
    uint16_t from;
    At to;
  };
  constexpr uint16_t kInReach = bit(At::kCase) | bit(At::kTrace) | bit(At::kTable);
  static constexpr Step kSteps[] = {
      {0, At::kRunHeader},                                                        // kTitle
      {0, At::kRunHeader},                                                        // kCaseCount
      {bit(At::kBetweenCases), At::kCaseLine},                                    // kCaseLine
      {bit(At::kCaseLine), At::kCase},                                            // kCaseSize
      {kInReach, At::kTrace},                                                     // kTrace
      {kInReach, At::kKLine},                                                     // kKLine
      {bit(At::kKLine), At::kTable},                                              // kTableHeading
      {bit(At::kTable), At::kTable},                                              // kTableRow
      {kInReach, At::kBetweenCases},                                              // kErrorLine
      {bit(At::kCase) | bit(At::kTable), At::kSummary},                           // kSummaryHeading
      {bit(At::kSummary), At::kSummarySecno},                                     // kSummarySecno
      {bit(At::kSummarySecno), At::kSummary},                                     // kSummaryHl
      {bit(At::kCase) | bit(At::kTable) | bit(At::kSummary), At::kBetweenCases},  // kSeparator
      {bit(At::kBetweenCases), At::kAfterRun},                                    // kFinalSeparator
  };
  static_assert(std::size(kSteps) == static_cast<size_t>(RecordKind::kFinalSeparator) + 1);
  // A trace or error line names the reach after the last K line, even where
  // it turns out to stand out of place.
  if (r.kind == RecordKind::kTrace || r.kind == RecordKind::kErrorLine) reach_ = k_lines_ + 1;
  if (r.kind == RecordKind::kSeparator && at_ == At::kBetweenCases) {
    r.kind = RecordKind::kFinalSeparator;
  }
  const auto k = static_cast<size_t>(r.kind);
  if (k >= std::size(kSteps) || (kSteps[k].from & bit(at_)) == 0) {
    r.kind = RecordKind::kOther;
  } else {
    at_ = kSteps[k].to;
    switch (r.kind) {
      case RecordKind::kCaseLine: {
        const int64_t printed = read_count(r.text, shapes().case_line.fields[0]);
        case_number_ = printed >= 0 ? printed : case_number_ + 1;
        reach_ = 0;
        k_lines_ = 0;
        break;
      }
      case RecordKind::kKLine:
        reach_ = ++k_lines_;
        break;
      case RecordKind::kFinalSeparator:
        complete_ = true;
        reach_ = 0;
        break;
      case RecordKind::kSummaryHeading:
      case RecordKind::kSeparator:
        reach_ = 0;
        break;
      default:
        break;
    }
  }
  r.case_number = case_number_;
  r.reach = reach_;
}

const ReportRecord& ReportWalker::next() {
  start();
  if (held_next_ < held_count_) {
    const int k = held_next_++;
    record_.kind = k == 0 ? RecordKind::kTitle : RecordKind::kCaseCount;
    record_.text = held_[k];
    // Column 1 of the title block and the case-count line is always blank.
    record_.column1_hidden = false;
    record_.line = held_line_[k];
    record_.blanks_before = k == 0 ? 3 : held_blanks_;
    record_.case_number = 0;
    record_.reach = 0;
    if (k == 1) at_ = At::kBetweenCases;
    return record_;
  }
  if (ended_) return record_;
  uint32_t blanks = 0;
  std::string_view line;
  while (read_line(line)) {
    line = trimmed(line);
    if (in_trailer_) {
      // After the stop line or the error report's first line: its code line
      // is kept, the location line and empty lines pass.
      if (line.empty() || line.substr(0, kLocationLine.size()) == kLocationLine) continue;
      if (ending_.trailer == ReportEnding::Trailer::kErrorReport && !error_code_taken_ &&
          line.substr(0, kErrorCodeLine.size()) == kErrorCodeLine) {
        ending_.error += "; " + std::string(line.substr(2));
        error_code_taken_ = true;
        continue;
      }
      take_record(line);
      record_.kind = RecordKind::kOther;
      record_.line = line_;
      record_.blanks_before = 0;
      return record_;
    }
    if (trailer_line(line)) {
      in_trailer_ = true;
      record_.blanks_before = blanks;
      record_.line = line_;
      continue;
    }
    if (line.empty()) {
      ++blanks;
      continue;
    }
    take_record(line);
    record_.kind = classify(record_.text, record_.column1_hidden);
    record_.line = line_;
    record_.blanks_before = blanks;
    step(record_);
    return record_;
  }
  ended_ = true;
  record_.kind = RecordKind::kEnd;
  record_.text = {};
  record_.column1_hidden = false;
  if (!in_trailer_) {
    record_.blanks_before = blanks;
    record_.line = line_ + 1;
  }
  record_.reach = 0;
  return record_;
}

}  // namespace levelprof::tools
