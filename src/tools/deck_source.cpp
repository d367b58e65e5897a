#include "tools/deck_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace levelprof::tools {

std::unique_ptr<DeckSource> DeckSource::open(const std::string& name) {
  if (name == "-") {
    return std::unique_ptr<DeckSource>(new DeckSource(0, false, nullptr, "-"));
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DeckReadError(name, std::strerror(errno));
  struct stat s {};
  if (::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode)) {
    ::close(fd);
    throw DeckReadError(name, "it is a directory, not a deck");
  }
  return std::unique_ptr<DeckSource>(new DeckSource(fd, true, nullptr, name));
}

std::unique_ptr<DeckSource> DeckSource::in_memory(const std::string& bytes,
                                                  const std::string& name) {
  return std::unique_ptr<DeckSource>(new DeckSource(-1, false, &bytes, name));
}

DeckSource::DeckSource(int fd, bool owned, const std::string* bytes, std::string name)
    : fd_(fd), owned_(owned), bytes_(bytes), name_(std::move(name)) {}

DeckSource::~DeckSource() {
  if (owned_) ::close(fd_);
}

size_t DeckSource::read_raw(char* buf, size_t cap) {
  if (ended_ || cap == 0) return 0;
  if (bytes_ != nullptr) {
    const size_t n = std::min(cap, bytes_->size() - pos_);
    std::memcpy(buf, bytes_->data() + pos_, n);
    pos_ += n;
    ended_ = n == 0;
    return n;
  }
  for (;;) {
    const ssize_t k = ::read(fd_, buf, cap);
    if (k > 0) return static_cast<size_t>(k);
    if (k == 0) {
      ended_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    throw DeckReadError(name_ == "-" ? "standard input" : name_, std::strerror(errno));
  }
}

size_t DeckSource::read_some(char* buf, size_t cap) {
  const bool was_ended = ended_;
  const size_t n = read_raw(buf, cap);
  if (tap_ != nullptr && n > 0) tap_->bytes(buf, n);
  if (tap_ != nullptr && ended_ && !was_ended) tap_->end();
  return n;
}

void DeckSource::drain() {
  std::vector<char> block(64 * 1024);
  while (read_some(block.data(), block.size()) > 0) {
  }
}

}  // namespace levelprof::tools
