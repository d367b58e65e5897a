// REAL input conversion of Fw.d and Ew.d fields, the only REAL descriptors
// a template takes. Both read the same text: an optional sign, digits with
// at most one point, then an optional exponent after E, D or a sign.
#pragma once

#include <cstdint>

namespace levelprof::recio {

struct RealResult {
  float value = 0.0f;
  int code = 0;  // 0 on success, else the I/O error code (class "Data format")
};

// The widest field that read_plain_real takes.
inline constexpr int kPlainRealWidth = 16;

// Converts a field of w <= kPlainRealWidth columns, all in the record, in
// the commonest form: blanks or TABs (read as zeros), an optional sign, then
// digits and blanks with at most one point. Returns false, converting
// nothing, for any other field (exponent, comma, stray character, w out of
// range), which then goes through RealFieldText. Where it converts, the
// value is the one RealFieldText gives; it only skips building the text.
bool read_plain_real(const char* cols, int w, int d, float& value);

// Builds the field text of one REAL field from its characters, fed one at a
// time after the record reader has applied the blank mode (a blank or TAB of
// the field arrives as '0' under blanks-are-zeros and is not fed under
// blanks-ignored) and has stopped at a comma (not fed). Holds at most 40
// characters; no allocation.
class RealFieldText {
 public:
  // Applies the character rules; returns false when the text would exceed
  // 40 characters (code 1251). Inline: it runs once per column of every
  // REAL field of the deck.
  bool add(char c) {
    if (fed_count_ >= kCapacity / 2) return add_near_limit(c);
    fed_[fed_count_++] = c;
    return true;
  }
  // Converts the text with d implied decimals and the given scale factor;
  // a read transfer passes 0, as no template sets a scale factor.
  RealResult finish(int d, int scale = 0);

 private:
  static constexpr int kCapacity = 40;

  bool add_near_limit(char c);
  int compact(bool& at_number_start);

  // The characters of the field as fed. Each puts at most two characters
  // into the text (a 0 supplied before it, or an E before a sign that
  // follows digits; a 0 at a number start puts none), so 20 of them cannot
  // exceed the limit and need no counting. Beyond 20 the zeros that the text
  // drops are removed, after which each character left puts at least one
  // into the text, so 40 always suffice. The text is parsed from them in
  // finish, which keeps the whole parse state in registers instead of
  // updating members once per character.
  char fed_[kCapacity];
  int fed_count_ = 0;
};

}  // namespace levelprof::recio
