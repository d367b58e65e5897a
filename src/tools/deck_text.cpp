/*
 * Splits the byte stream into records and editor lines at the same time. bytes takes plain
 * stretches in one go and leaves the rest to byte, a small state machine whose state (open record,
 * pending CR, mark) carries over between blocks, so a CR LF split across two blocks is still one
 * line end. offset_ and line_start_ give positions in the stream, while the queries work on the
 * kept text of the records. After summarise_from, finished records from the given number on are
 * noted and dropped.
 */
#include "tools/deck_text.h"

#include <algorithm>

namespace levelprof::tools {

namespace {

constexpr char kCtrlZ = 26;

bool blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

void DeckText::bytes(const char* p, size_t n) {
  for (size_t i = 0; i < n;) {
    if (open_ && !cr_pending_ && !marked_) {
      // The bytes of a record up to its end, taken in one go.
      size_t k = i;
      while (k < n && p[k] != '\r' && p[k] != '\n' && p[k] != kCtrlZ) ++k;
      if (k > i) {
        add_chars(p + i, k - i);
        offset_ += k - i;
        i = k;
        continue;
      }
    }
    byte(p[i++]);
  }
}

Spot DeckText::spot_here() const {
  return Spot{Position{line_, offset_ - line_start_ + 1}, open_ ? record_count() : 0, line_text_};
}

void DeckText::byte(char c) {
  if (marked_) {
    if (!blank(c) && c != '\r' && c != '\n' && c != kCtrlZ) after_mark_ = true;
    return;
  }
  // Only now is it known what the CR was. For A CR CR LF the first CR joins the record and the
  // second, with the LF, ends it.
  if (cr_pending_) {
    cr_pending_ = false;
    if (c == '\n') {
      end_record();
      new_line();
      return;
    }
    add_lone_cr();
  }
  if (c == kCtrlZ) {
    // The spot must be taken while the record is open; after end_record it would name record 0.
    mark_ = spot_here();
    marked_ = true;
    mark_mid_line_ = offset_ > line_start_;
    end_ = mark_.pos;
    if (open_) end_record();
    return;
  }
  // A CR opens a record too, so an empty line counts as an empty record, while a Ctrl-Z, handled
  // above, opens none.
  if (!open_) {
    Record r;
    r.begin = offset_;
    r.line = line_;
    records_.push_back(std::move(r));
    ++count_;
    open_ = true;
  }
  if (c == '\r') {
    cr_pending_ = true;
    ++offset_;
    return;
  }
  if (c == '\n') {
    if (lf_count_++ == 0) first_lf_ = spot_here();
    add_char(c);
    new_line();
    return;
  }
  add_char(c);
  ++offset_;
}

// A CR without LF is a character of the record.
void DeckText::add_lone_cr() {
  // byte has already counted the CR, so the offset steps back for the spot to name the CR's own
  // column.
  --offset_;
  if (cr_count_++ == 0) first_cr_ = spot_here();
  add_char('\r');
  ++offset_;
}

// Past a line's end byte, an editor's line begins.
void DeckText::new_line() {
  ++line_;
  ++offset_;
  line_start_ = offset_;
  line_text_.clear();
}

void DeckText::add_char(char c) {
  Record& r = records_.back();
  ++r.length;
  if (r.text.size() < kKept) {
    r.text += c;
  } else if (r.far == 0 && !blank(c)) {
    r.far = r.length;
  }
  if (c != '\n' && line_text_.size() < kKept) line_text_ += c;
}

// As add_char for each of n bytes that neither end a line nor the data.
void DeckText::add_chars(const char* p, size_t n) {
  Record& r = records_.back();
  const uint64_t before = r.length;
  r.length += n;
  const size_t take = std::min(n, kKept - std::min(kKept, r.text.size()));
  r.text.append(p, take);
  // With 150 characters kept and 20 to add, 10 are kept and the search starts at j = 10, which is
  // column 161.
  for (size_t j = take; r.far == 0 && j < n; ++j) {
    if (!blank(p[j])) r.far = before + j + 1;
  }
  line_text_.append(p, std::min(n, kKept - std::min(kKept, line_text_.size())));
}

void DeckText::end_record() {
  open_ = false;
  const uint64_t number = record_count();
  if (summary_from_ != 0 && number >= summary_from_) {
    note_unread(records_.back(), number);
    records_.pop_back();
  }
}

void DeckText::end() {
  if (cr_pending_) {
    cr_pending_ = false;
    add_lone_cr();
  }
  if (!marked_) end_ = Position{line_, offset_ - line_start_ + 1};
  if (open_) end_record();
}

void DeckText::note_unread(const Record& r, uint64_t number) {
  const bool text =
      r.far != 0 || std::any_of(r.text.begin(), r.text.end(), [](char c) { return !blank(c); });
  if (!text) return;
  // The first one is copied because its record leaves the window, and find still has to serve it.
  if (unread_first_ == 0) {
    unread_first_ = number;
    unread_record_ = r;
  }
  unread_last_line_ = r.line;
}

void DeckText::summarise_from(uint64_t r) {
  summary_from_ = std::max<uint64_t>(r, 1);
  // Complete records already held from r on are summed up now, in order.
  const uint64_t complete = record_count() - (open_ ? 1 : 0);
  for (uint64_t k = std::max(summary_from_, first_); k <= complete; ++k) {
    note_unread(records_[k - first_], k);
  }
  if (summary_from_ < first_ + records_.size()) {
    const auto from =
        records_.begin() + static_cast<long>(std::max(summary_from_, first_) - first_);
    // An open record stays, as its bytes are still arriving; end_record deals with it when it
    // ends.
    records_.erase(from, records_.end() - (open_ ? 1 : 0));
  }
}

const DeckText::Record* DeckText::find(uint64_t r) const {
  if (r >= first_ && r - first_ < records_.size()) return &records_[r - first_];
  if (r != 0 && r == unread_first_) return &unread_record_;
  return nullptr;
}

std::string_view DeckText::record(uint64_t r) const {
  const Record* rec = find(r);
  return rec != nullptr ? std::string_view(rec->text) : std::string_view();
}

uint64_t DeckText::far_text_column(uint64_t r) const {
  const Record* rec = find(r);
  return rec != nullptr ? rec->far : 0;
}

Position DeckText::position(uint64_t r, uint64_t column) const {
  const Record* rec = find(r);
  if (rec == nullptr) return end_;
  const uint64_t off = column > 0 ? column - 1 : 0;
  const std::string_view text(rec->text);
  const std::string_view before = text.substr(0, std::min<size_t>(off, text.size()));
  const auto lfs = static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t last_lf = before.rfind('\n');
  return Position{rec->line + lfs, last_lf == std::string_view::npos ? off + 1 : off - last_lf};
}

std::string_view DeckText::line_at(uint64_t r, uint64_t column, uint64_t* line_begin) const {
  const Record* rec = find(r);
  if (line_begin != nullptr) *line_begin = 1;
  if (rec == nullptr) return {};
  const std::string_view text(rec->text);
  const size_t off = std::min<size_t>(column > 0 ? column - 1 : 0, text.size());
  // An LF at off itself is left out of the search, so it belongs to the line it ends.
  const size_t lf = text.substr(0, off).rfind('\n');
  const size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
  const size_t end = std::min(text.find('\n', begin), text.size());
  if (line_begin != nullptr) *line_begin = begin + 1;
  return text.substr(begin, end - begin);
}

void DeckText::release_before(uint64_t r) {
  // The open record is kept whatever r is, because add_char writes to records_.back().
  while (!records_.empty() && first_ < r && !(open_ && records_.size() == 1)) {
    records_.pop_front();
    ++first_;
  }
}

}  // namespace levelprof::tools
