#include "recio/output.h"

#include <cstring>
#include <string>

#include "diag/failure.h"
#include "recio/int_field.h"
#include "recio/real_out.h"

namespace levelprof::recio {

BufferedSink::BufferedSink() : buf_(new char[kBlock]) {
  next_ = buf_;
  room_end_ = buf_ + kBlock;
}

BufferedSink::~BufferedSink() {
  delete[] buf_;
}

void BufferedSink::write(const char* p, size_t n) {
  if (static_cast<size_t>(room_end_ - next_) < n) {
    flush();
    if (n >= kBlock) {
      drain(p, n);
      return;
    }
  }
  std::memcpy(next_, p, n);
  next_ += n;
}

void BufferedSink::flush() {
  const size_t n = static_cast<size_t>(next_ - buf_);
  // Emptied first: a failure to hand the bytes on loses them, and the
  // sink's owner decides what comes of later writes.
  next_ = buf_;
  if (n > 0) drain(buf_, n);
}

char* BufferedSink::make_room(size_t n) {
  if (n > kBlock) return nullptr;
  flush();
  return next_;
}

void OutputUnit::write_piece(const char* p, size_t n, bool first_piece) {
  if (device_ && first_piece) {
    // The carriage-control character chooses the line advance and is not
    // printed; the advance also pays the line end the last record owed.
    char cc = n > 0 ? p[0] : ' ';
    switch (cc) {
      case '+':
        sink_->write("\r", 1);
        break;
      case '0':
        sink_->write("\r\n\n", 3);
        break;
      case '1':
        sink_->write("\r\n\f\b \r", 6);
        break;
      default:
        sink_->write("\r\n", 2);
        break;
    }
    pending_line_end_ = false;
    if (n > 0) {
      ++p;
      --n;
    }
  }
  if (n > 0) sink_->write(p, n);
  line_start_ = false;
}

void OutputUnit::end_record() {
  if (device_) {
    pending_line_end_ = true;
  } else {
    sink_->write("\r\n", 2);
  }
  line_start_ = true;
}

void OutputUnit::close() {
  if (pending_line_end_) {
    pending_line_end_ = false;
    sink_->write("\r\n", 2);
  }
}

WriteTransfer::WriteTransfer(OutputUnit& unit, const Template& t) : unit_(unit), walk_(t) {
  blank_record();
  if (!t.ok()) fail(code::kTemplateSyntax);
}

void WriteTransfer::blank_record() {
  std::memset(record_, ' ', kRecordBuffer);
}

void WriteTransfer::fail(int code) {
  throw Failure::io(code, IoClass::kDataFormat, unit_.name());
}

inline const Token& WriteTransfer::descriptor() {
  const Token* d = walk_.next(*this);
  if (d == nullptr) fail(code::kTemplateNoDescriptor);
  return *d;
}

void WriteTransfer::append(const char* p, size_t n) {
  while (n > 0) {
    if (len_ == kRecordBuffer) {
      // Records have no length limit: a full buffer goes out as a piece of
      // the record, without a line end.
      unit_.write_piece(record_, len_, first_piece_);
      first_piece_ = false;
      len_ = 0;
      blank_record();
    }
    size_t room = kRecordBuffer - len_;
    size_t k = n < room ? n : room;
    std::memcpy(record_ + len_, p, k);
    len_ += k;
    p += k;
    n -= k;
  }
}

void WriteTransfer::repeat(char c, int n) {
  char chunk[32];
  std::memset(chunk, c, sizeof chunk);
  while (n > 0) {
    size_t k = n < 32 ? static_cast<size_t>(n) : 32;
    append(chunk, k);
    n -= static_cast<int>(k);
  }
}

void WriteTransfer::literal(std::string_view text) {
  append(text.data(), text.size());
}

void WriteTransfer::next_record() {
  if (len_ == 0 && first_piece_ && unit_.line_start()) {
    // An empty record is written as one blank.
    record_[0] = ' ';
    len_ = 1;
  }
  unit_.write_piece(record_, len_, first_piece_);
  unit_.end_record();
  len_ = 0;
  first_piece_ = true;
  blank_record();
}

void WriteTransfer::put_bytes(const Token& d, const char* bytes) {
  constexpr int kSize = 4;
  int w = d.has_width ? d.w : kSize;
  if (w > kSize) blanks(w - kSize);
  append(bytes, static_cast<size_t>(w < kSize ? w : kSize));
}

void WriteTransfer::put(int32_t v) {
  const Token& d = descriptor();
  if (d.letter == 'A') {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    put_bytes(d, bytes);
    return;
  }
  if (d.letter != 'I') fail(code::kTemplatePairing);
  // Refused before any column of the field is appended: a wide field's
  // blanks could otherwise push a piece of the failed record to the unit.
  if (v == INT32_MIN) fail(code::kIntNotRenderable);
  if (static_cast<size_t>(d.w) <= kRecordBuffer - len_) {
    render_int(record_ + len_, v, d.w, d.m);
    len_ += static_cast<size_t>(d.w);
    return;
  }
  char field[64];
  if (d.w <= 64) {
    render_int(field, v, d.w, d.m);
    append(field, static_cast<size_t>(d.w));
    return;
  }
  // Wider fields are composed in parts by the same rule, whatever m is:
  // blanks, the sign, zeros up to m digits, the digits; asterisks if too long.
  char digits[10];
  int n = 0;
  uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
  do {
    digits[9 - n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int len = (n > d.m ? n : d.m) + (v < 0 ? 1 : 0);
  if (len > d.w) {
    repeat('*', d.w);
    return;
  }
  blanks(d.w - len);
  if (v < 0) append("-", 1);
  repeat('0', d.m - n);
  append(digits + 10 - n, static_cast<size_t>(n));
}

void WriteTransfer::put_real(const Token* descriptor, float v) {
  if (descriptor == nullptr) fail(code::kTemplateNoDescriptor);
  const Token& d = *descriptor;
  if (d.letter == 'A') {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    put_bytes(d, bytes);
    return;
  }
  if (d.letter != 'F' && d.letter != 'E') fail(code::kTemplatePairing);
  // Rendered in place when the field fits; otherwise composed aside and
  // appended, so that a full buffer goes out as a piece first.
  if (static_cast<size_t>(d.w) <= kRecordBuffer - len_) {
    render_real(record_ + len_, v, d.letter, d.w, d.d, d.e);
    len_ += static_cast<size_t>(d.w);
    return;
  }
  char field[128];
  if (d.w <= 128) {
    render_real(field, v, d.letter, d.w, d.d, d.e);
    append(field, static_cast<size_t>(d.w));
    return;
  }
  // A wider field may hold a text longer than 128 characters (large d), and
  // its asterisks span all w columns: render it whole.
  std::string wide(static_cast<size_t>(d.w), ' ');
  render_real(wide.data(), v, d.letter, d.w, d.d, d.e);
  append(wide.data(), wide.size());
}

void WriteTransfer::put(std::span<const float> values) {
  size_t i = 0;
  while (i < values.size()) {
    const std::span<const Step> run = walk_.data_run(values.size() - i);
    if (run.empty()) {
      if (!walk_.advance_to_data(*this)) put(values[i++]);
      continue;
    }
    for (const Step& s : run) {
      if (s.blanks != 0) blanks(s.blanks);
      put_real(&walk_.token_of(s), values[i++]);
    }
  }
}

void WriteTransfer::put(const Word4& word) {
  const Token& d = descriptor();
  if (d.letter != 'A') fail(code::kTemplatePairing);
  put_bytes(d, word.data());
}

void WriteTransfer::end() {
  walk_.finish(*this);
  next_record();
}

}  // namespace levelprof::recio
