/*
 * Turns the arguments of levelprof-tools into the run of one command and an exit status. The
 * command table drives it all: the parser takes its options from it, and the help, the operand
 * checks, the spelling hint and the final call read the same entries. tools_main looks up the
 * first argument, has parse fill an Args from the rest, holds the outputs against the inputs, and
 * then calls the entry's function. That order matters, since the command may open its output as
 * soon as it starts. The check and export commands are carried out here, both with an Output that
 * is opened before the first deck is read and committed after the last.
 */
#include "tools/cli.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "run/build_info.h"
#include "run/platform.h"
#include "tools/authoring.h"
#include "tools/batch_run.h"
#include "tools/check.h"
#include "tools/completion.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/lsp/server.h"
#include "tools/output_file.h"
#include "tools/plot.h"
#include "tools/report_diff.h"
#include "tools/view.h"
#include "tools/wording.h"

namespace levelprof::tools {

// The last occurrence wins: -o a -o b gives b. The fallback stands in for an option that was not
// given, not for an empty value, so --format= yields an empty string.
std::string Args::value(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  // The test for an empty list comes before back(), which is undefined on an empty vector.
  return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

// Gives all values in the order typed, for options that may be repeated. The result is a
// reference, so an absent option needs a list that outlives the call, which is why kNone is
// static.
const std::vector<std::string>& Args::values(const std::string& name) const {
  static const std::vector<std::string> kNone;
  auto it = options.find(name);
  return it == options.end() ? kNone : it->second;
}

namespace {

constexpr const char* kToolHelp =
    "Usage: levelprof-tools COMMAND DECK... [OPTIONS]\n"
    "\n"
    "Companion tools for levelprof decks. Each command reads the deck with the\n"
    "program's own record rules and runs its computation; the report is not written.\n"
    "A deck named - is read from standard input.\n"
    "\n"
    "Commands:\n"
    "  check DECK|FOLDER... [--format text|json] [--ruler] [-o FILE]\n"
    "                                      report errors and warnings, with the record\n"
    "  export DECK... [--format csv|json] [-o FILE [--force]]\n"
    "                                      the values of every solved reach\n"
    "  export DECK --inputs [--format csv|json] [-o FILE [--force]]\n"
    "                                      the deck's own values, record by record\n"
    "  import FILE [--format csv|json] [-o DECK [--force]]\n"
    "                                      a deck from those values\n"
    "  import --template csv|json [-o FILE [--force]]\n"
    "                                      an input file to fill in for a new deck\n"
    "  fix DECK [-o OUT | --in-place] [--force] [--expand-tabs] [--trim] [--align]\n"
    "      [--tab-separated] [--shift-back]\n"
    "                                      line ends, TABs and misplaced fields mended\n"
    "  plot DECK... -o FILE.svg [--case N]...\n"
    "                                      the level profile as an SVG picture\n"
    "  view DECK... -o FILE.html [--case N]...\n"
    "                                      the profile and its table as a page to explore\n"
    "  diff OLD NEW [--tolerance N] [--columns A,B] [--verbose] [--format text|json]\n"
    "       [-o FILE]\n"
    "                                      two reports (or folders of them) value by value\n"
    "  run DECK|FOLDER... [-o OUTDIR] [-j N] [--glob PATTERN] [--format text|csv|json]\n"
    "                                      each deck's report as levelprof writes it,\n"
    "                                      N decks at once, one summary line per deck\n"
    "  lsp                                 a language server for editors, on standard\n"
    "                                      input and output\n"
    "\n"
    "  levelprof-tools help COMMAND        help on one command (as COMMAND --help)\n"
    "  levelprof-tools --version           the version\n"
    "\n"
    "Options take the forms -o FILE, -oFILE, --output FILE and --output=FILE;\n"
    "-- ends the options, so that a deck may be named -x.\n"
    "\n"
    "Nothing is written into a deck: an output (standard output, standard error\n"
    "or -o FILE) that is the file of a deck or report read, standard input's\n"
    "included, is refused before anything is read (exit status 2). A FILE is\n"
    "written whole through a temporary file and a rename, keeping its owner, group\n"
    "and mode; a read-only FILE or one with several hard links is replaced only\n"
    "with --force. A device or a pipe is written where it is.\n";

// The promise of the worst status is kept by the running maximum in run_check, and the *.dat rule
// for folders by check_decks; a change there has to be made in this text too.
constexpr const char* kCheckHelp =
    "Usage: levelprof-tools check DECK|FOLDER... [--format text|json] [--ruler] [-o FILE]\n"
    "\n"
    "Reads each DECK, and each *.dat of a FOLDER in name order, as levelprof reads\n"
    "it and runs its computation, then prints one line per finding,\n"
    "DECK:LINE:COL: error: ... or DECK:LINE:COL: warning: ..., in line order, each\n"
    "followed by the line of the deck with a caret under the field's first column\n"
    "and tildes under the rest of it. Lines and columns count from 1 as an editor\n"
    "shows them. A summary line closes each deck; with several decks a total line\n"
    "follows.\n"
    "\n"
    "Errors: a field that will not convert, the deck ending before a record, a count\n"
    "over capacity, a section index outside 1..300, boundaries that do not increase,\n"
    "and every arithmetic fault or endless iteration that stops the run.\n"
    "Warnings: numbers typed to the left of a field whose blanks read as zeros,\n"
    "a value missing from a group line, blank fields, REALs typed without their\n"
    "point, lines shifted off their fields, counts that disagree with the lines\n"
    "after them, values typed in consecutive 8-column fields,\n"
    "values the report will print as asterisks, indices above N, grain points out of\n"
    "order or not covering the reaches, values left from an earlier case, LF-only\n"
    "line ends, Ctrl-Z, TABs, commas, text the reading skips or never reaches, and\n"
    "reaches that will be rejected.\n"
    "\n"
    "  --format text  (default) the lines above\n"
    "  --format json  one document with the same findings, for scripts and editors\n"
    "  --ruler        a column ruler above each line shown\n"
    "  -o FILE        write to FILE instead of standard output\n"
    "\n"
    "Exit status: 0 clean, 1 warnings only, 2 errors (or a DECK cannot be read, or\n"
    "the output cannot be written); with several decks, the worst of them.\n";

constexpr const char* kExportHelp =
    "Usage: levelprof-tools export DECK... [--format csv|json] [-o FILE [--force]]\n"
    "       levelprof-tools export DECK --inputs [--format csv|json] [-o FILE [--force]]\n"
    "\n"
    "Writes the values of every solved reach: per section case, reach, section, SECNO,\n"
    "DIST, LENGTH, AVELE, WIDTH, DS, S, DB, BX, PO, PA, DY, HL; per reach K, outcome\n"
    "(converged or rejected) and iterations. The values are the floats the report\n"
    "prints, each in the shortest text that reads back to the same float.\n"
    "\n"
    "  --format csv   (default) RFC 4180, a header row, one row per section, CR LF;\n"
    "                 with several decks a first column deck names the deck\n"
    "  --format json  one document: cases, their reaches, their sections, and the\n"
    "                 failure that stopped the run (null after the normal end); with\n"
    "                 several decks, {\"decks\": [...]} with one such document each\n"
    "  -o FILE        write to FILE instead of standard output (never a DECK's file)\n"
    "  --force        replace FILE even when it is read-only or has several hard\n"
    "                 links (its other links keep the old values)\n"
    "  --inputs       the deck's own values instead, as import reads them back: the\n"
    "                 titles, NCASE, per case N, ND, NE, OPTION, every section's\n"
    "                 SECNO, LENGTH, WIDTH, every grain point's IP, P1, P2, P3, every\n"
    "                 boundary's IB, H, HD (CSV: one row per record, its first\n"
    "                 columns saying which; JSON: one document); one deck, which\n"
    "                 must read to its end (exit status 0, else 2: -o FILE is then\n"
    "                 not written, standard output keeps the cases read before)\n"
    "\n"
    "Exit status: 0 after the normal end of the run, 1 when the run stopped early\n"
    "(what was computed is still written, the failure goes to standard error),\n"
    "2 when a DECK or FILE cannot be used; with several decks, the worst of them.\n";

// The --stdio described here is in the command table as a plain flag, so parse accepts it, and the
// table's lambda then drops the Args unread.
constexpr const char* kLspHelp =
    "Usage: levelprof-tools lsp [--stdio]\n"
    "\n"
    "Serves an editor over standard input and output in the Language Server\n"
    "Protocol (3.17), so that a deck shows what check finds while it is typed:\n"
    "\n"
    "  findings     check's errors and warnings, with their codes, under the\n"
    "               field's columns, once typing pauses (150 ms)\n"
    "  hover        which value a column holds, its field, and what the run reads\n"
    "               there\n"
    "  quick fixes  the repairs of fix for the finding under the cursor, for its\n"
    "               line or every line of the deck\n"
    "  outline      the run's records: cases, their groups, grain points and\n"
    "               boundaries\n"
    "  formatting   the repairs of fix --align that leave every value the run\n"
    "               reads as it is (a TAB made one blank); the others stay quick\n"
    "               fixes\n"
    "  inlay hints  each value's name before its field, when the editor asks with\n"
    "               the initialization option {\"inlayHints\": true}\n"
    "\n"
    "Positions are in UTF-8 bytes when the editor offers them, else in UTF-16\n"
    "units; a deck's line ends are kept as they are. Nothing but the protocol's\n"
    "messages is written to standard output. --stdio is taken and ignored, as\n"
    "editors pass it.\n"
    "\n"
    "Exit status: 0 after shutdown and exit, 1 when the editor exits without\n"
    "shutdown or goes away.\n";

// Declared ahead because the command table stores their addresses, while the bodies come after it
// and use helpers defined further down.
int run_check(const Args& a, std::ostream& out, std::ostream& err);
int run_export(const Args& a, std::ostream& out, std::ostream& err);

// Two folders: the reports of the same name in both, which are the ones
// compared.
std::vector<std::string> diff_inputs(const Args& a) {
  // The name - means standard input, so it is ruled out before the file system is asked about it.
  const auto folder = [](const std::string& name) {
    return name != "-" && platform::file_facts(name).kind == platform::FileKind::kDirectory;
  };
  // Anything but two folders goes on as typed, so two plain reports, or a folder beside a file,
  // are held against the outputs under their own names.
  if (a.decks.size() != 2 || !folder(a.decks[0]) || !folder(a.decks[1])) return a.decks;
  std::vector<std::string> in_old, in_new, both;
  std::string why;
  // A folder that cannot be listed is not reported from here: the reason in `why` is dropped and
  // the two operands are returned as they are.
  if (!platform::folder_files(a.decks[0], in_old, why) ||
      !platform::folder_files(a.decks[1], in_new, why)) {
    return a.decks;
  }
  std::vector<std::string> inputs;
  // set_intersection needs both lists sorted the same way, so this rests on the name order of
  // folder_files. With a, b in OLD and b, c in NEW, `both` holds just b.
  std::set_intersection(in_old.begin(), in_old.end(), in_new.begin(), in_new.end(),
                        std::back_inserter(both));
  // The paths go in pairs, old before new, so one common name adds two inputs.
  for (const std::string& name : both) {
    inputs.push_back(platform::path_in(a.decks[0], name));
    inputs.push_back(platform::path_in(a.decks[1], name));
  }
  return inputs;
}

// Shared by the table entries that take them. A letter of 0 means there is no short form, which
// parse tests before it compares letters.
constexpr OptionRule kOutput{"output", 'o', true};
constexpr OptionRule kForce{"force", 0, false};

}  // namespace

// The table is built on the first call and lives until the program ends, so pointers to its
// commands and option rules may be kept. Its order counts as well: when two names are equally
// close to a mistyped one, unknown_command offers the earlier.
const std::vector<Command>& command_table() {
  // The bool after the options lets a command take more than one operand, and the text after the
  // function names that operand in messages; a null there means none is accepted. An entry without
  // a last function has its operands used as its inputs. The word lists such as "text json" are
  // not enforced by parse: run_check and run_export pass their own lists to option_is, so both
  // places must agree.
  static const std::vector<Command> kCommands = {
      {"check",
       kCheckHelp,
       {kOutput, {"format", 0, true, "text json"}, {"ruler", 0, false}},
       true,
       run_check,
       "deck"},
      {"export",
       kExportHelp,
       {kOutput, {"format", 0, true, "csv json"}, {"inputs", 0, false}, kForce},
       true,
       run_export,
       "deck"},
      {"import",
       kImportHelp,
       {kOutput, {"format", 0, true, "csv json"}, {"template", 0, true, "csv json", true}, kForce},
       false,
       import_command,
       "CSV or JSON file"},
      {"fix",
       kFixHelp,
       {kOutput,
        {"in-place", 0, false},
        {"expand-tabs", 0, false},
        {"trim", 0, false},
        {"align", 0, false},
        {"tab-separated", 0, false},
        {"shift-back", 0, false},
        kForce},
       false,
       fix_command,
       "deck"},
      {"plot", kPlotHelp, {kOutput, {"case", 0, true}}, true, plot_command, "deck"},
      {"view", kViewHelp, {kOutput, {"case", 0, true}}, true, view_command, "deck"},
      {"diff",
       kDiffHelp,
       {kOutput,
        {"format", 0, true, "text json"},
        {"tolerance", 0, true},
        {"columns", 0, true},
        {"verbose", 0, false}},
       true,
       diff_command,
       "report",
       diff_inputs},
      {"run",
       kRunHelp,
       {kOutput, {"jobs", 'j', true}, {"glob", 0, true}, {"format", 0, true, "text csv json"}},
       true,
       run_command,
       "deck",
       run_inputs},
      {"lsp",
       kLspHelp,
       {{"stdio", 0, false}},
       false,
       [](const Args&, std::ostream& out, std::ostream&) { return lsp::lsp_command(out); },
       nullptr},
  };
  return kCommands;
}

namespace {

// Matches the whole name, case included, and returns a pointer into the static table, or null. The
// words help and completion are not in the table, so they are not found here.
const Command* find_command(const std::string& name) {
  for (const Command& c : command_table()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, the slips of typing a command name.
size_t typing_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. The extra row
  // and column stand for the empty beginnings.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Turning i letters into nothing takes i deletions; the next line is the same for j insertions.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to get here are dropping a letter of a, adding one of b, or pairing the two
      // last letters, which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours typed the wrong way round count as one slip: "chekc" against "check" takes
      // d[3][3] + 1 = 1, where two substitutions would make 2. The tests i > 1 and j > 1 keep the
      // indices less 2 from wrapping below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The command names a mistyped `name` most likely meant: one slip away, or
// two for names of five letters and more, so that a short word is not taken
// for a command it barely resembles.
int unknown_command(const std::string& context, const std::string& name, std::ostream& err) {
  // help is answered by tools_main and has no table entry, so it is added by hand to be suggested
  // too.
  std::vector<std::string_view> names = {"help"};
  for (const Command& c : command_table()) names.emplace_back(c.name);
  std::string_view best;
  size_t best_distance = 0;
  for (std::string_view n : names) {
    const size_t d = typing_distance(name, n);
    // The length that counts is the command's, not that of the typed word: "chk" is two insertions
    // from "check", which has five letters, and is accepted, while "fix" allows a single slip.
    const size_t allowed = n.size() >= 5 ? 2 : 1;
    // An empty `best` means no candidate yet, so the starting distance of 0 is not compared. The
    // strict less-than leaves a tie with the name met first.
    if (d <= allowed && (best.empty() || d < best_distance)) {
      best = n;
      best_distance = d;
    }
  }
  err << context << "unknown command '" << name << "'";
  if (!best.empty()) {
    err << "; did you mean '" << best << "'?\n";
  } else {
    err << " (see levelprof-tools --help)\n";
  }
  return kUsageError;
}

// What tools_main is to do after parsing. With kError the reason has already been printed, so the
// caller just returns the status.
enum class Parsed { kRun, kHelp, kVersion, kError };

// Takes the command line apart by the options `c` accepts, besides --help
// and --version, which every command takes anywhere before a --.
Parsed parse(const Command& c, const std::vector<std::string>& args, Args& a, std::ostream& err) {
  const std::string prefix = std::string("levelprof-tools ") + c.name + ": ";
  // Prints the reason and hands back kError, so that a failed check can leave parse in a single
  // return.
  auto fail = [&](const std::string& why) {
    err << prefix << why << "\n";
    return Parsed::kError;
  };
  // Returns a pointer into the command's own rules, which live as long as the table, or null when
  // none matches.
  auto option_where = [&](auto matches) -> const OptionRule* {
    const auto it = std::find_if(c.options.begin(), c.options.end(), matches);
    return it == c.options.end() ? nullptr : &*it;
  };
  bool help = false, version = false, options_end = false;
  a.command = c.name;
  // Starts at 1 because args[0] is the command's name.
  for (size_t k = 1; k < args.size(); ++k) {
    const std::string& s = args[k];
    // An operand is anything after --, a lone -, an empty argument, or a word that does not begin
    // with a dash. Past this test, s has a dash and at least one more character, so s[1] below can
    // be read.
    if (options_end || s == "-" || s.empty() || s[0] != '-') {
      a.decks.push_back(s);
      continue;
    }
    // This first -- is dropped. A second one is an operand, because options_end is tested before
    // it.
    if (s == "--") {
      options_end = true;
      continue;
    }
    // Noted, not acted on: the loop goes on, so an unknown option later in the line is still an
    // error even beside --help.
    if (s == "--help" || s == "-h") {
      help = true;
      continue;
    }
    if (s == "--version") {
      version = true;
      continue;
    }
    const OptionRule* option = nullptr;
    std::string shown = s;
    std::optional<std::string> attached;
    if (s.rfind("--", 0) == 0) {
      // For --format=json, eq is 8: `shown` is --format, `name` is the 6 characters after the
      // dashes, and `attached` is json. Without an equals sign eq is npos, and both substr calls
      // run to the end.
      const size_t eq = s.find('=');
      shown = s.substr(0, eq);
      const std::string_view name =
          std::string_view(s).substr(2, eq == std::string::npos ? eq : eq - 2);
      option = option_where([&](const OptionRule& o) { return name == o.name; });
      // --output= attaches an empty value, which differs from no value: the next argument is then
      // not taken for it.
      if (eq != std::string::npos) attached = s.substr(eq + 1);
    } else {
      shown = s.substr(0, 2);
      option = option_where([&](const OptionRule& o) { return o.letter != 0 && s[1] == o.letter; });
      // Whatever follows the letter is the value, as in -oFILE, so short options cannot be bundled
      // and -o=x means a value of "=x".
      if (s.size() > 2) attached = s.substr(2);
    }
    if (option == nullptr) {
      return fail("unknown option " + shown + " (see levelprof-tools help " + c.name + ")");
    }
    if (!option->takes_value) {
      if (attached) return fail(shown + " takes no value");
      // The empty entry records that the flag was given; there is no value to keep.
      a.options[option->name].push_back("");
      continue;
    }
    if (!attached) {
      if (k + 1 >= args.size()) return fail(shown + " needs a value");
      // The next argument is taken whatever it looks like, so --tolerance -1 works and a -- here
      // is a value too. Advancing k keeps the loop from reading it again as an operand.
      attached = args[++k];
    }
    a.options[option->name].push_back(*attached);
  }
  // Both return before the operand checks, so that check --help needs no deck. The version wins
  // when both are asked for.
  if (version) return Parsed::kVersion;
  if (help) return Parsed::kHelp;
  // Some options make an operand unnecessary, as --template does for import. This lifts the need
  // for one but does not forbid it.
  const bool no_operand = std::any_of(c.options.begin(), c.options.end(), [&](const OptionRule& o) {
    return o.stands_for_operand && a.has(o.name);
  });
  // Has to come before the messages below, which append c.operand to a string and so need it not
  // to be null.
  if (c.operand == nullptr) {
    if (!a.decks.empty()) return fail("takes no operand (" + a.decks[0] + ")");
    return Parsed::kRun;
  }
  if (a.decks.empty() && !no_operand) {
    return fail(std::string("no ") + c.operand + " given (see levelprof-tools help " + c.name +
                ")");
  }
  if (!c.many_decks && a.decks.size() > 1) {
    return fail(std::string("one ") + c.operand + " at a time (" + a.decks[1] + ")");
  }
  // Standard input is used up by the first reading, so a second - would have nothing left. A -
  // typed after -- counts as well.
  if (std::count(a.decks.begin(), a.decks.end(), "-") > 1) {
    return fail("standard input (-) can be read only once");
  }
  return Parsed::kRun;
}

// The decks named: files as they are, a folder by its *.dat files in name
// order, the decks `run` would take from it.
bool check_decks(const std::vector<std::string>& operands, std::vector<std::string>& decks,
                 std::ostream& err) {
  // The operands keep their order and a folder is replaced in place by its decks. Nothing is
  // deduplicated: a deck named both by itself and through its folder is listed twice. After a
  // false return `decks` may be partly filled.
  for (const std::string& o : operands) {
    // What is not a folder is passed on without a look at its name or whether it can be read;
    // opening it settles that later. The *.dat pattern applies inside folders alone.
    if (o == "-" || platform::file_facts(o).kind != platform::FileKind::kDirectory) {
      decks.push_back(o);
      continue;
    }
    std::vector<std::string> names;
    std::string why;
    if (!platform::folder_files(o, names, why)) {
      err << "levelprof-tools check: " << o << ": " << why << "\n";
      return false;
    }
    // Earlier operands may have filled `decks` already, so a folder without decks shows by the
    // size not growing, not by the list being empty.
    const size_t before = decks.size();
    for (const std::string& n : names) {
      if (glob_match("*.dat", n)) decks.push_back(platform::path_in(o, n));
    }
    if (decks.size() == before) {
      err << "levelprof-tools check: " << o << " holds no deck (*.dat)\n";
      return false;
    }
  }
  return true;
}

int run_check(const Args& a, std::ostream& out, std::ostream& err) {
  if (!option_is(a, "format", {"text", "json"}, err)) return kUsageError;
  std::vector<std::string> decks;
  if (!check_decks(a.decks, decks, err)) return kUsageError;
  Output o(a.value("output"), out, a.out_fd);
  // Given the expanded list, where a folder has become its files, rather than the operands as
  // typed.
  if (!o.open(decks, err)) return kUsageError;
  const bool json = a.value("format") == "json";
  // The last argument counts decks after the expansion, so a single folder with three of them is
  // treated as several.
  CheckPrinter printer(o.stream(), json, a.has("ruler"), decks.size() > 1);
  int status = 0;
  for (const std::string& name : decks) {
    // The try stands inside the loop so that one unreadable deck does not keep the others from
    // being checked.
    try {
      auto src = DeckSource::open(name);
      const CheckResult r = check_source(*src);
      printer.deck(name, r);
      // Keeps the worst result so far: decks with statuses 0, 1, 0 end in 1.
      status = std::max(status, r.status());
    } catch (const DeckReadError& e) {
      err << "levelprof-tools: " << e.what() << "\n";
      // Told to the printer as well as to the error stream, so that the deck has its place in the
      // output, which in JSON is what a script reads.
      printer.unreadable(name, e.what());
      status = kUsageError;
    }
  }
  // The printer closes its output before the commit, after which nothing more is written. A failed
  // commit overrides the status gathered from the decks.
  printer.finish();
  if (!o.commit(err)) return kUsageError;
  return status;
}

int run_export(const Args& a, std::ostream& out, std::ostream& err) {
  if (!option_is(a, "format", {"csv", "json"}, err)) return kUsageError;
  // Handed over before an Output is made here, so that export_inputs deals with FILE from the
  // start.
  if (a.has("inputs")) return export_inputs(a, out, err);
  Output o(a.value("output"), out, a.out_fd, a.has("force"));
  if (!o.open(a.decks, err)) return kUsageError;
  Exporter exporter(o.stream(), a.value("format") == "json", a.decks.size() > 1);
  int status = 0;
  bool unread = false;
  for (const std::string& name : a.decks) {
    try {
      auto src = DeckSource::open(name);
      // A run that stops early is returned as a value, not thrown: what was computed before it
      // stays in the output, and the status becomes at least 1 without lowering one set by an
      // unread deck.
      if (const std::optional<Failure> f = exporter.deck(*src, name)) {
        say_stopped(name, *f, err);
        status = std::max(status, 1);
      }
    } catch (const DeckReadError& e) {
      err << "levelprof-tools: " << e.what() << "\n";
      status = kUsageError;
      unread = true;
    }
  }
  exporter.finish();
  // The values of a deck read only in part are no export: a file is not
  // written (standard output has had them already).
  if (unread && o.to_file()) {
    err << "levelprof-tools: " << a.value("output") << " is not written\n";
    return kUsageError;
  }
  // With an unread deck this is reached for standard output alone, and `status` then already holds
  // kUsageError.
  if (!o.commit(err)) return kUsageError;
  return status;
}

}  // namespace

// The first allowed word doubles as the default, so an option not given passes and `allowed` must
// hold at least one word. The match is exact: JSON in capitals or an empty --format= is refused,
// with the reason on `err`.
bool option_is(const Args& a, const char* option, std::initializer_list<const char*> allowed,
               std::ostream& err) {
  const std::string f = a.value(option, *allowed.begin());
  if (std::find(allowed.begin(), allowed.end(), f) != allowed.end()) return true;
  err << "levelprof-tools " << a.command << ": --" << option << " is "
      << listed({allowed.begin(), allowed.end()}, " or ") << ", not " << f << "\n";
  return false;
}

// Builds the sentence without a line end, so that say_stopped can continue it with its hint.
std::string stopped_text(const std::string& name, const Failure& f) {
  return name + ": the run stopped: " + failure_text(f, name) + " (error code " +
         std::to_string(f.code()) + ")";
}

void say_stopped(const std::string& name, const Failure& f, std::ostream& err) {
  err << "levelprof-tools: " << stopped_text(name, f) << "; run levelprof-tools check " << name
      << " for where\n";
}

int tools_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               int out_fd, int err_fd) {
  // Called without arguments the help is an error message, on `err` with a failing status; asked
  // for, it goes to `out` with status 0.
  if (args.empty()) {
    err << kToolHelp;
    return kUsageError;
  }
  const std::string& first = args[0];
  // A lone help is settled here, which guarantees that args[1] exists where help COMMAND is
  // handled below.
  if (first == "--help" || first == "-h" || (first == "help" && args.size() == 1)) {
    out << kToolHelp;
    return 0;
  }
  // Covers --version as the first word; after a command's name it is parse that notices it.
  if (first == "--version") {
    out << version_text("levelprof-tools", LEVELPROF_VERSION);
    return 0;
  }
  // Not in the help: the build writes the shell completion with it.
  if (first == "completion") return completion_command(args, out, err);
  if (first == "help") {
    const Command* c = find_command(args[1]);
    if (c == nullptr) return unknown_command("levelprof-tools help: ", args[1], err);
    // Words after the command's name are ignored.
    out << c->help;
    return 0;
  }
  const Command* c = find_command(first);
  if (c == nullptr) return unknown_command("levelprof-tools: ", first, err);
  Args a;
  // Set before the run, because the command sees just the Args and passes the descriptor on to its
  // Output.
  a.out_fd = out_fd;
  a.err_fd = err_fd;
  switch (parse(*c, args, a, err)) {
    case Parsed::kError:
      return kUsageError;
    case Parsed::kVersion:
      out << version_text("levelprof-tools", LEVELPROF_VERSION);
      return 0;
    case Parsed::kHelp:
      out << c->help;
      return 0;
    case Parsed::kRun:
      break;
  }
  // Every output against every file the command reads, before anything is
  // read or said. run's -o is a folder: its reports are held against its
  // decks one by one as the batch is laid out.
  CommandOutputs outputs{out_fd, err_fd, a.command == "run" ? "" : a.value("output")};
  // diff and run work out for themselves which files their operands stand for; for the others the
  // operands are the inputs. A command without operands has an empty list here.
  const std::vector<std::string> inputs = c->inputs != nullptr ? c->inputs(a) : a.decks;
  // This chooses the word for the message alone. The null test comes first because a string_view
  // cannot be made from a null pointer, and lsp has no operand.
  const std::string noun =
      c->operand != nullptr && std::string_view(c->operand) == "report" ? "report" : "deck";
  if (!outputs_clear_of(inputs, noun, outputs, out, err)) return kUsageError;
  return c->run(a, out, err);
}

}  // namespace levelprof::tools
