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
#include "run/termination.h"

namespace levelprof {

// Buffered writes to a file descriptor. A failed write is an I/O error of
// the unit named `name`; after one, nothing more is attempted.
class FdWriter final : public recio::BufferedSink {
 public:
  FdWriter(int fd, std::string name, bool owned);
  ~FdWriter();

  void flush() override;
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
  int error_ = 0;  // errno of the failed write
};

class FdReader final : public recio::ByteReader {
 public:
  FdReader(int fd, std::string name, bool owned);
  ~FdReader();
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  int fd() const { return fd_; }

 protected:
  size_t read_some(char* buf, size_t cap) override;

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

// The standard streams of the run. Standard input is one reader shared by
// the name prompts and a deck read from the console. The process uses its
// descriptors 0, 1 and 2; tests and fuzzing keep them in memory.
struct Console {
  recio::ByteReader& in;
  recio::ByteSink& out;
  recio::ByteSink& err;
  int in_fd = -1;  // descriptor behind `in`, if any: a report must not overwrite it
};

// What a unit name stands for.
enum class DeviceKind { kFile, kConsole, kError, kLine, kPrinter };
DeviceKind classify_name(std::string_view name);

class Units final : public UnitCloser {
 public:
  Units(Console& console, NameBuffer& names) : console_(console), names_(names) {}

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

  Console& console_;
  NameBuffer& names_;
  std::unique_ptr<FdReader> file_in_;
  std::unique_ptr<FdWriter> file_out_;
  std::unique_ptr<recio::InputUnit> unit5_;
  std::unique_ptr<recio::OutputUnit> unit6_;
  recio::ByteSink* sink6_ = nullptr;
  int fd5_ = -1;
};

}  // namespace levelprof
