// Shell completion of levelprof-tools: the script the build writes is the
// command table's, and bash, sourcing it, completes commands, options,
// option values and deck names as a user types them.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tools/cli.h"
#include "tools/completion.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using Replies = std::set<std::string>;

std::string script_for(const char* shell) {
  std::ostringstream s;
  EXPECT_TRUE(tools::write_completion(s, shell, tools::command_table())) << shell;
  return s.str();
}

#ifdef LEVELPROF_COMPLETION_DIR
const fs::path kBashScript = fs::path(LEVELPROF_COMPLETION_DIR) / "levelprof-tools.bash";
const fs::path kZshScript = fs::path(LEVELPROF_COMPLETION_DIR) / "_levelprof-tools";

// One completion in bash: sources the script as a user's shell would, finds
// the function it registered for levelprof-tools, sets COMP_WORDS as bash
// splits the line (the last word is the one being completed) and prints
// what the function leaves in COMPREPLY, one reply a line.
struct Completion {
  std::vector<std::string> words;
  Replies replies;
};

const char* const kDriver = R"(
source "$1" || exit 3
registered=$(complete -p levelprof-tools) || exit 4
fn=${registered#*-F }
fn=${fn%% *}
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"$fn" levelprof-tools "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
for r in "${COMPREPLY[@]}"; do printf '%s\n' "$r"; done
)";

// Runs every completion in `dir` and compares the replies; one bash per
// completion, so that no state carries from one to the next.
void expect_completions(const fs::path& dir, const std::vector<Completion>& cases) {
  for (const Completion& c : cases) {
    std::vector<std::string> args = {
        "--norc", "--noprofile", "-c", kDriver, "bash", kBashScript.string(), "levelprof-tools"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = run_exe(dir, args, "", Stdin::kFile, "/bin/bash");
    std::string line_shown;
    for (const std::string& w : c.words) line_shown += " [" + w + "]";
    ASSERT_EQ(r.status, 0) << line_shown << "\n" << r.err;
    EXPECT_EQ(r.err, "") << line_shown;
    Replies got;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) got.insert(l);
    EXPECT_EQ(got, c.replies) << "levelprof-tools" << line_shown;
  }
}

// The script installed and shipped is the one the table writes today: a
// command or option added to the table reaches it with the next build.
TEST(Completion, BuildTreeScriptsAreTheTables) {
  ASSERT_TRUE(fs::exists(kBashScript)) << kBashScript;
  EXPECT_EQ("", first_difference(read_file(kBashScript), script_for("bash")));
  ASSERT_TRUE(fs::exists(kZshScript)) << kZshScript;
  EXPECT_EQ("", first_difference(read_file(kZshScript), script_for("zsh")));
}

TEST(Completion, CommandPrintsTheScriptOrNamesTheShells) {
  ScratchDir dir;
  const RunResult bash = run_tools(dir.path(), {"completion", "bash"});
  EXPECT_EQ(bash.status, 0) << bash.err;
  EXPECT_EQ(bash.out, script_for("bash"));
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"completion"},
                                                {"completion", "fish"},
                                                {"completion", "bash", "zsh"}}) {
    const RunResult r = run_tools(dir.path(), wrong);
    EXPECT_EQ(r.status, 2) << wrong.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("bash or zsh"), std::string::npos) << r.err;
  }
}

// Every command and every spelling of every option of the table, and the
// fixed values the table knows, come out of bash.
TEST(Completion, BashOffersEveryCommandAndOptionOfTheTable) {
  ScratchDir dir;
  std::vector<Completion> cases;
  Replies all_commands = {"help", "--help", "--version"};
  for (const tools::Command& c : tools::command_table()) {
    all_commands.insert(c.name);
    Replies options = {"--help"};
    for (const tools::OptionRule& o : c.options) {
      options.insert(std::string("--") + o.name);
      if (o.letter != 0) options.insert(std::string("-") + o.letter);
      if (o.choices != nullptr) {
        Replies values;
        std::istringstream words(o.choices);
        for (std::string w; words >> w;) values.insert(w);
        cases.push_back({{c.name, std::string("--") + o.name, ""}, values});
      }
    }
    cases.push_back({{c.name, "-"}, options});
  }
  cases.push_back({{""}, all_commands});
  expect_completions(dir.path(), cases);
}

TEST(Completion, BashCompletesWhatAUserTypes) {
  ScratchDir dir;
  write_file(dir.path() / "river-wend.dat", "");
  write_file(dir.path() / "report.txt", "");
  write_file(dir.path() / "--odd.dat", "");
  fs::create_directory(dir.path() / "season");
  expect_completions(dir.path(),
                     {
                         {{"ch"}, {"check"}},
                         {{"help", "ex"}, {"export"}},
                         {{"check", "--f"}, {"--format"}},
                         {{"export", "--in"}, {"--inputs"}},
                         // An option's value: in the next word, after = (which bash splits
                         // off as a word of its own), and joined to the option.
                         {{"check", "--format", "j"}, {"json"}},
                         {{"run", "--format", "=", "c"}, {"csv"}},
                         {{"run", "--format", "="}, {"csv", "json", "text"}},
                         {{"export", "--format=j"}, {"--format=json"}},
                         // Decks and files: operands and the value of -o.
                         {{"check", "--ruler", "ri"}, {"river-wend.dat"}},
                         {{"check", "r"}, {"report.txt", "river-wend.dat"}},
                         {{"run", "se"}, {"season"}},
                         {{"check", "-o", "rep"}, {"report.txt"}},
                         {{"plot", "-ori"}, {"-oriver-wend.dat"}},
                         {{"check", "--", "--o"}, {"--odd.dat"}},
                         // A flag takes no value, and an unknown command nothing at all.
                         {{"check", "--ruler", "="}, {}},
                         {{"check", "--ruler", "=", "x"}, {}},
                         {{"chek", "-"}, {}},
                     });
}

// zsh is not on every machine; where it is, its script must at least parse.
TEST(Completion, ZshScriptParses) {
  if (!fs::exists("/usr/bin/zsh") && !fs::exists("/bin/zsh")) {
    GTEST_SKIP() << "zsh is absent (Debian's zsh)";
  }
  ScratchDir dir;
  const RunResult r = run_exe(dir.path(), {"-n", kZshScript.string()}, "", Stdin::kFile, "zsh");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}
#endif  // LEVELPROF_COMPLETION_DIR

// The values offered for an option are the ones its command takes: each is
// accepted, and a wrong one is refused with exactly the table's list.
TEST(Completion, ChoicesAreWhatTheCommandAccepts) {
  ScratchDir dir;
  // Operands that do not exist: the value is judged before any is read.
  const std::string missing = (dir.path() / "absent").string();
  // Two operands where the command takes several (diff wants two).
  auto line = [&](const tools::Command& c, const std::string& option) {
    std::vector<std::string> args = {c.name, option, missing};
    if (c.many_decks) args.push_back(missing + "2");
    return args;
  };
  int checked = 0;
  for (const tools::Command& c : tools::command_table()) {
    for (const tools::OptionRule& o : c.options) {
      if (o.choices == nullptr) continue;
      ++checked;
      const std::string option = std::string("--") + o.name;
      Replies table;
      std::istringstream words(o.choices);
      for (std::string w; words >> w;) {
        table.insert(w);
        std::ostringstream out, err;
        tools::tools_main(line(c, option + "=" + w), out, err);
        EXPECT_EQ(err.str().find(option + " is"), std::string::npos)
            << c.name << " " << option << "=" << w << ": " << err.str();
      }
      std::ostringstream out, err;
      EXPECT_EQ(tools::tools_main(line(c, option + "=xml"), out, err), 2);
      // "--format is text, csv or json, not xml"
      const std::string e = err.str();
      const size_t from = e.find(option + " is ");
      const size_t to = e.find(", not xml");
      ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to)
          << c.name << ": " << e;
      std::string list = e.substr(from + option.size() + 4, to - from - option.size() - 4);
      for (const std::string sep : {", ", " or "}) {
        for (size_t at; (at = list.find(sep)) != std::string::npos;)
          list.replace(at, sep.size(), " ");
      }
      Replies accepted;
      std::istringstream said(list);
      for (std::string w; said >> w;) accepted.insert(w);
      EXPECT_EQ(accepted, table) << c.name << " " << option;
    }
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace levelprof::testing
