#include "recio/input.h"

#include <algorithm>
#include <cstring>

#include "diag/failure.h"
#include "recio/int_field.h"
#include "recio/real_in.h"
#include "recio/real_in_quick.h"
#include "recio/real_in_record.h"

namespace levelprof::recio {

namespace {
constexpr int kCtrlZ = 26;
}

bool ByteReader::fill() {
  size_t keep = static_cast<size_t>(end_ - cur_);
  if (keep > 0 && cur_ != buf_) std::memmove(buf_, cur_, keep);
  cur_ = buf_;
  end_ = buf_ + keep;
  plain_end_ = buf_;
  no_ctrl_z_end_ = buf_;
  size_t got = read_some(end_, kBlock - keep);
  end_ += got;
  return got > 0;
}

bool ByteReader::find_plain(size_t n) {
  size_t avail = available();
  if (avail < n) return false;
  // Looks a little past a deck record (80 columns and CR LF) at a time.
  constexpr size_t kLookAhead = 256;
  size_t window = avail < kLookAhead ? avail : kLookAhead;
  if (window < n) window = n;
  if (const void* cr = std::memchr(cur_, '\r', window)) {
    window = static_cast<size_t>(static_cast<const char*>(cr) - cur_);
  }
  if (cur_ + window > no_ctrl_z_end_) {
    constexpr size_t kCtrlZLookAhead = 4096;
    char* const from = no_ctrl_z_end_ > cur_ ? no_ctrl_z_end_ : cur_;
    const size_t scan = std::min(static_cast<size_t>(end_ - from), kCtrlZLookAhead);
    void* const z = std::memchr(from, kCtrlZ, scan);
    no_ctrl_z_end_ = z != nullptr ? static_cast<char*>(z) : from + scan;
    if (cur_ + window > no_ctrl_z_end_) window = static_cast<size_t>(no_ctrl_z_end_ - cur_);
  }
  plain_end_ = cur_ + window;
  return window >= n;
}

int InputUnit::request() {
  if (pending_eof_) {
    eof_ = true;
    pending_eof_ = false;
  }
  if (eof_) return kEndOfFile;
  int b = reader_->peek();
  if (b == ByteReader::kEnd) {
    if (record_count_ == 0) {
      eof_ = true;
      return kEndOfFile;
    }
    return kEndOfRecord;
  }
  if (b == kCtrlZ) {
    // The mark stays in the data: everything after it is never read.
    if (record_count_ == 0) {
      eof_ = true;
      return kEndOfFile;
    }
    pending_eof_ = true;
    return kEndOfRecord;
  }
  if (b == '\r' && reader_->peek_second() == '\n') {
    reader_->skip(2);
    return kEndOfRecord;
  }
  reader_->skip();
  ++record_count_;
  return b;
}

void InputUnit::skip_record_rest() {
  for (;;) {
    // Skip plain bytes in bulk: a record may be any length.
    if (!eof_ && !pending_eof_) {
      const char* p = reader_->data();
      size_t n = reader_->available();
      size_t i = 0;
      while (i < n && p[i] != '\r' && p[i] != kCtrlZ) ++i;
      if (i > 0) {
        reader_->skip(i);
        record_count_ += i;
        continue;
      }
    }
    int c = request();
    if (c == kEndOfRecord || c == kEndOfFile) return;
  }
}

ReadTransfer::ReadTransfer(InputUnit& unit, const Template& t) : unit_(unit), walk_(t) {
  if (!t.ok()) fail(code::kTemplateSyntax);
}

void ReadTransfer::fail(int code) {
  throw Failure::io(code, code == code::kEndOfFile ? IoClass::kOperation : IoClass::kDataFormat,
                    unit_.name());
}

int ReadTransfer::take() {
  if (record_ended_) return kFill;
  int c = unit_.request();
  if (c == InputUnit::kEndOfFile) fail(code::kEndOfFile);
  if (c == InputUnit::kEndOfRecord) {
    // Columns beyond a short record are blanks that numeric fields ignore.
    record_ended_ = true;
    blanks_ignored_ = true;
    return kFill;
  }
  return c;
}

const Token& ReadTransfer::descriptor() {
  const Token* d = walk_.next(*this);
  if (d == nullptr) fail(code::kTemplateNoDescriptor);
  return *d;
}

void ReadTransfer::blanks(int n) {
  if (!record_ended_ && n > 0 && unit_.plain_run(static_cast<size_t>(n)) != nullptr) {
    unit_.take_plain(static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n && !record_ended_; ++i) take();
}

void ReadTransfer::literal(std::string_view) {
  fail(code::kTemplateLiteralOnRead);
}

void ReadTransfer::next_record() {
  if (!record_ended_) unit_.skip_record();
  unit_.start_record();
  record_ended_ = false;
  blanks_ignored_ = false;
}

void ReadTransfer::end() {
  walk_.finish(*this);
  next_record();
}

// Numeric fields see a blank or TAB of the record as the digit 0, unless the
// record has ended in this transfer; a comma ends the field early.
template <typename Text>
int ReadTransfer::feed_numeric(int w, Text& text) {
  // A field whose columns are all buffered and cannot end the record is fed
  // straight from the buffer. The record has not ended, so blanks count as
  // zeros.
  if (!record_ended_ && w > 0) {
    if (const char* p = unit_.plain_run(static_cast<size_t>(w))) {
      int k = 0;
      int code = 0;
      while (k < w) {
        char c = p[k++];
        if (c == ' ' || c == '\t') c = '0';
        if (c == ',') break;
        if (!text.add(c)) {
          code = code::kFieldTooLong;
          break;
        }
      }
      unit_.take_plain(static_cast<size_t>(k));
      return code;
    }
  }
  for (int k = 0; k < w; ++k) {
    int c = take();
    if (c == kFill) break;  // the record has ended: the rest of the field is ignored fill
    if (c == ' ' || c == '\t') {
      if (blanks_ignored_) continue;
      c = '0';
    }
    if (c == ',') break;
    if (!text.add(static_cast<char>(c))) return code::kFieldTooLong;
  }
  return 0;
}

void ReadTransfer::read_int_field(const Token& d, int32_t& item) {
  // Nearly every deck field is a plain number wholly within its record.
  if (!record_ended_ && d.w <= 16) {
    if (const char* p = unit_.plain_run(static_cast<size_t>(d.w))) {
      if (read_plain_int(p, d.w, item)) {
        unit_.take_plain(static_cast<size_t>(d.w));
        return;
      }
    }
  }
  IntFieldText text;
  if (int code = feed_numeric(d.w, text)) fail(code);
  IntResult r = text.finish();
  if (r.code != 0) fail(r.code);
  item = r.value;
}

void ReadTransfer::read_real_field(const Token& d, float& item) {
  // Nearly every deck field is a plain number wholly within its record.
  if (!record_ended_ && d.w <= kPlainRealWidth) {
    if (const char* p = unit_.plain_run(static_cast<size_t>(d.w))) {
      if (read_plain_real(p, d.w, d.d, item)) {
        unit_.take_plain(static_cast<size_t>(d.w));
        return;
      }
    }
  }
  RealFieldText text;
  if (int code = feed_numeric(d.w, text)) fail(code);
  RealResult r = text.finish(d.d);
  if (r.code != 0) fail(r.code);
  item = r.value;
}

void ReadTransfer::read_bytes(const Token& d, char* bytes) {
  constexpr int kSize = 4;
  int w = d.has_width ? d.w : kSize;
  // The words of a title, straight from the buffer when none of the field's
  // characters can end the record.
  if (!record_ended_ && w > 0) {
    if (const char* p = unit_.plain_run(static_cast<size_t>(w))) {
      const int kept = w < kSize ? w : kSize;
      std::memcpy(bytes, p + (w - kept), static_cast<size_t>(kept));
      std::memset(bytes + kept, ' ', static_cast<size_t>(kSize - kept));
      unit_.take_plain(static_cast<size_t>(w));
      return;
    }
  }
  // A field wider than the item keeps its last four characters.
  for (int k = 0; k < w - kSize; ++k) take();
  int keep = w < kSize ? w : kSize;
  for (int k = 0; k < keep; ++k) {
    int c = take();
    bytes[k] = c < 0 ? ' ' : static_cast<char>(c);
  }
  for (int k = keep; k < kSize; ++k) bytes[k] = ' ';
}

void ReadTransfer::get(int32_t& item) {
  const Token& d = descriptor();
  unit_.mark_field();
  if (d.letter == 'I') {
    read_int_field(d, item);
  } else if (d.letter == 'A') {
    char bytes[4];
    read_bytes(d, bytes);
    std::memcpy(&item, bytes, 4);
  } else {
    fail(code::kIntItemDescriptor);
  }
}

void ReadTransfer::get(float& item) {
  get_with(descriptor(), item);
}

void ReadTransfer::get_with(const Token& d, float& item) {
  unit_.mark_field();
  if (d.letter == 'F' || d.letter == 'E') {
    read_real_field(d, item);
  } else if (d.letter == 'A') {
    char bytes[4];
    read_bytes(d, bytes);
    std::memcpy(&item, bytes, 4);
  } else {
    fail(code::kRealItemDescriptor);
  }
}

void ReadTransfer::get(std::span<float> items) {
  size_t i = 0;
  while (i < items.size()) {
    const std::span<const Step> run = walk_.data_run(items.size() - i);
    if (run.empty()) {
      if (!walk_.advance_to_data(*this)) get(items[i++]);
      continue;
    }
    const Step* s = run.data();
    const Step* const end = s + run.size();
    // A deck line of eight-column fields, straight from the buffer: the one
    // pass stops before any field that holds a character that could end the
    // record, so the record's end need not be looked for first.
    if (!record_ended_ && s->blanks == 0 && s->eights > 1) {
      const size_t k = std::min(
          {static_cast<size_t>(s->eights), run.size(), static_cast<size_t>(record_lanes::kFields)});
      if (const char* q = unit_.buffered(8 * k)) {
        const int got = record_lanes::read_eights(q, static_cast<int>(k), s->plain_d, &items[i]);
        unit_.take_plain(8 * static_cast<size_t>(got));
        i += static_cast<size_t>(got);
        s += got;
        if (s == end) continue;
      }
    }
    // The common run: plain fields whose columns all lie in the record and
    // in the buffer, converted straight from it.
    size_t plain = 0;
    const char* const p = record_ended_ ? nullptr : unit_.plain_span(plain);
    size_t used = 0;
    for (; s != end; ++s) {
      const size_t at = used + static_cast<size_t>(s->blanks);
      // Eight-column fields side by side, as a deck line lays out ten:
      // converted in one pass; the field it stops at goes on below.
      if (s->eights > 1 && at < plain) {
        const size_t k = std::min({static_cast<size_t>(s->eights), static_cast<size_t>(end - s),
                                   static_cast<size_t>(record_lanes::kFields), (plain - at) / 8});
        if (k > 1) {
          const int got =
              record_lanes::read_eights(p + at, static_cast<int>(k), s->plain_d, &items[i]);
          if (got != 0) {
            used = at + 8 * static_cast<size_t>(got);
            i += static_cast<size_t>(got);
            s += got - 1;
            continue;
          }
        }
      }
      const size_t w = s->plain_w;
      if (w == 0 || at + w > plain ||
          !(w == 8 ? detail::read_eight(p + at, s->plain_d, items[i])
                   : read_plain_real(p + at, s->plain_w, s->plain_d, items[i]))) {
        break;
      }
      used = at + w;
      ++i;
    }
    if (used != 0) unit_.take_plain(used);
    for (; s != end; ++s) {
      if (s->blanks != 0) blanks(s->blanks);
      get_with(walk_.token_of(*s), items[i++]);
    }
  }
}

void ReadTransfer::get(Word4& item) {
  const Token& d = descriptor();
  unit_.mark_field();
  if (d.letter == 'A') {
    read_bytes(d, item.data());
  } else if (d.letter == 'I') {
    int32_t v = 0;
    read_int_field(d, v);
    std::memcpy(item.data(), &v, 4);
  } else {
    fail(code::kIntItemDescriptor);
  }
}

}  // namespace levelprof::recio
