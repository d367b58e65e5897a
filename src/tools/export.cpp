/*
 * Turns solved decks into CSV rows or JSON text, with the small helpers this needs for numbers,
 * quoting and failures. The constructor writes what opens the output, deck() then runs one deck
 * and hands each solved case straight from the solver's callback to write_case(), and finish()
 * closes the list of decks. The counts of decks and cases decide where a separating comma goes, so
 * the calls must come in that order. Cases written before a failure stay in the output, and JSON
 * gives the failure after them.
 */
#include "tools/export.h"

#include <charconv>
#include <cstdio>

namespace levelprof::tools {

// Without a precision, to_chars picks the fewest digits that still read back to the same float,
// whatever the locale; such a text is well below 32 characters.
std::string shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool names_its_unit(const Failure& f) {
  // Status 0 is turned away before the cast to IoClass below.
  if (f.status() == 0) return false;
  const std::string prefix =
      std::string(io_class_text(static_cast<IoClass>(f.status()))) + " error in file ";
  // A backward search from position 0 can match only at the very start, so this asks whether the
  // text begins with the prefix.
  return f.text().rfind(prefix, 0) == 0;
}

std::string failure_text(const Failure& f, const std::string& deck_name) {
  // The tools read the deck through the console unit; name the file instead.
  // A count over capacity carries the data-format status too, but its text
  // is its own and reads as levelprof reports it.
  std::string text = names_its_unit(f)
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

// Calls f with each column's name and value, for CSV and JSON alike. The assertion compares only
// the two lengths: a new order in section_values() must be made in kSectionColumns too, or values
// would stand under the wrong names.
template <typename F>
void for_each_value(const SectionRow& r, F f) {
  const std::array<float, 13> values = section_values(r);
  static_assert(std::size(kSectionColumns) == std::tuple_size_v<decltype(values)>);
  for (size_t k = 0; k < values.size(); ++k) f(kSectionColumns[k], values[k]);
}

}  // namespace

std::string csv_field(const std::string& s, bool blank_ends) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (blank_ends && !s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string q = "\"";
  for (char c : s) {
    // A quote inside the field is doubled, so a"b comes out as "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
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

Exporter::Exporter(std::ostream& out, bool json, bool many_decks)
    : out_(out), json_(json), many_(many_decks) {
  // A single JSON deck is opened by begin_deck() alone, so nothing is written for it here.
  if (json_ && many_) out_ << "{\"decks\": [";
  if (!json_) {
    // RFC 4180: CR LF after every record, the header included. No field
    // needs quoting but a deck's name.
    if (many_) out_ << "deck,";
    out_ << "case,reach,section";
    for (const char* c : kSectionColumns) out_ << ',' << c;
    out_ << ",K,outcome,iterations\r\n";
  }
}

std::optional<Failure> Exporter::deck(DeckSource& src, const std::string& name) {
  name_ = name;
  deck_begun_ = false;
  cases_in_deck_ = 0;
  SolvedDeck d = solve_deck(src, [&](const SolvedDeck& header, SolvedCase&& c) {
    // The deck's head waits for the first case, because the title and NCASE come with the header
    // passed here.
    if (!deck_begun_) begin_deck(header);
    write_case(c);
  });
  // A run that finished no case still needs its head, since the text below closes the list of
  // cases that begin_deck() opens.
  if (!deck_begun_) begin_deck(d);
  if (json_) {
    out_ << "],\n  \"failure\": ";
    if (d.failure) {
      out_ << "{\"code\": " << d.failure->code() << ", \"status\": " << d.failure->status()
           << ", \"text\": \"" << json_escape(failure_text(*d.failure, name)) << "\"}";
    } else {
      out_ << "null";
    }
    out_ << "\n}";
    if (!many_) out_ << "\n";
  }
  // Counted only after the deck is written, so that begin_deck() sees 0 for the first deck and
  // puts no comma before it.
  ++decks_;
  return d.failure;
}

void Exporter::begin_deck(const SolvedDeck& d) {
  deck_begun_ = true;
  if (!json_) return;
  if (many_) out_ << (decks_ > 0 ? ",\n" : "\n");
  out_ << "{\n  \"deck\": \"" << json_escape(name_) << "\",\n  \"title\": \""
       << json_escape(d.title) << "\",\n  \"ncase\": " << d.ncase << ",\n  \"cases\": [";
}

namespace {

// A case's text, composed in one string and written at once: a stream's
// insertions cost more than the digits for every value of every section.
class CaseText {
 public:
  // Each case starts from an empty string. It belongs to the caller and must outlive this object.
  explicit CaseText(std::string& s) : s_(s) { s_.clear(); }
  CaseText& operator<<(std::string_view t) {
    s_ += t;
    return *this;
  }
  CaseText& operator<<(char c) {
    s_ += c;
    return *this;
  }
  CaseText& operator<<(int32_t v) {
    // An int32_t takes at most 11 characters, sign included.
    char buf[16];
    s_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return *this;
  }
  CaseText& operator<<(size_t v) {
    char buf[24];
    s_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return *this;
  }
  // The shortest text of v, as shortest() gives it.
  void real(float v) {
    char buf[32];
    s_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }

 private:
  std::string& s_;
};

}  // namespace

void Exporter::write_case(const SolvedCase& c) {
  CaseText t(text_);
  if (!json_) {
    const std::string deck_field = many_ ? csv_field(name_) + "," : "";
    // CSV has lines only for section rows, so a reach without rows leaves nothing here, while JSON
    // lists it with empty sections.
    for (const SolvedReach& r : c.reaches) {
      // The reach's cells that end each of its rows, made once.
      const std::string tail = "," + shortest(r.k) + "," + outcome_name(r.outcome) + "," +
                               std::to_string(r.iterations) + "\r\n";
      for (const SectionRow& row : r.rows) {
        t << deck_field << c.number << ',' << r.reach << ',' << row.section;
        for_each_value(row, [&](const char*, float v) {
          t << ',';
          t.real(v);
        });
        t << tail;
      }
    }
  } else {
    // The test sees the count before this case: 0 gives a line break alone, anything above it a
    // comma first. deck() resets the count.
    t << (cases_in_deck_++ > 0 ? ",\n" : "\n") << "    {\"case\": " << c.number << ", \"title\": \""
      << json_escape(c.title) << "\", \"N\": " << c.n << ", \"ND\": " << c.nd
      << ", \"NE\": " << c.ne << ", \"OPTION\": " << c.option << ", \"ending\": ";
    if (c.ending) {
      t << '"' << ending_name(*c.ending) << '"';
    } else {
      t << "null";
    }
    t << ",\n     \"reaches\": [";
    const char* reach_sep = "\n";
    for (const SolvedReach& r : c.reaches) {
      t << reach_sep << "       {\"reach\": " << r.reach << ", \"first_section\": " << r.first
        << ", \"last_section\": " << r.last << ", \"HD\": ";
      t.real(r.hd);
      t << ", \"H\": ";
      t.real(r.h);
      t << ", \"K\": ";
      t.real(r.k);
      t << ", \"outcome\": \"" << outcome_name(r.outcome) << "\", \"iterations\": " << r.iterations
        << ",\n        \"sections\": [";
      const char* row_sep = "\n";
      for (const SectionRow& row : r.rows) {
        t << row_sep << "          {\"section\": " << row.section;
        for_each_value(row, [&](const char* name, float v) {
          t << ", \"" << name << "\": ";
          t.real(v);
        });
        t << '}';
        row_sep = ",\n";
      }
      t << "]}";
      reach_sep = ",\n";
    }
    t << "]}";
  }
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
}

void Exporter::finish() {
  // With no decks at all this still closes the list, leaving an empty one. A single JSON document
  // was already closed by deck().
  if (json_ && many_) out_ << "\n]}\n";
}

}  // namespace levelprof::tools
