// Reading a report back into the records levelprof wrote: file form (every
// record on a line of its own) or device form (the first character of each
// record spent as carriage control), with CR LF or LF line ends and with or
// without trailing blanks. Each record is named by the block it belongs to
// and placed in its case and reach. One record at a time: a report of any
// length is read in the memory of one block of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "recio/input.h"

namespace levelprof::tools {

// The records of a report, in the order a run writes them.
enum class RecordKind : uint8_t {
  kTitle,           // the run title, in the title block
  kCaseCount,       // NUMBER OF REGION =
  kCaseLine,        // CASE = and the case title
  kCaseSize,        // N =, ND =, NE =, OPTION =
  kTrace,           // DIFFERENCE OF HL AND H(J) AT NO.
  kKLine,           // K( j)=
  kTableHeading,    // SEC.NO  LENGTH ...
  kTableRow,        // the twelve columns of one section
  kErrorLine,       // ERROR : H(j+1)< HD(j): the reach is rejected, the case ends
  kSummaryHeading,  // SUMMARY PRINT
  kSummarySecno,    // SEC.NO. : and up to ten section numbers
  kSummaryHl,       // HL : and their levels
  kSeparator,       // the asterisks that end a case
  kFinalSeparator,  // the asterisks after the last case
  kOther,           // a line that is no record of the report where it stands
  kEnd,             // the end of the report (after any stop line or error report)
};

// One field of a record: its column name as the report's reader knows it,
// its descriptor letter (I, F, E or A), first column (from 0), width and
// decimals.
struct ReportField {
  const char* name;
  char letter;
  uint16_t first;
  uint16_t width;
  uint8_t decimals;
};

// The fields of a kind of record, in column order (none for the headings,
// the separators, kOther and kEnd). A summary line holds as many of its ten
// as it has values.
std::span<const ReportField> report_fields(RecordKind kind);

// "the K line", "a table row", ... for messages.
const char* record_name(RecordKind kind);

struct ReportRecord {
  RecordKind kind = RecordKind::kEnd;
  // The record without its line end and trailing blanks; column 1 is text[0].
  std::string_view text;
  // Device form: column 1 went out as a carriage control that the bytes do
  // not tell apart from others (it was not 0, 1 or +); text[0] is a blank in
  // its place.
  bool column1_hidden = false;
  uint64_t line = 0;           // the line of the file it stands on, from 1
  uint32_t blanks_before = 0;  // empty records between the previous record and this one
  int64_t case_number =
      0;  // printed on the case line (counted on where it cannot be read); 0 before the first case
  int32_t reach = 0;  // the reach being solved or printed, from 1; 0 outside reaches
};

// How the bytes ended after the last record: levelprof writes its stop line
// or error report to standard output, so a report taken from the console
// ends with one of them and a report file with neither.
struct ReportEnding {
  enum class Trailer { kNone, kStop, kErrorReport } trailer = Trailer::kNone;
  std::string error;  // the error report's "? Error:" and "Error Code" lines, joined by "; "
};

// Bytes that are no report, and why.
class NotAReport : public std::runtime_error {
 public:
  NotAReport(const std::string& name, const std::string& why)
      : std::runtime_error(name + " is not a levelprof report: " + why) {}
};

class ReportWalker {
 public:
  // `name` names the bytes in messages.
  ReportWalker(recio::ByteReader& bytes, std::string name);

  // Reads up to the run title and tells the form; throws NotAReport. Called
  // by the first next() when not before.
  void start();
  // The next record; kEnd at the end and at every call after it. The
  // record's text lasts until the next call. Throws NotAReport for a line
  // longer than any report could hold, DeckReadError when the bytes cannot
  // be read.
  const ReportRecord& next();
  // The record next() last returned (the same object, which every call
  // changes).
  const ReportRecord& current() const { return record_; }

  const ReportEnding& ending() const { return ending_; }
  // The final separator was met: the run got to its end.
  bool complete() const { return complete_; }

 private:
  enum class At : uint8_t {
    kRunHeader,     // after the run title: the case-count line
    kBetweenCases,  // a case line, or the final separator
    kCaseLine,      // the case-size line
    kCase,          // a trace, K or error line, the summary heading or the separator
    kTrace,         // after a trace line: another, the K line or the error line
    kKLine,         // the table heading
    kTable,         // rows, or what may follow a reach
    kSummary,       // a SEC.NO line or the separator
    kSummarySecno,  // its HL line
    kAfterRun,      // nothing but the end
  };

  bool read_line(std::string_view& line);
  // The record a physical line holds, in record_ (device form: column 1
  // restored where the carriage control tells it).
  void take_record(std::string_view line);
  bool trailer_line(std::string_view line);
  RecordKind classify(std::string_view text, bool hidden) const;
  void step(ReportRecord& r);

  recio::ByteReader& bytes_;
  std::string name_;
  bool device_ = false;  // column 1 spent as carriage control
  bool started_ = false;
  bool ended_ = false;
  bool complete_ = false;
  bool in_trailer_ = false;
  bool error_code_taken_ = false;
  At at_ = At::kRunHeader;
  uint64_t line_ = 0;
  int64_t case_number_ = 0;
  int32_t reach_ = 0;
  int32_t k_lines_ = 0;  // K lines met in the case so far
  ReportEnding ending_;
  ReportRecord record_;
  // The lines read while telling the form, handed out before any other.
  std::string held_[2];
  uint64_t held_line_[2] = {0, 0};
  int held_count_ = 0, held_next_ = 0;
  uint32_t held_blanks_ = 0;
  // A line that spans two blocks of bytes, and the record of a device-form
  // line with its column 1 put back.
  std::string carry_;
  std::string device_text_;
};

}  // namespace levelprof::tools
