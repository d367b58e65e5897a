/*
 * Streams a deck from a descriptor or from a function that makes its bytes, behind one reading
 * interface. read_some has read_raw fetch a block and shows it to the tap before the caller gets
 * it; drain uses the same path. The two share ended_, which settles when the tap hears of the end.
 */
#include "tools/deck_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "run/platform.h"

namespace levelprof::tools {

std::unique_ptr<DeckSource> DeckSource::open(const std::string& name) {
  if (name == "-") {
    return std::unique_ptr<DeckSource>(new DeckSource(platform::kStandardInput, false, "-"));
  }
  platform::OsError e = platform::OsError::kNone;
  const int fd = platform::open_read(name, e);
  if (fd < 0) {
    const std::string why = platform::failure_text(e);
    if (platform::file_facts(name).kind == platform::FileKind::kDirectory) {
      throw DeckReadError(name, "it is a directory, not a deck");
    }
    throw DeckReadError(name, why);
  }
  return std::unique_ptr<DeckSource>(new DeckSource(fd, true, name));
}

std::unique_ptr<DeckSource> DeckSource::in_memory(const std::string& bytes,
                                                  const std::string& name) {
  return produced(
      [&bytes, pos = size_t{0}](char* buf, size_t cap) mutable {
        // Ten bytes read with a cap of 4 come as 4, 4, 2 and then 0, which read_raw takes as the
        // end.
        const size_t n = std::min(cap, bytes.size() - pos);
        std::memcpy(buf, bytes.data() + pos, n);
        pos += n;
        return n;
      },
      name);
}

std::unique_ptr<DeckSource> DeckSource::produced(std::function<size_t(char*, size_t)> produce,
                                                 const std::string& name) {
  auto src = std::unique_ptr<DeckSource>(new DeckSource(-1, false, name));
  src->produce_ = std::move(produce);
  return src;
}

DeckSource::DeckSource(int fd, bool owned, std::string name)
    : fd_(fd), owned_(owned), name_(std::move(name)) {}

DeckSource::~DeckSource() {
  if (owned_) platform::close_fd(fd_);
}

size_t DeckSource::read_raw(char* buf, size_t cap) {
  // An empty request must not reach the source, since its 0 would pass for the end of the data.
  if (ended_ || cap == 0) return 0;
  if (produce_) {
    const size_t n = produce_(buf, cap);
    ended_ = n == 0;
    return n;
  }
  // EINTR and a non-blocking standard input are the platform layer's to wait out.
  platform::OsError e = platform::OsError::kNone;
  const long k = platform::read_some(fd_, buf, cap, e);
  // The throw leaves ended_ false and skips the tap, so a failed read is not reported to it as an
  // end.
  if (k < 0) {
    throw DeckReadError(name_ == "-" ? "standard input" : name_, platform::failure_text(e));
  }
  ended_ = k == 0;
  return static_cast<size_t>(k);
}

size_t DeckSource::read_some(char* buf, size_t cap) {
  const bool was_ended = ended_;
  const size_t n = read_raw(buf, cap);
  if (tap_ != nullptr && n > 0) tap_->bytes(buf, n);
  // Reads after the end return 0 too; was_ended keeps them from calling end() again.
  if (tap_ != nullptr && ended_ && !was_ended) tap_->end();
  return n;
}

void DeckSource::drain() {
  std::vector<char> block(64 * 1024);
  while (read_some(block.data(), block.size()) > 0) {
  }
}

}  // namespace levelprof::tools
