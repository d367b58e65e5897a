// The columns a template lays out for one record: where each data field and
// each run of skipped columns lies. Tools use it to point at the field of a
// record that a message is about, from the same template the record is read
// or written with.
#pragma once

#include <string_view>
#include <vector>

#include "recio/template.h"

namespace levelprof::recio {

struct FieldColumns {
  char letter;   // 'I', 'F', 'E', 'A', or 'X' for columns skipped by nX
  int first;     // first column, from 1
  int width;     // columns
  int decimals;  // d of an F or E descriptor, 0 otherwise
};

// The fields of the first record a transfer with `t` takes or makes, in
// column order: groups expanded, up to the first slash or the template's end.
// Literals take their columns without being listed. Empty for a template that
// does not parse.
std::vector<FieldColumns> field_columns(const Template& t);
std::vector<FieldColumns> field_columns(std::string_view template_text);

}  // namespace levelprof::recio
