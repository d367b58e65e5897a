#include "run/names.h"

#include "diag/failure.h"
#include "recio/input.h"
#include "recio/output.h"

namespace levelprof {

void NameBuffer::prompt(int unit) {
  char text[16] = "UNIT ?? ";
  int len = 0;
  for (const char* p = "UNIT "; *p != '\0'; ++p) text[len++] = *p;
  text[len++] = static_cast<char>('0' + unit % 10);
  text[len++] = '?';
  text[len++] = ' ';
  out_.write(text, static_cast<size_t>(len));
  out_.flush();

  // One line, ended by LF; a CR before the LF is what a terminal may add.
  buf_.clear();
  pos_ = 0;
  bool got_any = false;
  for (;;) {
    int c = in_.peek();
    if (c == recio::ByteReader::kEnd) break;
    in_.skip();
    got_any = true;
    if (c == '\n') break;
    // The whole answer is the name: a cut one could name another file.
    buf_.push_back(static_cast<char>(c));
  }
  if (!got_any) throw Failure::io_runtime(code::kEndOfFile);
  if (!buf_.empty() && buf_.back() == '\r') buf_.pop_back();
  loaded_ = true;
  prompted_ = true;
}

std::string NameBuffer::take(int unit) {
  if (!loaded_ && !args_used_) {
    args_used_ = true;
    std::string line;
    for (size_t i = 0; i < args_.size(); ++i) {
      if (i > 0) line += ' ';
      line += args_[i];
    }
    // Used whatever its length: a long path falling back to the prompts
    // would take names from a deck on standard input.
    buf_ = std::move(line);
    pos_ = 0;
    loaded_ = true;
  }
  for (;;) {
    if (!loaded_) prompt(unit);
    while (pos_ < buf_.size() && buf_[pos_] == ' ') ++pos_;
    size_t start = pos_;
    while (pos_ < buf_.size() && buf_[pos_] != ' ' && buf_[pos_] != ',') ++pos_;
    if (pos_ == start) {
      // Nothing but blanks before the next comma or the end: the rest of the
      // buffer is dropped and the name is asked for.
      empty();
      static constexpr char kMissing[] = "File name missing or blank - Please enter name\r\n";
      out_.write(kMissing, sizeof kMissing - 1);
      continue;
    }
    std::string name = buf_.substr(start, pos_ - start);
    size_t after = pos_;
    while (after < buf_.size() && buf_[after] == ' ') ++after;
    if (after < buf_.size() && buf_[after] == ',') {
      pos_ = after + 1;  // the comma is consumed
    } else if (after >= buf_.size()) {
      empty();
    }
    // Otherwise the blank before the next name stays for the next unit.
    return name;
  }
}

}  // namespace levelprof
