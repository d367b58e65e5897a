// Which names stand for devices, and how the name buffer splits a line of
// names between the units.
#include "run/names.h"

#include <gtest/gtest.h>

#include "diag/failure.h"
#include "recio/input.h"
#include "recio/output.h"
#include "run/units.h"

namespace levelprof {
namespace {

TEST(ClassifyName, ColonExtensionAndCaseMakeNoDifference) {
  struct Case {
    const char* name;
    DeviceKind kind;
  };
  const Case cases[] = {
      {"con", DeviceKind::kConsole},     {"CON:", DeviceKind::kConsole},
      {"Con.dat", DeviceKind::kConsole}, {"USER", DeviceKind::kConsole},
      {"user.x.y", DeviceKind::kFile},   {"err", DeviceKind::kError},
      {"LINE:", DeviceKind::kLine},      {"prn.txt", DeviceKind::kPrinter},
      {"lpt1", DeviceKind::kPrinter},    {"lpt2", DeviceKind::kFile},
      {"console", DeviceKind::kFile},    {".con", DeviceKind::kFile},
      {"con.dat:", DeviceKind::kFile},   {"dir/con", DeviceKind::kFile},
      {"report.txt", DeviceKind::kFile}, {":", DeviceKind::kFile},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_name(c.name), c.kind) << c.name;
}

class StringReader final : public recio::ByteReader {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}

 protected:
  size_t read_some(char* buf, size_t cap) override {
    size_t n = std::min(cap, s_.size() - pos_);
    s_.copy(buf, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

class StringSink final : public recio::ByteSink {
 public:
  void write(const char* p, size_t n) override { out.append(p, n); }
  void flush() override {}
  std::string out;
};

struct SplitCase {
  std::vector<std::string> args;
  std::string typed;
  std::vector<std::string> names;  // for units 5, 6, 5, ...
  std::string printed;
};

TEST(NameBuffer, SplitsNamesAndPromptsWhenEmpty) {
  const std::string missing = "File name missing or blank - Please enter name\r\n";
  const SplitCase cases[] = {
      {{"a", "b"}, "", {"a", "b"}, ""},
      {{"a,b"}, "", {"a", "b"}, ""},
      {{"a", ",", "b"}, "", {"a", "b"}, ""},
      {{"a"}, "b\n", {"a", "b"}, "UNIT 6? "},
      // A comma that ends the buffer leaves nothing but the comma's absence.
      {{"a,"}, "b\n", {"a", "b"}, missing + "UNIT 6? "},
      {{"a,,b"}, "c\n", {"a", "c"}, missing + "UNIT 6? "},
      {{}, "a   b  c\n", {"a", "b", "c"}, missing + "UNIT 5? "},
      {{}, "a\r\nb\r\n", {"a", "b"}, missing + "UNIT 5? UNIT 6? "},
      // A command line of 80 characters or more is not used.
      {{std::string(80, 'x')}, "a b\n", {"a", "b"}, "UNIT 5? "},
      {{std::string(79, 'x')}, "b\n", {std::string(79, 'x'), "b"}, "UNIT 6? "},
      // Only the first 80 characters of a typed line are kept.
      {{}, std::string(85, 'y') + "\n", {std::string(80, 'y')}, missing + "UNIT 5? "},
  };
  for (const SplitCase& c : cases) {
    StringReader in(c.typed);
    StringSink out;
    NameBuffer names(in, out, c.args);
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(names.take(i % 2 == 0 ? 5 : 6), c.names[i]) << c.typed;
    }
    EXPECT_EQ(out.out, c.printed) << c.typed;
  }
}

TEST(NameBuffer, EndOfInputAtAPromptIsAnError) {
  StringReader in("");
  StringSink out;
  NameBuffer names(in, out, {});
  try {
    names.take(5);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), 1298);
    EXPECT_EQ(f.status(), 0);
    EXPECT_EQ(f.text(), "Operation error in runtime");
  }
}

}  // namespace
}  // namespace levelprof
