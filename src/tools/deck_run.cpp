#include "tools/deck_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace levelprof::tools {

namespace {

class MemoryReader final : public recio::ByteReader {
 public:
  explicit MemoryReader(const std::string& bytes) : bytes_(bytes) {}

 protected:
  size_t read_some(char* buf, size_t cap) override {
    const size_t n = std::min(cap, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

class DiscardSink final : public recio::ByteSink {
 public:
  void write(const char*, size_t) override {}
  void flush() override {}
};

}  // namespace

int run_deck(const std::string& deck, RunObserver& observer) {
  // The run's storage and the reader's block are too large for the stack.
  auto st = std::make_unique<RunState>();
  auto in = std::make_unique<MemoryReader>(deck);
  DiscardSink out, err;
  Console console{*in, out, err, -1};
  return run(*st, console, {"con", "con"}, &observer);
}

bool read_deck_file(const std::string& path, std::string& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return false;
  bytes = s.str();
  return true;
}

}  // namespace levelprof::tools
