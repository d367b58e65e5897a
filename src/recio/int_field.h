// INTEGER fields: Iw rendering and Iw input conversion.
#pragma once

#include <cstdint>

namespace levelprof::recio {

// Writes exactly w characters of v under Iw.m (m = 0 when absent): blanks,
// an optional "-", then at least m digits; w asterisks when it does not fit.
// Returns false for -2147483648, which cannot be rendered (nothing written).
bool render_int(char* out, int32_t v, int w, int m);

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
