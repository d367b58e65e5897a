// Output records: write transfers build records through the template walk and
// hand them to a unit, which renders them for a file or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recio/template.h"
#include "recio/word4.h"

namespace levelprof::recio {

// Where a unit's bytes go. Implementations buffer and raise write failures
// as I/O errors of the unit.
class ByteSink {
 public:
  virtual void write(const char* p, size_t n) = 0;
  // Hands everything buffered on; raises like write().
  virtual void flush() = 0;
  // The stream now serves a unit connected by `name`: its failures name it.
  virtual void set_unit_name(std::string /*name*/) {}

  // Room for n bytes at the end of the sink's own buffer, where a caller
  // composes bytes in place and then commits them: they follow everything
  // written before. Null when the sink has no buffer (the caller then
  // writes), or n is more than a block. May raise like write().
  char* room(size_t n) {
    return static_cast<size_t>(room_end_ - next_) >= n ? next_ : make_room(n);
  }
  void commit(char* end) { next_ = end; }

 protected:
  ~ByteSink() = default;
  virtual char* make_room(size_t /*n*/) { return nullptr; }

  // The free part of the buffer, for sinks that have one.
  char* next_ = nullptr;
  char* room_end_ = nullptr;
};

// A sink that gathers bytes in a block of its own and hands them on by the
// block.
class BufferedSink : public ByteSink {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  void write(const char* p, size_t n) override;
  void flush() override;

 protected:
  BufferedSink();
  ~BufferedSink();
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  // Hands n bytes on; raises a failure to do so.
  virtual void drain(const char* p, size_t n) = 0;
  char* make_room(size_t n) override;

 private:
  char* const buf_;
};

class OutputUnit {
 public:
  OutputUnit(ByteSink& sink, bool device, std::string name)
      : sink_(&sink), device_(device), name_(std::move(name)) {}

  bool device() const { return device_; }
  const std::string& name() const { return name_; }
  bool line_start() const { return line_start_; }

  // One piece of a record. The first piece of a record on a device unit
  // gives up its first character as carriage control.
  void write_piece(const char* p, size_t n, bool first_piece);
  // Ends the record just written.
  void end_record();
  // A device unit owes the line end of its last record until it is closed.
  void close();

  // Records composed straight into the sink (see layout.h) leave the unit
  // at a line start, a device unit owing their line end.
  ByteSink& sink() const { return *sink_; }
  void records_written() {
    line_start_ = true;
    pending_line_end_ = device_;
  }

 private:
  ByteSink* sink_;
  bool device_ = false;
  std::string name_;
  bool line_start_ = true;
  bool pending_line_end_ = false;
};

// One write transfer: begin (constructor), one put per value, end().
class WriteTransfer {
 public:
  WriteTransfer(OutputUnit& unit, const Template& t);

  void put(int32_t v);
  // The common case is inline: the template's next step is a data
  // descriptor with its own renderer, or blanks and then one.
  void put(float v) {
    const Token* d = walk_.next(*this);
    if (d != nullptr && d->render != nullptr && static_cast<size_t>(d->w) <= kRecordBuffer - len_)
        [[likely]] {
      d->render(record_ + len_, v, d->w);
      len_ += static_cast<size_t>(d->w);
      return;
    }
    put_real(d, v);
  }
  // Values in turn, as put(float) each; a run of them on one record is
  // rendered without stepping the walk for each.
  void put(std::span<const float> values);
  void put(const Word4& w);
  // Ends the transfer: walks on to the next data descriptor or the template's
  // end, then ends the record.
  void end();

  // Walk callbacks.
  void blanks(int n) {
    // The buffer is blank beyond len_: blanks that fit only move the position.
    if (static_cast<size_t>(n) <= kRecordBuffer - len_) {
      len_ += static_cast<size_t>(n);
      return;
    }
    repeat(' ', n);
  }
  void literal(std::string_view text);
  void next_record();

 private:
  // Holds a whole record of the report (132 columns at most), so each goes
  // to the unit as one piece; longer records go in pieces of this size.
  static constexpr size_t kRecordBuffer = 256;

  [[gnu::always_inline]] const Token& descriptor();
  // The buffer holds blanks beyond len_, so a blank run need not be written.
  void blank_record();
  void append(const char* p, size_t n);
  void repeat(char c, int n);
  void put_bytes(const Token& d, const char* bytes);
  void put_real(const Token* d, float v);
  [[noreturn]] void fail(int code);

  OutputUnit& unit_;
  Walk walk_;
  char record_[kRecordBuffer];
  size_t len_ = 0;
  bool first_piece_ = true;
};

}  // namespace levelprof::recio
