// The files of levelprof-tools through the run's platform layer, in
// process, so that the same tests run on Linux and, under wine, on Windows:
// a file replaced whole or not at all, what a name is, one file known by two
// names, and the tools' outputs and decks built on them.
#include <gtest/gtest.h>

#include <sstream>

#include "run/platform.h"
#include "tools/deck_source.h"
#include "tools/output_file.h"
#include "tools_support.h"

namespace levelprof::testing {
namespace {

using platform::FileKind;
using platform::OsError;

#ifdef _WIN32
// The null device goes by another name on each system; the tests need one path that exists on both
// and is not a regular file.
const char* const kDevice = "NUL";
#else
const char* const kDevice = "/dev/null";
#endif

// Counts the entries directly in the directory, whatever their names, so a leftover temporary file
// shows up without the test knowing what it is called.
size_t files_in(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Touches the write bits alone and keeps the other permissions. Undoing it adds write for owner,
// group and others, which may be more than the file had at first.
void make_read_only(const fs::path& p, bool read_only) {
  // On Windows removing every write bit sets the read-only attribute.
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(p, write, read_only ? fs::perm_options::remove : fs::perm_options::add);
}

// The reason for a failure is dropped here; callers learn only whether the whole string was
// written.
bool write_bytes(int fd, const std::string& bytes) {
  OsError e = OsError::kNone;
  return platform::write_all(fd, bytes.data(), bytes.size(), e);
}

TEST(Replacement, TheOldFileStaysWholeUntilTheNewOneIsComplete) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.dat";
  write_file(target, "old");
  platform::Replacement r;
  OsError e = OsError::kNone;
  ASSERT_TRUE(platform::begin_replacement(target.string(), r, e)) << platform::failure_text(e);
  EXPECT_TRUE(r.existed);
  ASSERT_TRUE(write_bytes(r.fd, "new bytes"));
  EXPECT_EQ(read_file(target), "old") << "replaced before the commit";
  // Two entries: out.dat, still holding "old", and the temporary file that has taken the new
  // bytes.
  EXPECT_EQ(files_in(dir.path()), 2u) << "the temporary file lies beside its target";
  ASSERT_TRUE(platform::commit_replacement(r, e)) << platform::failure_text(e);
  EXPECT_EQ(read_file(target), "new bytes");
  EXPECT_EQ(files_in(dir.path()), 1u) << "a temporary file was left behind";
}

TEST(Replacement, AbandonedItLeavesTheOldFileAndNoTemporaryOne) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.dat";
  write_file(target, "old");
  platform::Replacement r;
  OsError e = OsError::kNone;
  ASSERT_TRUE(platform::begin_replacement(target.string(), r, e));
  ASSERT_TRUE(write_bytes(r.fd, "half"));
  platform::abandon_replacement(r);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(files_in(dir.path()), 1u);
  // A new file abandoned leaves nothing at all.
  ASSERT_TRUE(platform::begin_replacement((dir.path() / "new.dat").string(), r, e));
  // The same Replacement is begun again after being abandoned, and existed must now be false, not
  // left over from the first round.
  EXPECT_FALSE(r.existed);
  platform::abandon_replacement(r);
  // The one entry is out.dat from the first half; new.dat must not have come into being.
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(Replacement, AMissingDirectoryFailsInTheSystemsWords) {
  ScratchDir dir;
  platform::Replacement r;
  OsError e = OsError::kNone;
  EXPECT_FALSE(platform::begin_replacement((dir.path() / "nodir" / "x.dat").string(), r, e));
  // Windows tells a missing file from a missing directory on the way to it, so either code is
  // right here.
  EXPECT_TRUE(e == OsError::kNotFound || e == OsError::kPathNotFound);
  EXPECT_EQ(platform::failure_text(OsError::kNotFound), "No such file or directory");
  EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(Replacement, AReadOnlyFileStaysReadOnly) {
  ScratchDir dir;
  const fs::path target = dir.path() / "out.dat";
  write_file(target, "old");
  make_read_only(target, true);
  platform::Replacement r;
  OsError e = OsError::kNone;
  ASSERT_TRUE(platform::begin_replacement(target.string(), r, e));
  ASSERT_TRUE(write_bytes(r.fd, "new"));
  ASSERT_TRUE(platform::commit_replacement(r, e)) << platform::failure_text(e);
  EXPECT_EQ(read_file(target), "new");
  // The bytes now at this name came in through another file, so the read-only state has to be
  // carried over to it.
  EXPECT_TRUE(platform::file_facts(target.string()).read_only);
  // Windows refuses to delete a file that has the read-only attribute, so it is cleared before the
  // scratch directory goes.
  make_read_only(target, false);
}

TEST(FileFacts, KindsLinksAndReadOnly) {
  ScratchDir dir;
  const fs::path file = dir.path() / "a.dat";
  write_file(file, "a");
  platform::FileFacts f = platform::file_facts(file.string());
  EXPECT_EQ(f.kind, FileKind::kRegular);
  EXPECT_FALSE(f.read_only);
  EXPECT_EQ(f.links, 1u);
  EXPECT_EQ(platform::file_facts(dir.path().string()).kind, FileKind::kDirectory);
  EXPECT_EQ(platform::file_facts((dir.path() / "none").string()).kind, FileKind::kMissing);
  EXPECT_EQ(platform::file_facts(kDevice).kind, FileKind::kDevice);
  // The length 3 keeps the NUL inside the string; without it the name would end at "a". Such a
  // name must count as missing, not be cut short at the NUL.
  EXPECT_EQ(platform::file_facts(std::string("a\0b", 3)).kind, FileKind::kMissing);

  // A second hard link is another name for the same file, so the count seen through a.dat rises
  // from 1 to 2.
  fs::create_hard_link(file, dir.path() / "b.dat");
  EXPECT_EQ(platform::file_facts(file.string()).links, 2u);
  make_read_only(file, true);
  EXPECT_TRUE(platform::file_facts(file.string()).read_only);
  make_read_only(file, false);
}

TEST(SameFile, OneFileByTwoNames) {
  ScratchDir dir;
  const fs::path a = dir.path() / "a.dat", b = dir.path() / "b.dat";
  write_file(a, "a");
  // Both files hold the same byte, so a comparison by content would wrongly call them one file.
  write_file(b, "a");
  // Joining paths does not normalise them: the "." stays in the string, and the two names differ
  // as text.
  const std::string a_again = (dir.path() / "." / "a.dat").string();
  EXPECT_TRUE(platform::same_file(a.string(), a_again));
  EXPECT_FALSE(platform::same_file(a.string(), b.string()));
  EXPECT_FALSE(platform::same_file(a.string(), (dir.path() / "none").string()));
  EXPECT_FALSE(platform::same_file((dir.path() / "none").string(), a.string()));
  // A device does not count as the same file even when compared with itself.
  EXPECT_FALSE(platform::same_file(kDevice, std::string(kDevice)));
  OsError e = OsError::kNone;
  const int fd = platform::open_read(a.string(), e);
  ASSERT_GE(fd, 0);
  // This overload compares a name with a file already open, here under the other spelling of its
  // name.
  EXPECT_TRUE(platform::same_file(a_again, fd));
  EXPECT_FALSE(platform::same_file(b.string(), fd));
  platform::close_fd(fd);
}

// The tools' outputs on these: a deck is never the output, whatever its
// name; a read-only file or one of several links is replaced only with
// --force; a device is written where it is.
TEST(ToolsOutput, RefusesADeckAndProtectedFilesUnlessForced) {
  ScratchDir dir;
  const fs::path deck = dir.path() / "d.dat", out = dir.path() / "out.csv";
  write_file(deck, "deck");
  std::ostringstream standard_out, err;
  {
    tools::Output o((dir.path() / "." / "d.dat").string(), standard_out, -1);
    // The deck comes second in the list and is spelled without the ".", so neither a look at the
    // first entry alone nor a comparison of text would find it.
    EXPECT_FALSE(o.open({"other.dat", deck.string()}, err));
    EXPECT_NE(err.str().find("the output would overwrite it"), std::string::npos) << err.str();
  }
  write_file(out, "old");
  make_read_only(out, true);
  // The refusal has to come first: the forced pass replaces the contents, and only an untouched
  // file shows that the plain pass is turned away.
  for (const bool force : {false, true}) {
    err.str("");
    tools::Output o(out.string(), standard_out, -1, force);
    // Opening must succeed exactly when force is set, so one assertion serves both passes.
    ASSERT_EQ(o.open({deck.string()}, err), force) << err.str();
    if (!force) {
      EXPECT_NE(err.str().find("it is read-only (--force replaces it all the same)"),
                std::string::npos)
          << err.str();
      continue;
    }
    o.stream() << "new";
    EXPECT_TRUE(o.commit(err)) << err.str();
  }
  EXPECT_EQ(read_file(out), "new");
  // Made writable again so that the next refusal can come only from the hard links.
  make_read_only(out, false);

  fs::create_hard_link(out, dir.path() / "link.csv");
  {
    err.str("");
    tools::Output o(out.string(), standard_out, -1);
    EXPECT_FALSE(o.open({}, err));
    EXPECT_NE(err.str().find("it has 2 hard links"), std::string::npos) << err.str();
  }
  {
    // No force is given: a device needs none, though it exists already.
    tools::Output o(kDevice, standard_out, -1);
    ASSERT_TRUE(o.open({deck.string()}, err)) << err.str();
    o.stream() << "gone";
    EXPECT_TRUE(o.commit(err)) << err.str();
  }
  // The three are d.dat, out.csv and link.csv; neither the refused outputs nor the one to the
  // device may add a fourth.
  EXPECT_EQ(files_in(dir.path()), 3u) << "a temporary file was left behind";
  EXPECT_EQ(read_file(deck), "deck");
}

TEST(ToolsDeckSource, ReadsAFileAndSaysWhyNot) {
  ScratchDir dir;
  write_file(dir.path() / "d.dat", std::string(100000, 'x'));
  auto src = tools::DeckSource::open((dir.path() / "d.dat").string());
  std::string all;
  // Gathers whatever pieces the source hands over, so the test does not depend on their size. It
  // holds a reference, so the string must outlive the tap.
  class Collect final : public tools::DeckTap {
   public:
    explicit Collect(std::string& s) : s_(s) {}
    void bytes(const char* p, size_t n) override { s_.append(p, n); }

   private:
    std::string& s_;
  } tap(all);
  // The tap is set before draining, since it is to see the deck from its first byte.
  src->set_tap(&tap);
  src->drain();
  EXPECT_EQ(all, std::string(100000, 'x'));
  const struct {
    fs::path name;
    const char* says;
  } cases[] = {
      {dir.path(), "it is a directory, not a deck"},
      {dir.path() / "none.dat", "No such file or directory"},
  };
  // Reaching ADD_FAILURE means that nothing was thrown. An exception of another type is not caught
  // here and fails the test as well.
  for (const auto& c : cases) {
    try {
      tools::DeckSource::open(c.name.string());
      ADD_FAILURE() << c.name << " opened";
    } catch (const tools::DeckReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace levelprof::testing
