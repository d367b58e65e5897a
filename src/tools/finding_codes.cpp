/*
 * Builds a constant table from the shared list of findings and serves lookups from it, so a
 * printed label and a listed meaning come from the same row.
 */
#include "tools/finding_codes.h"

#include <algorithm>
#include <cstdio>

namespace levelprof::tools {

namespace {

// The manual's list of codes is checked against this table word for word.
constexpr FindingCodeInfo kCodes[] = {
#define LEVELPROF_FINDING_ROW(id, number, name, meaning) {FindingCode::id, name, meaning},
    LEVELPROF_FINDING_CODES(LEVELPROF_FINDING_ROW)
#undef LEVELPROF_FINDING_ROW
};

}  // namespace

std::span<const FindingCodeInfo> finding_codes() {
  return kCodes;
}

const FindingCodeInfo& finding_info(FindingCode c) {
  return *std::find_if(std::begin(kCodes), std::end(kCodes),
                       [c](const FindingCodeInfo& i) { return i.code == c; });
}

std::string code_id(FindingCode c) {
  // "LP", the eleven characters a 32-bit int can need and the closing zero come to 14 bytes, so 16
  // hold any code.
  char buf[16];
  std::snprintf(buf, sizeof buf, "LP%03d", static_cast<int>(c));
  return buf;
}

std::string code_label(FindingCode c) {
  return code_id(c) + " " + finding_info(c).name;
}

}  // namespace levelprof::tools
