// A deck's bytes as the run's records and as the lines an editor shows, taken
// in as they stream past. Only CR LF ends a record and Ctrl-Z ends the data,
// while an editor also breaks lines at a lone LF; diagnostics name the
// editor's line and column. Only a window of records is held, each as far
// as a deck's fields reach and a little more, so memory stays bounded for a
// deck of any size and for lines of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "tools/deck_source.h"

namespace levelprof::tools {

struct Position {
  uint64_t line = 1;    // from 1, as an editor counts lines
  uint64_t column = 1;  // from 1, one column per byte
};

// Where something turned up in the stream: its position, the record that
// holds it (0 for none) and the editor line around it, as far as kept.
struct Spot {
  Position pos;
  uint64_t record = 0;
  std::string line;
};

class DeckText final : public DeckTap {
 public:
  // Columns of a record kept: every field of a deck lies in columns 1-80.
  static constexpr size_t kKept = 160;

  void bytes(const char* p, size_t n) override;
  // The end of the data.
  void end() override;

  // Records seen so far, numbered from 1.
  uint64_t record_count() const { return count_; }
  // The characters of record r (without its CR LF), up to kKept of them;
  // empty beyond the last record or before the window.
  std::string_view record(uint64_t r) const;
  // The column of record r's first character other than a blank or TAB past
  // the kept ones (0 when there is none).
  uint64_t far_text_column(uint64_t r) const;
  // The position of column `column` of record r; past the last record, the
  // place where the data ends.
  Position position(uint64_t r, uint64_t column = 1) const;
  // The editor line that holds column `column` of record r, as far as kept,
  // and the column where that line begins in the record.
  std::string_view line_at(uint64_t r, uint64_t column, uint64_t* line_begin = nullptr) const;
  // Forgets records before r.
  void release_before(uint64_t r);

  // After the run: records from r on are only summed up. Returns the first
  // of them holding more than blanks, and later the last.
  void summarise_from(uint64_t r);
  uint64_t first_unread_text() const { return unread_first_; }
  uint64_t last_unread_text_line() const { return unread_last_line_; }

  // What the stream held: LF alone, CR without LF, and a Ctrl-Z before the end.
  uint64_t lone_lf_count() const { return lf_count_; }
  uint64_t lone_cr_count() const { return cr_count_; }
  const Spot& first_lone_lf() const { return first_lf_; }
  const Spot& first_lone_cr() const { return first_cr_; }
  bool ended_by_mark() const { return marked_; }
  const Spot& mark() const { return mark_; }
  // Bytes other than blanks, line ends and Ctrl-Z after the mark.
  bool text_after_mark() const { return after_mark_; }
  bool mark_mid_line() const { return mark_mid_line_; }

 private:
  struct Record {
    uint64_t begin = 0;
    uint64_t line = 0;
    uint64_t length = 0;
    uint64_t far = 0;
    std::string text;
  };
  void byte(char c);
  void add_char(char c);
  void add_chars(const char* p, size_t n);
  void add_lone_cr();
  void new_line();
  void end_record();
  void note_unread(const Record& r, uint64_t number);
  const Record* find(uint64_t r) const;
  Spot spot_here() const;

  std::deque<Record> records_;
  uint64_t first_ = 1;  // number of records_.front()
  uint64_t count_ = 0;  // records begun
  bool open_ = false;   // the last record has begun and not ended
  bool cr_pending_ = false;
  uint64_t offset_ = 0;
  uint64_t line_ = 1;
  uint64_t line_start_ = 0;
  std::string line_text_;  // the editor line so far, up to kKept
  uint64_t lf_count_ = 0, cr_count_ = 0;
  Spot first_lf_, first_cr_, mark_;
  bool marked_ = false, after_mark_ = false, mark_mid_line_ = false;
  Position end_;               // where the data ends
  uint64_t summary_from_ = 0;  // 0 while the run reads
  uint64_t unread_first_ = 0, unread_last_line_ = 0;
  Record unread_record_;
};

}  // namespace levelprof::tools
