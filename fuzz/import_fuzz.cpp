// levelprof-tools import on any text, read as CSV or, when the first byte is
// odd, as JSON. Besides crashes, sanitizer reports and hangs, this checks
// that what import accepts makes a deck that gives the run exactly the
// values imported:
// - every error names its reason, and no deck is written with errors;
// - the deck written reads back, record by record as the run reads it, to
//   the same titles (trailing blanks aside, which the title's columns pad),
//   the same counts and the same bits of every REAL;
// - the values read back, exported again as CSV and as JSON, import without
//   an error to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tools/deck_inputs.h"
#include "tools/deck_writer.h"
#include "tools/import.h"

namespace {

using levelprof::tools::CaseInput;
using levelprof::tools::DeckInputs;
using levelprof::tools::ImportResult;
using levelprof::tools::InputsFormat;

// Files beyond this add nothing that a shorter one does not reach.
constexpr size_t kMaxText = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "import_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool same(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Empty when `a` and `b` give the run the same values; else where they differ.
std::string difference(const DeckInputs& a, const DeckInputs& b) {
  if (trimmed(a.title) != trimmed(b.title)) return "the run title";
  if (a.ncase != b.ncase || a.cases.size() != b.cases.size()) return "NCASE";
  for (size_t k = 0; k < a.cases.size(); ++k) {
    const CaseInput& x = a.cases[k];
    const CaseInput& y = b.cases[k];
    const std::string c = "case " + std::to_string(k + 1) + ": ";
    if (trimmed(x.title) != trimmed(y.title)) return c + "title";
    if (x.n != y.n || x.nd != y.nd || x.ne != y.ne || x.option != y.option) return c + "counts";
    if (x.sections.size() != y.sections.size() || x.grain_points.size() != y.grain_points.size() ||
        x.boundaries.size() != y.boundaries.size()) {
      return c + "rows";
    }
    for (size_t i = 0; i < x.sections.size(); ++i) {
      const auto &s = x.sections[i], &t = y.sections[i];
      if (!same(s.secno, t.secno) || !same(s.length, t.length) || !same(s.width, t.width)) {
        return c + "section " + std::to_string(i + 1);
      }
    }
    for (size_t i = 0; i < x.grain_points.size(); ++i) {
      const auto &g = x.grain_points[i], &h = y.grain_points[i];
      if (g.ip != h.ip || !same(g.p1, h.p1) || !same(g.p2, h.p2) || !same(g.p3, h.p3)) {
        return c + "grain point " + std::to_string(i + 1);
      }
    }
    for (size_t i = 0; i < x.boundaries.size(); ++i) {
      const auto &e = x.boundaries[i], &f = y.boundaries[i];
      if (e.ib != f.ib || !same(e.h, f.h) || !same(e.hd, f.hd)) {
        return c + "boundary " + std::to_string(i + 1);
      }
    }
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const InputsFormat format = (data[0] & 1) != 0 ? InputsFormat::kJson : InputsFormat::kCsv;
  const std::string text(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxText));

  const ImportResult r = levelprof::tools::import_inputs(text, format);
  if (!r.errors.empty()) {
    for (const auto& e : r.errors) {
      if (e.reason.empty()) fail("an error without its reason");
    }
    return 0;
  }
  const std::string deck = levelprof::tools::write_deck(r.inputs);
  const levelprof::tools::InputsRead back = levelprof::tools::read_inputs(deck);
  if (back.failure) {
    fail("the deck written does not read to its end: " + back.failure->text() + " (record " +
         std::to_string(back.record) + ")");
  }
  if (const std::string d = difference(r.inputs, back.inputs); !d.empty()) {
    fail("the deck written reads back otherwise: " + d);
  }

  for (const InputsFormat again : {InputsFormat::kCsv, InputsFormat::kJson}) {
    std::ostringstream out;
    levelprof::tools::write_inputs(
        levelprof::tools::InputsWriter(out, again == InputsFormat::kJson, "deck"), back.inputs);
    const ImportResult r2 = levelprof::tools::import_inputs(out.str(), again);
    const char* name = again == InputsFormat::kCsv ? "CSV" : "JSON";
    if (!r2.errors.empty()) {
      fail(std::string("exported as ") + name + ", the values do not import: " +
           levelprof::tools::error_text("export", r2.errors.front()));
    }
    if (const std::string d = difference(back.inputs, r2.inputs); !d.empty()) {
      fail(std::string("exported as ") + name + " and imported, the values differ: " + d);
    }
  }
  return 0;
}
