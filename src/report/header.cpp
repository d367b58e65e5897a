#include "report/header.h"

#include "recio/template.h"

namespace levelprof::report {

using recio::Template;
using recio::WriteTransfer;

// Written once per run or case, so as plain write transfers; the titles'
// A fields would not be in a compiled layout anyway.

void write_title_block(recio::OutputUnit& u, const Title& title) {
  static const Template t(kTitleBlockTemplate);
  WriteTransfer w(u, t);
  for (const Word4& word : title) w.put(word);
  w.end();
}

void write_case_count_line(recio::OutputUnit& u, int32_t ncase) {
  static const Template t(kCaseCountTemplate);
  WriteTransfer w(u, t);
  w.put(ncase);
  w.end();
}

void write_case_line(recio::OutputUnit& u, int32_t icase, const Title& title) {
  static const Template t(kCaseLineTemplate);
  WriteTransfer w(u, t);
  w.put(icase);
  for (const Word4& word : title) w.put(word);
  w.end();
}

void write_case_size_line(recio::OutputUnit& u, const RunState& st) {
  static const Template t(kCaseSizeTemplate);
  WriteTransfer w(u, t);
  w.put(st.n);
  w.put(st.nd);
  w.put(st.ne);
  w.put(st.option);
  w.end();
}

}  // namespace levelprof::report
