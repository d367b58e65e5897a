// Text looked at a few bytes ahead, from bytes in memory or read in blocks
// from a file: a reader over it holds a window of the text, never the whole
// of it, so that a file of any length is read in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recio/input.h"

namespace levelprof::tools {

class TextStream {
 public:
  // `text` must outlast the stream.
  explicit TextStream(std::string_view text) : window_(text) {}
  // Read failures of `src` are raised as it raises them.
  explicit TextStream(recio::ByteReader& src) : src_(&src) {}

  // Whether a byte stands `k` bytes ahead of the next one.
  bool has(size_t k = 0) { return pos_ + k < window_.size() || fill(k); }
  // The byte `k` ahead; has(k) must be true.
  char at(size_t k = 0) const { return window_[pos_ + k]; }
  // The next byte, or '\0' at the end.
  char peek() { return has() ? at() : '\0'; }
  void skip(size_t n = 1) { pos_ += n; }
  // The bytes at hand from the next one on: after has(k), at least k + 1.
  std::string_view ahead() const {
    return std::string_view(window_.data() + pos_, window_.size() - pos_);
  }
  // Bytes passed since the start.
  uint64_t offset() const { return base_ + pos_; }

 private:
  // Out of the way of has(), which runs for every byte.
  [[gnu::noinline]] bool fill(size_t k) {
    if (src_ == nullptr) return false;
    own_.erase(0, pos_);
    base_ += pos_;
    pos_ = 0;
    while (own_.size() <= k && src_->peek() != recio::ByteReader::kEnd) {
      own_.append(src_->data(), src_->available());
      src_->skip(src_->available());
    }
    window_ = own_;
    return k < window_.size();
  }

  recio::ByteReader* src_ = nullptr;
  std::string own_;  // the window, when read from src_
  std::string_view window_;
  size_t pos_ = 0;
  uint64_t base_ = 0;
};

}  // namespace levelprof::tools
