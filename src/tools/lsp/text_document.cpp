#include "tools/lsp/text_document.h"

#include <algorithm>
#include <cstring>

namespace levelprof::tools::lsp {

namespace {

// The bytes of the UTF-8 character that begins with `lead`; a stray byte
// counts as one character of its own.
size_t char_bytes(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF8 ? 4 : 1;
}

}  // namespace

TextDocument::TextDocument(std::string text, int64_t version)
    : text_(std::move(text)), version_(version) {
  index_from(0);
}

void TextDocument::set(std::string text) {
  text_ = std::move(text);
  starts_.clear();
  index_from(0);
}

void TextDocument::replace(size_t begin, size_t end, std::string_view with) {
  begin = std::min(begin, text_.size());
  end = std::clamp(end, begin, text_.size());
  text_.replace(begin, end - begin, with);
  // A CR just before the change may now end its line with the LF after it.
  index_from(begin > 0 ? begin - 1 : 0);
}

void TextDocument::index_from(size_t from) {
  size_t k = starts_.empty() ? 0 : line_of(from);
  starts_.resize(k + 1);
  if (k == 0) starts_[0] = 0;
  const char* p = text_.data();
  const size_t n = text_.size();
  for (size_t i = starts_[k]; i < n;) {
    // Line ends are rare among a deck's bytes: find them a block at a time.
    const void* lf = std::memchr(p + i, '\n', n - i);
    const size_t stop = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p + i, '\r', stop - i);
    if (cr == nullptr) {
      if (lf == nullptr) break;
      starts_.push_back(stop + 1);
      i = stop + 1;
      continue;
    }
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - p);
    const size_t next = at + 1 < n && p[at + 1] == '\n' ? at + 2 : at + 1;
    starts_.push_back(next);
    i = next;
  }
}

size_t TextDocument::line_of(size_t offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

size_t TextDocument::line_end(size_t k) const {
  size_t e = k + 1 < starts_.size() ? starts_[k + 1] : text_.size();
  if (e > starts_[k] && k + 1 < starts_.size()) {
    --e;  // the LF or the lone CR
    if (text_[e] == '\n' && e > starts_[k] && text_[e - 1] == '\r') --e;
  }
  return e;
}

size_t TextDocument::offset(TextPosition p, Encoding e) const {
  if (p.line >= starts_.size()) return text_.size();
  const size_t begin = starts_[p.line], end = line_end(p.line);
  if (e == Encoding::kUtf8) return begin + std::min<uint64_t>(p.character, end - begin);
  uint64_t units = 0;
  size_t i = begin;
  while (i < end) {
    const size_t n = char_bytes(static_cast<unsigned char>(text_[i]));
    const uint64_t u = n == 4 ? 2 : 1;
    if (units + u > p.character) break;
    units += u;
    i = std::min(i + n, end);
  }
  return i;
}

TextPosition TextDocument::position(size_t offset, Encoding e) const {
  offset = std::min(offset, text_.size());
  const size_t k = line_of(offset);
  const size_t begin = starts_[k];
  // An offset inside a line end stands at the end of the line's text.
  const size_t stop = std::min(offset, line_end(k));
  if (e == Encoding::kUtf8) return {k, stop - begin};
  uint64_t units = 0;
  for (size_t i = begin; i < stop;) {
    const size_t n = char_bytes(static_cast<unsigned char>(text_[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return {k, units};
}

}  // namespace levelprof::tools::lsp
