// The command line of levelprof-tools: subcommands, options and help texts.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace levelprof {
class Failure;
}

namespace levelprof::tools {

// The exit status of a command line or a file a command cannot use.
inline constexpr int kUsageError = 2;

// A command line taken apart: the decks (operands) and, per long option
// name, the values given (an empty string for a flag), in order.
struct Args {
  std::string command;
  std::vector<std::string> decks;
  std::map<std::string, std::vector<std::string>> options;
  // The descriptors behind the command's standard output and standard
  // error, -1 when in memory: an output that is a deck's file is refused.
  int out_fd = -1;
  int err_fd = -1;

  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The last value given, or `fallback`.
  std::string value(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& values(const std::string& name) const;
};

// An option a command accepts: --NAME, and -LETTER when `letter` is set.
struct OptionRule {
  const char* name;
  char letter;
  bool takes_value;
  // The values the option takes when they are a fixed few, blank-separated,
  // or nullptr. Shell completion offers them; the command checks them.
  const char* choices = nullptr;
  // Given, the command reads no operand (import --template).
  bool stands_for_operand = false;
};

// One subcommand. `run` gets the parsed line and returns the exit status.
struct Command {
  const char* name;
  const char* help;  // the text of `levelprof-tools NAME --help`
  std::vector<OptionRule> options;
  bool many_decks;  // takes several decks, or exactly one
  int (*run)(const Args&, std::ostream& out, std::ostream& err);
  const char* operand;  // what the command reads, as a missing one is named; null for none
  // The files the command will read, when they are not its operands as
  // given (the decks of a folder); every output is refused that is one.
  std::vector<std::string> (*inputs)(const Args&) = nullptr;
};

// Every command, in the order the help lists them.
const std::vector<Command>& command_table();

// Whether --OPTION is one of `allowed` (the first when not given); false
// after "levelprof-tools COMMAND: --OPTION is A, B or C, not X" on `err`.
bool option_is(const Args& a, const char* option, std::initializer_list<const char*> allowed,
               std::ostream& err);

// "NAME: the run stopped: TEXT (error code N)" for a deck whose run `f` ended.
std::string stopped_text(const std::string& name, const Failure& f);
// That, on `err`, with where to look for the cause.
void say_stopped(const std::string& name, const Failure& f, std::ostream& err);

// Runs the tool with the arguments after the program name. Exit statuses:
// check: 0 clean, 1 warnings only, 2 errors; export and plot: 0 after the
// normal end of the run, 1 when the run stopped early (what it computed is
// still written); 2 for a command line or a file that cannot be used. With
// several decks the status is the worst of them. `out_fd` and `err_fd` are
// the descriptors behind `out` and `err`, -1 when they are in memory.
int tools_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               int out_fd = -1, int err_fd = -1);

}  // namespace levelprof::tools
