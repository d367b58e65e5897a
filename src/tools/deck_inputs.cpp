#include "tools/deck_inputs.h"

#include <algorithm>
#include <memory>

#include "recio/input.h"
#include "recio/template.h"
#include "run/deck.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

namespace {

// The run's own templates for the deck's records.
struct Templates {
  recio::Template title{deck::kTitleTemplate};
  recio::Template count{deck::kCaseCountTemplate};
  recio::Template size{deck::kCaseSizeTemplate};
  recio::Template secno{deck::kSecnoTemplate};
  recio::Template tenths{deck::kTenthsTemplate};
  recio::Template grain{deck::kGrainPointTemplate};
  recio::Template boundary{deck::kBoundaryTemplate};
};

std::string read_title(recio::InputUnit& u, const recio::Template& t) {
  Title title{};
  recio::ReadTransfer r(u, t);
  for (Word4& w : title) r.get(w);
  r.end();
  return title_text(title);
}

// One section group: `n` values ten to a line, or one ignored line. The
// first group appends as it reads, so a count far beyond the deck ends at
// the deck's end rather than in an allocation of its size.
void read_first_group(recio::InputUnit& u, const recio::Template& t, int32_t n,
                      std::vector<SectionInput>& s) {
  recio::ReadTransfer r(u, t);
  for (int32_t i = 0; i < n; ++i) r.get(s.emplace_back().secno);
  r.end();
}

void read_group(recio::InputUnit& u, const recio::Template& t, std::vector<SectionInput>& s,
                float SectionInput::*member) {
  recio::ReadTransfer r(u, t);
  for (SectionInput& x : s) r.get(x.*member);
  r.end();
}

void read_all(recio::InputUnit& u, DeckInputs& d) {
  const Templates t;
  d.title = read_title(u, t.title);
  {
    recio::ReadTransfer r(u, t.count);
    r.get(d.ncase);
    r.end();
  }
  for (int32_t c = 1; c <= d.ncase; ++c) {
    CaseInput& k = d.cases.emplace_back();
    k.title = read_title(u, t.title);
    {
      recio::ReadTransfer r(u, t.size);
      r.get(k.n);
      r.get(k.nd);
      r.get(k.ne);
      r.get(k.option);
      r.end();
    }
    read_first_group(u, t.secno, k.n, k.sections);
    read_group(u, t.tenths, k.sections, &SectionInput::length);
    read_group(u, t.tenths, k.sections, &SectionInput::width);
    for (int32_t g = 1; g <= k.nd; ++g) {
      GrainPointInput& p = k.grain_points.emplace_back();
      recio::ReadTransfer r(u, t.grain);
      r.get(p.ip);
      r.get(p.p1);
      r.get(p.p2);
      r.get(p.p3);
      r.end();
    }
    for (int32_t b = 1; b <= k.ne; ++b) {
      BoundaryInput& x = k.boundaries.emplace_back();
      recio::ReadTransfer r(u, t.boundary);
      r.get(x.ib);
      r.get(x.h);
      r.get(x.hd);
      r.end();
    }
  }
}

}  // namespace

InputsRead read_inputs(const std::string& bytes) {
  InputsRead out;
  auto reader = DeckSource::in_memory(bytes);
  recio::InputUnit unit(*reader, "deck");
  try {
    read_all(unit, out.inputs);
  } catch (const Failure& f) {
    out.failure = f;
    out.record = unit.record_number();
    out.column = unit.field_column();
  }
  return out;
}

std::optional<std::vector<int32_t>> read_integers(const std::string& line, const char* tmpl,
                                                  int count) {
  const std::string record = line + "\r\n";
  auto reader = DeckSource::in_memory(record);
  recio::InputUnit unit(*reader, "deck");
  const recio::Template t(tmpl);
  std::vector<int32_t> v(static_cast<size_t>(count));
  try {
    recio::ReadTransfer r(unit, t);
    for (int32_t& x : v) r.get(x);
    r.end();
  } catch (const Failure&) {
    return std::nullopt;
  }
  return v;
}

namespace {

const char* const kGroupNames[] = {"SECNO", "LENGTH", "WIDTH"};

float group_value(const SectionInput& s, int g) {
  return g == 0 ? s.secno : g == 1 ? s.length : s.width;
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

void write_inputs_csv(std::ostream& out, const DeckInputs& d) {
  for (size_t k = 0; k < std::size(kInputColumns); ++k) {
    out << (k > 0 ? "," : "") << kInputColumns[k];
  }
  out << "\r\n";
  CsvRow().set("record", "run").set("title", csv_text(d.title)).set("NCASE", d.ncase).write(out);
  int32_t number = 0;
  for (const CaseInput& c : d.cases) {
    const int32_t cn = ++number;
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
      for (int g = 0; g < 3; ++g) r.set(kGroupNames[g], group_value(s, g));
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

void write_inputs_json(std::ostream& out, const DeckInputs& d, const std::string& deck_name) {
  out << "{\n  \"deck\": \"" << json_escape(deck_name) << "\",\n  \"title\": \""
      << json_escape(d.title) << "\",\n  \"NCASE\": " << d.ncase << ",\n  \"cases\": [";
  const char* case_sep = "\n";
  int32_t number = 0;
  for (const CaseInput& c : d.cases) {
    out << case_sep << "    {\"case\": " << ++number << ", \"title\": \"" << json_escape(c.title)
        << "\", \"N\": " << c.n << ", \"ND\": " << c.nd << ", \"NE\": " << c.ne
        << ", \"OPTION\": " << c.option << ",\n     \"sections\": [";
    const char* sep = "\n";
    int32_t i = 0;
    for (const SectionInput& s : c.sections) {
      out << sep << "       {\"section\": " << ++i;
      for (int g = 0; g < 3; ++g) {
        out << ", \"" << kGroupNames[g] << "\": " << shortest(group_value(s, g));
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
    case_sep = ",\n";
  }
  out << "]\n}\n";
}

}  // namespace levelprof::tools
