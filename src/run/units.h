// Units 5 and 6 and the standard streams: connecting a unit by name, the
// buffered byte streams behind them, and closing them at the end of the run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/input.h"
#include "recio/output.h"
#include "run/names.h"
#include "run/platform.h"
#include "run/termination.h"

namespace levelprof {

// Buffered writes to a file descriptor. A failed write is an I/O error of
// the unit named `name`; after one, nothing more is attempted.
class FdWriter final : public recio::BufferedSink {
 public:
  FdWriter(int fd, std::string name, bool owned);
  ~FdWriter();

  void flush() override;
  void set_unit_name(std::string name) override { name_ = std::move(name); }
  // Flushes and closes (when owned), swallowing failures.
  void close_quietly() noexcept;
  int fd() const { return fd_; }

 private:
  void drain(const char* p, size_t n) override;
  [[noreturn]] void raise() const;

  int fd_;
  std::string name_;
  bool owned_;
  bool failed_ = false;
  platform::OsError error_ = platform::OsError::kNone;  // why the failed write failed
};

class FdReader final : public recio::ByteReader {
 public:
  FdReader(int fd, std::string name, bool owned);
  ~FdReader();
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  int fd() const { return fd_; }
  void set_unit_name(std::string name) override { name_ = std::move(name); }

 protected:
  size_t read_some(char* buf, size_t cap) override;

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

// Standard output as the console writes it: the prompts, the stop line and
// the error report. When standard output turns out to be the deck's own file
// (`levelprof d.dat r.txt 1<>d.dat`), writing there would overwrite the
// deck, so what the console says goes to standard error instead, or nowhere
// when that is the deck as well.
//
// The deck may be named only at the prompt, after the prompt has been
// written (`printf 'd.dat\nr.txt\n' | levelprof 1<>d.dat`): on a file on
// disk, which nobody reads as it is written, what the console says is held
// until the deck is known, and then goes where the rest goes.
class ConsoleOut final : public recio::ByteSink {
 public:
  explicit ConsoleOut(recio::ByteSink& out) : target_(&out) {}
  void write(const char* p, size_t n) override {
    if (holding_) {
      held_.append(p, n);
    } else if (target_ != nullptr) {
      target_->write(p, n);
    }
  }
  void flush() override {
    if (!holding_ && target_ != nullptr) target_->flush();
  }
  // Keeps what is written from now on until `release`.
  void hold() { holding_ = true; }
  // Passes on what was held, to where the console writes now.
  void release() {
    if (!holding_) return;
    holding_ = false;
    const std::string held = std::move(held_);
    held_.clear();
    write(held.data(), held.size());
  }
  void set_unit_name(std::string name) override {
    if (target_ != nullptr) target_->set_unit_name(std::move(name));
  }
  // From now on, write to `fallback` (null: nowhere).
  void divert(recio::ByteSink* fallback) { target_ = fallback; }
  // Where the console's bytes go now (null: nowhere). A report on the
  // console writes there directly, into the same buffer, so that its rows
  // can be composed in place.
  recio::ByteSink* target() const { return target_; }

 private:
  recio::ByteSink* target_;
  bool holding_ = false;
  std::string held_;
};

// The standard streams of the run. Standard input is one reader shared by
// the name prompts and a deck read from the console. The process uses its
// descriptors 0, 1 and 2; tests and fuzzing keep them in memory.
struct Console {
  recio::ByteReader& in;
  recio::ByteSink& out;
  recio::ByteSink& err;
  // Descriptors behind the streams, if any: a report must not overwrite the
  // deck through one of them.
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  // `out` as a ConsoleOut, when it is one: diverted once the deck's file is
  // found to be standard output.
  ConsoleOut* guard = nullptr;
};

// Diverts the console's standard output when it is the file `deck_fd` reads.
void guard_deck(Console& console, int deck_fd);

// What a unit name stands for.
enum class DeviceKind { kFile, kConsole, kError, kLine, kPrinter };
DeviceKind classify_name(std::string_view name);

// Units 5 and 6 given as paths rather than as names for the name buffer:
// levelprof-tools runs decks whose paths hold blanks and commas, or read
// like a device (con.dat, line.dat), and each is the file it names.
struct UnitFiles {
  std::string deck;
  std::string report;
};

class Units final : public UnitCloser {
 public:
  Units(Console& console, NameBuffer& names) : console_(console), names_(names) {}
  // Connects units 5 and 6 to `files` instead of taking names.
  Units(Console& console, NameBuffer& names, const UnitFiles& files)
      : console_(console), names_(names), files_(&files) {}

  // Each unit is connected at its first use.
  recio::InputUnit& unit5();
  recio::OutputUnit& unit6();

  // Hands the report's buffered bytes to its file now, so that a full disk is
  // reported before the run claims success.
  void flush_report() override;
  // `f`, or the failure to write the report's buffered bytes, which were
  // written before `f` was raised and so failed first.
  Failure earlier_failure(const Failure& f);
  // Closes every connected unit: a device unit gets the line end it owes.
  // Failures while closing are not reported.
  void close_all() noexcept override;

 private:
  void connect5();
  void connect6();

  // The unit's name and what it stands for, with the path to open for a file.
  struct Named {
    std::string name;
    DeviceKind kind;
    std::string path;
  };
  Named take(int unit);

  Console& console_;
  NameBuffer& names_;
  const UnitFiles* files_ = nullptr;
  std::unique_ptr<FdReader> file_in_;
  std::unique_ptr<FdWriter> file_out_;
  std::unique_ptr<recio::InputUnit> unit5_;
  std::unique_ptr<recio::OutputUnit> unit6_;
  recio::ByteSink* sink6_ = nullptr;
  int fd5_ = -1;
};

}  // namespace levelprof
