// Relayed write transfers: whatever the number of rendering threads, the
// unit receives the bytes the same transfers give when written directly, and
// a failure surfaces with the records before it written and none after.

#include "recio/relay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diag/failure.h"
#include "recio/output.h"
#include "recio/template.h"

namespace levelprof::recio {
namespace {

constexpr std::string_view kUnitName = "REPORT.TXT";

// Keeps what it is given, and fails (Device full) once it would hold more
// than `limit` bytes.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  void write(const char* p, size_t n) override {
    if (bytes.size() + n > limit_) {
      throw Failure::io(code::kDeviceFull, IoClass::kDeviceFull, kUnitName);
    }
    bytes.append(p, n);
  }
  void flush() override {}
  std::string bytes;

 private:
  size_t limit_;
};

Word4 word(std::string_view four) {
  Word4 w{};
  std::memcpy(w.data(), four.data(), 4);
  return w;
}

// One transfer: a template and its values; `row` sends the values as one
// whole transfer (write_values) instead of put by put.
using Value = std::variant<int32_t, float, Word4>;
struct Transfer {
  const Template* t;
  std::vector<Value> values;
  bool row = false;
};

// A report-like run of transfers: headings with integers and words, table
// rows, summary pairs, records longer than the record buffer, empty records.
class Script {
 public:
  explicit Script(int cases) {
    const Template& title = keep("(///,25X,20A4,///)");
    const Template& count = keep("(35X,'NUMBER OF REGION =',I8,)");
    const Template& k_line = keep("(//,10X,'K(',I2,')=',E10.4,//)");
    const Template& row = keep("(F8.3,3(2X,F8.1),6(2X,E10.4),2(2X,F8.3))");
    const Template& pairs = keep("('SEC.NO. :',10F10.3)");
    const Template& wide = keep("(40(1X,F8.2))");
    const Template& separator = keep("(///,132('*'),//)");
    std::vector<Value> words;
    for (int i = 0; i < 20; ++i) words.emplace_back(word(i % 2 == 0 ? "LEVE" : "LPRO"));
    add(title, words);
    add(count, {int32_t{cases}});
    for (int c = 1; c <= cases; ++c) {
      add(k_line, {int32_t{c}, -0.0291f * static_cast<float>(c)});
      for (int i = 0; i < 40; ++i) {
        std::vector<Value> v;
        for (int k = 0; k < 12; ++k) {
          v.emplace_back(static_cast<float>((c * 131 + i * 17 + k * 7) % 1000) / 7.0f - 50.0f);
        }
        transfers_.push_back({&row, v, i % 3 != 0});
      }
      std::vector<Value> ten;
      for (int k = 0; k < 10; ++k) ten.emplace_back(48.5f + 0.25f * static_cast<float>(k + c));
      transfers_.push_back({&pairs, ten, true});
      if (c % 7 == 0) {
        std::vector<Value> forty;
        for (int k = 0; k < 40; ++k) forty.emplace_back(static_cast<float>(k) * 1.5f);
        add(wide, forty);  // 360 columns: the record goes out in pieces
      }
      add(separator, {});
    }
  }

  // Inserts a transfer whose template does not parse, before transfer `at`.
  void insert_bad_template(size_t at) {
    transfers_.insert(transfers_.begin() + static_cast<std::ptrdiff_t>(at),
                      Transfer{&keep("(F8.3,"), {1.0f}, false});
  }
  size_t size() const { return transfers_.size(); }

  // Writes transfers [0, upto) to `u`.
  void write(OutputUnit& u, size_t upto = SIZE_MAX) const {
    for (size_t i = 0; i < transfers_.size() && i < upto; ++i) {
      const Transfer& x = transfers_[i];
      if (x.row) {
        std::vector<float> reals;
        for (const Value& v : x.values) reals.push_back(std::get<float>(v));
        write_values(u, *x.t, reals);
        continue;
      }
      WriteTransfer w(u, *x.t);
      for (const Value& v : x.values) std::visit([&w](const auto& a) { w.put(a); }, v);
      w.end();
    }
  }

 private:
  const Template& keep(std::string_view text) { return templates_.emplace_back(text); }
  void add(const Template& t, std::vector<Value> v) { transfers_.push_back({&t, std::move(v)}); }

  std::deque<Template> templates_;
  std::vector<Transfer> transfers_;
};

// The direct bytes of the script on a fresh unit, closed afterwards.
std::string direct(const Script& s, bool device, size_t upto = SIZE_MAX) {
  StringSink sink;
  OutputUnit unit(sink, device, std::string(kUnitName));
  try {
    s.write(unit, upto);
  } catch (const Failure&) {
  }
  unit.close();
  return sink.bytes;
}

struct Shape {
  int threads;
  bool device;
};

std::string shape_name(const ::testing::TestParamInfo<Shape>& info) {
  return std::to_string(info.param.threads) + (info.param.device ? "ThreadsDevice" : "ThreadsFile");
}

class RelayShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(RelayShapes, GiveTheBytesOfDirectWrites) {
  const Shape shape = GetParam();
  // Enough cases for many more logs than slots, so that every slot and
  // thread is used again and again.
  const Script script(200);
  StringSink sink;
  OutputUnit target(sink, shape.device, std::string(kUnitName));
  {
    Relay relay(target, shape.threads);
    OutputUnit front(relay);
    script.write(front);
    relay.settle();
    relay.settle();  // a second settle changes nothing
  }
  target.close();
  const std::string want = direct(script, shape.device);
  EXPECT_GT(want.size(), 1000000u);
  EXPECT_TRUE(sink.bytes == want) << "relayed " << sink.bytes.size() << " bytes, direct "
                                  << want.size();
}

INSTANTIATE_TEST_SUITE_P(Threads, RelayShapes,
                         ::testing::Values(Shape{0, false}, Shape{1, false}, Shape{3, false},
                                           Shape{0, true}, Shape{3, true}),
                         shape_name);

// Runs the script through a relay and returns the failure raised, and where.
struct Raised {
  std::string text;
  int code = 0;
  bool by_settle = false;
};

Raised relayed_failure(const Script& script, StringSink& sink, int threads) {
  OutputUnit target(sink, false, std::string(kUnitName));
  Relay relay(target, threads);
  OutputUnit front(relay);
  Raised r;
  try {
    script.write(front);
  } catch (const Failure& f) {
    r = {f.text(), f.code(), false};
  }
  try {
    relay.settle();
    ADD_FAILURE() << "settle raised nothing";
  } catch (const Failure& f) {
    if (r.code == 0) r = {f.text(), f.code(), true};
    EXPECT_EQ(f.code(), r.code) << "settle raises the same failure again";
  }
  return r;
}

TEST(RelayFailures, AWriteFailureStopsTheRecordsAfterIt) {
  const Script script(300);
  const std::string all = direct(script, false);
  for (int threads : {0, 3}) {
    StringSink sink(all.size() / 3);
    const Raised r = relayed_failure(script, sink, threads);
    EXPECT_EQ(r.code, code::kDeviceFull);
    EXPECT_EQ(r.text, "Device full error in file REPORT.TXT");
    // Raised while the run still takes transfers down, not only at the end.
    EXPECT_FALSE(r.by_settle);
    EXPECT_LE(sink.bytes.size(), all.size() / 3);
    EXPECT_TRUE(all.compare(0, sink.bytes.size(), sink.bytes) == 0);
  }
}

TEST(RelayFailures, ATransferThatFailsToRenderEndsTheRecordsWhereItStands) {
  Script script(60);
  const size_t at = script.size() / 2;
  const std::string before = direct(script, false, at);
  script.insert_bad_template(at);
  for (int threads : {0, 1, 3}) {
    StringSink sink;
    const Raised r = relayed_failure(script, sink, threads);
    EXPECT_EQ(r.code, code::kTemplateSyntax);
    EXPECT_EQ(r.text, "Data format error in file REPORT.TXT");
    EXPECT_TRUE(sink.bytes == before)
        << threads << " threads: " << sink.bytes.size() << " bytes, want " << before.size();
  }
}

TEST(RelayFailures, AnOpenTransferIsCarriedOutAsFarAsItWent) {
  // A record longer than the record buffer goes out in pieces as its
  // values come; a transfer cut off stays cut off, as written directly.
  static const Template wide("(40(1X,F8.2))");
  std::string want;
  {
    StringSink sink;
    OutputUnit unit(sink, false, std::string(kUnitName));
    WriteTransfer w(unit, wide);
    for (int k = 0; k < 35; ++k) w.put(static_cast<float>(k));
    want = sink.bytes;
  }
  ASSERT_FALSE(want.empty());
  StringSink sink;
  OutputUnit target(sink, false, std::string(kUnitName));
  Relay relay(target, 0);
  OutputUnit front(relay);
  {
    WriteTransfer w(front, wide);
    for (int k = 0; k < 35; ++k) w.put(static_cast<float>(k));
    relay.settle();
  }
  EXPECT_EQ(sink.bytes, want);
}

}  // namespace
}  // namespace levelprof::recio
