/*
 * Turns the command table into a completion script, so the words offered come from the table
 * rather than from lists kept here. The request comes in through completion_command, which passes
 * the shell name and the table on to write_completion, and that picks the bash or the zsh writer.
 * Both writers print fixed script text and splice in one case arm per command. Text taken from the
 * table passes through quoted before it reaches the script, so a blank or a quote in it cannot
 * break the shell syntax.
 */
#include "tools/completion.h"

#include <ostream>

namespace levelprof::tools {
namespace {

// `s` as one single-quoted shell word, safe in bash and zsh alike.
std::string quoted(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word opened again: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The spellings of an option on the command line: -L (when it has a
// letter) and --NAME.
std::vector<std::string> spellings(const OptionRule& o) {
  std::vector<std::string> s;
  // A letter of 0 means the option has no short form, and only --NAME is returned.
  if (o.letter != 0) s.push_back(std::string("-") + o.letter);
  s.push_back(std::string("--") + o.name);
  return s;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

std::string command_names(const std::vector<Command>& commands) {
  std::vector<std::string> names;
  for (const Command& c : commands) names.emplace_back(c.name);
  return joined(names);
}

// The words after a command that complete to options: every option of the
// table, then --help, which every command takes.
std::string option_words(const Command& c) {
  std::vector<std::string> words;
  for (const OptionRule& o : c.options) {
    for (const std::string& s : spellings(o)) words.push_back(s);
  }
  words.emplace_back("--help");
  return joined(words);
}

// bash: one function, no helper library needed. COMP_WORDBREAKS splits
// --format=json into "--format" "=" "json" by default; the script takes
// the value from either form, and from -oFILE.
void write_bash(std::ostream& out, const std::vector<Command>& commands) {
  // The file helper narrows IFS to a newline so that a name with blanks stays one candidate. The
  // main function sets IFS back to blank, tab and newline, because compgen -W splits its word list
  // by it. Word 1 is the command itself, so it is completed and the function returns before any
  // option is considered.
  out << "# bash completion for levelprof-tools, written by `levelprof-tools completion bash`\n"
         "# from the tool's command table.\n"
         "\n"
         "# File names after an optional prefix (the -o of -oFILE).\n"
         "_levelprof_tools_files() {\n"
         "  local IFS=$'\\n'\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  COMPREPLY=($(compgen -P \"$2\" -f -- \"$1\"))\n"
         "}\n"
         "\n"
         "_levelprof_tools() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local IFS=$' \\t\\n'\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    COMPREPLY=($(compgen -W "
      << quoted(command_names(commands) + " help --help --version")
      << " -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  local cmd=${COMP_WORDS[1]} opts i\n"
         "  case $cmd in\n"
         "    help)\n"
         "      ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "
      << quoted(command_names(commands))
      << " -- \"$cur\"))\n"
         "      return ;;\n";
  // Each arm only sets opts, which is used at the very end of the script, once the word has proved
  // not to be an option's value.
  for (const Command& c : commands) {
    out << "    " << quoted(c.name) << ") opts=" << quoted(option_words(c)) << " ;;\n";
  }
  // Works out option, value and prefix from the forms a value can take. With = as a word break,
  // --format=js arrives as "--format", "=", "js", so the option stands two words back and no
  // prefix is needed. Unsplit, the same text gives prefix "--format=", which compgen -P must put
  // back because the candidate replaces the whole word. Likewise -oFILE gives option -o, value
  // FILE and prefix -o.
  out << "    *) return ;;\n"
         "  esac\n"
         "  # After --, every word is an operand.\n"
         "  for ((i = 2; i < COMP_CWORD; i++)); do\n"
         "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
         "      _levelprof_tools_files \"$cur\"\n"
         "      return\n"
         "    fi\n"
         "  done\n"
         "  # The option whose value is being typed, if any, and the value so far.\n"
         "  local option= value=$cur prefix= split=\n"
         "  if [[ $cur == = && $prev == -* ]]; then\n"
         "    option=$prev value= split=1\n"
         "  elif [[ $prev == = ]] && ((COMP_CWORD >= 3)); then\n"
         "    option=${COMP_WORDS[COMP_CWORD-2]} split=1\n"
         "  elif [[ $cur == --*=* ]]; then\n"
         "    option=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=\n"
         "  elif [[ $cur == -[!-]?* ]]; then\n"
         "    option=${cur:0:2} value=${cur:2} prefix=${cur:0:2}\n"
         "  elif [[ $prev == -* ]]; then\n"
         "    option=$prev\n"
         "  fi\n"
         "  local takes= choices=\n"
         "  case \"$cmd $option\" in\n";
  for (const Command& c : commands) {
    for (const OptionRule& o : c.options) {
      // A flag gets no arm, so takes stays empty for it and the word after it is completed as an
      // option or a file.
      if (!o.takes_value) continue;
      out << "    ";
      const char* sep = "";
      for (const std::string& s : spellings(o)) {
        // The pattern joins command and option, since the same option may take other values under
        // another command. An option o/output of plot would give 'plot -o' | 'plot --output')
        // takes=1.
        out << sep << quoted(std::string(c.name) + " " + s);
        sep = " | ";
      }
      out << ") takes=1";
      if (o.choices != nullptr) out << " choices=" << quoted(o.choices);
      out << " ;;\n";
    }
  }
  // Values come first: a fixed choice if the table lists some, otherwise file names. Only then are
  // option names offered for a word starting with a dash, and files for the rest.
  out << "  esac\n"
         "  if [[ $takes ]]; then\n"
         "    if [[ $choices ]]; then\n"
         "      COMPREPLY=($(compgen -P \"$prefix\" -W \"$choices\" -- \"$value\"))\n"
         "    else\n"
         "      _levelprof_tools_files \"$value\" \"$prefix\"\n"
         "    fi\n"
         "    return\n"
         "  fi\n"
         "  # A flag given a value, or a value for no option: nothing fits.\n"
         "  [[ $split || $prefix == --* ]] && return\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  _levelprof_tools_files \"$cur\"\n"
         "}\n"
         "\n"
         "complete -F _levelprof_tools levelprof-tools\n";
}

// zsh: one _arguments call per command.
void write_zsh(std::ostream& out, const std::vector<Command>& commands) {
  // The #compdef tag has to be on the first line for zsh to find it. The '*::' spec narrows the
  // words to those after the command, so the inner _arguments calls see a command line of their
  // own, while $line[1] still names the command. The exclusion list '(- *)' stops further
  // completion after --help or --version.
  out << "#compdef levelprof-tools\n"
         "# zsh completion for levelprof-tools, written by `levelprof-tools completion zsh`\n"
         "# from the tool's command table.\n"
         "\n"
         "_levelprof-tools() {\n"
         "  local curcontext=$curcontext state line\n"
         "  typeset -A opt_args\n"
         "  _arguments -C \\\n"
         "    '(- *)--help[the help]' \\\n"
         "    '(- *)--version[the version]' \\\n"
         "    "
      << quoted("1:command:(" + command_names(commands) + " help)")
      << " \\\n"
         "    '*:: :->args'\n"
         "  [[ $state == args ]] || return\n"
         "  case $line[1] in\n"
         "    help) _arguments "
      << quoted("1:command:(" + command_names(commands) + ")") << " ;;\n";
  for (const Command& c : commands) {
    out << "    " << quoted(c.name) << ")\n      _arguments";
    for (const OptionRule& o : c.options) {
      std::string value;
      if (o.takes_value) {
        // Builds the part of the spec after the option name: a message, then an action. An option
        // format with choices "json csv" gives ":format:(json csv)", and one without choices ends
        // in "_files".
        value = std::string(":") + o.name + ":";
        value += o.choices != nullptr ? std::string("(") + o.choices + ")" : "_files";
      }
      // Repeatable: the table does not say which options may come again.
      if (o.letter != 0) {
        // The + lets the value follow the letter directly or as the next word; the = on the long
        // form below does the same for --NAME=VALUE and --NAME VALUE.
        const std::string lettered =
            std::string("*-") + o.letter + (o.takes_value ? "+" : "") + value;
        out << " \\\n        " << quoted(lettered);
      }
      out << " \\\n        "
          << quoted(std::string("*--") + o.name + (o.takes_value ? "=" : "") + value);
    }
    out << " \\\n        '(- *)--help[the help]'";
    // With many_decks the leading * repeats the operand, as in "*:deck:_files"; without it a
    // single operand is completed. A null operand adds no spec.
    if (c.operand != nullptr) {
      out << " \\\n        "
          << quoted(std::string(c.many_decks ? "*" : "") + ":" + c.operand + ":_files");
    }
    out << " ;;\n";
  }
  out << "  esac\n"
         "}\n"
         "\n"
         "_levelprof-tools \"$@\"\n";
}

}  // namespace

bool write_completion(std::ostream& out, std::string_view shell,
                      const std::vector<Command>& commands) {
  if (shell == "bash") {
    write_bash(out, commands);
  } else if (shell == "zsh") {
    write_zsh(out, commands);
  } else {
    return false;
  }
  return true;
}

int completion_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The size is tested first, so args[1] is read only when it exists. An unknown shell leaves
  // `out` untouched, and both mistakes share one message.
  if (args.size() != 2 || !write_completion(out, args[1], command_table())) {
    err << "levelprof-tools completion: name the shell, bash or zsh\n";
    return 2;
  }
  // A write error recorded by the stream turns the status into 2, so a cut-off script is not
  // reported as success.
  return out.good() ? 0 : 2;
}

}  // namespace levelprof::tools
