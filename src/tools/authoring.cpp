#include "tools/authoring.h"

#include <memory>
#include <ostream>
#include <sstream>

#include "tools/deck_inputs.h"
#include "tools/deck_source.h"
#include "tools/deck_text.h"
#include "tools/deck_writer.h"
#include "tools/import.h"
#include "tools/output_file.h"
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

std::unique_ptr<DeckSource> open_input(const std::string& name, std::ostream& err) {
  try {
    return DeckSource::open(name);
  } catch (const DeckReadError& e) {
    err << "levelprof-tools: " << e.what() << "\n";
    return nullptr;
  }
}

namespace {

// The whole of a deck or file ("-" for standard input); false after a
// message on `err`.
bool load(const std::string& name, std::string& bytes, std::ostream& err) {
  const std::unique_ptr<DeckSource> src = open_input(name, err);
  if (!src) return false;
  try {
    while (src->peek() != recio::ByteReader::kEnd) {
      bytes.append(src->data(), src->available());
      src->skip(src->available());
    }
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
  src->set_tap(&text);
  InputsRead r;
  try {
    InputsWriter w(o.stream(), a.value("format") == "json", deck);
    r = read_inputs(*src, w, &text);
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
  std::string text;
  if (!load(file, text, err)) return kUsageError;
  const InputsFormat f = format.empty()     ? inputs_format(file, text)
                         : format == "json" ? InputsFormat::kJson
                                            : InputsFormat::kCsv;
  const ImportResult r = import_inputs(text, f);
  if (!r.errors.empty()) {
    for (const ImportError& e : r.errors) err << error_text(file, e) << '\n';
    err << "levelprof-tools import: " << plural(r.errors.size(), "error", "errors")
        << ", no deck written\n";
    return kUsageError;
  }
  return write_out(a, write_deck(r.inputs), out, err) ? 0 : kUsageError;
}

}  // namespace levelprof::tools
