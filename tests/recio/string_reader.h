// Bytes of a deck held in a string, fed to a unit in chunks whose sizes
// cycle through `chunks` (0: all at once), so that records, fields and CR LF
// pairs can be split across reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "recio/input.h"

namespace levelprof::recio {

class StringReader final : public ByteReader {
 public:
  StringReader(std::string data, std::vector<size_t> chunks)
      : data_(std::move(data)), chunks_(std::move(chunks)) {}

 protected:
  size_t read_some(char* buf, size_t cap) override {
    size_t n = std::min(cap, data_.size() - pos_);
    if (!chunks_.empty() && chunks_[next_ % chunks_.size()] != 0) {
      n = std::min(n, chunks_[next_ % chunks_.size()]);
    }
    ++next_;
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::vector<size_t> chunks_;
  size_t pos_ = 0;
  size_t next_ = 0;
};

}  // namespace levelprof::recio
