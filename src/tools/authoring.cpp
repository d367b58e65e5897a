/*
 * Turns a deck into an editable JSON or CSV input file, and such a file back into a deck, as two
 * command functions that return an exit status. Export streams straight from the deck source to
 * the output and commits only if the reader met no failure. Import runs in two stages: the parsed
 * file goes through a deck writer into a held buffer, and the real output is opened only once the
 * parse has given no errors and the buffer has lost nothing. In both, messages go to the error
 * stream and a return before the commit means failure.
 */
#include "tools/authoring.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "run/platform.h"
#include "tools/deck_inputs.h"
#include "tools/deck_source.h"
#include "tools/deck_text.h"
#include "tools/deck_writer.h"
#include "tools/import.h"
#include "tools/output_file.h"
#include "tools/text_stream.h"
#include "tools/wording.h"

namespace levelprof::tools {

const char* const kImportHelp =
    "Usage: levelprof-tools import FILE [--format json|csv] [-o DECK [--force]]\n"
    "       levelprof-tools import --template csv|json [-o FILE [--force]]\n"
    "\n"
    "Writes the deck that FILE describes, FILE being the JSON or CSV that\n"
    "export --inputs writes (or a spreadsheet saved in its layout; see the manual).\n"
    "The format follows --format, else FILE's extension, else its first character;\n"
    "JSON is read strictly (a fault is named by line and column), and a UTF-8\n"
    "byte-order mark before either format is passed over.\n"
    "Every field is right-aligned in its columns and each REAL is written so that\n"
    "levelprof reads back exactly the float given, with a decimal point of its own\n"
    "and an exponent where the field needs one. Lines end in CR LF; titles are\n"
    "padded to 80 columns.\n"
    "\n"
    "  --template csv|json\n"
    "                 write an input file for a new deck instead: one case of two\n"
    "                 sections, grain points and boundaries, every value empty and\n"
    "                 told in notes (CSV rows beginning with #, JSON members whose\n"
    "                 key begins with //), which import passes over\n"
    "  -o DECK        write to DECK instead of standard output (never FILE itself),\n"
    "                 through a temporary file and a rename: an old DECK keeps its\n"
    "                 owner, group and mode, and stays whole if the write fails\n"
    "  --force        replace DECK even when it is read-only or has several hard\n"
    "                 links (its other links keep the old deck)\n"
    "\n"
    "Each fault is named as FILE:LINE: error: ROW: FIELD: REASON: a value its field\n"
    "cannot hold, a count that disagrees with the rows given, a missing field, a\n"
    "title over 80 characters. Then no deck is written.\n"
    "\n"
    "Exit status: 0 written, 2 faults in FILE or a file that cannot be used.\n";

const char* const kFixHelp =
    "Usage: levelprof-tools fix DECK [-o OUT | --in-place] [--force] [--expand-tabs]\n"
    "                           [--trim] [--align] [--tab-separated] [--shift-back]\n"
    "\n"
    "Rewrites DECK so that it reads as its author meant, naming each change as\n"
    "DECK:LINE:COL: fixed: ... on standard error.\n"
    "\n"
    "Always: lines ending in LF alone or CR alone end in CR LF; a TAB in a record\n"
    "other than a title becomes one blank, which reads the same.\n"
    "  --expand-tabs  a TAB becomes the blanks up to the next tab stop of 8, as an\n"
    "                 editor showed it (this moves the fields after it)\n"
    "  --trim         cut what stands after a record's last field\n"
    "  --align        right-align an integer typed to the left of its field, whose\n"
    "                 blanks read as zeros (this changes the value read); a count\n"
    "                 (NCASE, N, ND, NE) and a line whose values all stand off their\n"
    "                 fields are left as they are, and named\n"
    "  --tab-separated  put the values of a record typed with TABs between them\n"
    "                 each in its own field, right-aligned, in order (this changes\n"
    "                 the values read)\n"
    "  --shift-back   move a line whose values all stand the same number of columns\n"
    "                 off their fields (a blank typed or lost at its start) back\n"
    "                 into them (this changes the values read)\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --in-place     replace DECK (through a temporary file and a rename; it keeps\n"
    "                 its owner, group and mode); DECK must be a regular file\n"
    "  --force        replace OUT or DECK even when it is read-only or has several\n"
    "                 hard links (its other links keep the old deck)\n"
    "\n"
    "Without -o or --in-place the deck goes to standard output and DECK is not\n"
    "touched. Nothing after a Ctrl-Z is changed.\n"
    "\n"
    "The deck written is checked as levelprof-tools check would: each error it still\n"
    "holds is named as OUT:LINE:COL: error: ... (- for standard output), then the\n"
    "option of fix or the edit that would repair it.\n"
    "\n"
    "Exit status: 0 written and free of errors, 1 written with errors left, 2 when\n"
    "DECK or OUT cannot be used.\n";

// Turns the exception of a failed open into a message and a null pointer. The message is complete,
// so callers only test for null and return their status without adding to it.
std::unique_ptr<DeckSource> open_input(const std::string& name, std::ostream& err) {
  try {
    return DeckSource::open(name);
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return nullptr;
  }
}

namespace {

// The deck import writes, held until the file is known to be free of
// faults (no deck is written otherwise): in memory up to kInMemory bytes,
// beyond that in a scratch file in the system's temporary folder, so that
// memory stays bounded however large the deck.
class HeldDeck final : public std::streambuf {
 public:
  // This is 4,194,304 bytes. A deck of exactly that size stays in memory; one byte more makes hold
  // try the scratch file.
  static constexpr size_t kInMemory = 4 << 20;

  HeldDeck() = default;
  // A copy would share the scratch file's descriptor and name, and both destructors would then
  // give up the same file.
  HeldDeck(const HeldDeck&) = delete;
  HeldDeck& operator=(const HeldDeck&) = delete;
  // Runs for each held deck, whether it spilled or not and whether copy_to has run or not. The
  // scratch file is never committed, so giving it up here is its normal end.
  ~HeldDeck() override { platform::abandon_replacement(scratch_); }

  // Why the deck could not be held, or empty.
  const std::string& failure() const { return failure_; }

  // Copies the deck to `out`; false after a message on `err`.
  bool copy_to(std::ostream& out, std::ostream& err) {
    // An empty temp name means that nothing was spilled and memory_ is the whole deck. The result
    // of this method tells only whether the held deck could be read back; the state of `out` is
    // left to its owner.
    if (scratch_.temp.empty()) {
      out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
      return true;
    }
    // The scratch file was open for writing, so it is closed and opened again by name to read from
    // its start. Setting the descriptor to -1 keeps the destructor from acting on a number that
    // the system may since have given to another file.
    platform::close_fd(scratch_.fd);
    scratch_.fd = -1;
    platform::OsError e = platform::OsError::kNone;
    const int fd = platform::open_read(scratch_.temp, e);
    // When the open fails the loop is skipped, and the message below gives the reason that
    // open_read left in `e`.
    bool ok = fd >= 0;
    std::string block(64 * 1024, '\0');
    while (ok) {
      const long n = platform::read_some(fd, block.data(), block.size(), e);
      // A negative count is a failure and zero is the end of the file; both leave the loop, but
      // only the first clears ok. A 5 MiB deck read in full blocks takes 80 rounds of 65,536
      // bytes, then one that returns 0.
      ok = n >= 0;
      if (n <= 0) break;
      out.write(block.data(), n);
    }
    if (!ok) {
      err << "levelprof-tools import: cannot read back the deck held in " << scratch_.temp << ": "
          << platform::failure_text(e) << "\n";
    }
    if (fd >= 0) platform::close_fd(fd);
    return ok;
  }

 protected:
  // Reports all n bytes as taken even when hold could not keep them, so the stream above shows no
  // error. The caller must therefore ask failure() once writing is over.
  std::streamsize xsputn(const char* p, std::streamsize n) override {
    hold(p, static_cast<size_t>(n));
    return n;
  }
  // No put area is ever set, so single characters arrive here one by one and go through the same
  // hold as blocks do.
  int_type overflow(int_type c) override {
    // An end-of-file argument carries no character to store; not_eof returns a value that counts
    // as success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    hold(&ch, 1);
    return c;
  }

 private:
  void hold(const char* p, size_t n) {
    // After a failed write the held deck has a gap, so later bytes are dropped.
    if (!failure_.empty()) return;
    // The order of the tests matters: once a scratch file exists, memory is never used again, and
    // spill is tried only when the new bytes would pass the bound. With 4,194,000 bytes held, 304
    // more still fit and 305 call spill. If spill finds no file, the bytes are appended anyway,
    // past the bound, and the next call tries again.
    if (scratch_.temp.empty() && (memory_.size() + n <= kInMemory || !spill())) {
      memory_.append(p, n);
      return;
    }
    platform::OsError e = platform::OsError::kNone;
    if (!platform::write_all(scratch_.fd, p, n, e)) {
      failure_ = "cannot hold the deck in " + scratch_.temp + ": " + platform::failure_text(e);
    }
  }
  // Moves what is held into a scratch file; false, keeping it in memory,
  // when there is none to be had.
  bool spill() {
    std::string folder;
    try {
      // Throws when the system has no usable temporary folder. That is no reason to fail the
      // import, since the deck can stay in memory.
      folder = std::filesystem::temp_directory_path().string();
    } catch (const std::filesystem::filesystem_error&) {
      return false;
    }
    platform::OsError e = platform::OsError::kNone;
    // Only the temporary file that this starts is used; the name given here is never committed.
    // hold takes an empty scratch_.temp to mean that the deck is in memory.
    if (!platform::begin_replacement(platform::path_in(folder, "levelprof-import.dat"), scratch_,
                                     e)) {
      platform::abandon_replacement(scratch_);
      return false;
    }
    // What was held goes out first, before hold writes the bytes that caused the spill, so the
    // file keeps the order of writing.
    if (!platform::write_all(scratch_.fd, memory_.data(), memory_.size(), e)) {
      failure_ = "cannot hold the deck in " + scratch_.temp + ": " + platform::failure_text(e);
    }
    // Swapping with an empty string gives the buffer back, whereas clear() may keep its capacity
    // and so the memory that the spill is meant to free.
    std::string().swap(memory_);
    // True means that the scratch file is now in use, not that the write worked; failure_ tells
    // that.
    return true;
  }

  std::string memory_;
  platform::Replacement scratch_;
  std::string failure_;
};

// Writes `bytes` through a temporary file and a rename (or to `out` for no
// name or "-"); refuses an output that is one of the inputs `a` names.
bool write_out(const Args& a, const std::string& bytes, std::ostream& out, std::ostream& err) {
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err)) return false;
  o.stream() << bytes;
  return o.commit(err);
}

}  // namespace

int export_inputs(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.decks.size() > 1) {
    err << "levelprof-tools export: --inputs takes one deck (" << a.decks[1] << ")\n";
    return kUsageError;
  }
  const std::string& deck = a.decks.front();
  // The deck streams through: one case at a time is held, whatever its size.
  const std::unique_ptr<DeckSource> src = open_input(deck, err);
  if (!src) return kUsageError;
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err)) return kUsageError;
  DeckText text;
  // The tap must be set before read_inputs starts, because `text` has to see the records go by to
  // place a failure in the file afterwards.
  src->set_tap(&text);
  InputsRead r;
  try {
    InputsWriter w(o.stream(), a.value("format") == "json", deck);
    r = read_inputs(*src, w, &text);
    // The closing part of the document is written only for a deck read to its end.
    if (!r.failure) w.finish();
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  if (r.failure) {
    // What was read so far would not make a deck: import checks the counts.
    // A file is not written; standard output keeps what it was given.
    const Position p = text.position(r.record, r.column);
    err << deck << ':' << p.line << ':' << p.column << ": error: "
        << (r.failure->code() == code::kCapacity ? r.failure->text() + " the program holds"
                                                 : std::string("the deck does not read to its end"))
        << " (error code " << r.failure->code() << "); run levelprof-tools check " << deck
        << " for why\n";
    return kUsageError;
  }
  return o.commit(err) ? 0 : kUsageError;
}

int import_command(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string format = a.value("format"), blank = a.value("template");
  for (const char* option : {"format", "template"}) {
    // Given empty, an option counts as not given.
    if (!a.value(option).empty() && !option_is(a, option, {"json", "csv"}, err)) return kUsageError;
  }
  if (a.has("template")) {
    if (!a.decks.empty()) {
      err << "levelprof-tools import: --template writes a new file and reads none ("
          << a.decks.front() << ")\n";
      return kUsageError;
    }
    return write_out(a, inputs_template(blank == "json" ? InputsFormat::kJson : InputsFormat::kCsv),
                     out, err)
               ? 0
               : kUsageError;
  }
  const std::string& file = a.decks.front();
  const std::unique_ptr<DeckSource> src = open_input(file, err);
  if (!src) return kUsageError;
  // The file streams through and the deck is written case by case, held
  // until the file is known to be free of faults.
  HeldDeck held;
  std::vector<ImportError> errors;
  try {
    TextStream in(*src);
    // A given format wins. Otherwise inputs_format gets the same stream that import_inputs then
    // reads, since the choice can depend on the file's first character.
    const InputsFormat f = format.empty()     ? inputs_format(file, in)
                           : format == "json" ? InputsFormat::kJson
                                              : InputsFormat::kCsv;
    std::ostream deck(&held);
    DeckWriter writer(deck);
    errors = import_inputs(in, f, writer);
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  if (!errors.empty()) {
    for (const ImportError& e : errors) err << error_text(file, e) << '\n';
    err << "levelprof-tools import: " << plural(errors.size(), "error", "errors")
        << ", no deck written\n";
    return kUsageError;
  }
  // The only place where a deck that could not be held is noticed, as the writer's stream was told
  // that each write succeeded.
  if (!held.failure().empty()) {
    err << "levelprof-tools import: " << held.failure() << "\n";
    return kUsageError;
  }
  // Opened this late so that a faulty input file leaves the output untouched. A failed copy
  // returns before the commit.
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err) || !held.copy_to(o.stream(), err)) return kUsageError;
  return o.commit(err) ? 0 : kUsageError;
}

}  // namespace levelprof::tools
