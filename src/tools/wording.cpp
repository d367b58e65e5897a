/*
 * Builds the text pieces that messages share: quoted bytes are cut to a fixed length and made
 * visible, and lists are joined in words.
 */
#include "tools/wording.h"

namespace levelprof::tools {

std::string shown(std::string_view s, Unprintable as) {
  std::string out;
  for (const char ch : s.substr(0, kQuoted)) {
    // Where char is signed, a byte above 127 would otherwise print as a negative code.
    const auto c = static_cast<unsigned char>(ch);
    const char* name = c == '\t' ? "TAB" : c == '\r' ? "CR" : c == '\n' ? "LF" : nullptr;
    if (c >= 32 && c < 127) {
      out += ch;
    } else if (as == Unprintable::kQuery) {
      out += '?';
    } else {
      out += "<" + (name != nullptr ? std::string(name) : std::to_string(c)) + ">";
    }
  }
  if (s.size() > kQuoted) out += "...";
  return out;
}

std::string listed(const std::vector<std::string>& items, const char* last) {
  std::string s;
  // A single item gets no joiner, since k == 0 is tested first.
  for (size_t k = 0; k < items.size(); ++k)
    s += (k == 0 ? "" : k + 1 == items.size() ? last : ", ") + items[k];
  return s;
}

std::string listed(const std::vector<int>& numbers) {
  std::vector<std::string> items;
  for (const int n : numbers) items.push_back(std::to_string(n));
  return listed(items);
}

}  // namespace levelprof::tools
