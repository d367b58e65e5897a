// Input records: the record reading rules of a unit (only CR LF ends a line,
// Ctrl-Z marks the end of the data) and read transfers that convert fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "profile/run_state.h"
#include "recio/template.h"

namespace levelprof::recio {

// Buffered bytes from somewhere, with the two bytes of look-ahead that a CR
// needs. One reader may serve several users in turn (standard input serves
// the name prompts and a deck read from the console); nothing read ahead is
// lost between them.
class ByteReader {
 public:
  static constexpr int kEnd = -1;

  int peek() {
    if (cur_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(*cur_);
  }
  // The byte after the next one (the next one must exist).
  int peek_second() {
    if (end_ - cur_ < 2 && !fill()) return kEnd;
    if (end_ - cur_ < 2) return kEnd;
    return static_cast<unsigned char>(cur_[1]);
  }
  void skip(size_t n = 1) { cur_ += n; }
  // Bytes available without refilling.
  const char* data() const { return cur_; }
  size_t available() const { return static_cast<size_t>(end_ - cur_); }

 protected:
  ByteReader() = default;
  ~ByteReader() = default;
  // Reads up to cap bytes into buf; returns 0 at the end of the data.
  // Read failures are raised by the implementation.
  virtual size_t read_some(char* buf, size_t cap) = 0;

 private:
  static constexpr size_t kBlock = 64 * 1024;
  // Keeps the unread bytes and appends more; false when nothing more came.
  bool fill();

  char buf_[kBlock];
  char* cur_ = buf_;
  char* end_ = buf_;
};

// The record state of a unit open for reading.
class InputUnit {
 public:
  // What a one-character request gives besides a character.
  static constexpr int kEndOfRecord = -1;
  static constexpr int kEndOfFile = -2;

  InputUnit(ByteReader& reader, std::string name) : reader_(&reader), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // The next character of the current record, kEndOfRecord when the record
  // ends (CR LF taken, end mark met or data exhausted after some characters),
  // or kEndOfFile when a record was needed and the data held none.
  int request();
  // Discards the rest of the current record, never raising the end of file.
  void skip_record();
  // The next record starts counting its characters afresh.
  void start_record() { record_count_ = 0; }

 private:
  ByteReader* reader_;
  std::string name_;
  uint64_t record_count_ = 0;
  bool eof_ = false;
  bool pending_eof_ = false;
};

// One read transfer: begin (constructor), one get per item, end().
class ReadTransfer {
 public:
  ReadTransfer(InputUnit& unit, const Template& t);

  void get(int32_t& item);
  void get(float& item);
  void get(Word4& item);
  void end();

  // Walk callbacks.
  void blanks(int n);
  void literal(std::string_view text);
  void next_record();

 private:
  static constexpr int kFill = -1;

  // The next character of the field, or kFill once the record has ended.
  int take();
  const Token& descriptor();
  template <typename Text>
  int feed_numeric(int w, Text& text);
  void read_int_field(const Token& d, int32_t& item);
  void read_real_field(const Token& d, float& item);
  void read_bytes(const Token& d, char* bytes);
  [[noreturn]] void fail(int code);

  InputUnit& unit_;
  Walk walk_;
  bool record_ended_ = false;
  bool blanks_ignored_ = false;
};

}  // namespace levelprof::recio
