// Format templates: parsed once into tokens, then walked by one state machine
// per transfer. The walk pairs each value with a data descriptor and carries
// out the literals, blanks, slashes and groups between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/real_out.h"

namespace levelprof::recio {

enum class TokenKind : uint8_t {
  kData,     // I, F, E or A descriptor with a repeat count
  kBlanks,   // nX
  kLiteral,  // 'text'
  kSlash,    // /
  kOpen,     // ( with a repeat count; the outer parenthesis has count 1
  kClose,    // )
};

struct Token {
  TokenKind kind;
  char letter = 0;  // data descriptors: 'I', 'F', 'E' or 'A'
  bool has_width = true;
  int32_t repeat = 1;
  int32_t w = 0, d = 0, m = 0, e = 2;
  int32_t count = 0;   // blanks: n; literal: offset into literals
  int32_t length = 0;  // literal: length
  // F and E descriptors of the shapes a report uses: their own renderer,
  // chosen once here rather than for every value written.
  RealRenderer render = nullptr;
};

// One step of a walk laid out flat: groups unrolled, repeat counts spent.
// kClose stands for the template's end. `arg` is the token index of a data
// descriptor, the number of blanks, or where a literal's text starts (its
// length in `blanks`). Blanks right before a data descriptor are taken with
// it, as `blanks` (a report row alternates them).
struct Step {
  TokenKind kind;
  int32_t arg = 0;
  int32_t blanks = 0;
  int32_t run = 0;  // data steps: how many follow in a row from this one on
  // F and E data steps of at most kPlainRealWidth columns (real_in.h): their
  // width and their d (127 for any d above), for the quick conversion of
  // plain fields; plain_w is 0 for every other step.
  uint8_t plain_w = 0;
  int8_t plain_d = 0;
  // Eight-column plain steps (plain_w 8) from this one on, each of the same
  // d and with no blanks before it but this one's: the fields a deck line
  // lays side by side, up to 255. 0 for every other step.
  uint8_t eights = 0;
};

class Template {
 public:
  // Parses text up to its outer closing parenthesis, reading at most
  // max_length characters. A malformed template is a "Data format" error of
  // the unit the transfer is on, so the error is recorded here and raised by
  // the first transfer that uses the template.
  explicit Template(std::string_view text, int max_length = 32767);

  const std::vector<Token>& tokens() const { return tokens_; }
  std::string_view literal(const Token& t) const { return literal(t.count, t.length); }
  std::string_view literal(int32_t at, int32_t length) const {
    return std::string_view(literals_).substr(static_cast<size_t>(at), static_cast<size_t>(length));
  }
  bool ok() const { return ok_; }

  // The walk laid out flat: one pass over the template from its start to its
  // end, then (from reversion_step()) the pass that a reversion makes. They
  // are the steps the token walk takes, recorded once. Empty when that would
  // take more than kMaxSteps steps; the walk then steps through the tokens.
  const std::vector<Step>& steps() const { return steps_; }
  int32_t reversion_step() const { return reversion_step_; }
  static constexpr size_t kMaxSteps = 4096;

 private:
  void lay_out_steps();

  std::vector<Token> tokens_;
  std::string literals_;
  std::vector<Step> steps_;
  int32_t reversion_step_ = 0;
  bool ok_ = true;
};

inline constexpr int kMaxLevels = 8;

// The walk of one transfer. `Sink` carries out the non-data elements:
//   void blanks(int n); void literal(std::string_view); void next_record();
// next_record() is called for a slash and at reversion.
class Walk {
 public:
  explicit Walk(const Template& t);

  // Returns the next data descriptor, or nullptr when the walk stops at the
  // template's end. While values remain, a template whose end is reached
  // after a data descriptor reverts; one without any returns nullptr.
  template <typename Sink>
  const Token* next(Sink& sink) {
    return steps_ != nullptr ? next_step(sink) : next_token(sink);
  }

  // Hands out the data steps that come next in a row, at most `max`, and
  // walks past them: the caller takes one value with each, after the blanks
  // fused to it. Empty when the next step is not a data step or the walk
  // steps through tokens; next() then takes the walk on.
  std::span<const Step> data_run(size_t max) {
    if (steps_ == nullptr) return {};
    const Step* const first = steps_ + step_;
    const size_t n = static_cast<size_t>(first->run) < max ? static_cast<size_t>(first->run) : max;
    if (n != 0) {
      step_ += static_cast<int32_t>(n);
      descriptor_taken_ = true;
    }
    return {first, n};
  }
  const Token& token_of(const Step& s) const { return tokens_[s.arg]; }
  // Carries out the steps before the next data step, as next() does, and
  // stops on it: true when a data step follows, so that data_run() hands
  // it out. False at the template's end, or when the walk steps through
  // tokens; next() then goes on.
  template <typename Sink>
  bool advance_to_data(Sink& sink);

  // The end of the transfer: stops taking values and walks on to the next
  // data descriptor or the template's end, carrying out what lies between,
  // unless the last descriptor's repeat count was not used up.
  template <typename Sink>
  void finish(Sink& sink) {
    values_remain_ = false;
    descriptor_taken_ = false;
    next(sink);
  }

 private:
  // The same walk over the template's flat steps, or over its tokens.
  template <typename Sink>
  const Token* next_step(Sink& sink);
  template <typename Sink>
  [[gnu::noinline]] const Token* next_other_step(Sink& sink);
  template <typename Sink>
  const Token* next_token(Sink& sink);
  // Goes back to the reversion point, as the template's end does while
  // values remain.
  void revert() {
    level_ = rev_level_;
    pos_ = rev_pos_;
    group_count_[level_] = rev_count_;
    group_start_[level_] = rev_pos_;
  }

  friend class Template;  // records its flat steps by walking its tokens

  const Template* t_;
  const Token* tokens_;
  const Step* steps_;
  int32_t step_ = 0;
  int32_t pos_;
  int32_t level_ = 1;
  int32_t group_count_[kMaxLevels + 1];
  int32_t group_start_[kMaxLevels + 1];
  int32_t rev_pos_, rev_count_ = 1, rev_level_ = 1;
  const Token* current_ = nullptr;
  int32_t repeats_left_ = 0;
  bool descriptor_taken_ = false;
  bool values_remain_ = true;
  bool group_holds_data_ = false;
  // Recording the flat steps: the template's end stops the walk instead of
  // reverting, and group passes are counted down, so that a template of
  // empty groups repeated 10^9 times is refused instead of walked.
  bool hold_at_end_ = false;
  uint32_t group_passes_left_ = UINT32_MAX;
};

template <typename Sink>
const Token* Walk::next_step(Sink& sink) {
  // Data descriptors and blanks make up nearly every step of a report: they
  // are taken here, the rest by the general loop.
  for (;;) {
    const Step& s = steps_[step_];
    if (s.kind == TokenKind::kData) {
      ++step_;
      descriptor_taken_ = true;
      if (s.blanks != 0) sink.blanks(s.blanks);
      return &tokens_[s.arg];
    }
    if (s.kind != TokenKind::kBlanks) return next_other_step(sink);
    ++step_;
    sink.blanks(s.arg);
  }
}

template <typename Sink>
const Token* Walk::next_other_step(Sink& sink) {
  if (!advance_to_data(sink)) return nullptr;
  const Step& s = steps_[step_++];
  descriptor_taken_ = true;
  if (s.blanks != 0) sink.blanks(s.blanks);
  return &tokens_[s.arg];
}

template <typename Sink>
bool Walk::advance_to_data(Sink& sink) {
  if (steps_ == nullptr) return false;
  for (;;) {
    const Step& s = steps_[step_];
    switch (s.kind) {
      case TokenKind::kData:
        return true;
      case TokenKind::kBlanks:
        ++step_;
        sink.blanks(s.arg);
        break;
      case TokenKind::kLiteral:
        ++step_;
        sink.literal(t_->literal(s.arg, s.blanks));
        break;
      case TokenKind::kSlash:
        ++step_;
        sink.next_record();
        break;
      case TokenKind::kOpen:  // never laid out
      case TokenKind::kClose:
        if (values_remain_ && descriptor_taken_) {
          sink.next_record();
          step_ = t_->reversion_step();
          break;
        }
        return false;  // stays on the end: a further call stops here again
    }
  }
}

template <typename Sink>
const Token* Walk::next_token(Sink& sink) {
  if (repeats_left_ > 1) {
    --repeats_left_;
    return current_;
  }
  for (;;) {
    const Token& tok = tokens_[pos_++];
    switch (tok.kind) {
      case TokenKind::kData:
        current_ = &tok;
        repeats_left_ = tok.repeat;
        descriptor_taken_ = true;
        group_holds_data_ = true;
        return current_;
      case TokenKind::kBlanks:
        sink.blanks(tok.count);
        break;
      case TokenKind::kLiteral:
        sink.literal(t_->literal(tok));
        break;
      case TokenKind::kSlash:
        sink.next_record();
        break;
      case TokenKind::kOpen:
        if (level_ == 1) group_holds_data_ = false;
        ++level_;
        group_count_[level_] = tok.repeat;
        group_start_[level_] = pos_;
        break;
      case TokenKind::kClose:
        if (level_ > 1) {
          if (level_ == 2 && group_holds_data_ &&
              !(rev_level_ == 2 && rev_pos_ == group_start_[2])) {
            rev_pos_ = group_start_[2];
            rev_count_ = group_count_[2];
            rev_level_ = 2;
          }
          if (group_count_[level_] > 1) {
            if (--group_passes_left_ == 0) return nullptr;
            --group_count_[level_];
            pos_ = group_start_[level_];
          } else {
            --level_;
          }
          break;
        }
        if (values_remain_ && descriptor_taken_ && !hold_at_end_) {
          sink.next_record();
          revert();
          break;
        }
        --pos_;  // stay on the end: a further call stops here again
        return nullptr;
    }
  }
}

}  // namespace levelprof::recio
