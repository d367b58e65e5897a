// Every reference deck (the project's copy, and the one handed out beside
// the repository when there is one) and every deck under tests/decks, run
// through the executable: standard output, report.txt and the exit status must match
// byte for byte, and standard error must stay empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "../support/run_exe.h"

namespace levelprof::testing {
namespace {

// Cases whose expected files we believe to be wrong, with the reason.
const std::map<std::string, std::string> kSkipped = {};

std::vector<std::string> split_args(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream in(line);
  for (std::string a; in >> a;) args.push_back(a);
  return args;
}

class DeckCase : public ::testing::TestWithParam<fs::path> {};

TEST_P(DeckCase, OutputsMatchExactly) {
  const fs::path& dir = GetParam();
  const std::string name = dir.parent_path().filename().string() + "/" + dir.filename().string();
  if (auto it = kSkipped.find(dir.filename().string()); it != kSkipped.end()) {
    GTEST_SKIP() << name << ": " << it->second;
  }
  ScratchDir scratch;
  fs::copy_file(dir / "deck.dat", scratch.path() / "deck.dat");
  const std::string stdin_bytes =
      fs::exists(dir / "stdin") ? read_file(dir / "stdin") : std::string();
  const Stdin mode = fs::exists(dir / "stdin-closed") ? Stdin::kClosed : Stdin::kFile;
  RunResult r = run_exe(scratch.path(), split_args(read_file(dir / "args")), stdin_bytes, mode);

  EXPECT_EQ(r.status, std::stoi(read_file(dir / "expect.status"))) << name;
  EXPECT_EQ("", first_difference(r.out, read_file(dir / "expect.stdout")))
      << name << " standard output";
  EXPECT_EQ("", r.err) << name << " standard error";
  const fs::path report = scratch.path() / "report.txt";
  if (fs::exists(dir / "expect.report")) {
    ASSERT_TRUE(fs::exists(report)) << name << ": no report.txt";
    EXPECT_EQ("", first_difference(read_file(report), read_file(dir / "expect.report")))
        << name << " report.txt";
  } else {
    EXPECT_FALSE(fs::exists(report)) << name << ": report.txt was created";
  }
  // The deck is never touched.
  EXPECT_EQ(read_file(scratch.path() / "deck.dat"), read_file(dir / "deck.dat")) << name;
}

std::string case_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string n =
      info.param.parent_path().filename().string() + "_" + info.param.filename().string();
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// Without its reference decks the suite above would quietly shrink to the
// composed decks.
TEST(ReferenceDecks, FolderIsPresent) {
  const fs::path reference = reference_decks_dir();
  ASSERT_TRUE(fs::is_directory(reference))
      << reference << " is missing: the reference decks cannot be run";
  EXPECT_GE(deck_cases_in(reference).size(), 24u) << reference << " has lost deck cases";
}

// Every file below `root`, as paths relative to it.
std::set<fs::path> files_below(const fs::path& root) {
  std::set<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root));
  }
  return files;
}

// The project's copy must be the decks handed out, to the byte: a copy
// mangled on its way through git (line ends, a stray byte) or left behind
// by a later hand-out would test something else.
TEST(ReferenceDecks, ProjectCopyMatchesTheSharedOne) {
  const std::optional<fs::path> shared = shared_reference_dir();
  if (!shared) {
    GTEST_SKIP() << "no ../shared/golden beside this clone: the project's copy in "
                 << reference_decks_dir() << " stands alone";
  }
  const std::set<fs::path> ours = files_below(reference_decks_dir());
  const std::set<fs::path> theirs = files_below(*shared);
  ASSERT_FALSE(theirs.empty()) << *shared << " is empty";
  for (const fs::path& f : theirs) {
    EXPECT_TRUE(ours.count(f)) << f << " is in " << *shared << " but not in tests/reference";
  }
  for (const fs::path& f : ours) {
    EXPECT_TRUE(theirs.count(f)) << f << " is in tests/reference but not in " << *shared;
  }
  for (const fs::path& f : theirs) {
    if (!ours.count(f)) continue;
    EXPECT_EQ("", first_difference(read_file(reference_decks_dir() / f), read_file(*shared / f)))
        << "tests/reference/" << f.generic_string() << " against " << *shared;
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, DeckCase, ::testing::ValuesIn(e2e_deck_dirs()), case_name);

// The decks handed out are run as they are, too: a case added or changed
// there is tried before the project's copy has caught up.
std::vector<fs::path> shared_cases() {
  const std::optional<fs::path> shared = shared_reference_dir();
  return shared ? deck_cases_in(*shared) : std::vector<fs::path>{};
}
INSTANTIATE_TEST_SUITE_P(Shared, DeckCase, ::testing::ValuesIn(shared_cases()), case_name);

}  // namespace
}  // namespace levelprof::testing
