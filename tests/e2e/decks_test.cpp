// Every reference deck and every deck under tests/decks, run through the
// executable: standard output, report.txt and the exit status must match
// byte for byte, and standard error must stay empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

// The reference decks live beside the repository; without them the suite
// above would quietly shrink to the composed decks.
TEST(ReferenceDecks, FolderIsPresent) {
  const fs::path golden = fs::path(LEVELPROF_TEST_DIR) / "../../shared/golden";
  ASSERT_TRUE(fs::is_directory(golden))
      << golden << " is missing: the reference decks cannot be run";
  const auto dirs = e2e_deck_dirs();
  EXPECT_TRUE(
      std::any_of(dirs.begin(), dirs.end(),
                  [&](const fs::path& d) { return fs::equivalent(d.parent_path(), golden); }))
      << golden << " holds no deck";
}

INSTANTIATE_TEST_SUITE_P(Decks, DeckCase, ::testing::ValuesIn(e2e_deck_dirs()), case_name);

}  // namespace
}  // namespace levelprof::testing
