#include "tools/authoring.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "tools/deck_inputs.h"
#include "tools/deck_run.h"
#include "tools/deck_text.h"
#include "tools/deck_writer.h"
#include "tools/fix.h"
#include "tools/import.h"

namespace levelprof::tools {

const char* const kImportHelp =
    "Usage: levelprof-tools import FILE [--format json|csv] [-o DECK]\n"
    "\n"
    "Writes the deck that FILE describes, FILE being the JSON or CSV that\n"
    "export --inputs writes (or a spreadsheet saved in its layout; see the manual).\n"
    "The format follows --format, else FILE's extension, else its first character.\n"
    "Every field is right-aligned in its columns and each REAL is written so that\n"
    "levelprof reads back exactly the float given, with a decimal point of its own\n"
    "and an exponent where the field needs one. Lines end in CR LF; titles are\n"
    "padded to 80 columns.\n"
    "\n"
    "  -o DECK        write to DECK instead of standard output\n"
    "\n"
    "Each fault is named as FILE:LINE: error: ROW: FIELD: REASON: a value its field\n"
    "cannot hold, a count that disagrees with the rows given, a missing field, a\n"
    "title over 80 characters. Then no deck is written.\n"
    "\n"
    "Exit status: 0 written, 2 faults in FILE or a file that cannot be used.\n";

const char* const kFixHelp =
    "Usage: levelprof-tools fix DECK [-o OUT | --in-place] [--expand-tabs] [--trim]\n"
    "                           [--align]\n"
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
    "  --in-place     replace DECK (through a temporary file and a rename)\n"
    "\n"
    "Without -o or --in-place the deck goes to standard output and DECK is not\n"
    "touched. Nothing after a Ctrl-Z is changed.\n"
    "\n"
    "Exit status: 0 written, 2 when DECK or OUT cannot be used.\n";

namespace {

constexpr int kUsageError = 2;

bool load(const std::string& path, std::string& bytes, std::ostream& err) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    err << "levelprof-tools: " << path << " is a directory\n";
    return false;
  }
  if (!read_deck_file(path, bytes)) {
    err << "levelprof-tools: cannot read " << path << "\n";
    return false;
  }
  return true;
}

// Writes `bytes` to `file` through a temporary file in the same directory
// and a rename, so that a reader never sees half a file and a failed write
// leaves the old one whole; to `out` when no file is named.
bool write_out(const std::string& file, const std::string& bytes, std::ostream& out,
               std::ostream& err) {
  if (file.empty() || file == "-") {
    out << bytes;
    return true;
  }
  namespace fs = std::filesystem;
  const fs::path target(file);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    err << "levelprof-tools: cannot write " << file << "\n";
    return false;
  }
  bool ok = true;
  size_t at = 0;
  while (ok && at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  // A replaced file keeps its permissions.
  if (ok && fs::exists(target, ec)) {
    fs::permissions(tmpl, fs::status(target, ec).permissions(), ec);
  }
  if (ok) {
    fs::rename(tmpl, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(tmpl, ec);
    err << "levelprof-tools: cannot write " << file << "\n";
  }
  return ok;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int export_inputs(const std::string& deck, const std::string& format, const std::string& output,
                  std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (!load(deck, bytes, err)) return kUsageError;
  const InputsRead r = read_inputs(bytes);
  if (r.failure) {
    // What was read so far would not make a deck: import checks the counts.
    const Position p = DeckText(bytes).position(r.record, r.column);
    err << deck << ':' << p.line << ':' << p.column
        << ": error: the deck does not read to its end (error code " << r.failure->code()
        << "); run levelprof-tools check " << deck << " for why\n";
    return kUsageError;
  }
  std::ostringstream s;
  if (format == "json") {
    write_inputs_json(s, r.inputs, deck);
  } else {
    write_inputs_csv(s, r.inputs);
  }
  return write_out(output, s.str(), out, err) ? 0 : kUsageError;
}

int import_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file, output, format;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help" || a == "-h") {
      out << kImportHelp;
      return 0;
    }
    if (a == "-o" || a == "--format") {
      if (k + 1 >= args.size()) {
        err << "levelprof-tools import: " << a << " needs a value\n";
        return kUsageError;
      }
      (a == "-o" ? output : format) = args[++k];
    } else if (a.rfind("--format=", 0) == 0) {
      format = a.substr(9);
    } else if (a.rfind("--output=", 0) == 0) {
      output = a.substr(9);
    } else if (a.size() > 2 && a.rfind("-o", 0) == 0) {
      output = a.substr(2);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      err << "levelprof-tools import: unknown option " << a << "\n";
      return kUsageError;
    } else if (file.empty()) {
      file = a;
    } else {
      err << "levelprof-tools import: one file at a time (" << a << ")\n";
      return kUsageError;
    }
  }
  if (file.empty()) {
    err << "levelprof-tools import: no file given (see levelprof-tools import --help)\n";
    return kUsageError;
  }
  if (!format.empty() && format != "json" && format != "csv") {
    err << "levelprof-tools import: --format is json or csv, not " << format << "\n";
    return kUsageError;
  }
  std::string text;
  if (!load(file, text, err)) return kUsageError;
  if (format.empty()) {
    const std::string ext = lower(std::filesystem::path(file).extension().string());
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
  return write_out(output, write_deck(r.inputs), out, err) ? 0 : kUsageError;
}

int fix_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string deck, output;
  bool in_place = false;
  FixOptions o;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help" || a == "-h") {
      out << kFixHelp;
      return 0;
    }
    if (a == "-o") {
      if (k + 1 >= args.size()) {
        err << "levelprof-tools fix: -o needs a value\n";
        return kUsageError;
      }
      output = args[++k];
    } else if (a.rfind("--output=", 0) == 0) {
      output = a.substr(9);
    } else if (a.size() > 2 && a.rfind("-o", 0) == 0) {
      output = a.substr(2);
    } else if (a == "--in-place") {
      in_place = true;
    } else if (a == "--expand-tabs") {
      o.expand_tabs = true;
    } else if (a == "--trim") {
      o.trim = true;
    } else if (a == "--align") {
      o.align = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      err << "levelprof-tools fix: unknown option " << a << "\n";
      return kUsageError;
    } else if (deck.empty()) {
      deck = a;
    } else {
      err << "levelprof-tools fix: one deck at a time (" << a << ")\n";
      return kUsageError;
    }
  }
  if (deck.empty()) {
    err << "levelprof-tools fix: no deck given (see levelprof-tools fix --help)\n";
    return kUsageError;
  }
  if (in_place && !output.empty()) {
    err << "levelprof-tools fix: -o and --in-place exclude each other\n";
    return kUsageError;
  }
  std::string bytes;
  if (!load(deck, bytes, err)) return kUsageError;
  const FixResult r = fix_deck(bytes, o);
  for (const Fix& f : r.fixes) {
    err << deck << ':' << f.line << ':' << f.column << ": fixed: " << f.what << '\n';
  }
  if (in_place && r.bytes == bytes) return 0;  // nothing to change: leave the file alone
  return write_out(in_place ? deck : output, r.bytes, out, err) ? 0 : kUsageError;
}

}  // namespace levelprof::tools
