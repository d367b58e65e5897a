// Where a deck's bytes come from for the tools: a file, standard input (named
// "-") or bytes in memory. The bytes are streamed in blocks, so a deck of any
// size is read in bounded memory; a tap may watch every block as it passes.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "recio/input.h"

namespace levelprof::tools {

// A deck that could not be opened or read to its end: `reason` says why, as
// the system words it. The tools never report on a deck that was only partly
// read, so this ends the work on that deck.
class DeckReadError : public std::runtime_error {
 public:
  DeckReadError(const std::string& name, const std::string& reason)
      : std::runtime_error("cannot read " + name + ": " + reason) {}
};

// Sees the deck's bytes in order, each byte once.
class DeckTap {
 public:
  virtual void bytes(const char* p, size_t n) = 0;
  // The data has ended (called once).
  virtual void end() {}

 protected:
  ~DeckTap() = default;
};

class DeckSource final : public recio::ByteReader {
 public:
  // Opens `name` ("-" for standard input); throws DeckReadError.
  static std::unique_ptr<DeckSource> open(const std::string& name);
  // `bytes` must outlast the source.
  static std::unique_ptr<DeckSource> in_memory(const std::string& bytes,
                                               const std::string& name = "deck");
  // Bytes as `produce` makes them, up to the count asked; 0 at the end.
  static std::unique_ptr<DeckSource> produced(std::function<size_t(char*, size_t)> produce,
                                              const std::string& name);
  ~DeckSource();
  DeckSource(const DeckSource&) = delete;
  DeckSource& operator=(const DeckSource&) = delete;

  const std::string& name() const { return name_; }
  void set_tap(DeckTap* tap) { tap_ = tap; }
  // Reads what the run left unread, through the tap, to the end of the data.
  void drain();

 protected:
  size_t read_some(char* buf, size_t cap) override;

 private:
  DeckSource(int fd, bool owned, std::string name);
  size_t read_raw(char* buf, size_t cap);

  int fd_;
  bool owned_;
  std::function<size_t(char*, size_t)> produce_;  // none: read from fd_
  bool ended_ = false;
  std::string name_;
  DeckTap* tap_ = nullptr;
};

}  // namespace levelprof::tools
