// What the deck server shows of a deck, in byte offsets of its text: the
// findings of check, what the run reads at a column, the outline, the value
// names beside the fields, and the repairs of fix as edits. Every answer
// comes from check, fix and the deck grammar; nothing here judges a deck
// on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/deck_grammar.h"
#include "tools/fix.h"

namespace levelprof::tools::lsp {

// Bytes [begin, end) of the text.
struct Span {
  size_t begin = 0, end = 0;
};

enum class Level { kError = 1, kWarning = 2, kInformation = 3 };

struct Finding {
  Span span;
  Level level = Level::kError;
  std::string code;  // "LP103"; empty for a note of the server's own
  std::string name;  // "left-typed-value"
  std::string message;
  bool unread = false;  // lines the run never reaches
};

// The findings of check on the text, each over the columns of its field.
// Findings on lines past where the run stops say so; the lines it never
// reaches get a note of their own, and so does a list cut short.
std::vector<Finding> deck_findings(const std::string& text);

// The deck's records as the run reads them: only CR LF ends one and a
// Ctrl-Z ends the data. Each knows the record of the grammar it stands for,
// as far as the counts the deck gives convert.
struct MappedRecord {
  size_t begin = 0, end = 0;  // its characters, without its CR LF
  std::optional<deck::Record> role;
};

class DeckMap {
 public:
  explicit DeckMap(const std::string& text);
  const std::vector<MappedRecord>& records() const { return records_; }
  // The record whose characters or CR LF hold byte `offset`; null past the data.
  const MappedRecord* at(size_t offset) const;
  size_t data_end() const { return data_end_; }

 private:
  std::vector<MappedRecord> records_;
  size_t data_end_ = 0;
};

// What the run reads at byte `offset`, in Markdown, and the columns it is about.
struct HoverText {
  Span span;
  std::string markdown;
};
std::optional<HoverText> hover_at(const DeckMap& map, const std::string& text, size_t offset);

// The outline: the run's records, each case with its groups, grain points
// and boundaries.
struct DeckSymbol {
  std::string name, detail;
  int kind = 0;  // the protocol's SymbolKind
  Span span, selection;
  std::vector<DeckSymbol> children;
};
std::vector<DeckSymbol> deck_symbols(const DeckMap& map, const std::string& text);

// The name of each value before its field, in records that meet `within`.
struct InlayName {
  size_t at = 0;
  std::string label;
};
std::vector<InlayName> inlay_names(const DeckMap& map, Span within);

// What `fix` with `options` changes, line by line: one edit for each line
// (ended by LF) whose bytes change, over the bytes that differ, with the
// fixes told on it.
struct LineEdit {
  Span span;
  std::string text;
  uint64_t line = 0;  // from 1, lines ended by LF
  std::vector<Fix> fixes;
};
std::vector<LineEdit> fix_edits(const std::string& text, const FixOptions& options);

// The edits of `fix --align` that leave every value the run reads as it is:
// none across a record's end, none that changes a field's reading.
std::vector<LineEdit> formatting_edits(const std::string& text, const DeckMap& map);

}  // namespace levelprof::tools::lsp
