#include "recio/template.h"

#include <cctype>

namespace levelprof::recio {

namespace {

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token>& tokens, std::string& literals)
      : text_(text), tokens_(tokens), literals_(literals) {}

  bool parse() {
    skip_blanks();
    if (!eat('(')) return false;
    int level = 1;
    for (;;) {
      skip_blanks();
      if (at_end()) return false;
      char c = peek();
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
    t.count = static_cast<int32_t>(literals_.size());
    for (;;) {
      if (at_end()) return false;
      char c = text_[pos_++];
      if (c == '\'') {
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
  if (max_length >= 0 && text.size() > static_cast<size_t>(max_length)) {
    text = text.substr(0, static_cast<size_t>(max_length));
  }
  ok_ = Parser(text, tokens_, literals_).parse();
  if (!ok_) {
    tokens_.clear();
    tokens_.push_back(Token{TokenKind::kClose});
  }
  lay_out_steps();
}

namespace {

// Unrolls tokens [begin, end) into steps; false when more than the limit.
// Empty groups add no step, so the tokens and group repetitions visited are
// bounded too: "(32767(32767()))" must not take 10^9 rounds to refuse.
class StepWriter {
 public:
  StepWriter(const std::vector<Token>& tokens, std::vector<Step>& steps)
      : tokens_(tokens), steps_(steps), close_(tokens.size(), 0) {
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind == TokenKind::kOpen) open.push_back(i);
      if (tokens[i].kind == TokenKind::kClose && !open.empty()) {
        close_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  // The index of the parenthesis that closes the group opened at i.
  size_t close_of(size_t i) const { return close_[i]; }

  bool lay_out(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (++visits_ > kMaxVisits) return false;
      const Token& t = tokens_[i];
      const auto index = static_cast<int32_t>(i);
      switch (t.kind) {
        case TokenKind::kData:
          for (int32_t r = 0; r < t.repeat; ++r) {
            if (!push({TokenKind::kData, index})) return false;
          }
          break;
        case TokenKind::kBlanks:
          if (!push({TokenKind::kBlanks, t.count})) return false;
          break;
        case TokenKind::kLiteral:
          if (!push({TokenKind::kLiteral, index})) return false;
          break;
        case TokenKind::kSlash:
          if (!push({TokenKind::kSlash})) return false;
          break;
        case TokenKind::kOpen:
          for (int32_t r = 0; r < t.repeat; ++r) {
            if (++visits_ > kMaxVisits || !lay_out(i + 1, close_[i])) return false;
          }
          i = close_[i];
          break;
        case TokenKind::kClose:
          break;
      }
    }
    return true;
  }

  bool push(Step s) {
    if (s.kind == TokenKind::kData && !steps_.empty() && steps_.back().kind == TokenKind::kBlanks) {
      steps_.back() = {TokenKind::kData, s.arg, steps_.back().arg};
      return true;
    }
    if (steps_.size() >= Template::kMaxSteps) return false;
    steps_.push_back(s);
    return true;
  }

 private:
  static constexpr size_t kMaxVisits = 4 * Template::kMaxSteps;

  const std::vector<Token>& tokens_;
  std::vector<Step>& steps_;
  std::vector<size_t> close_;
  size_t visits_ = 0;
};

}  // namespace

void Template::lay_out_steps() {
  // The first pass runs over the whole template. A reversion goes back to
  // the last outer group that holds a data descriptor, entered with its
  // whole repeat count, and runs on to the end; without such a group it goes
  // back to the start, which is the first pass again.
  StepWriter writer(tokens_, steps_);
  const size_t end = tokens_.size() - 1;  // the outer closing parenthesis
  size_t reversion_group = 0;
  bool group_found = false;
  for (size_t i = 0; i < end; ++i) {
    if (tokens_[i].kind != TokenKind::kOpen) continue;
    const size_t close = writer.close_of(i);
    for (size_t k = i + 1; k < close; ++k) {
      if (tokens_[k].kind == TokenKind::kData) {
        reversion_group = i;
        group_found = true;
        break;
      }
    }
    i = close;
  }
  bool fits = writer.lay_out(0, end) && writer.push({TokenKind::kClose});
  reversion_step_ = 0;
  if (fits && group_found) {
    reversion_step_ = static_cast<int32_t>(steps_.size());
    fits = writer.lay_out(reversion_group, end) && writer.push({TokenKind::kClose});
  }
  if (!fits) {
    steps_.clear();
    steps_.shrink_to_fit();
    reversion_step_ = 0;
  }
}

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
