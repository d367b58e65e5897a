/*
 * Walks a parsed template's tokens recursively, with one running column and one output list shared
 * by all nested groups, so a field starts where the token before it stopped.
 */
#include "recio/field_columns.h"

#include <cstddef>

namespace levelprof::recio {

namespace {

// Lays out tokens [pos, end) once; false when a slash ends the record.
bool lay_out(const Template& t, size_t pos, size_t end, int& column,
             std::vector<FieldColumns>& out) {
  const std::vector<Token>& tokens = t.tokens();
  while (pos < end) {
    const Token& tok = tokens[pos];
    switch (tok.kind) {
      case TokenKind::kData:
        // A repeat of 3 with width 8 from column 1 gives three entries, at columns 1, 9 and 17.
        for (int32_t k = 0; k < tok.repeat; ++k) {
          out.push_back(
              {tok.letter, column, tok.w, tok.letter == 'F' || tok.letter == 'E' ? tok.d : 0});
          column += tok.w;
        }
        ++pos;
        break;
      case TokenKind::kBlanks:
        out.push_back({'X', column, tok.count, 0});
        column += tok.count;
        ++pos;
        break;
      case TokenKind::kLiteral:
        column += tok.length;
        ++pos;
        break;
      case TokenKind::kSlash:
        return false;
      case TokenKind::kOpen: {
        size_t close = pos + 1;
        // Counts depth so that an inner group's close is passed over; the search stops at the
        // close matching this open.
        for (int depth = 1; close < end; ++close) {
          if (tokens[close].kind == TokenKind::kOpen) ++depth;
          if (tokens[close].kind == TokenKind::kClose && --depth == 0) break;
        }
        for (int32_t k = 0; k < tok.repeat; ++k) {
          // A slash inside the group also ends the remaining repeats and every enclosing level.
          if (!lay_out(t, pos + 1, close, column, out)) return false;
        }
        pos = close + 1;
        break;
      }
      case TokenKind::kClose:
        ++pos;
        break;
    }
  }
  return true;
}

}  // namespace

std::vector<FieldColumns> field_columns(const Template& t) {
  std::vector<FieldColumns> out;
  if (!t.ok()) return out;
  int column = 1;
  // The result is not needed: slash or end of tokens, out already holds the first record's fields.
  lay_out(t, 0, t.tokens().size(), column, out);
  return out;
}

std::vector<FieldColumns> field_columns(std::string_view template_text) {
  return field_columns(Template(template_text));
}

}  // namespace levelprof::recio
