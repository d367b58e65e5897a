#include "tools/cli.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "tools/authoring.h"
#include "tools/check.h"
#include "tools/deck_run.h"
#include "tools/export.h"
#include "tools/plot.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

namespace {

constexpr int kUsageError = 2;

constexpr const char* kToolHelp =
    "Usage: levelprof-tools COMMAND DECK [OPTIONS]\n"
    "\n"
    "Companion tools for levelprof decks. Each command reads the deck with the\n"
    "program's own record rules and runs its computation; the report is not written.\n"
    "\n"
    "Commands:\n"
    "  check DECK                          report errors and warnings, one line each\n"
    "  export DECK [--format csv|json] [-o FILE]\n"
    "                                      the values of every solved reach\n"
    "  export DECK --inputs [--format csv|json] [-o FILE]\n"
    "                                      the deck's own values, record by record\n"
    "  import FILE [--format csv|json] [-o DECK]\n"
    "                                      a deck from those values\n"
    "  fix DECK [-o OUT | --in-place] [--expand-tabs] [--trim] [--align]\n"
    "                                      line ends, TABs and misplaced fields\n"
    "  plot DECK -o FILE.svg               the level profile as an SVG picture\n"
    "\n"
    "  levelprof-tools COMMAND --help      help on one command\n"
    "  levelprof-tools --version           the version\n";

constexpr const char* kCheckHelp =
    "Usage: levelprof-tools check DECK\n"
    "\n"
    "Reads DECK as levelprof reads it and runs its computation, then prints one line\n"
    "per finding, DECK:LINE:COL: error: ... or DECK:LINE:COL: warning: ..., in line\n"
    "order, and a closing summary line. Lines and columns count from 1 as an editor\n"
    "shows them.\n"
    "\n"
    "Errors: a field that will not convert, the deck ending before a record, a count\n"
    "over capacity, a section index outside 1..300, boundaries that do not increase,\n"
    "and every arithmetic fault or endless iteration that stops the run.\n"
    "Warnings: numbers typed to the left of a field whose blanks read as zeros,\n"
    "indices above N, grain points out of order or not covering the reaches, values\n"
    "left from an earlier case, LF-only line ends, Ctrl-Z, TABs, commas, text the\n"
    "reading skips or never reaches, and reaches that will be rejected.\n"
    "\n"
    "Exit status: 0 clean, 1 warnings only, 2 errors (or DECK cannot be read).\n";

constexpr const char* kExportHelp =
    "Usage: levelprof-tools export DECK [--inputs] [--format csv|json] [-o FILE]\n"
    "\n"
    "Writes the values of every solved reach: per section case, reach, section, SECNO,\n"
    "DIST, LENGTH, AVELE, WIDTH, DS, S, DB, BX, PO, PA, DY, HL; per reach K, outcome\n"
    "(converged or rejected) and iterations. The values are the floats the report\n"
    "prints, each in the shortest text that reads back to the same float.\n"
    "\n"
    "  --format csv   (default) RFC 4180, a header row, one row per section, CR LF\n"
    "  --format json  one document: cases, their reaches, their sections, and the\n"
    "                 failure that stopped the run (null after the normal end)\n"
    "  -o FILE        write to FILE instead of standard output\n"
    "  --inputs       the deck's own values instead: the titles, NCASE, per case N,\n"
    "                 ND, NE, OPTION, every section's SECNO, LENGTH, WIDTH, every\n"
    "                 grain point's IP, P1, P2, P3, every boundary's IB, H, HD, as\n"
    "                 import reads them back (CSV: one row per record; JSON: one\n"
    "                 document); exit status 2 when the deck does not read to its end\n"
    "\n"
    "Exit status: 0 after the normal end of the run, 1 when the run stopped early\n"
    "(what was computed is still written, the failure goes to standard error),\n"
    "2 when DECK or FILE cannot be used.\n";

constexpr const char* kPlotHelp =
    "Usage: levelprof-tools plot DECK -o FILE.svg\n"
    "\n"
    "Draws a self-contained SVG: for every case a panel with the level HL along the\n"
    "cumulative distance DIST, the start level HD and the target level H of each\n"
    "reach, the reach limits labelled with their SEC.NO, labelled axes and a legend.\n"
    "Rejected reaches are drawn dashed.\n"
    "\n"
    "Exit status as for export.\n";

struct Options {
  std::string deck;
  std::string output;
  std::string format = "csv";
  bool help = false;
  bool inputs = false;  // export: the deck's own values
};

// Parses DECK and the options a command accepts; nullopt after a message.
std::optional<Options> parse(const std::vector<std::string>& args, bool takes_format,
                             std::ostream& err, const char* command) {
  Options o;
  for (size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (takes_format && a == "--inputs") {
      o.inputs = true;
    } else if (a == "-o" || (takes_format && a == "--format")) {
      if (k + 1 >= args.size()) {
        err << "levelprof-tools " << command << ": " << a << " needs a value\n";
        return std::nullopt;
      }
      (a == "-o" ? o.output : o.format) = args[++k];
    } else if (takes_format && a.rfind("--format=", 0) == 0) {
      o.format = a.substr(9);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      err << "levelprof-tools " << command << ": unknown option " << a << "\n";
      return std::nullopt;
    } else if (o.deck.empty()) {
      o.deck = a;
    } else {
      err << "levelprof-tools " << command << ": one deck at a time (" << a << ")\n";
      return std::nullopt;
    }
  }
  if (!o.help && o.deck.empty()) {
    err << "levelprof-tools " << command << ": no deck given (see levelprof-tools " << command
        << " --help)\n";
    return std::nullopt;
  }
  if (o.format != "csv" && o.format != "json") {
    err << "levelprof-tools " << command << ": --format is csv or json, not " << o.format << "\n";
    return std::nullopt;
  }
  return o;
}

bool load(const std::string& path, std::string& bytes, std::ostream& err) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    err << "levelprof-tools: " << path << " is a directory, not a deck\n";
    return false;
  }
  if (!read_deck_file(path, bytes)) {
    err << "levelprof-tools: cannot read " << path << "\n";
    return false;
  }
  return true;
}

// Writes through `write` to FILE, or to `out` when no file is named.
template <typename Write>
bool emit(const std::string& file, std::ostream& out, std::ostream& err, Write write) {
  if (file.empty() || file == "-") {
    write(out);
    return true;
  }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  if (f) write(f);
  f.close();
  if (!f) {
    err << "levelprof-tools: cannot write " << file << "\n";
    return false;
  }
  return true;
}

int finish_solved(const SolvedDeck& deck, const std::string& name, std::ostream& err) {
  if (!deck.failure) return 0;
  err << "levelprof-tools: " << name << ": the run stopped: " << failure_text(*deck.failure, name)
      << " (error code " << deck.failure->code() << "); run levelprof-tools check " << name
      << " for where\n";
  return 1;
}

int run_check(const Options& o, std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (!load(o.deck, bytes, err)) return kUsageError;
  const CheckResult r = check_deck(bytes);
  print_check(out, o.deck, r);
  return r.status();
}

int run_export(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.inputs) return export_inputs(o.deck, o.format, o.output, out, err);
  std::string bytes;
  if (!load(o.deck, bytes, err)) return kUsageError;
  const SolvedDeck deck = solve_deck(bytes);
  const bool ok = emit(o.output, out, err, [&](std::ostream& s) {
    if (o.format == "json") {
      write_json(s, deck, o.deck);
    } else {
      write_csv(s, deck);
    }
  });
  if (!ok) return kUsageError;
  return finish_solved(deck, o.deck, err);
}

int run_plot(const Options& o, std::ostream& err) {
  if (o.output.empty()) {
    err << "levelprof-tools plot: name the picture with -o FILE.svg\n";
    return kUsageError;
  }
  std::string bytes;
  if (!load(o.deck, bytes, err)) return kUsageError;
  const SolvedDeck deck = solve_deck(bytes);
  std::ostringstream unused;
  if (!emit(o.output, unused, err, [&](std::ostream& s) { write_svg(s, deck, o.deck); })) {
    return kUsageError;
  }
  return finish_solved(deck, o.deck, err);
}

}  // namespace

int tools_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kToolHelp;
    return kUsageError;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kToolHelp;
    return 0;
  }
  if (command == "--version") {
    out << "levelprof-tools " << LEVELPROF_VERSION << "\n";
    return 0;
  }
  if (command == "import") return import_command({args.begin() + 1, args.end()}, out, err);
  if (command == "fix") return fix_command({args.begin() + 1, args.end()}, out, err);
  const bool is_export = command == "export";
  if (command != "check" && !is_export && command != "plot") {
    err << "levelprof-tools: unknown command " << command << "\n\n" << kToolHelp;
    return kUsageError;
  }
  const std::optional<Options> o = parse(args, is_export, err, command.c_str());
  if (!o) return kUsageError;
  if (o->help) {
    out << (command == "check" ? kCheckHelp : is_export ? kExportHelp : kPlotHelp);
    return 0;
  }
  if (command == "check") return run_check(*o, out, err);
  if (is_export) return run_export(*o, out, err);
  return run_plot(*o, err);
}

}  // namespace levelprof::tools
