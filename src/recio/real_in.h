// REAL input conversion of Fw.d (and Ew.d, Dw.d, Gw.d) fields.
#pragma once

#include <cstdint>

namespace levelprof::recio {

struct RealResult {
  float value = 0.0f;
  int code = 0;  // 0 on success, else the I/O error code (class "Data format")
};

// Builds the field text of one REAL field from its characters, fed one at a
// time after the record reader has applied the blank mode (a blank or TAB of
// the field arrives as '0' under blanks-are-zeros and is not fed under
// blanks-ignored) and has stopped at a comma (not fed). Holds at most 40
// characters; no allocation.
class RealFieldText {
 public:
  // Applies the character rules; returns false when the text would exceed
  // 40 characters (code 1251).
  bool add(char c);
  // Converts the text with d implied decimals and the given scale factor.
  RealResult finish(int d, int scale = 0);

 private:
  static constexpr int kCapacity = 40;

  bool append(char c) {
    if (len_ == kCapacity) return false;
    text_[len_++] = c;
    return true;
  }

  char text_[kCapacity];
  int len_ = 0;
  // Set at the start of the field and after a sign or an exponent letter:
  // there a 0 is dropped, and a 0 is supplied before a letter or a point.
  bool at_number_start_ = true;
  bool has_exponent_ = false;
  bool has_point_ = false;
};

}  // namespace levelprof::recio
