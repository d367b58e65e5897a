#include "tools/authoring.h"

#include <cctype>
#include <memory>
#include <ostream>
#include <sstream>

#include "run/platform.h"
#include "tools/deck_inputs.h"
#include "tools/deck_source.h"
#include "tools/deck_text.h"
#include "tools/deck_writer.h"
#include "tools/fix.h"
#include "tools/import.h"
#include "tools/output_file.h"

namespace levelprof::tools {

const char* const kImportHelp =
    "Usage: levelprof-tools import FILE [--format json|csv] [-o DECK [--force]]\n"
    "\n"
    "Writes the deck that FILE describes, FILE being the JSON or CSV that\n"
    "export --inputs writes (or a spreadsheet saved in its layout; see the manual).\n"
    "The format follows --format, else FILE's extension, else its first character.\n"
    "Every field is right-aligned in its columns and each REAL is written so that\n"
    "levelprof reads back exactly the float given, with a decimal point of its own\n"
    "and an exponent where the field needs one. Lines end in CR LF; titles are\n"
    "padded to 80 columns.\n"
    "\n"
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
    "                           [--trim] [--align]\n"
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
    "                 blanks read as zeros (this changes the value read)\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --in-place     replace DECK (through a temporary file and a rename; it keeps\n"
    "                 its owner, group and mode); DECK must be a regular file\n"
    "  --force        replace OUT or DECK even when it is read-only or has several\n"
    "                 hard links (its other links keep the old deck)\n"
    "\n"
    "Without -o or --in-place the deck goes to standard output and DECK is not\n"
    "touched. Nothing after a Ctrl-Z is changed.\n"
    "\n"
    "Exit status: 0 written, 2 when DECK or OUT cannot be used.\n";

namespace {

constexpr int kUsageError = 2;

class Collect final : public DeckTap {
 public:
  explicit Collect(std::string& bytes) : bytes_(bytes) {}
  void bytes(const char* p, size_t n) override { bytes_.append(p, n); }

 private:
  std::string& bytes_;
};

// The whole of a deck or file ("-" for standard input); false after a
// message on `err`.
bool load(const std::string& name, std::string& bytes, std::ostream& err) {
  try {
    auto src = DeckSource::open(name);
    Collect tap(bytes);
    src->set_tap(&tap);
    src->drain();
    return true;
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return false;
  }
}

// Writes `bytes` through a temporary file and a rename (or to `out` for no
// name or "-"); refuses an output that is one of the inputs `a` names.
bool write_out(const Args& a, const std::string& bytes, std::ostream& out, std::ostream& err) {
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err)) return false;
  o.stream() << bytes;
  return o.commit(err);
}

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
  void flush() {
    err_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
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

 private:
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

// ".csv" of "dir.d/Values.CSV": the file name's last dot on, in lower case.
std::string extension(const std::string& path) {
  const size_t name = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) return "";
  std::string s = path.substr(dot);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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

}  // namespace

int export_inputs(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.decks.size() > 1) {
    err << "levelprof-tools export: --inputs takes one deck (" << a.decks[1] << ")\n";
    return kUsageError;
  }
  const std::string& deck = a.decks.front();
  // The deck streams through: one case at a time is held, whatever its size.
  std::unique_ptr<DeckSource> src;
  try {
    src = DeckSource::open(deck);
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err)) return kUsageError;
  DeckText text;
  src->set_tap(&text);
  InputsRead r;
  try {
    if (a.value("format") == "json") {
      InputsJsonWriter w(o.stream(), deck);
      r = read_inputs(*src, w, &text);
      if (!r.failure) w.finish();
    } else {
      InputsCsvWriter w(o.stream());
      r = read_inputs(*src, w, &text);
      if (!r.failure) w.finish();
    }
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
  const std::string& file = a.decks.front();
  std::string format = a.value("format");
  if (!format.empty() && format != "json" && format != "csv") {
    err << "levelprof-tools import: --format is json or csv, not " << format << "\n";
    return kUsageError;
  }
  std::string text;
  if (!load(file, text, err)) return kUsageError;
  if (format.empty()) {
    const std::string ext = extension(file);
    if (ext == ".json" || ext == ".csv") {
      format = ext.substr(1);
    } else {
      const size_t first = text.find_first_not_of(" \t\r\n");
      format = first != std::string::npos && text[first] == '{' ? "json" : "csv";
    }
  }
  const ImportResult r =
      import_inputs(text, format == "json" ? InputsFormat::kJson : InputsFormat::kCsv);
  if (!r.errors.empty()) {
    for (const ImportError& e : r.errors) err << error_text(file, e) << '\n';
    err << "levelprof-tools import: " << r.errors.size()
        << (r.errors.size() == 1 ? " error" : " errors") << ", no deck written\n";
    return kUsageError;
  }
  return write_out(a, write_deck(r.inputs), out, err) ? 0 : kUsageError;
}

int fix_command(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& deck = a.decks.front();
  const bool in_place = a.has("in-place");
  if (in_place && a.has("output")) {
    err << "levelprof-tools fix: -o and --in-place exclude each other\n";
    return kUsageError;
  }
  if (in_place && deck == "-") {
    err << "levelprof-tools fix: --in-place needs a deck file, not standard input\n";
    return kUsageError;
  }
  // Replacing a pipe or a device would lose what it held, and reading one
  // could wait for ever: --in-place is told so before anything is read.
  const platform::FileKind kind = platform::file_facts(deck).kind;
  if (in_place && kind != platform::FileKind::kRegular && kind != platform::FileKind::kMissing) {
    err << "levelprof-tools fix: --in-place replaces a regular file, and " << deck << " is "
        << kind_words(kind) << "; write the fixed deck with -o OUT instead\n";
    return kUsageError;
  }
  FixOptions o;
  o.expand_tabs = a.has("expand-tabs");
  o.trim = a.has("trim");
  o.align = a.has("align");
  // -o naming the deck itself would replace it: that is what --in-place says.
  // A deck reached through a symbolic link is replaced where it lies, and
  // the link stays; it keeps its owner, group and mode.
  Output target(in_place ? deck : a.value("output"), out, a.out_fd, a.has("force"));
  if (!target.open(in_place ? std::vector<std::string>{} : a.decks, err)) return kUsageError;
  std::unique_ptr<DeckSource> src;
  try {
    src = DeckSource::open(deck);
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  // The deck streams through, a line at a time, whatever its size.
  FixReport report(deck, err);
  DeckFixer fixer(o, target.stream(), report);
  try {
    fix_stream(*src, fixer);
  } catch (const DeckReadError& e) {
    report.finish();
    err << "levelprof-tools: " << e.what() << "\n";
    return kUsageError;
  }
  report.finish();
  // Nothing to change: the file stays as it is, and the copy is dropped.
  if (in_place && !fixer.changed()) return 0;
  return target.commit(err) ? 0 : kUsageError;
}

}  // namespace levelprof::tools
