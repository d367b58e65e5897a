/*
 * Reads a parenthesised format text into a flat list of tokens, then plays those tokens through
 * once to record the steps that output takes. The parser keeps literal text in one shared string,
 * and tokens and steps refer to it by offset. Step recording drives an ordinary walk over the
 * tokens, so it has to come after parsing and before other walks pick up the steps. When the steps
 * don't fit, the list is left empty and a walk gets only the tokens.
 */
#include "recio/template.h"

#include <cctype>

#include "recio/real_in.h"

namespace levelprof::recio {

namespace {

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token>& tokens, std::string& literals)
      : text_(text), tokens_(tokens), literals_(literals) {}

  // Returns true at the parenthesis that matches the first one, and text after it is never looked
  // at. The opening outer parenthesis gets no token but its closing one does: (I3) gives a data
  // token and a close. On false, the tokens read so far stay behind for the caller to drop.
  bool parse() {
    skip_blanks();
    if (!eat('(')) return false;
    int level = 1;
    for (;;) {
      skip_blanks();
      if (at_end()) return false;
      char c = peek();
      // Commas are skipped wherever an item could start, so they are optional and may repeat.
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ')') {
        ++pos_;
        tokens_.push_back(Token{TokenKind::kClose});
        if (--level == 0) return true;
        continue;
      }
      if (c == '/') {
        ++pos_;
        tokens_.push_back(Token{TokenKind::kSlash});
        continue;
      }
      if (c == '\'') {
        if (!literal()) return false;
        continue;
      }
      // A missing count means 1. A count is accepted only before X, a group or a data descriptor;
      // 2/ ends in the final else and fails.
      int32_t n = 1;
      bool has_count = number(n);
      skip_blanks();
      if (at_end()) return false;
      c = upper(peek());
      ++pos_;
      if (c == 'X') {
        Token t{TokenKind::kBlanks};
        t.count = n;
        tokens_.push_back(t);
      } else if (c == '(') {
        if (has_count && n < 1) return false;
        if (++level > kMaxLevels) return false;
        Token t{TokenKind::kOpen};
        t.repeat = n;
        tokens_.push_back(t);
      } else if (c == 'I' || c == 'F' || c == 'E' || c == 'A') {
        if (has_count && n < 1) return false;
        if (!descriptor(c, n)) return false;
      } else {
        return false;
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  static char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  bool eat(char c) {
    if (at_end() || peek() != c) return false;
    ++pos_;
    return true;
  }
  void skip_blanks() {
    while (!at_end() && peek() == ' ') ++pos_;
  }
  // Leaves `out` alone when there is no digit, so the caller's default survives.
  bool number(int32_t& out) {
    skip_blanks();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) return false;
    int64_t v = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + (peek() - '0');
      if (v > 32767) v = 32767;  // no template needs more; keeps counts bounded
      ++pos_;
    }
    out = static_cast<int32_t>(v);
    return true;
  }
  bool literal() {
    ++pos_;  // opening apostrophe
    Token t{TokenKind::kLiteral};
    // For a literal, `count` is the offset of its text in literals_. An offset stays valid when
    // the string grows and reallocates, as a pointer would not.
    t.count = static_cast<int32_t>(literals_.size());
    for (;;) {
      if (at_end()) return false;
      char c = text_[pos_++];
      if (c == '\'') {
        // A doubled apostrophe stands for one: 'IT''S' stores IT'S, with length 4.
        if (!at_end() && peek() == '\'') {
          ++pos_;
        } else {
          break;
        }
      }
      literals_.push_back(c);
    }
    t.length = static_cast<int32_t>(literals_.size()) - t.count;
    tokens_.push_back(t);
    return true;
  }
  bool descriptor(char letter, int32_t repeat) {
    Token t{TokenKind::kData};
    t.letter = letter;
    t.repeat = repeat;
    if (!number(t.w)) {
      if (letter != 'A') return false;
      t.has_width = false;
    } else if (t.w < 1) {
      return false;
    }
    skip_blanks();
    if (letter == 'F' || letter == 'E') {
      if (!eat('.') || !number(t.d)) return false;
      skip_blanks();
      if (letter == 'E' && !at_end() && upper(peek()) == 'E') {
        ++pos_;
        if (!number(t.e) || t.e < 1) return false;
      }
      t.render = quick_renderer(letter, t.w, t.d, t.e);
    } else if (letter == 'I') {
      if (!at_end() && peek() == '.') {
        ++pos_;
        if (!number(t.m)) return false;
      }
    }
    tokens_.push_back(t);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<Token>& tokens_;
  std::string& literals_;
};

}  // namespace

Template::Template(std::string_view text, int max_length) {
  // A negative max_length means no limit.
  if (max_length >= 0 && text.size() > static_cast<size_t>(max_length)) {
    text = text.substr(0, static_cast<size_t>(max_length));
  }
  ok_ = Parser(text, tokens_, literals_).parse();
  if (!ok_) {
    tokens_.clear();
    // A lone close token gives the walk below an end to stop at even when parsing failed.
    tokens_.push_back(Token{TokenKind::kClose});
  }
  lay_out_steps();
}

namespace {

// Takes down the steps of a token walk. Blanks right before a data
// descriptor are fused to it.
class StepRecorder {
 public:
  StepRecorder(const std::string& literals, std::vector<Step>& steps)
      : literals_(literals), steps_(steps) {}

  void blanks(int n) { push({TokenKind::kBlanks, n}); }
  void literal(std::string_view text) {
    push({TokenKind::kLiteral, static_cast<int32_t>(text.data() - literals_.data()),
          static_cast<int32_t>(text.size())});
  }
  void next_record() { push({TokenKind::kSlash}); }
  void data(int32_t token) {
    // 5X,I3 becomes one data step with 5 blanks. Only the last blanks step is absorbed, so in
    // 2X,3X,I3 the 2X keeps its own.
    if (!steps_.empty() && steps_.back().kind == TokenKind::kBlanks) {
      steps_.back() = {TokenKind::kData, token, steps_.back().arg};
      return;
    }
    push({TokenKind::kData, token});
  }
  void end() { push({TokenKind::kClose}); }
  bool fits() const { return fits_; }

 private:
  void push(Step s) {
    if (steps_.size() >= Template::kMaxSteps) {
      fits_ = false;
      return;
    }
    steps_.push_back(s);
  }

  const std::string& literals_;
  std::vector<Step>& steps_;
  bool fits_ = true;
};

}  // namespace

void Template::lay_out_steps() {
  // The walk over the tokens, held at the template's end: one pass from the
  // start, then, when a reversion can happen, the pass it makes from the
  // reversion point. A reversion point never moves during its own pass, so
  // every later reversion repeats that pass.
  StepRecorder rec(literals_, steps_);
  // Built while steps_ is still empty, so its step pointer is null.
  Walk walk(*this);
  walk.hold_at_end_ = true;
  walk.group_passes_left_ = 4 * kMaxSteps;
  const auto record_pass = [&] {
    while (rec.fits()) {
      const Token* d = walk.next_token(rec);
      if (d == nullptr) break;
      rec.data(static_cast<int32_t>(d - tokens_.data()));
    }
    rec.end();
  };
  record_pass();
  reversion_step_ = 0;
  // Without a data descriptor there is nothing to revert for, and the second pass is left out.
  if (walk.descriptor_taken_) {
    reversion_step_ = static_cast<int32_t>(steps_.size());
    walk.revert();
    record_pass();
  }
  // A partial list would cut output short, so it is dropped whole.
  if (!rec.fits() || walk.group_passes_left_ == 0) {
    steps_.clear();
    steps_.shrink_to_fit();
    reversion_step_ = 0;
  }
  // Goes backwards because each step's run and eights build on those of the step after it.
  for (size_t i = steps_.size(); i-- > 0;) {
    Step& s = steps_[i];
    if (s.kind != TokenKind::kData) continue;
    s.run = 1 + (i + 1 < steps_.size() ? steps_[i + 1].run : 0);
    const Token& d = tokens_[static_cast<size_t>(s.arg)];
    if ((d.letter == 'F' || d.letter == 'E') && d.w <= kPlainRealWidth) {
      s.plain_w = static_cast<uint8_t>(d.w);
      s.plain_d = static_cast<int8_t>(d.d < 127 ? d.d : 127);
    }
    if (s.plain_w == 8) {
      const Step* next = i + 1 < steps_.size() ? &steps_[i + 1] : nullptr;
      const bool joins = next != nullptr && next->kind == TokenKind::kData && next->plain_w == 8 &&
                         next->blanks == 0 && next->plain_d == s.plain_d;
      // Counts adjacent width-8 reals with equal decimals and no blanks between them:
      // 3X,F8.2,F8.2,F8.1 gives 2, 1, 1. At 255 the count starts again at 1, to fit its byte.
      s.eights = static_cast<uint8_t>(joins && next->eights < 255 ? next->eights + 1 : 1);
    }
  }
}

// Keeps pointers into the template's token and step arrays, so the template must outlive the walk
// unchanged. Level 1 is the outer parenthesis, passed once from token 0.
Walk::Walk(const Template& t)
    : t_(&t),
      tokens_(t.tokens().data()),
      steps_(t.steps().empty() ? nullptr : t.steps().data()),
      pos_(0),
      rev_pos_(0) {
  group_count_[1] = 1;
  group_start_[1] = 0;
}

}  // namespace levelprof::recio
