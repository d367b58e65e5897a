#include "tools/deck_text.h"

#include <algorithm>

namespace levelprof::tools {

namespace {
constexpr char kCtrlZ = 26;
}

DeckText::DeckText(std::string bytes) : bytes_(std::move(bytes)) {
  const size_t size = bytes_.size();
  data_end_ = std::min(bytes_.find(kCtrlZ), size);
  size_t begin = 0;
  for (size_t i = 0; i < data_end_;) {
    if (bytes_[i] == '\r' && i + 1 < data_end_ && bytes_[i + 1] == '\n') {
      records_.push_back({begin, i});
      i += 2;
      begin = i;
    } else {
      ++i;
    }
  }
  // A last line without CR LF is a record, and so are the characters before
  // a Ctrl-Z; nothing after the last CR LF is no record.
  if (begin < data_end_) records_.push_back({begin, data_end_});

  line_starts_.push_back(0);
  for (size_t i = 0; i < size; ++i) {
    if (bytes_[i] == '\n') line_starts_.push_back(i + 1);
  }
}

std::string_view DeckText::record(uint64_t r) const {
  if (r < 1 || r > records_.size()) return {};
  const Span& s = records_[r - 1];
  return std::string_view(bytes_).substr(s.begin, s.end - s.begin);
}

size_t DeckText::record_offset(uint64_t r) const {
  if (r < 1 || r > records_.size()) return data_end_;
  return records_[r - 1].begin;
}

uint64_t DeckText::record_at(size_t offset) const {
  auto it = std::upper_bound(records_.begin(), records_.end(), offset,
                             [](size_t o, const Span& s) { return o < s.begin; });
  if (it == records_.begin()) return 0;
  --it;
  return offset <= it->end ? static_cast<uint64_t>(it - records_.begin()) + 1 : 0;
}

Position DeckText::position(uint64_t r, uint64_t column) const {
  if (r < 1 || r > records_.size()) return position_of(data_end_);
  return position_of(records_[r - 1].begin + (column > 0 ? column - 1 : 0));
}

Position DeckText::position_of(size_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const size_t line = static_cast<size_t>(it - line_starts_.begin());
  return Position{line, offset - line_starts_[line - 1] + 1};
}

}  // namespace levelprof::tools
