// INTEGER fields: Iw rendering and Iw input conversion.
#pragma once

#include <cstdint>

namespace levelprof::recio {

// Writes exactly w characters of v under Iw.m (m = 0 when absent): blanks,
// an optional "-", then at least m digits; w asterisks when it does not fit.
// Returns false for -2147483648, which cannot be rendered (nothing written).
bool render_int(char* out, int32_t v, int w, int m);

// Converts a field of w <= 16 columns, all in the record, in the commonest
// form: blanks, TABs and zeros, an optional sign, then digits, blanks and
// TABs (read as zeros), the value within INTEGER. Returns false, converting
// nothing, for any other field, which then goes through IntFieldText; where
// it converts, the value is the one IntFieldText gives.
bool read_plain_int(const char* cols, int w, int32_t& value);

struct IntResult {
  int32_t value = 0;
  int code = 0;  // 0 on success, else the I/O error code
};

// The field text of one Iw field, fed as the record reader delivers it (blank
// mode applied, stopped at a comma). Leading zeros are dropped; at most 36
// characters are held.
class IntFieldText {
 public:
  // Returns false when the text would exceed 36 characters (code 1251).
  bool add(char c);
  IntResult finish() const;

 private:
  char text_[36];
  int len_ = 0;
};

}  // namespace levelprof::recio
