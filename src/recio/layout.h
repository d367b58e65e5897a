// Write transfers compiled once: for a template and the number and kinds of
// the values a transfer writes, the records it makes, as the bytes that never
// change and the columns where each value's field goes. Writing one renders
// the fields in place, straight into the unit's buffer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/output.h"
#include "recio/template.h"

namespace levelprof::recio {

// A value of a transfer of INTEGERs and REALs.
struct Value {
  Value(float r) : real(r), is_int(false) {}      // NOLINT: a value stands for itself
  Value(int32_t i) : integer(i), is_int(true) {}  // NOLINT
  union {
    float real;
    int32_t integer;
  };
  bool is_int;
};

class Layout {
 public:
  // The layout of a transfer of `count` values, value k an INTEGER when bit
  // k of `ints` is set and a REAL otherwise; null when the transfer is not
  // one that a layout covers (a failure, an A field, a record longer than
  // kMaxRecord). Walks the template as the transfer would.
  // A layout keeps pointers into `t`, which must outlive it unmoved.
  static std::unique_ptr<const Layout> compile(const Template& t, size_t count, uint64_t ints);

  // Writes the records with the values: the unit must stand at a line start
  // and the INTEGERs must all be renderable.
  void write(OutputUnit& unit, const float* reals) const;
  void write(OutputUnit& unit, const Value* values) const;

  // Writes `count` transfers of REALs one after another, value k of
  // transfer r taken from columns[k][r]: the records as `count` writes
  // would make them. The unit must stand at a line start.
  void write_rows(OutputUnit& unit, const float* const* columns, size_t count) const;

  // The bytes of one transfer's records with their line ends, when they
  // can be composed as rows (every field in the first record); else 0.
  size_t row_length() const { return row_text_.size(); }

  // Composes `rows` transfers, each `pitch` bytes after the one before,
  // value k of transfer r taken from columns[k][(first + r) * stride]; with
  // a stride other than 1, at most kMaxGatheredRows rows. Only for a layout
  // with a row_length().
  void compose_rows(char* out, size_t pitch, const float* const* columns, size_t first,
                    size_t stride, size_t rows) const;
  static constexpr size_t kMaxGatheredRows = 256;

  // The most values and the longest record a layout takes.
  static constexpr size_t kMaxValues = 64;
  static constexpr size_t kMaxRecord = 512;

 private:
  struct Field {
    uint16_t at;  // its column offset in its record
    uint16_t w;
    uint16_t value;       // the index of its value
    RealRenderer render;  // the descriptor's own renderer, if it has one
    const Token* token;
    LaneRenderer lanes;  // its renderer of several values at once, if any
    // Fields from this one on of one shape, for consecutive values, each
    // `step` columns after the one before: a run that lanes render, when
    // it has at least lanes::kLanes fields (else 0).
    uint16_t run;
    uint16_t step;
  };
  struct Record {
    uint32_t text;    // where its constant bytes start in text_
    uint16_t length;  // at least 1: an empty record is one blank
    uint16_t end;     // its fields are those before this one
  };

  // Marks the runs of fields that lanes render.
  void find_runs();

  template <typename Values>
  void write_records(OutputUnit& unit, Values values) const;
  void columns_one_by_one(OutputUnit& unit, const float* const* columns, size_t first,
                          size_t count) const;

  // The constant bytes of every record in turn, blanks where fields go.
  std::string text_;
  std::vector<Field> fields_;
  std::vector<Record> records_;
  // A transfer's records with their line ends, as composed rows start out;
  // empty when its transfers cannot be composed as rows.
  std::string row_text_;
};

// The numbers and kinds of the values of the transfers a template writes.
struct ValueShape {
  size_t count = 0;
  uint64_t ints = 0;  // bit k set: value k an INTEGER
};
// Transfers of 1 to n REALs.
std::vector<ValueShape> reals_up_to(size_t n);

// A template with the layouts of its transfers of the given shapes, all
// compiled when it is made and never changed afterwards: one made for the
// whole process is read by runs on several threads without a lock. A
// transfer of a shape not given, or not covered by a layout, is written as
// the transfer itself.
class CompiledTemplate {
 public:
  CompiledTemplate(std::string_view text, const std::vector<ValueShape>& shapes,
                   int max_length = 32767);
  // Its layouts point into its template.
  CompiledTemplate(const CompiledTemplate&) = delete;
  CompiledTemplate& operator=(const CompiledTemplate&) = delete;

  const Template& tmpl() const { return t_; }
  // Null when the shape was not given or no layout covers it.
  const Layout* layout(size_t count, uint64_t ints) const {
    for (const Compiled& c : layouts_) {
      if (c.shape.count == count && c.shape.ints == ints) return c.layout.get();
    }
    return nullptr;
  }

 private:
  struct Compiled {
    ValueShape shape;
    std::unique_ptr<const Layout> layout;
  };
  Template t_;
  std::vector<Compiled> layouts_;
};

// One whole transfer that writes the values and nothing else (a table row):
// as a WriteTransfer with one put per value and its end. The records are
// composed straight into the unit's buffer, by the layout compiled for the
// number and kinds of the values.
void write_values(OutputUnit& unit, const CompiledTemplate& t, std::span<const float> values);
void write_values(OutputUnit& unit, const CompiledTemplate& t, std::initializer_list<Value> values);

// `count` transfers of the template, each writing its values and nothing
// else, value k of transfer r being columns[k][r] (the table's rows, a
// column per quantity).
void write_rows(OutputUnit& unit, const CompiledTemplate& t, std::span<const float* const> columns,
                size_t count);

// `count` groups of transfers, group r being one transfer of each template
// in turn, each writing per_transfer values and nothing else: template i's
// value k of group r is values[i][r * per_transfer + k] (lines that take
// the next values of a quantity, ten at a time, as the summary's do). The
// groups are composed column by column, as the rows of write_rows are.
void write_row_groups(OutputUnit& unit, std::span<const CompiledTemplate* const> templates,
                      std::span<const float* const> values, size_t per_transfer, size_t count);

}  // namespace levelprof::recio
