// A document as the editor holds it: its text, its version, and the lines
// the protocol counts (ended by LF, CR LF or CR alone), with positions in
// UTF-8 bytes or UTF-16 code units as the client and server agreed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levelprof::tools::lsp {

enum class Encoding { kUtf8, kUtf16 };

struct TextPosition {
  uint64_t line = 0;       // from 0
  uint64_t character = 0;  // from 0, in the agreed units
};

class TextDocument {
 public:
  TextDocument(std::string text, int64_t version);

  const std::string& text() const { return text_; }
  int64_t version() const { return version_; }

  // Bytes [begin, end) replaced by `with`.
  void replace(size_t begin, size_t end, std::string_view with);
  void set(std::string text);
  void set_version(int64_t v) { version_ = v; }

  // The byte offset of `p`. A line past the last is the end of the text; a
  // character past its line's end is that end; a character inside a
  // multi-unit character is that character's start.
  size_t offset(TextPosition p, Encoding e) const;
  TextPosition position(size_t offset, Encoding e) const;

  size_t line_count() const { return starts_.size(); }
  // The byte where line k begins, and where its text ends (before its line end).
  size_t line_begin(size_t k) const { return starts_[k]; }
  size_t line_end(size_t k) const;
  // The line that holds byte `offset`.
  size_t line_of(size_t offset) const;

 private:
  // The lines from the one that holds byte `from` on are found again.
  void index_from(size_t from);

  std::string text_;
  int64_t version_;
  std::vector<size_t> starts_;
};

}  // namespace levelprof::tools::lsp
