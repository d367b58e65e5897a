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
  static std::unique_ptr<const Layout> compile(const Template& t, size_t count, uint64_t ints);

  // The same layout, compiled at its first use and kept with the template.
  static const Layout* of(const Template& t, size_t count, uint64_t ints) {
    // A template is mostly written with the same values: the last layout
    // it gave is looked at first.
    const Template::CompiledLayout* last = t.last_.load(std::memory_order_acquire);
    if (last != nullptr && last->count == count && last->ints == ints) return last->layout.get();
    return find(t, count, ints);
  }

  // Writes the records with the values: the unit must stand at a line start
  // and the INTEGERs must all be renderable.
  void write(OutputUnit& unit, const float* reals) const;
  void write(OutputUnit& unit, const Value* values) const;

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
  };
  struct Record {
    uint32_t text;    // where its constant bytes start in text_
    uint16_t length;  // at least 1: an empty record is one blank
    uint16_t end;     // its fields are those before this one
  };

  static const Layout* find(const Template& t, size_t count, uint64_t ints);

  template <typename Values>
  void write_records(OutputUnit& unit, Values values) const;

  // The constant bytes of every record in turn, blanks where fields go.
  std::string text_;
  std::vector<Field> fields_;
  std::vector<Record> records_;
};

// One whole transfer that writes the values and nothing else (a table row):
// as a WriteTransfer with one put per value and its end. The records are
// composed straight into the unit's buffer, by the layout compiled once
// for the template and the number and kinds of the values.
void write_values(OutputUnit& unit, const Template& t, std::span<const float> values);
void write_values(OutputUnit& unit, const Template& t, std::initializer_list<Value> values);

}  // namespace levelprof::recio
