#include "tools/fix.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "recio/int_field.h"
#include "run/deck_grammar.h"
#include "tools/deck_inputs.h"

namespace levelprof::tools {

namespace {

using deck::RecordKind;
using Role = deck::Record;

constexpr char kCtrlZ = 26;
constexpr int kTabStop = 8;

struct Line {
  std::string text;
  bool ended = false;  // followed by a line end
};

// Splits the bytes the run reads (up to a Ctrl-Z) into the lines an editor
// shows, whatever ends them, and makes every line end CR LF.
std::vector<Line> split_lines(std::string_view b, std::vector<Fix>& fixes) {
  std::vector<Line> lines(1);
  auto column = [&] { return static_cast<uint64_t>(lines.back().text.size()) + 1; };
  auto line_no = [&] { return static_cast<uint64_t>(lines.size()); };
  for (size_t i = 0; i < b.size();) {
    const char c = b[i];
    if (c == '\n') {
      fixes.push_back({line_no(), column(), "LF alone ends the line: made CR LF"});
      lines.back().ended = true;
      lines.emplace_back();
      ++i;
    } else if (c == '\r') {
      size_t k = i;
      while (k < b.size() && b[k] == '\r') ++k;
      const size_t crs = k - i;
      if (k < b.size() && b[k] == '\n') {
        if (crs > 1) {
          fixes.push_back({line_no(), column(),
                           std::to_string(crs - 1) + (crs == 2 ? " CR" : " CRs") +
                               " before the CR LF removed (the run would read "
                               "them as characters)"});
        }
        lines.back().ended = true;
        lines.emplace_back();
        i = k + 1;
      } else {
        // A CR alone ends a line where the editor showed one.
        for (size_t n = 0; n < crs; ++n) {
          fixes.push_back({line_no(), column(), "CR alone ends the line: made CR LF"});
          lines.back().ended = true;
          lines.emplace_back();
        }
        i = k;
      }
    } else {
      lines.back().text += c;
      ++i;
    }
  }
  // The last line is never ended; empty, it is no line at all.
  if (lines.back().text.empty()) lines.pop_back();
  return lines;
}

std::optional<int32_t> read_int(std::string_view chars) {
  recio::IntFieldText text;
  for (char c : chars) {
    if (c == ' ' || c == '\t') c = '0';
    if (c == ',') break;
    if (!text.add(c)) return std::nullopt;
  }
  const recio::IntResult r = text.finish();
  if (r.code != 0) return std::nullopt;
  return r.value;
}

std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 24)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 32 || u >= 127 ? '?' : c;
  }
  if (s.size() > 24) out += "...";
  return out;
}

class Fixer {
 public:
  Fixer(std::vector<Line>& lines, const FixOptions& o, std::vector<Fix>& fixes)
      : lines_(lines), o_(o), fixes_(fixes) {}

  // Walks the records in the order the run reads them, so that every line is
  // fixed as the record it is; stops where the counts no longer convert.
  void run() {
    deck::DeckOrder order;
    while (const std::optional<deck::Read> read = order.next()) {
      for (int32_t k = 0; k < read->lines(); ++k) {
        if (!record(read->line(k))) return;
      }
      if (read->kind == RecordKind::kCaseCount) {
        const auto ncase = counts(read->line(0));
        if (!ncase) return;
        order.set_case_count((*ncase)[0]);
      } else if (read->kind == RecordKind::kCaseSize) {
        const auto size = counts(read->line(0));
        if (!size) return;
        order.set_case_size((*size)[0], (*size)[1], (*size)[2]);
      }
    }
  }

 private:
  // Fixes the next record; false when the deck has no more.
  bool record(const Role& role) {
    if (next_ >= lines_.size()) return false;
    Line& l = lines_[next_++];
    const uint64_t line_no = next_;
    const bool title = role.kind == RecordKind::kRunTitle || role.kind == RecordKind::kCaseTitle;
    if (!title) tabs(l.text, line_no);
    if (o_.align) align(role, l.text, line_no);
    if (o_.trim) trim(role, l.text, line_no);
    return true;
  }

  // The INTEGERs of the record just fixed, as the run reads them.
  std::optional<std::vector<int32_t>> counts(const Role& role) {
    return read_integers(lines_[next_ - 1].text, role);
  }

  // A TAB reads as one blank column, so one blank keeps the values; the
  // editor showed it up to the next tab stop, which moves what follows.
  void tabs(std::string& text, uint64_t line_no) {
    if (text.find('\t') == std::string::npos) return;
    std::string out;
    uint64_t original = 0;
    for (char c : text) {
      ++original;
      if (c != '\t') {
        out += c;
        continue;
      }
      if (o_.expand_tabs) {
        const size_t n = kTabStop - out.size() % kTabStop;
        out.append(n, ' ');
        fixes_.push_back({line_no, original,
                          "TAB expanded to " + std::to_string(n) + (n == 1 ? " blank" : " blanks") +
                              ", up to column " + std::to_string(out.size() + 1) +
                              " as an editor shows it"});
      } else {
        out += ' ';
        fixes_.push_back({line_no, original, "TAB made one blank, which reads the same"});
      }
    }
    text = std::move(out);
  }

  void align(const Role& role, std::string& text, uint64_t line_no) {
    for (const deck::Field& f : deck::fields_of(role)) {
      if (f.letter != 'I') continue;
      const size_t begin = static_cast<size_t>(f.column - 1);
      if (begin >= text.size()) break;
      const std::string_view chars =
          std::string_view(text).substr(begin, static_cast<size_t>(f.width));
      // A comma ends the field early and moves every field after it; that
      // is a different fault, left as it stands.
      if (chars.find(',') != std::string_view::npos) return;
      std::string_view typed = chars;
      while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t'))
        typed.remove_suffix(1);
      const size_t lead = typed.find_first_not_of(" \t");
      if (typed.size() == chars.size() || lead == std::string_view::npos) continue;
      const auto read = read_int(chars), meant = read_int(typed);
      if (!read || !meant || *read == *meant) continue;
      const std::string core(typed.substr(lead));
      fixes_.push_back({line_no, static_cast<uint64_t>(f.column),
                        f.words + " in " + deck::columns_text(f) + " right-aligned: '" +
                            shown(core) + "' read " + std::to_string(*read) + ", now reads " +
                            std::to_string(*meant)});
      text.replace(begin, chars.size(),
                   std::string(static_cast<size_t>(f.width) - core.size(), ' ') + core);
    }
  }

  void trim(const Role& role, std::string& text, uint64_t line_no) {
    const size_t last = static_cast<size_t>(deck::last_column(role));
    if (text.size() <= last) return;
    const std::string_view rest = std::string_view(text).substr(last);
    const size_t first = rest.find_first_not_of(' ');
    fixes_.push_back(
        {line_no, last + 1,
         std::to_string(rest.size()) + (rest.size() == 1 ? " character" : " characters") +
             " after column " + std::to_string(last) + ", which the run does not read, cut" +
             (first == std::string_view::npos ? std::string(" (blanks)")
                                              : ": '" + shown(rest.substr(first)) + "'")});
    text.resize(last);
  }

  std::vector<Line>& lines_;
  const FixOptions& o_;
  std::vector<Fix>& fixes_;
  size_t next_ = 0;
};

}  // namespace

FixResult fix_deck(const std::string& bytes, const FixOptions& options) {
  FixResult r;
  // Nothing after a Ctrl-Z is read: it stays as it is.
  const size_t end = std::min(bytes.find(kCtrlZ), bytes.size());
  std::vector<Line> lines = split_lines(std::string_view(bytes).substr(0, end), r.fixes);
  Fixer(lines, options, r.fixes).run();
  for (const Line& l : lines) {
    r.bytes += l.text;
    if (l.ended) r.bytes += "\r\n";
  }
  r.bytes.append(bytes, end, std::string::npos);
  std::stable_sort(r.fixes.begin(), r.fixes.end(), [](const Fix& a, const Fix& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return r;
}

}  // namespace levelprof::tools
