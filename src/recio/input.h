// Input records: the record reading rules of a unit (only CR LF ends a line,
// Ctrl-Z marks the end of the data) and read transfers that convert fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "recio/template.h"
#include "recio/word4.h"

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
  // True when the next n bytes are buffered and none of them is a CR or a
  // Ctrl-Z. The bytes found plain are remembered, so the fields of one
  // record cost one search for the record's end.
  bool plain(size_t n) {
    if (plain_end_ - cur_ >= static_cast<std::ptrdiff_t>(n)) return true;
    return find_plain(n);
  }
  // How many of the next bytes are buffered and hold no CR and no Ctrl-Z:
  // at least one record's worth, unless the record ends sooner.
  size_t plain_length() {
    if (plain_end_ <= cur_ && !find_plain(1)) return 0;
    return static_cast<size_t>(plain_end_ - cur_);
  }
  // Bytes available without refilling.
  const char* data() const { return cur_; }
  size_t available() const { return static_cast<size_t>(end_ - cur_); }
  // The stream now serves a unit connected by `name`: its failures name it.
  virtual void set_unit_name(std::string /*name*/) {}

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
  bool find_plain(size_t n);

  char buf_[kBlock];
  char* cur_ = buf_;
  char* end_ = buf_;
  // The bytes from cur_ up to here hold no CR and no Ctrl-Z (when cur_ is
  // below it): any user of the reader may move cur_ past it.
  char* plain_end_ = buf_;
  // The buffered bytes before this one hold no Ctrl-Z: they are searched for
  // it a block at a time, not once per record.
  char* no_ctrl_z_end_ = buf_;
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
  void skip_record() {
    // The commonest case: the record's CR LF comes next.
    if (!eof_ && !pending_eof_ && reader_->available() >= 2 && reader_->data()[0] == '\r' &&
        reader_->data()[1] == '\n') {
      reader_->skip(2);
      return;
    }
    skip_record_rest();
  }
  // The next n characters of the record, when all of them are buffered and
  // none is a CR or Ctrl-Z, so that none can end the record: a field taken
  // from them needs no per-character request. Null otherwise.
  const char* plain_run(size_t n) {
    return eof_ || pending_eof_ || !reader_->plain(n) ? nullptr : reader_->data();
  }
  // The characters of the record from here that are plain as above, and
  // their number in n (0, and null, when there are none).
  const char* plain_span(size_t& n) {
    n = eof_ || pending_eof_ ? 0 : reader_->plain_length();
    return n != 0 ? reader_->data() : nullptr;
  }
  // The next n characters when all of them are buffered and the data has
  // not ended, whatever they are: for a caller that takes only characters it
  // has found to be none that can end a record (a CR or Ctrl-Z). Null
  // otherwise.
  const char* buffered(size_t n) {
    return eof_ || pending_eof_ || reader_->available() < n ? nullptr : reader_->data();
  }
  // Consumes k characters of a plain run.
  void take_plain(size_t k) {
    reader_->skip(k);
    record_count_ += k;
  }
  // The next record starts counting its characters afresh.
  void start_record() {
    record_count_ = 0;
    ++records_started_;
  }

  // Where the reading stands, for diagnostics about a deck: the number of the
  // record being read (from 1, counting every record the reads have begun)
  // and the column at which the field being converted began.
  uint64_t record_number() const { return records_started_ + 1; }
  uint64_t field_column() const { return field_column_; }
  // A field begins at the next character of the record.
  void mark_field() { field_column_ = record_count_ + 1; }

 private:
  void skip_record_rest();

  ByteReader* reader_;
  std::string name_;
  uint64_t record_count_ = 0;
  uint64_t records_started_ = 0;
  uint64_t field_column_ = 1;
  bool eof_ = false;
  bool pending_eof_ = false;
};

// One read transfer: begin (constructor), one get per item, end().
class ReadTransfer {
 public:
  ReadTransfer(InputUnit& unit, const Template& t);

  void get(int32_t& item);
  void get(float& item);
  // Items in turn, as get(float&) each; a run of plain fields within one
  // record is converted without stepping the walk for each.
  void get(std::span<float> items);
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
  // get(float&) once the walk has given the descriptor.
  void get_with(const Token& d, float& item);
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
