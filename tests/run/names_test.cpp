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
      // Long names are used whole, from the command line and from a prompt:
      // a cut or skipped name could name another file.
      {{std::string(300, 'x'), "r"}, "", {std::string(300, 'x'), "r"}, ""},
      {{std::string(79, 'x')}, "b\n", {std::string(79, 'x'), "b"}, "UNIT 6? "},
      {{}, std::string(4000, 'y') + " z\n", {std::string(4000, 'y'), "z"}, missing + "UNIT 5? "},
      // A NUL byte stays in the name, so that it cannot open a shorter one.
      {{},
       std::string("d.dat\0junk o6\n", 15),
       {std::string("d.dat\0junk", 10), "o6"},
       missing + "UNIT 5? "},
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
