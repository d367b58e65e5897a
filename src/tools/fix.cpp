#include "tools/fix.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

#include "recio/input.h"
#include "run/platform.h"
#include "tools/authoring.h"
#include "tools/check.h"
#include "tools/deck_inputs.h"
#include "tools/deck_text.h"
#include "tools/field_guess.h"
#include "tools/output_file.h"
#include "tools/wording.h"

namespace levelprof::tools {

namespace {

using deck::RecordKind;

constexpr char kCtrlZ = 26;
// The fixes of line ends, which a deck typed on another system needs on
// every line.
constexpr const char* kLoneLfFix = "LF alone ends the line: made CR LF";
constexpr const char* kLoneCrFix = "CR alone ends the line: made CR LF";
constexpr uint64_t kTabStop = 8;

// The bytes that end a line or the data; every other byte belongs to a line.
constexpr std::array<bool, 256> kLineEnding = [] {
  std::array<bool, 256> t{};
  for (const char c : {'\r', '\n', kCtrlZ}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

size_t line_bytes_in(const char* p, size_t n) {
  size_t k = 0;
  while (k < n && !kLineEnding[static_cast<unsigned char>(p[k])]) ++k;
  return k;
}

// A line end's fix is one of three, told apart by what it says.
FindingCode line_end_code(const std::string& what) {
  return what == kLoneLfFix   ? FindingCode::kFixLoneLf
         : what == kLoneCrFix ? FindingCode::kFixLoneCr
                              : FindingCode::kFixCrsRemoved;
}

}  // namespace

DeckFixer::DeckFixer(const FixOptions& options, std::string& out, FixSink& fixes)
    : o_(options), out_(out), fixes_(fixes) {}

void DeckFixer::bytes(const char* p, size_t n) {
  for (size_t i = 0; i < n;) {
    if (after_end_mark_) {
      out_.append(p + i, n - i);
      return;
    }
    const char c = p[i];
    if (crs_ > 0 && c != '\r') {
      resolve_crs(c == '\n');
      if (c == '\n') {
        ++i;
        continue;
      }
    }
    if (c == '\r') {
      ++crs_;
      ++i;
    } else if (c == '\n') {
      end_line(true, kLoneLfFix, 0);
      ++i;
    } else if (c == kCtrlZ) {
      // Nothing after the end mark is read: it stays as it is.
      end();
      after_end_mark_ = true;
    } else {
      const size_t k = line_bytes_in(p + i, n - i);
      line_bytes(p + i, k);
      i += k;
    }
  }
}

void DeckFixer::end() {
  if (after_end_mark_) return;
  if (crs_ > 0) resolve_crs(false);
  // The last line is never ended; empty, it is no line at all.
  if (line_started_) end_line(false, nullptr, 0);
}

void DeckFixer::resolve_crs(bool before_lf) {
  const uint64_t crs = crs_;
  crs_ = 0;
  if (before_lf) {
    end_line(true, nullptr, crs - 1);
    return;
  }
  // A CR alone ends a line where the editor showed one.
  for (uint64_t k = 0; k < crs; ++k) end_line(true, kLoneCrFix, 0);
}

void DeckFixer::start_line() {
  line_started_ = true;
  given_ = columns_ = 0;
  head_.clear();
  head_done_ = false;
  cut_ = 0;
  cut_text_.clear();
  raw_.clear();
  if (const std::optional<deck::Record> r = next_record()) {
    record_ = *r;
    const bool title = r->kind == RecordKind::kRunTitle || r->kind == RecordKind::kCaseTitle;
    kind_ = title ? LineKind::kTitle : LineKind::kRecord;
    shape_ = &shape_of(*r);
    last_ = shape_->last;
    // Values apart by TABs, and a line shifted off its fields, are told from
    // the whole line; so is whether --align may touch it.
    deferring_ = (o_.tab_separated || o_.shift_back || o_.align) && kind_ == LineKind::kRecord;
    shifted_ = false;
  } else {
    kind_ = LineKind::kOther;
  }
}

const DeckFixer::Shape& DeckFixer::shape_of(const deck::Record& r) {
  auto [at, added] = shapes_.try_emplace({r.kind, r.group, r.count});
  if (added) {
    at->second.last = static_cast<size_t>(deck::last_column(r));
    at->second.all = deck::fields_of(r);
    for (const deck::Field& f : at->second.all) {
      if (f.letter == 'I') at->second.integers.push_back(f);
    }
  }
  return at->second;
}

std::optional<deck::Record> DeckFixer::next_record() {
  if (walk_over_) return std::nullopt;
  if (!read_ || ++read_line_ >= read_->lines()) {
    read_ = order_.next();
    read_line_ = 0;
    if (!read_) {
      walk_over_ = true;
      return std::nullopt;
    }
  }
  return read_->line(read_line_);
}

void DeckFixer::line_bytes(const char* p, size_t n) {
  if (n == 0) return;
  if (!line_started_) start_line();
  if (kind_ == LineKind::kOther) {
    given_ += n;
    out_.append(p, n);
    return;
  }
  if (kind_ == LineKind::kTitle) {
    // A title echoes its TABs in the report, so they stay.
    given_ += n;
    fixed_chars(p, n);
    return;
  }
  // What a guess reads of a record is kept as the check keeps it.
  if (raw_.size() < DeckText::kKept || deferring_) {
    raw_.append(p, deferring_ ? n : std::min(n, DeckText::kKept - raw_.size()));
  }
  if (!deferring_) {
    record_bytes(p, n);
  } else if (raw_.size() > DeckText::kKept) {
    // Too long for values apart by TABs: the line goes on as it stands.
    deferring_ = false;
    record_bytes(raw_.data(), raw_.size());
    raw_.resize(DeckText::kKept);
  }
}

void DeckFixer::record_bytes(const char* p, size_t n) {
  while (n > 0) {
    const void* t = std::memchr(p, '\t', n);
    const size_t k = t == nullptr ? n : static_cast<size_t>(static_cast<const char*>(t) - p);
    given_ += k;
    fixed_chars(p, k);
    if (t == nullptr) return;
    tab();
    p += k + 1;
    n -= k + 1;
  }
}

// A TAB reads as one blank column, so one blank keeps the values; the
// editor showed it up to the next tab stop, which moves what follows.
void DeckFixer::tab() {
  const uint64_t column = ++given_;
  const uint64_t n = o_.expand_tabs ? kTabStop - columns_ % kTabStop : 1;
  const bool past_fields = columns_ >= last_;
  if (past_fields && !head_done_) complete_head(false);
  // Cut with the rest of the line, it needs no fix of its own.
  if (!(past_fields && o_.trim)) {
    hold(column, Rank::kTab,
         o_.expand_tabs ? "TAB expanded to " + plural(n, "blank", "blanks") + ", up to column " +
                              std::to_string(columns_ + n + 1) + " as an editor shows it"
                        : std::string("TAB made one blank, which reads the same"));
  }
  static constexpr char kBlanks[kTabStop + 1] = "        ";
  fixed_chars(kBlanks, static_cast<size_t>(n));
}

void DeckFixer::fixed_chars(const char* p, size_t n) {
  columns_ += n;
  if (!head_done_) {
    const size_t k = std::min(n, last_ - head_.size());
    head_.append(p, k);
    p += k;
    n -= k;
    if (n == 0) return;
    complete_head(false);
  }
  if (!o_.trim) {
    out_.append(p, n);
    return;
  }
  // Cut: only the count and the first characters a message quotes are kept.
  cut_ += n;
  if (cut_text_.size() > kQuoted) return;
  size_t i = 0;
  if (cut_text_.empty()) {
    while (i < n && p[i] == ' ') ++i;
  }
  cut_text_.append(p + i, std::min(n - i, kQuoted + 1 - cut_text_.size()));
}

// The fields are all in: aligned, they go out, and their fixes are told
// unless the line's end is still to be sorted among them.
void DeckFixer::complete_head(bool line_ends) {
  if (kind_ == LineKind::kRecord) align();
  out_.append(head_.data(), head_.size());
  head_done_ = true;
  if (!line_ends) release_held();
}

// Integers typed to the left of their field: right-aligned with --align,
// else the line is noted for the repair named after the check.
void DeckFixer::align() {
  for (const deck::Field& f : shape_->integers) {
    const auto begin = static_cast<size_t>(f.column - 1);
    if (begin >= head_.size()) break;
    const std::string_view chars =
        std::string_view(head_).substr(begin, static_cast<size_t>(f.width));
    // A comma ends the field early and moves every field after it; that
    // is a different fault, left as it stands.
    if (o_.align && chars.find(',') != std::string_view::npos) return;
    // Moved back, the line's values read otherwise: no guess of a field holds.
    if (shifted_) return;
    const std::optional<LeftTyped> t = left_typed(f, chars);
    if (!t) continue;
    // A count decides which records follow: a guess there is the author's to make.
    if (is_count(f)) {
      counts_left_.add(line_no_);
      continue;
    }
    if (!o_.align) {
      typed_left_.add(line_no_);
      return;
    }
    hold(static_cast<uint64_t>(f.column), Rank::kAlign,
         f.words + " in " + deck::columns_text(f) + " right-aligned: '" +
             shown(t->typed, Unprintable::kQuery) + "' read " + t->read + ", now reads " +
             t->meant);
    head_.replace(begin, chars.size(), t->aligned);
  }
}

// --tab-separated: the held line's values each in its own field, or the
// line as it stands when they are not apart by TABs.
void DeckFixer::separate_values() {
  deferring_ = false;
  const std::optional<TabSeparated> t =
      o_.tab_separated ? tab_separated(record_, raw_) : std::nullopt;
  // The shape's fields tell a shifted line; the line's own name its values.
  if (!t && shifted_line(record_, shape_->all, raw_)) {
    if (const std::optional<ShiftedLine> s = shifted_line(record_, raw_)) {
      if (o_.shift_back) return shift_back(*s);
      shifted_ = true;
      shifted_left_.add(line_no_);
    }
  }
  if (!t) {
    record_bytes(raw_.data(), raw_.size());
    return;
  }
  head_ = t->fields;
  given_ = t->used;
  columns_ = last_;
  hold(t->first_tab, Rank::kTab,
       "values apart by TABs put each in its own field: " + t->means() + " (it read " + t->reads() +
           ")",
       FindingCode::kFixTabSeparated);
  const std::string_view rest = std::string_view(raw_).substr(t->used);
  if (rest.find_first_not_of(" \t") != std::string_view::npos) {
    record_bytes(rest.data(), rest.size());
  }
}

// --shift-back: the held line moved back, so its values stand in their fields.
void DeckFixer::shift_back(const ShiftedLine& s) {
  const std::string& moved = s.line;
  head_ = moved.substr(0, std::min(last_, moved.size()));
  columns_ = head_.size();
  const std::string_view rest =
      moved.size() > last_ ? std::string_view(moved).substr(last_) : std::string_view();
  given_ = raw_.size() - rest.size();
  const std::string cols = plural(std::abs(s.by), "column", "columns");
  hold(1, Rank::kTab,
       std::string("line moved back ") + cols + (s.by > 0 ? " to the left" : " to the right") +
           ", as its values all stood " + cols + " off their fields: now reads " +
           values_meant(s.values) + " (it read " + values_read(s.values) + ")",
       FindingCode::kFixShiftedBack);
  if (!rest.empty()) record_bytes(rest.data(), rest.size());
}

void DeckFixer::end_line(bool ended, const char* why, uint64_t crs_removed) {
  if (!line_started_) start_line();  // an empty line is a record too
  if (deferring_) separate_values();
  if (kind_ == LineKind::kRecord && !o_.tab_separated && tab_separated(record_, raw_)) {
    tabs_left_.add(line_no_);
  } else if (kind_ == LineKind::kRecord && !o_.shift_back && !o_.align &&
             shifted_line(record_, shape_->all, raw_)) {
    shifted_left_.add(line_no_);
  }
  if (kind_ != LineKind::kOther) {
    if (!head_done_) complete_head(true);
    if (cut_ > 0) {
      hold(last_ + 1, Rank::kCut,
           plural(cut_, "character", "characters") + " after column " + std::to_string(last_) +
               ", which the run does not read, cut" +
               (cut_text_.empty() ? std::string(" (blanks)")
                                  : ": '" + shown(cut_text_, Unprintable::kQuery) + "'"));
    }
  }
  if (why != nullptr || crs_removed > 0) {
    if (why != nullptr) {
      scratch_.what.assign(why);
    } else {
      scratch_.what = plural(crs_removed, "CR", "CRs") +
                      " before the CR LF removed (the run would read them as characters)";
    }
    if (held_.empty()) {
      // The common case, a line end and nothing else, is told at once.
      scratch_.line = line_no_;
      scratch_.column = given_ + 1;
      scratch_.code = line_end_code(scratch_.what);
      report(scratch_);
    } else {
      hold(given_ + 1, Rank::kLineEnd, scratch_.what);
    }
  }
  release_held();
  if (ended) out_.append("\r\n");
  if (kind_ == LineKind::kRecord) {
    // The counts say which records follow, as the run reads them from the
    // fixed fields; where they do not convert the walk stops.
    if (record_.kind == RecordKind::kCaseCount) {
      const auto ncase = read_integers(head_, record_);
      if (ncase) order_.set_case_count((*ncase)[0]);
      walk_over_ = walk_over_ || !ncase;
    } else if (record_.kind == RecordKind::kCaseSize) {
      const auto size = read_integers(head_, record_);
      if (size) order_.set_case_size((*size)[0], (*size)[1], (*size)[2]);
      walk_over_ = walk_over_ || !size;
    }
  }
  line_started_ = false;
  ++line_no_;
}

void DeckFixer::hold(uint64_t column, Rank rank, std::string what,
                     std::optional<FindingCode> code) {
  const FindingCode codes[] = {
      line_end_code(what),
      o_.expand_tabs ? FindingCode::kFixTabExpanded : FindingCode::kFixTabMadeBlank,
      FindingCode::kFixRightAligned, FindingCode::kFixTextCut};
  Fix f{line_no_, column, std::move(what), code.value_or(codes[static_cast<int>(rank)])};
  if (head_done_ && rank == Rank::kTab) {
    report(f);  // past the fields, TABs come in column order by themselves
  } else {
    held_.push_back({std::move(f), rank});
  }
}

void DeckFixer::release_held() {
  std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
    return a.fix.column != b.fix.column ? a.fix.column < b.fix.column : a.rank < b.rank;
  });
  for (const Held& h : held_) report(h.fix);
  held_.clear();
}

void DeckFixer::report(const Fix& f) {
  changed_ = true;
  fixes_.fixed(f);
}

namespace {

class Collect final : public FixSink {
 public:
  explicit Collect(std::vector<Fix>& fixes) : fixes_(fixes) {}
  void fixed(const Fix& f) override { fixes_.push_back(f); }

 private:
  std::vector<Fix>& fixes_;
};

// Fixes a deck and checks what it writes in the same pass: the checker reads
// the fixed bytes block by block as the fixer makes them, so the deck is
// read once and never held whole.
class CheckedFix {
 public:
  CheckedFix(const FixOptions& options, std::ostream& out, FixSink& fixes)
      : out_(out), fixer_(options, pending_, fixes) {}

  // Fixes all of `in` into the output; the findings are those of the deck
  // written. Throws DeckReadError.
  CheckResult run(recio::ByteReader& in, const std::string& name) {
    auto fixed = DeckSource::produced(
        [this, &in](char* buf, size_t cap) { return produce(in, buf, cap); }, name);
    return check_source(*fixed);
  }
  const DeckFixer& fixer() const { return fixer_; }

 private:
  // What the fixer made of the next block, written out and kept until the
  // checker has read it.
  size_t produce(recio::ByteReader& in, char* buf, size_t cap) {
    while (taken_ == pending_.size() && !ended_) {
      pending_.clear();
      taken_ = 0;
      if (in.peek() == recio::ByteReader::kEnd) {
        fixer_.end();
        ended_ = true;
      } else {
        const size_t n = in.available();
        fixer_.bytes(in.data(), n);
        in.skip(n);
      }
      out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    }
    const size_t k = std::min(cap, pending_.size() - taken_);
    std::memcpy(buf, pending_.data() + taken_, k);
    taken_ += k;
    return k;
  }

  std::ostream& out_;
  std::string pending_;
  size_t taken_ = 0;
  bool ended_ = false;
  DeckFixer fixer_;
};

// Tells each fix on standard error as DECK:LINE:COL: fixed: ..., gathered
// into blocks, as standard error writes at once whatever it is given. A line
// end mended on every line of a deck is told once, at its first line, and
// the rest are counted in one line at the end, as check sums them up.
class FixReport final : public FixSink {
 public:
  FixReport(const std::string& deck, std::ostream& err) : deck_(deck), err_(err) {}

  void fixed(const Fix& f) override {
    for (LineEnds& e : line_ends_) {
      if (f.what == e.what && e.count++ > 0) return;
    }
    text_ += deck_;
    text_ += ':';
    text_ += std::to_string(f.line);
    text_ += ':';
    text_ += std::to_string(f.column);
    text_ += ": fixed: ";
    text_ += f.what;
    text_ += " [" + code_label(f.code) + "]\n";
    if (text_.size() >= kBlock) flush();
  }

  // The counts of the line ends told once, then the rest of the report.
  void finish() {
    for (const LineEnds& e : line_ends_) {
      if (e.count < 2) continue;
      const uint64_t more = e.count - 1;
      text_ += deck_ + ": fixed: and so " +
               (more == 1 ? "does 1 more line" : "do " + std::to_string(more) + " more lines") +
               ": " + std::string(e.what) + " [" + code_label(e.code) + "]\n";
    }
    flush();
  }

  // What --align leaves as it stands, and why.
  void align_left(const DeckFixer& fixer) {
    const DeckFixer::Left& counts = fixer.counts_left();
    const DeckFixer::Left& shifted = fixer.shifted_left();
    if (counts.count > 0) {
      err_ << "levelprof-tools fix: --align left " << plural(counts.count, "count", "counts")
           << " typed to the left as " << (counts.count == 1 ? "it stands" : "they stand")
           << " (line " << counts.line
           << (counts.count > 1 ? " and " + std::to_string(counts.count - 1) + " more" : "")
           << "): NCASE, N, ND and NE decide which records follow, so a guess is not written "
              "there; type "
           << (counts.count == 1 ? "it" : "them") << " right-aligned\n";
    }
    if (shifted.count > 0) {
      err_ << "levelprof-tools fix: --align left " << plural(shifted.count, "line", "lines")
           << " whose values all stand off their fields as "
           << (shifted.count == 1 ? "it stands" : "they stand") << " (line " << shifted.line
           << (shifted.count > 1 ? " and " + std::to_string(shifted.count - 1) + " more" : "")
           << "): fix " << kShiftBackOption << " moves " << (shifted.count == 1 ? "it" : "them")
           << " back\n";
    }
  }

  // The errors that the deck written as `written` still holds, as check
  // names them, then the option of fix or the edit that would repair them.
  void errors_left(const std::string& written, const CheckResult& check, const DeckFixer& fixer,
                   const FixOptions& o) {
    for (const Diagnostic& d : check.diagnostics) {
      if (d.severity != Severity::kError) continue;
      err_ << written << ':' << d.pos.line << ':' << d.pos.column << ": error: " << d.message
           << " [" << code_label(d.code) << "]\n";
    }
    const auto lines = [](const DeckFixer::Left& left) {
      return "line " + std::to_string(left.line) +
             (left.count > 1 ? " and " + std::to_string(left.count - 1) + " more" : "");
    };
    err_ << "levelprof-tools fix: " << plural(check.errors, "error remains", "errors remain")
         << " in the fixed deck; ";
    if (!o.tab_separated && fixer.tab_separated_left().count > 0) {
      err_ << "the values of " << lines(fixer.tab_separated_left()) << " stand apart by TABs: fix "
           << kTabSeparatedOption << " puts each in its own field\n";
    } else if (!o.shift_back && fixer.shifted_left().count > 0) {
      err_ << "the values of " << lines(fixer.shifted_left()) << " all stand off their fields: fix "
           << kShiftBackOption << " moves the line back\n";
    } else if (!o.align && fixer.left_typed_left().count > 0) {
      err_ << "an integer is typed to the left of its field on " << lines(fixer.left_typed_left())
           << ": fix --align right-aligns it\n";
    } else {
      err_ << "no option of fix repairs " << (check.errors == 1 ? "it" : "them")
           << ": edit the deck where each points (levelprof-tools check says why)\n";
    }
  }

 private:
  void flush() {
    err_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  struct LineEnds {
    std::string_view what;
    FindingCode code;
    uint64_t count = 0;
  };
  LineEnds line_ends_[2] = {{kLoneLfFix, FindingCode::kFixLoneLf},
                            {kLoneCrFix, FindingCode::kFixLoneCr}};
  static constexpr size_t kBlock = 64 * 1024;
  const std::string& deck_;
  std::ostream& err_;
  std::string text_;
};

const char* kind_words(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::kDirectory:
      return "a directory";
    case platform::FileKind::kPipe:
      return "a pipe";
    case platform::FileKind::kDevice:
      return "a device";
    case platform::FileKind::kMissing:
    case platform::FileKind::kRegular:
      break;
  }
  return "a file";
}

// Why --in-place cannot replace `deck`, or nothing. Replacing a pipe or a
// device would lose what it held, and reading one could wait for ever: that
// is told before anything is read.
std::string in_place_refusal(const Args& a, const std::string& deck) {
  if (a.has("output")) return "-o and --in-place exclude each other";
  if (deck == "-") return "--in-place needs a deck file, not standard input";
  const platform::FileKind kind = platform::file_facts(deck).kind;
  if (kind == platform::FileKind::kRegular || kind == platform::FileKind::kMissing) return "";
  return "--in-place replaces a regular file, and " + deck + " is " + kind_words(kind) +
         "; write the fixed deck with -o OUT instead";
}

}  // namespace

int fix_command(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& deck = a.decks.front();
  const bool in_place = a.has("in-place");
  if (const std::string why = in_place ? in_place_refusal(a, deck) : ""; !why.empty()) {
    err << "levelprof-tools fix: " << why << "\n";
    return kUsageError;
  }
  const FixOptions o{a.has("expand-tabs"), a.has("trim"), a.has("align"), a.has("tab-separated"),
                     a.has("shift-back")};
  // -o naming the deck itself would replace it: that is what --in-place says.
  // A deck reached through a symbolic link is replaced where it lies, and
  // the link stays; it keeps its owner, group and mode.
  Output target(in_place ? deck : a.value("output"), out, a.out_fd, a.has("force"));
  if (!target.open(in_place ? std::vector<std::string>{} : a.decks, err)) return kUsageError;
  std::unique_ptr<DeckSource> src = open_input(deck, err);
  if (!src) return kUsageError;
  // The deck streams through, a line at a time, whatever its size, and what
  // is written is checked as it goes.
  FixReport report(deck, err);
  CheckedFix fix(o, target.stream(), report);
  const std::string written = in_place ? deck : target.to_file() ? a.value("output") : "-";
  CheckResult check;
  try {
    check = fix.run(*src, written);
  } catch (const DeckReadError& e) {
    report.finish();
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  report.finish();
  // The deck is read to its end: closed before the new deck takes its name,
  // as Windows renames nothing over a file that is open.
  src.reset();
  // Nothing to change: the file stays as it is, and the copy is dropped.
  const bool written_ok = (in_place && !fix.fixer().changed()) || target.commit(err);
  if (!written_ok) return kUsageError;
  if (o.align) report.align_left(fix.fixer());
  if (check.errors == 0) return 0;
  report.errors_left(written, check, fix.fixer(), o);
  return 1;
}

FixResult fix_deck(const std::string& bytes, const FixOptions& options) {
  FixResult r;
  Collect fixes(r.fixes);
  DeckFixer fixer(options, r.bytes, fixes);
  fixer.bytes(bytes.data(), bytes.size());
  fixer.end();
  return r;
}

}  // namespace levelprof::tools
