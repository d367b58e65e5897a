#include "tools/export.h"

#include <charconv>
#include <cstdio>

namespace levelprof::tools {

std::string shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string failure_text(const Failure& f, const std::string& deck_name) {
  // The tools read the deck through the console unit; name the file instead.
  std::string text = f.status() != 0
                         ? std::string(io_class_text(static_cast<IoClass>(f.status()))) +
                               " error in file " + deck_name
                         : f.text();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

// Column names of a row, in order; the section values follow SectionRow.
constexpr const char* kSectionColumns[] = {"SECNO", "DIST", "LENGTH", "AVELE", "WIDTH", "DS", "S",
                                           "DB",    "BX",   "PO",     "PA",    "DY",    "HL"};

template <typename F>
void for_each_value(const SectionRow& r, F f) {
  const float values[] = {r.secno, r.dist, r.length, r.avele, r.width, r.ds, r.s,
                          r.db,    r.bx,   r.po,     r.pa,    r.dy,    r.hl};
  for (size_t k = 0; k < std::size(values); ++k) f(kSectionColumns[k], values[k]);
}

}  // namespace

void write_csv(std::ostream& out, const SolvedDeck& deck) {
  // RFC 4180: CR LF after every record, the header included. No field needs
  // quoting: they are numbers and single words.
  out << "case,reach,section";
  for (const char* c : kSectionColumns) out << ',' << c;
  out << ",K,outcome,iterations\r\n";
  for (const SolvedCase& c : deck.cases) {
    for (const SolvedReach& r : c.reaches) {
      for (const SectionRow& row : r.rows) {
        out << c.number << ',' << r.reach << ',' << row.section;
        for_each_value(row, [&](const char*, float v) { out << ',' << shortest(v); });
        out << ',' << shortest(r.k) << ',' << outcome_name(r.outcome) << ',' << r.iterations
            << "\r\n";
      }
    }
  }
}

std::string json_escape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void write_json(std::ostream& out, const SolvedDeck& deck, const std::string& deck_name) {
  out << "{\n  \"deck\": \"" << json_escape(deck_name) << "\",\n  \"title\": \""
      << json_escape(deck.title) << "\",\n  \"ncase\": " << deck.ncase << ",\n  \"cases\": [";
  const char* case_sep = "\n";
  for (const SolvedCase& c : deck.cases) {
    out << case_sep << "    {\"case\": " << c.number << ", \"title\": \"" << json_escape(c.title)
        << "\", \"N\": " << c.n << ", \"ND\": " << c.nd << ", \"NE\": " << c.ne
        << ", \"OPTION\": " << c.option << ", \"ending\": ";
    if (c.ending) {
      out << '"' << ending_name(*c.ending) << '"';
    } else {
      out << "null";
    }
    out << ",\n     \"reaches\": [";
    const char* reach_sep = "\n";
    for (const SolvedReach& r : c.reaches) {
      out << reach_sep << "       {\"reach\": " << r.reach << ", \"first_section\": " << r.first
          << ", \"last_section\": " << r.last << ", \"HD\": " << shortest(r.hd)
          << ", \"H\": " << shortest(r.h) << ", \"K\": " << shortest(r.k) << ", \"outcome\": \""
          << outcome_name(r.outcome) << "\", \"iterations\": " << r.iterations
          << ",\n        \"sections\": [";
      const char* row_sep = "\n";
      for (const SectionRow& row : r.rows) {
        out << row_sep << "          {\"section\": " << row.section;
        for_each_value(row, [&](const char* name, float v) {
          out << ", \"" << name << "\": " << shortest(v);
        });
        out << '}';
        row_sep = ",\n";
      }
      out << "]}";
      reach_sep = ",\n";
    }
    out << "]}";
    case_sep = ",\n";
  }
  out << "],\n  \"failure\": ";
  if (deck.failure) {
    out << "{\"code\": " << deck.failure->code() << ", \"status\": " << deck.failure->status()
        << ", \"text\": \"" << json_escape(failure_text(*deck.failure, deck_name)) << "\"}";
  } else {
    out << "null";
  }
  out << "\n}\n";
}

}  // namespace levelprof::tools
