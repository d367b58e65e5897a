// Repairing the traps of fixed columns in a deck: line ends the run does not
// take for line ends, TABs, text beyond a record's last field, and integers
// typed to the left of their field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "run/deck_grammar.h"
#include "tools/field_guess.h"
#include "tools/finding_codes.h"

namespace levelprof::tools {

struct FixOptions {
  bool expand_tabs = false;    // a TAB becomes the blanks up to the next tab stop of 8
  bool trim = false;           // cut what stands after a record's last field
  bool align = false;          // right-align integers typed to the left of their field
  bool tab_separated = false;  // a record's values apart by TABs go each into its own field
  bool shift_back = false;     // a line whose values all stand off their fields moves back
};

struct Fix {
  uint64_t line = 0;    // from 1, in the deck as given
  uint64_t column = 0;  // from 1
  std::string what;
  FindingCode code = FindingCode::kFixLoneLf;
};

// Hears each fix as it is found, in line order. Within a line the fixes come
// in column order, except on a line that goes on past its record's fields:
// there the fixes of the fields come first, then each TAB past them as it is
// met, then what is cut and the line's end.
class FixSink {
 public:
  virtual void fixed(const Fix& f) = 0;

 protected:
  ~FixSink() = default;
};

// Mends a deck as its bytes stream past, in blocks of any size: each line is
// appended to `out` as soon as it is finished, for the caller to take away, and a line is never
// held whole, only as far as its record's fields reach (80 columns at most); what stands after them
// is copied, or counted and cut, as it comes. So memory stays the same for a line of a gigabyte,
// and time grows with the deck's size alone.
class DeckFixer {
 public:
  DeckFixer(const FixOptions& options, std::string& out, FixSink& fixes);
  DeckFixer(const DeckFixer&) = delete;
  DeckFixer& operator=(const DeckFixer&) = delete;

  void bytes(const char* p, size_t n);
  // The deck has ended: the last line, unended, is finished as it stands.
  void end();
  // Whether any fix was made; when none was, the bytes written are the
  // bytes given.
  bool changed() const { return changed_; }

  // Records left as they read because the option that repairs them was not
  // given: the first line and how many.
  struct Left {
    uint64_t line = 0;
    uint64_t count = 0;
    void add(uint64_t l) { line = count++ == 0 ? l : line; }
  };
  const Left& tab_separated_left() const { return tabs_left_; }
  const Left& left_typed_left() const { return typed_left_; }
  // Lines whose values all stand off their fields, left without --shift-back.
  const Left& shifted_left() const { return shifted_left_; }
  // Counts typed to the left, which --align writes no guess into.
  const Left& counts_left() const { return counts_left_; }

 private:
  enum class LineKind { kOther, kTitle, kRecord };
  enum class Rank { kLineEnd, kTab, kAlign, kCut };  // the order of fixes in one column

  void line_bytes(const char* p, size_t n);
  void record_bytes(const char* p, size_t n);
  void separate_values();
  void shift_back(const ShiftedLine& s);
  void tab();
  void fixed_chars(const char* p, size_t n);
  void complete_head(bool line_ends);
  void align();
  void resolve_crs(bool before_lf);
  void end_line(bool ended, const char* why, uint64_t crs_removed);
  void start_line();
  std::optional<deck::Record> next_record();
  // `code` when the rank alone does not tell what kind of fix it is.
  void hold(uint64_t column, Rank rank, std::string what,
            std::optional<FindingCode> code = std::nullopt);
  void release_held();
  void report(const Fix& f);

  // What the fixer asks the grammar about a record depends on its kind,
  // group and count alone: a deck of 2000 cases has some 200,000 lines but
  // a few dozen such shapes, each asked about once.
  struct Shape {
    size_t last = 0;                    // the last column its fields reach
    std::vector<deck::Field> integers;  // its INTEGER fields
    std::vector<deck::Field> all;       // every field, to tell a shifted line by
  };
  const Shape& shape_of(const deck::Record& r);

  const FixOptions o_;
  std::string& out_;
  FixSink& fixes_;
  bool changed_ = false;
  bool after_end_mark_ = false;  // a Ctrl-Z was met: the rest is copied as it is
  uint64_t crs_ = 0;             // CRs not yet known to end a line alone or before an LF

  // The walk of the records, in the order the run reads them; it stops where
  // the counts no longer convert.
  deck::DeckOrder order_;
  std::optional<deck::Read> read_;
  int32_t read_line_ = 0;
  bool walk_over_ = false;
  Left tabs_left_, typed_left_, shifted_left_, counts_left_;
  std::map<std::tuple<deck::RecordKind, deck::Group, int32_t>, Shape> shapes_;

  // The line being read.
  uint64_t line_no_ = 1;
  bool line_started_ = false;
  LineKind kind_ = LineKind::kOther;
  deck::Record record_;
  const Shape* shape_ = nullptr;
  uint64_t given_ = 0;      // its bytes so far, as given
  uint64_t columns_ = 0;    // its columns so far, as fixed
  size_t last_ = 0;         // the last column its fields reach
  std::string head_;        // the fixed line up to last_
  std::string raw_;         // the record's first bytes as given, as far as a guess reads
  bool deferring_ = false;  // the line is held until its values are known
  bool shifted_ = false;    // its values all stand off their fields, and it stays so
  bool head_done_ = false;  // head_ written; what follows is past the fields
  uint64_t cut_ = 0;        // --trim: columns past last_, counted, not kept
  std::string cut_text_;    // their first few from the first non-blank on
  struct Held {
    Fix fix;
    Rank rank;
  };
  std::vector<Held> held_;  // the fixes of the head and of the line's end, sorted before told
  Fix scratch_;             // a line end's fix, its text's room kept from line to line
};

struct FixResult {
  std::string bytes;       // the deck as fixed
  std::vector<Fix> fixes;  // as told
};

// The deck in memory, fixed at once.
FixResult fix_deck(const std::string& bytes, const FixOptions& options);

}  // namespace levelprof::tools
