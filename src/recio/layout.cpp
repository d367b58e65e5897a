/*
 * Turns an output template and a list of value kinds into ready-made record text with blanks where
 * the fields go, so that writing takes one copy of that text and a rendering of each number over
 * its blanks. Compiling walks the template once per shape and marks neighbouring REALs that can be
 * rendered together. Writing takes the fastest path that applies: blocks of whole rows for a file,
 * then record by record, then an ordinary WriteTransfer. A layout produces whole records from
 * their first byte, so the free functions use one only when the unit stands at a line start.
 */
#include "recio/layout.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "recio/int_field.h"
#include "recio/lanes.h"
#include "recio/output.h"

namespace levelprof::recio {

namespace {

// Takes down the records of a walk: their constant bytes and their fields.
class LayoutRecorder {
 public:
  explicit LayoutRecorder(std::string& text) : text_(text) {}

  void blanks(int n) { append(std::string(static_cast<size_t>(n), ' ')); }
  void literal(std::string_view s) { append(s); }
  // Closes the current record and notes where its text lies. An empty record becomes one blank, so
  // each record has a first character: write_records takes it as the carriage control on a device
  // and moves the length - 1 bytes after it, a count that would wrap round for length 0.
  void next_record() {
    if (record_.empty()) record_ = " ";
    ended.push_back({record_start_, record_.size()});
    text_ += record_;
    record_start_ = text_.size();
    record_.clear();
  }
  // A field of w columns at the end of the current record; its offset.
  size_t field(int w) {
    // Taken before the blanks are added, and counted from the start of the record, not of text_.
    const size_t at = record_.size();
    blanks(w);
    return at;
  }
  bool too_long() const { return too_long_; }

  struct Ended {
    size_t text, length;
  };
  std::vector<Ended> ended;

 private:
  void append(std::string_view s) {
    // A piece that does not fit is dropped whole and the walk goes on, so later offsets mean
    // nothing; compile must test too_long() and discard the layout. The limit is also what lets
    // write_records use a fixed local buffer.
    if (record_.size() + s.size() > Layout::kMaxRecord) {
      too_long_ = true;
      return;
    }
    record_ += s;
  }

  std::string& text_;
  std::string record_;
  size_t record_start_ = 0;
  bool too_long_ = false;
};

// The line advance chosen by a carriage-control character, when it is not
// the plain CR LF.
struct Advance {
  const char* bytes;
  size_t size;
};
// The advance takes the place of the control character instead of preceding it. A blank or any
// other character returns false with a untouched, and the caller uses CR LF.
bool special_advance(char cc, Advance& a) {
  switch (cc) {
    case '+':
      a = {"\r", 1};
      return true;
    case '0':
      a = {"\r\n\n", 3};
      return true;
    case '1':
      // The longest advance: its 6 bytes are the 6 that write_records adds to the room it asks
      // for.
      a = {"\r\n\f\b \r", 6};
      return true;
    default:
      return false;
  }
}

// The overloads of real_of and int_of let one template of the writing code serve both plain REAL
// arrays and mixed Value lists, the choice being made at compile time.
float real_of(const float* values, size_t k) {
  return values[k];
}
float real_of(const Value* values, size_t k) {
  return values[k].real;
}
int32_t int_of(const float*, size_t) {
  return 0;  // never asked: a layout of REALs has no I field
}
int32_t int_of(const Value* values, size_t k) {
  return values[k].integer;
}

}  // namespace

std::unique_ptr<const Layout> Layout::compile(const Template& t, size_t count, uint64_t ints) {
  if (!t.ok() || count > kMaxValues) return nullptr;
  auto layout = std::unique_ptr<Layout>(new Layout);
  LayoutRecorder rec(layout->text_);
  Walk walk(t);
  struct Pending {
    size_t record;
    size_t at;
    const Token* token;
  };
  std::vector<Pending> fields;
  for (size_t k = 0; k < count; ++k) {
    // The walk reports the constants before the field to rec, and may close records there, so the
    // record index and offset below are right only after this call.
    const Token* d = walk.next(rec);
    if (d == nullptr) return nullptr;
    const bool is_int = ((ints >> k) & 1) != 0;
    if (is_int ? d->letter != 'I' : d->letter != 'F' && d->letter != 'E') return nullptr;
    fields.push_back({rec.ended.size(), rec.field(d->w), d});
  }
  walk.finish(rec);
  // The last record is closed here, after finish has delivered its trailing constants. So ended
  // holds at least one record, which records.front() below relies on.
  rec.next_record();
  if (rec.too_long()) return nullptr;
  size_t f = 0;
  for (size_t r = 0; r < rec.ended.size(); ++r) {
    for (; f < fields.size() && fields[f].record == r; ++f) {
      const Pending& p = fields[f];
      const Token& d = *p.token;
      const LaneRenderer lanes = d.letter == 'I' ? nullptr : lane_renderer(d.letter, d.w, d.d, d.e);
      // The token pointer outlives the walk that gave it, so the tokens must stay valid as long as
      // the layout.
      layout->fields_.push_back({static_cast<uint16_t>(p.at), static_cast<uint16_t>(d.w),
                                 static_cast<uint16_t>(f), p.token->render, p.token, lanes, 0, 0});
    }
    // The last number is one past the record's final field. Its first field is the previous
    // record's end, so records must be visited in order.
    layout->records_.push_back({static_cast<uint32_t>(rec.ended[r].text),
                                static_cast<uint16_t>(rec.ended[r].length),
                                static_cast<uint16_t>(f)});
  }
  layout->find_runs();
  const std::vector<Record>& records = layout->records_;
  // With all fields in the first record, an offset in that record is also an offset in the whole
  // row, CR LFs included. Otherwise row_text_ stays empty, which tells the writers that there is
  // no row form.
  if (records.front().end == layout->fields_.size()) {
    for (const Record& r : records) {
      layout->row_text_.append(layout->text_, r.text, r.length).append("\r\n");
    }
  }
  return layout;
}

// Marks, on the first field of each run, how many REALs of one shape follow at an even distance.
// Eight fields of 10 columns at offsets 0, 10, ... 70 give run 8 and step 10. Runs never cross a
// record, since offsets start afresh there.
void Layout::find_runs() {
  size_t begin = 0;
  for (const Record& r : records_) {
    for (size_t first = begin; first < r.end;) {
      Field& f = fields_[first];
      size_t last = first + 1;
      if (f.lanes != nullptr && last < r.end) {
        const auto step = static_cast<uint16_t>(fields_[last].at - f.at);
        while (last < r.end && fields_[last].lanes == f.lanes && fields_[last].w == f.w &&
               fields_[last].value == fields_[last - 1].value + 1 &&
               fields_[last].at - fields_[last - 1].at == step) {
          ++last;
        }
        // Shorter runs keep run 0 and are rendered field by field; a lane renderer is handed no
        // fewer than kLanes values here or in compose_rows.
        if (last - first >= static_cast<size_t>(lanes::kLanes)) {
          f.run = static_cast<uint16_t>(last - first);
          f.step = step;
        }
      }
      first = last;
    }
    begin = r.end;
  }
}

std::vector<ValueShape> reals_up_to(size_t n) {
  std::vector<ValueShape> shapes;
  for (size_t k = 1; k <= n; ++k) shapes.push_back({k, 0});
  return shapes;
}

CompiledTemplate::CompiledTemplate(std::string_view text, const std::vector<ValueShape>& shapes,
                                   int max_length)
    : t_(text, max_length) {
  // Shapes that cannot be compiled are kept with a null layout. t_ is built first, as the layouts
  // are compiled from it.
  for (const ValueShape& s : shapes) layouts_.push_back({s, Layout::compile(t_, s.count, s.ints)});
}

// One field of one value.
template <typename Field, typename Values>
[[gnu::always_inline]] inline void render_field(char* field, const Field& f, Values values) {
  if (f.render != nullptr) [[likely]] {
    f.render(field, real_of(values, f.value), f.w);
  } else {
    const Token& d = *f.token;
    if (d.letter == 'I') {
      // The result is ignored: write_values keeps -2147483648 away from layouts, because
      // render_int writes nothing for it and the blanks would stand.
      render_int(field, int_of(values, f.value), d.w, d.m);
    } else {
      render_real(field, real_of(values, f.value), d.letter, d.w, d.d, d.e);
    }
  }
}

// One record: its constant bytes, one copy of a few words, then each field
// rendered over its blanks, a run of REALs of one shape in lanes.
template <typename Field, typename Values>
[[gnu::always_inline]] inline void compose(char* out, const char* text, size_t length,
                                           const Field* f, const Field* end, Values values) {
  std::memcpy(out, text, length);
  while (f != end) {
    // Lanes read consecutive floats, so a list of Value, where the REALs are not packed together,
    // goes field by field.
    if constexpr (std::is_same_v<Values, const float*>) {
      if (f->run != 0) {
        f->lanes(out + f->at, f->step, values + f->value, f->run, f->w);
        f += f->run;
        continue;
      }
    }
    render_field(out + f->at, *f, values);
    ++f;
  }
}

// Composes each record straight in the sink's buffer when room() grants the space, else in a local
// buffer that is then written. records_written is called once, after the last record of the
// transfer.
template <typename Values>
void Layout::write_records(OutputUnit& unit, Values values) const {
  ByteSink& sink = unit.sink();
  const bool device = unit.device();
  const Field* f = fields_.data();
  for (const Record& r : records_) {
    // Room for the longest line advance and the record.
    const size_t need = 6 + r.length;
    char local[6 + kMaxRecord];
    char* out = sink.room(need);
    const bool in_place = out != nullptr;
    if (!in_place) out = local;
    size_t n;
    if (!device) {
      compose(out, text_.data() + r.text, r.length, f, fields_.data() + r.end, values);
      out[r.length] = '\r';
      out[r.length + 1] = '\n';
      n = r.length + 2;
    } else {
      // The record goes one byte in, so that its text from the second
      // character on already stands after a CR LF advance; any other
      // advance moves it.
      compose(out + 1, text_.data() + r.text, r.length, f, fields_.data() + r.end, values);
      Advance a;
      // The control character is read after composing, so one rendered by a field counts like a
      // literal one. For the record "0AB", out holds "0AB" from out[1]; "AB" moves to out + 3, CR
      // LF LF goes in front, and n is 3 + 3 - 1 = 5.
      if (special_advance(out[1], a)) {
        // The text must move before the advance is copied in, which would overwrite it from out[2]
        // on; source and target overlap, hence memmove.
        std::memmove(out + a.size, out + 2, r.length - 1u);
        std::memcpy(out, a.bytes, a.size);
        n = a.size + r.length - 1;
      } else {
        out[0] = '\r';
        // Overwrites the control character, which is not part of the line sent.
        out[1] = '\n';
        n = r.length + 1u;
      }
    }
    if (in_place) {
      sink.commit(out + n);
    } else {
      sink.write(out, n);
    }
    f = fields_.data() + r.end;
  }
  unit.records_written();
}

void Layout::write(OutputUnit& unit, const float* reals) const {
  write_records(unit, reals);
}

void Layout::write(OutputUnit& unit, const Value* values) const {
  write_records(unit, values);
}

namespace {

// The same `length` bytes at the start of each of `rows` rows, `pitch`
// bytes apart: 16 bytes at a time (the last 16 overlapping the ones before),
// each 16 loaded once for all the rows, where a copy of the whole text per
// row costs a call and its set-up every time.
void copy_rows(char* out, size_t pitch, const char* text, size_t length, size_t rows) {
  using Chunk = lanes::Halves;
  constexpr size_t kChunk = sizeof(Chunk);
  if (length < kChunk) {
    for (size_t k = 0; k < rows; ++k) std::memcpy(out + k * pitch, text, length);
    return;
  }
  for (size_t at = 0;; at += kChunk) {
    // Steps back so that the last chunk ends exactly at the text's end: for 40 bytes the chunks
    // start at 0, 16 and 24. Without this the copy would run over the next row.
    if (at + kChunk > length) at = length - kChunk;
    Chunk c;
    std::memcpy(&c, text + at, kChunk);
    char* row = out + at;
    size_t k = 0;
    for (; k + 8 <= rows; k += 8, row += 8 * pitch) {
      for (size_t j = 0; j < 8; ++j) std::memcpy(row + j * pitch, &c, kChunk);
    }
    for (; k < rows; ++k, row += pitch) std::memcpy(row, &c, kChunk);
    if (at + kChunk == length) return;
  }
}

}  // namespace

// Value k of row r is read from columns[k][(first + r) * stride]. The layout must have a row form,
// and with a stride other than 1 rows must not exceed kMaxGatheredRows, the size of the gathering
// buffer.
void Layout::compose_rows(char* out, size_t pitch, const float* const* columns, size_t first,
                          size_t stride, size_t rows) const {
  copy_rows(out, pitch, row_text_.data(), row_text_.size(), rows);
  // Column by column: the rows' values of one quantity lie side by side, as
  // the lanes take them; values a stride apart are gathered first.
  const auto step = static_cast<std::ptrdiff_t>(pitch);
  float gathered[kMaxGatheredRows];
  for (const Field& f : fields_) {
    const float* x = columns[f.value] + first * stride;
    if (stride != 1) {
      for (size_t k = 0; k < rows; ++k) gathered[k] = x[k * stride];
      x = gathered;
    }
    if (f.lanes != nullptr && rows >= static_cast<size_t>(lanes::kLanes)) {
      // Here the lanes run down the rows, so the distance between fields is the pitch, not the run
      // step used within a record.
      f.lanes(out + f.at, step, x, rows, f.w);
    } else {
      for (size_t k = 0; k < rows; ++k) {
        char* const field = out + k * pitch + f.at;
        if (f.render != nullptr) {
          f.render(field, x[k], f.w);
        } else {
          render_real(field, x[k], f.token->letter, f.w, f.token->d, f.token->e);
        }
      }
    }
  }
}

void Layout::write_rows(OutputUnit& unit, const float* const* columns, size_t count) const {
  ByteSink& sink = unit.sink();
  // Only records of a file are composed as rows; a device's carriage
  // control and transfers with fields past their first record go one by
  // one.
  if (!unit.device() && !row_text_.empty()) {
    const size_t line = row_text_.size();
    // Rows a block at a time, so that a block's columns stay in the cache;
    // whole steps of lanes, so that no step of a block overlaps another.
    constexpr auto kLanes = static_cast<size_t>(lanes::kLanes);
    // For a line of 82 bytes, 8192 / 82 is 99, rounded down to 96 rows. Lines over 1024 bytes
    // would round to 0, so a block has at least kLanes rows.
    const size_t per_block = std::max<size_t>(kLanes, 8192 / line / kLanes * kLanes);
    size_t first = 0;
    while (first < count) {
      const size_t rows = std::min(per_block, count - first);
      char* const out = sink.room(rows * line);
      // No room for a block is not an error: the rows from first on are written singly below,
      // after those already committed.
      if (out == nullptr) break;
      compose_rows(out, line, columns, first, 1, rows);
      sink.commit(out + rows * line);
      first += rows;
    }
    unit.records_written();
    if (first == count) return;
    columns_one_by_one(unit, columns, first, count);
    return;
  }
  columns_one_by_one(unit, columns, 0, count);
}

void Layout::columns_one_by_one(OutputUnit& unit, const float* const* columns, size_t first,
                                size_t count) const {
  // Large enough because compile refuses more than kMaxValues values and makes one field for each.
  float values[kMaxValues];
  const size_t n = fields_.size();
  for (size_t r = first; r < count; ++r) {
    for (size_t k = 0; k < n; ++k) values[k] = columns[k][r];
    write(unit, values);
  }
}

void write_rows(OutputUnit& unit, const CompiledTemplate& t, std::span<const float* const> columns,
                size_t count) {
  if (unit.line_start()) {
    if (const Layout* layout = t.layout(columns.size(), 0)) {
      layout->write_rows(unit, columns.data(), count);
      return;
    }
  }
  std::vector<float> values(columns.size());
  for (size_t r = 0; r < count; ++r) {
    for (size_t k = 0; k < columns.size(); ++k) values[k] = columns[k][r];
    write_values(unit, t, values);
  }
}

// For each row, writes one transfer per template in turn, template i taking its per_transfer
// values from values[i], where the rows lie one after another.
void write_row_groups(OutputUnit& unit, std::span<const CompiledTemplate* const> templates,
                      std::span<const float* const> values, size_t per_transfer, size_t count) {
  constexpr size_t kMaxTemplates = 4;
  if (count == 0) return;
  size_t first = 0;
  if (unit.line_start() && !unit.device() && per_transfer <= Layout::kMaxValues &&
      templates.size() <= kMaxTemplates && templates.size() == values.size()) {
    const Layout* layouts[kMaxTemplates];
    size_t group = 0;
    for (size_t i = 0; i < templates.size(); ++i) {
      layouts[i] = templates[i]->layout(per_transfer, 0);
      if (layouts[i] == nullptr || layouts[i]->row_length() == 0) {
        // The templates' lines alternate within a row, so one template without a row form rules
        // out block writing for the whole group.
        group = 0;
        break;
      }
      group += layouts[i]->row_length();
    }
    if (group != 0) {
      constexpr auto kLanes = static_cast<size_t>(lanes::kLanes);
      // Also capped at kMaxGatheredRows, since compose_rows gathers the values whenever
      // per_transfer is not 1.
      const size_t per_block = std::min(Layout::kMaxGatheredRows,
                                        std::max<size_t>(kLanes, 8192 / group / kLanes * kLanes));
      ByteSink& sink = unit.sink();
      while (first < count) {
        const size_t rows = std::min(per_block, count - first);
        char* const out = sink.room(rows * group);
        if (out == nullptr) break;
        size_t at = 0;
        for (size_t i = 0; i < templates.size(); ++i) {
          const float* columns[Layout::kMaxValues];
          // Column k starts at the k-th value and advances by per_transfer: with 3 values per
          // transfer, value 1 of row 2 is element 2 * 3 + 1 = 7.
          for (size_t k = 0; k < per_transfer; ++k) columns[k] = values[i] + k;
          layouts[i]->compose_rows(out + at, group, columns, first, per_transfer, rows);
          at += layouts[i]->row_length();
        }
        sink.commit(out + rows * group);
        first += rows;
      }
      if (first != 0) unit.records_written();
    }
  }
  // Takes whatever the blocks did not: all rows when there was no group, or those left when room
  // ran out.
  for (; first < count; ++first) {
    for (size_t i = 0; i < templates.size(); ++i) {
      write_values(unit, *templates[i],
                   std::span<const float>(values[i] + first * per_transfer, per_transfer));
    }
  }
}

void write_values(OutputUnit& unit, const CompiledTemplate& t, std::span<const float> values) {
  if (unit.line_start()) {
    if (const Layout* layout = t.layout(values.size(), 0)) {
      layout->write(unit, values.data());
      return;
    }
  }
  WriteTransfer w(unit, t.tmpl());
  w.put(values);
  w.end();
}

void write_values(OutputUnit& unit, const CompiledTemplate& t,
                  std::initializer_list<Value> values) {
  uint64_t ints = 0;
  bool renderable = true;
  size_t k = 0;
  for (const Value& v : values) {
    if (v.is_int) {
      // An INTEGER, a REAL and an INTEGER give binary 101, or 5, which must match a compiled
      // shape. The test avoids a shift by 64 or more, which is undefined.
      if (k < 64) ints |= uint64_t{1} << k;
      renderable = renderable && v.integer != INT32_MIN;
    }
    ++k;
  }
  if (renderable && unit.line_start()) {
    if (const Layout* layout = t.layout(values.size(), ints)) {
      layout->write(unit, values.begin());
      return;
    }
  }
  // Everything else, failures included, as the transfer itself.
  WriteTransfer w(unit, t.tmpl());
  for (const Value& v : values) {
    if (v.is_int) {
      w.put(v.integer);
    } else {
      w.put(v.real);
    }
  }
  w.end();
}

}  // namespace levelprof::recio
