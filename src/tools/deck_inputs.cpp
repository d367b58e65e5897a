/*
 * Reads the records of a deck into rows of plain values and writes such rows as CSV or JSON.
 * read_all follows the order of records that the grammar gives, feeding each count back into it
 * because the counts decide which records come next, and hands every finished case to an
 * InputsSink. That sink is either a collector that keeps the cases or a writer that prints them as
 * they come. The writers take field names from row_fields and pair them by position with each
 * row's values(), so the two must stay in the same order.
 */
#include "tools/deck_inputs.h"

#include <algorithm>
#include <array>
#include <memory>

#include "recio/input.h"
#include "run/deck.h"
#include "tools/deck_source.h"
#include "tools/export.h"
#include "tools/solved_deck.h"

namespace levelprof::tools {

namespace {

// Fills only the title and case count of `head`; the cases go to the sink alone. A record that
// cannot be read leaves by a thrown Failure, and `size_record` is a reference so that its value
// outlives that.
void read_all(recio::InputUnit& u, DeckInputs& head, InputsSink& sink, DeckText* text,
              uint64_t& size_record) {
  // The run's own reading, record by record, into a state of its own.
  const auto st = std::make_unique<RunState>();
  deck::DeckOrder order;
  CaseInput k;
  while (const std::optional<deck::Read> r = order.next()) {
    // Done before the record is read, while record_number() still names the record about to be
    // read; after a read it has moved on to the next.
    if (text != nullptr) text->release_before(u.record_number());
    switch (r->kind) {
      case deck::RecordKind::kRunTitle:
        deck::read_title(u, st->title);
        head.title = title_text(st->title);
        break;
      case deck::RecordKind::kCaseCount:
        head.ncase = deck::read_case_count(u);
        order.set_case_count(head.ncase);
        // Called once both title and count are known, so a deck that fails in either record never
        // reaches the sink.
        sink.header(head.title, head.ncase);
        break;
      case deck::RecordKind::kCaseTitle:
        // Starts the case from nothing; grain points and boundaries are appended, so those of the
        // previous case would otherwise stay in.
        k = CaseInput{};
        deck::read_title(u, st->case_title);
        k.title = title_text(st->case_title);
        break;
      case deck::RecordKind::kCaseSize:
        deck::read_case_size(u, *st);
        std::tie(k.n, k.nd, k.ne, k.option) = std::tie(st->n, st->nd, st->ne, st->option);
        // Counts beyond what the program holds stop the run before the case's
        // groups are read, and would make a case of any size here.
        size_record = u.record_number() - 1;
        deck::check_counts(r->icase, k.n, k.nd, k.ne);
        // Must come before the next order.next(), since the records that follow depend on these
        // counts.
        order.set_case_size(k.n, k.nd, k.ne);
        break;
      case deck::RecordKind::kGroupLine: {
        deck::read_group(u, *st, r->group);
        // Picks the state's array for this group; the choice has to agree with SectionInput::of,
        // which picks the field it is copied to.
        const auto& a = r->group == deck::Group::kSecno    ? st->secno
                        : r->group == deck::Group::kLength ? st->length
                                                           : st->width;
        // The first group creates the rows, and the later ones find the size unchanged and add
        // their own field. A negative N gives no rows. The state's arrays count from 1, so with N
        // = 3, a[1] to a[3] go to sections[0] to sections[2].
        k.sections.resize(static_cast<size_t>(std::max(0, k.n)));
        for (int i = 1; i <= k.n; ++i) k.sections[static_cast<size_t>(i - 1)].of(r->group) = a[i];
        break;
      }
      case deck::RecordKind::kGrainPoint:
        deck::read_grain_point(u, *st, r->index);
        k.grain_points.push_back({st->ip[r->index], st->p1, st->p2, st->p3});
        break;
      case deck::RecordKind::kBoundary:
        deck::read_boundary(u, *st, r->index);
        k.boundaries.push_back({st->ib[r->index], st->h[r->index], st->hd[r->index]});
        break;
    }
    // The mark is on the record and not tied to one kind, so whichever record closes the case
    // hands it over. The sink gets a reference to `k`, which the next case title resets, so a sink
    // that keeps the case must copy it.
    if (r->ends_case) sink.case_read(r->icase, k);
  }
}

// Keeps every case.
class Collect final : public InputsSink {
 public:
  explicit Collect(DeckInputs& d) : d_(d) {}
  // Nothing to keep: read_all has already stored title and count in its own result.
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
    // What was read before the failure stays in out.inputs, and the sink keeps the cases it has
    // already been given. Only a Failure is caught; other exceptions pass through to the caller.
    out.failure = f;
    if (f.code() == code::kCapacity) {
      // The counts that cannot be held stand in the case-size record.
      out.record = size_record;
      out.column = 1;
    } else {
      // For other failures the unit still stands at the record and field where the reading
      // stopped.
      out.record = unit.record_number();
      out.column = unit.field_column();
    }
  }
  return out;
}

InputsRead read_inputs(const std::string& bytes) {
  auto reader = DeckSource::in_memory(bytes);
  InputsRead out;
  // The collector fills `out`, while title, count and failure arrive in `r`, so the cases are
  // moved across at the end. After a failure they are the cases completed before it.
  Collect collect(out.inputs);
  InputsRead r = read_inputs(*reader, collect);
  r.inputs.cases = std::move(out.inputs.cases);
  return r;
}

std::optional<std::vector<int32_t>> read_integers(const std::string& line, const deck::Record& r) {
  // The line end makes the text a complete record for the unit to read.
  const std::string record = line + "\r\n";
  auto reader = DeckSource::in_memory(record);
  recio::InputUnit unit(*reader, "deck");
  try {
    if (r.kind == deck::RecordKind::kCaseCount) return std::vector{deck::read_case_count(unit)};
    const auto st = std::make_unique<RunState>();
    // Reached for every kind other than kCaseCount, so `r` must be one of the two count records.
    deck::read_case_size(unit, *st);
    return std::vector{st->n, st->nd, st->ne, st->option};
  } catch (const Failure&) {
    return std::nullopt;
  }
}

const std::vector<deck::Field>& row_fields(RowKind k) {
  using deck::Record;
  using deck::RecordKind;
  // Built once, on the first call, so the returned references stay valid. The entries of `records`
  // stand in the order of RowKind, whose value is the index: kRun yields the title and NCASE,
  // kSection the first field of each of its three groups.
  static const auto table = [] {
    const auto group = [](deck::Group g) {
      return deck::Read{RecordKind::kGroupLine, 1, 0, g, 1}.line(0);
    };
    const std::vector<Record> records[] = {
        {Record{RecordKind::kRunTitle}, Record{RecordKind::kCaseCount}},
        {Record{RecordKind::kCaseTitle, 1}, Record{RecordKind::kCaseSize, 1}},
        {group(deck::Group::kSecno), group(deck::Group::kLength), group(deck::Group::kWidth)},
        {Record{RecordKind::kGrainPoint, 1, 1}},
        {Record{RecordKind::kBoundary, 1, 1}},
    };
    std::array<std::vector<deck::Field>, std::size(kRowNames)> t;
    for (size_t i = 0; i < t.size(); ++i) {
      for (const Record& r : records[i]) {
        for (const deck::Field& f : deck::fields_of(r)) {
          if (f.letter == 'X') continue;
          t[i].push_back(f);
          // A group line holds the same field for several sections, while a row describes one, so
          // the first data field is enough.
          if (r.kind == RecordKind::kGroupLine) break;
        }
      }
    }
    return t;
  }();
  return table[static_cast<size_t>(k)];
}

namespace {

// A CSV cell and a JSON value of each type a row holds; a title keeps its
// blanks at either end, which spreadsheets would otherwise lose.
std::string csv_value(const std::string& s) {
  return csv_field(s, true);
}
std::string csv_value(int32_t v) {
  return std::to_string(v);
}
std::string csv_value(float v) {
  return shortest(v);
}
std::string json_value(const std::string& s) {
  return '"' + json_escape(s) + '"';
}
std::string json_value(int32_t v) {
  return std::to_string(v);
}
std::string json_value(float v) {
  return shortest(v);
}

// One CSV row: which record (its case, its number within the case), then its
// values, the other columns empty.
template <typename Row>
void csv_row(std::ostream& out, RowKind kind, int32_t cn, int32_t index, const Row& row) {
  std::string cells[std::size(kInputColumns)];
  const auto set = [&](std::string_view column, std::string v) {
    // Compares text, not pointers. Each name from row_fields must occur in kInputColumns, because
    // a name not found would index one past the last cell.
    const auto at = std::find(std::begin(kInputColumns), std::end(kInputColumns), column);
    cells[static_cast<size_t>(at - std::begin(kInputColumns))] = std::move(v);
  };
  set("record", names(kind).csv);
  if (kind != RowKind::kRun) set("case", std::to_string(cn));
  // Numbers within a case start at 1, so 0 marks the run and case rows and leaves the cell empty.
  // Section 2 of case 1 starts with section, 1 and 2, then has six empty cells, its three values
  // and seven more empty cells.
  if (index > 0) set("index", std::to_string(index));
  size_t f = 0;
  // The comma fold runs from left to right, which is what keeps f++ in step with the values.
  std::apply([&](const auto&... v) { (set(row_fields(kind)[f++].name, csv_value(v)), ...); },
             row.values());
  for (size_t k = 0; k < std::size(cells); ++k) out << (k > 0 ? "," : "") << cells[k];
  out << "\r\n";
}

// A JSON object's members: its number, then its values.
template <typename Row>
void json_members(std::ostream& out, RowKind kind, int32_t number, const Row& row) {
  // Not for kRun, whose index name is null; header writes the run's members itself.
  out << '"' << names(kind).index << "\": " << number;
  size_t f = 0;
  std::apply(
      [&](const auto&... v) {
        ((out << ", \"" << row_fields(kind)[f++].name << "\": " << json_value(v)), ...);
      },
      row.values());
}

// A case's array of one kind of row.
template <typename Row>
void json_list(std::ostream& out, RowKind kind, const std::vector<Row>& rows) {
  out << ",\n     \"" << names(kind).list << "\": [";
  int32_t i = 0;
  for (const Row& row : rows) {
    // The separator goes before each row, so no comma trails the last one and an empty list comes
    // out as [].
    out << (i == 0 ? "\n" : ",\n") << "       {";
    json_members(out, kind, ++i, row);
    out << '}';
  }
  out << ']';
}

}  // namespace

void InputsWriter::header(const std::string& title, int32_t ncase) {
  if (json_) {
    // Leaves the object and its "cases" array open; case_read adds to the array and finish closes
    // both.
    out_ << "{\n  \"deck\": \"" << json_escape(deck_name_) << "\",\n  \"title\": \""
         << json_escape(title) << "\",\n  \"NCASE\": " << ncase << ",\n  \"cases\": [";
    return;
  }
  for (size_t k = 0; k < std::size(kInputColumns); ++k) {
    out_ << (k > 0 ? "," : "") << kInputColumns[k];
  }
  out_ << "\r\n";
  csv_row(out_, RowKind::kRun, 0, 0, DeckInputs{title, ncase, {}});
}

void InputsWriter::case_read(int32_t number, const CaseInput& c) {
  if (json_) {
    out_ << (first_case_ ? "\n" : ",\n") << "    {";
    // Kept between calls, since the writer cannot know whether another case will come and so puts
    // the comma before each case after the first.
    first_case_ = false;
    json_members(out_, RowKind::kCase, number, c);
    json_list(out_, RowKind::kSection, c.sections);
    json_list(out_, RowKind::kGrainPoint, c.grain_points);
    json_list(out_, RowKind::kBoundary, c.boundaries);
    out_ << '}';
    return;
  }
  csv_row(out_, RowKind::kCase, number, 0, c);
  // Restarted for each kind of row, so sections, grain points and boundaries are each numbered
  // from 1 within their case.
  int32_t i = 0;
  for (const SectionInput& s : c.sections) csv_row(out_, RowKind::kSection, number, ++i, s);
  i = 0;
  for (const GrainPointInput& p : c.grain_points) {
    csv_row(out_, RowKind::kGrainPoint, number, ++i, p);
  }
  i = 0;
  for (const BoundaryInput& b : c.boundaries) csv_row(out_, RowKind::kBoundary, number, ++i, b);
}

void InputsWriter::finish() {
  // Closes what header opened, so it belongs after header and the last case. CSV has nothing to
  // close.
  if (json_) out_ << "]\n}\n";
}

// Takes the writer as an rvalue because one document uses it up: header, cases numbered from 1,
// then finish.
void write_inputs(InputsWriter&& w, const DeckInputs& d) {
  w.header(d.title, d.ncase);
  int32_t number = 0;
  for (const CaseInput& c : d.cases) w.case_read(++number, c);
  w.finish();
}

}  // namespace levelprof::tools
