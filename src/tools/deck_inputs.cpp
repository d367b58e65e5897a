#include "tools/deck_inputs.h"

#include <algorithm>
#include <array>
#include <memory>

#include "recio/input.h"
#include "recio/template.h"
#include "run/deck.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

namespace {

// The template of each kind of read, made once: one per kind of record, the
// group lines one per group.
const recio::Template& template_for(const deck::Read& r) {
  constexpr size_t kKinds = static_cast<size_t>(deck::RecordKind::kBoundary) + 1;
  static const auto made = [] {
    std::array<std::unique_ptr<recio::Template>, kKinds + deck::kGroupCount> m;
    for (size_t k = 0; k < kKinds; ++k) {
      m[k] = std::make_unique<recio::Template>(
          deck::template_of(deck::Record{static_cast<deck::RecordKind>(k)}));
    }
    for (size_t g = 0; g < deck::kGroupCount; ++g) {
      m[kKinds + g] = std::make_unique<recio::Template>(deck::template_of(
          deck::Record{deck::RecordKind::kGroupLine, 0, 0, static_cast<deck::Group>(g)}));
    }
    return m;
  }();
  return r.kind == deck::RecordKind::kGroupLine ? *made[kKinds + static_cast<size_t>(r.group)]
                                                : *made[static_cast<size_t>(r.kind)];
}

// Reads the values of one read into the case being read.
void read_values(recio::ReadTransfer& t, const deck::Read& r, DeckInputs& head, CaseInput& k) {
  switch (r.kind) {
    case deck::RecordKind::kRunTitle:
    case deck::RecordKind::kCaseTitle: {
      Title title{};
      for (Word4& w : title) t.get(w);
      (r.kind == deck::RecordKind::kRunTitle ? head.title : k.title) = title_text(title);
      break;
    }
    case deck::RecordKind::kCaseCount:
      t.get(head.ncase);
      break;
    case deck::RecordKind::kCaseSize:
      t.get(k.n);
      t.get(k.nd);
      t.get(k.ne);
      t.get(k.option);
      break;
    case deck::RecordKind::kGroupLine:
      if (r.group == deck::Group::kSecno) k.sections.resize(static_cast<size_t>(std::max(0, k.n)));
      for (SectionInput& s : k.sections) t.get(s.of(r.group));
      break;
    case deck::RecordKind::kGrainPoint: {
      GrainPointInput& p = k.grain_points.emplace_back();
      t.get(p.ip);
      t.get(p.p1);
      t.get(p.p2);
      t.get(p.p3);
      break;
    }
    case deck::RecordKind::kBoundary: {
      BoundaryInput& b = k.boundaries.emplace_back();
      t.get(b.ib);
      t.get(b.h);
      t.get(b.hd);
      break;
    }
  }
}

void read_all(recio::InputUnit& u, DeckInputs& head, InputsSink& sink, DeckText* text,
              uint64_t& size_record) {
  deck::DeckOrder order;
  CaseInput k;
  while (const std::optional<deck::Read> r = order.next()) {
    if (text != nullptr) text->release_before(u.record_number());
    if (r->kind == deck::RecordKind::kCaseTitle) k = CaseInput{};
    {
      recio::ReadTransfer t(u, template_for(*r));
      read_values(t, *r, head, k);
      t.end();
    }
    if (r->kind == deck::RecordKind::kCaseCount) {
      order.set_case_count(head.ncase);
      sink.header(head.title, head.ncase);
    } else if (r->kind == deck::RecordKind::kCaseSize) {
      // Counts beyond what the program holds stop the run before the case's
      // groups are read, and would make a case of any size here.
      size_record = u.record_number() - 1;
      deck::check_counts(r->icase, k.n, k.nd, k.ne);
      order.set_case_size(k.n, k.nd, k.ne);
    }
    if (r->ends_case) sink.case_read(r->icase, k);
  }
}

// Keeps every case.
class Collect final : public InputsSink {
 public:
  explicit Collect(DeckInputs& d) : d_(d) {}
  void header(const std::string&, int32_t) override {}
  void case_read(int32_t, const CaseInput& c) override { d_.cases.push_back(c); }

 private:
  DeckInputs& d_;
};

}  // namespace

InputsRead read_inputs(recio::ByteReader& src, InputsSink& sink, DeckText* text) {
  InputsRead out;
  recio::InputUnit unit(src, "deck");
  uint64_t size_record = 0;
  try {
    read_all(unit, out.inputs, sink, text, size_record);
  } catch (const Failure& f) {
    out.failure = f;
    if (f.code() == code::kCapacity) {
      // The counts that cannot be held stand in the case-size record.
      out.record = size_record;
      out.column = 1;
    } else {
      out.record = unit.record_number();
      out.column = unit.field_column();
    }
  }
  return out;
}

InputsRead read_inputs(const std::string& bytes) {
  auto reader = DeckSource::in_memory(bytes);
  InputsRead out;
  Collect collect(out.inputs);
  InputsRead r = read_inputs(*reader, collect);
  r.inputs.cases = std::move(out.inputs.cases);
  return r;
}

std::optional<std::vector<int32_t>> read_integers(const std::string& line, const deck::Record& r) {
  const std::string record = line + "\r\n";
  auto reader = DeckSource::in_memory(record);
  recio::InputUnit unit(*reader, "deck");
  const recio::Template t(deck::template_of(r));
  const std::vector<deck::Field> fields = deck::fields_of(r);
  std::vector<int32_t> v(static_cast<size_t>(std::count_if(
      fields.begin(), fields.end(), [](const deck::Field& f) { return f.letter == 'I'; })));
  try {
    recio::ReadTransfer read(unit, t);
    for (int32_t& x : v) read.get(x);
    read.end();
  } catch (const Failure&) {
    return std::nullopt;
  }
  return v;
}

namespace {

const char* group_column(int g) {
  return deck::group_name(static_cast<deck::Group>(g));
}

// RFC 4180 field: quoted when it holds a comma, a quote, a CR or a LF, or
// blanks at either end, which spreadsheets would otherwise lose.
std::string csv_text(const std::string& s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// One CSV row: the values by column name, the rest empty.
class CsvRow {
 public:
  CsvRow& set(const char* column, std::string v) {
    for (size_t k = 0; k < std::size(kInputColumns); ++k) {
      if (std::string_view(kInputColumns[k]) == column) cells_[k] = std::move(v);
    }
    return *this;
  }
  CsvRow& set(const char* column, int32_t v) { return set(column, std::to_string(v)); }
  CsvRow& set(const char* column, float v) { return set(column, shortest(v)); }
  void write(std::ostream& out) const {
    for (size_t k = 0; k < std::size(cells_); ++k) {
      if (k > 0) out << ',';
      out << cells_[k];
    }
    out << "\r\n";
  }

 private:
  std::string cells_[std::size(kInputColumns)];
};

}  // namespace

void InputsCsvWriter::header(const std::string& title, int32_t ncase) {
  for (size_t k = 0; k < std::size(kInputColumns); ++k) {
    out_ << (k > 0 ? "," : "") << kInputColumns[k];
  }
  out_ << "\r\n";
  CsvRow().set("record", "run").set("title", csv_text(title)).set("NCASE", ncase).write(out_);
}

void InputsCsvWriter::case_read(int32_t cn, const CaseInput& c) {
  std::ostream& out = out_;
  {
    CsvRow()
        .set("record", "case")
        .set("case", cn)
        .set("title", csv_text(c.title))
        .set("N", c.n)
        .set("ND", c.nd)
        .set("NE", c.ne)
        .set("OPTION", c.option)
        .write(out);
    int32_t i = 0;
    for (const SectionInput& s : c.sections) {
      CsvRow r;
      r.set("record", "section").set("case", cn).set("index", ++i);
      for (int g = 0; g < deck::kGroupCount; ++g)
        r.set(group_column(g), s.of(static_cast<deck::Group>(g)));
      r.write(out);
    }
    i = 0;
    for (const GrainPointInput& p : c.grain_points) {
      CsvRow()
          .set("record", "grain")
          .set("case", cn)
          .set("index", ++i)
          .set("IP", p.ip)
          .set("P1", p.p1)
          .set("P2", p.p2)
          .set("P3", p.p3)
          .write(out);
    }
    i = 0;
    for (const BoundaryInput& b : c.boundaries) {
      CsvRow()
          .set("record", "boundary")
          .set("case", cn)
          .set("index", ++i)
          .set("IB", b.ib)
          .set("H", b.h)
          .set("HD", b.hd)
          .write(out);
    }
  }
}

void InputsJsonWriter::header(const std::string& title, int32_t ncase) {
  out_ << "{\n  \"deck\": \"" << json_escape(deck_name_) << "\",\n  \"title\": \""
       << json_escape(title) << "\",\n  \"NCASE\": " << ncase << ",\n  \"cases\": [";
}

void InputsJsonWriter::case_read(int32_t number, const CaseInput& c) {
  std::ostream& out = out_;
  const char* case_sep = first_case_ ? "\n" : ",\n";
  first_case_ = false;
  {
    out << case_sep << "    {\"case\": " << number << ", \"title\": \"" << json_escape(c.title)
        << "\", \"N\": " << c.n << ", \"ND\": " << c.nd << ", \"NE\": " << c.ne
        << ", \"OPTION\": " << c.option << ",\n     \"sections\": [";
    const char* sep = "\n";
    int32_t i = 0;
    for (const SectionInput& s : c.sections) {
      out << sep << "       {\"section\": " << ++i;
      for (int g = 0; g < deck::kGroupCount; ++g) {
        out << ", \"" << group_column(g) << "\": " << shortest(s.of(static_cast<deck::Group>(g)));
      }
      out << '}';
      sep = ",\n";
    }
    out << "],\n     \"grain_points\": [";
    sep = "\n";
    i = 0;
    for (const GrainPointInput& p : c.grain_points) {
      out << sep << "       {\"grain_point\": " << ++i << ", \"IP\": " << p.ip
          << ", \"P1\": " << shortest(p.p1) << ", \"P2\": " << shortest(p.p2)
          << ", \"P3\": " << shortest(p.p3) << '}';
      sep = ",\n";
    }
    out << "],\n     \"boundaries\": [";
    sep = "\n";
    i = 0;
    for (const BoundaryInput& b : c.boundaries) {
      out << sep << "       {\"boundary\": " << ++i << ", \"IB\": " << b.ib
          << ", \"H\": " << shortest(b.h) << ", \"HD\": " << shortest(b.hd) << '}';
      sep = ",\n";
    }
    out << "]}";
  }
}

void InputsJsonWriter::finish() {
  out_ << "]\n}\n";
}

void write_inputs_json(std::ostream& out, const DeckInputs& d, const std::string& deck_name) {
  InputsJsonWriter w(out, deck_name);
  w.header(d.title, d.ncase);
  int32_t number = 0;
  for (const CaseInput& c : d.cases) w.case_read(++number, c);
  w.finish();
}

void write_inputs_csv(std::ostream& out, const DeckInputs& d) {
  InputsCsvWriter w(out);
  w.header(d.title, d.ncase);
  int32_t number = 0;
  for (const CaseInput& c : d.cases) w.case_read(++number, c);
  w.finish();
}

}  // namespace levelprof::tools
