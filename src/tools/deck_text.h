// A deck's bytes as the run's records and as the lines an editor shows. Only
// CR LF ends a record and Ctrl-Z ends the data, while an editor also breaks
// lines at a lone LF; diagnostics name the editor's line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levelprof::tools {

struct Position {
  uint64_t line = 1;    // from 1, as an editor counts lines
  uint64_t column = 1;  // from 1, one column per byte
};

class DeckText {
 public:
  explicit DeckText(std::string bytes);

  const std::string& bytes() const { return bytes_; }
  // Records the run can read, numbered from 1.
  size_t record_count() const { return records_.size(); }
  // The characters of record r (without its CR LF); empty beyond the last.
  std::string_view record(uint64_t r) const;
  // The position of column `column` of record r; past the last record, the
  // place where the data ends.
  Position position(uint64_t r, uint64_t column = 1) const;
  // The editor position of a byte offset.
  Position position_of(size_t offset) const;
  size_t record_offset(uint64_t r) const;
  // The record that holds the byte at `offset`, or 0 when none does.
  uint64_t record_at(size_t offset) const;
  // Where the run stops reading: the first Ctrl-Z, or the end of the bytes.
  size_t data_end() const { return data_end_; }
  bool ended_by_mark() const { return data_end_ < bytes_.size(); }

 private:
  struct Span {
    size_t begin, end;
  };
  std::string bytes_;
  std::vector<Span> records_;
  std::vector<size_t> line_starts_;  // offsets just after each LF, and 0
  size_t data_end_ = 0;
};

}  // namespace levelprof::tools
