// In-memory standard streams for the fuzz targets: a reader that hands out
// its bytes in small, varying chunks (so that a CR LF split between two reads
// is met often) and sinks that keep or merely count what is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recio/input.h"
#include "recio/output.h"

namespace levelprof::fuzz {

class ChunkedReader final : public recio::ByteReader {
 public:
  ChunkedReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

 protected:
  size_t read_some(char* buf, size_t cap) override {
    // 1..13 bytes per read, in a fixed cycle: deterministic for a given input.
    size_t n = 1 + (calls_++ * 7) % 13;
    if (n > cap) n = cap;
    if (n > size_ - pos_) n = size_ - pos_;
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(data_[pos_ + i]);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t calls_ = 0;
};

// Keeps everything written.
class StringSink final : public recio::ByteSink {
 public:
  void write(const char* p, size_t n) override { bytes.append(p, n); }
  void flush() override {}
  std::string bytes;
};

// Keeps only the length of the longest line (bytes between CR or LF), so a
// long run costs no memory.
class LineSink final : public recio::ByteSink {
 public:
  void write(const char* p, size_t n) override {
    total += n;
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\r' || p[i] == '\n') {
        line_ = 0;
      } else if (++line_ > longest) {
        longest = line_;
      }
    }
  }
  void flush() override {}
  size_t total = 0;
  size_t longest = 0;

 private:
  size_t line_ = 0;
};

}  // namespace levelprof::fuzz
