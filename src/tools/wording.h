// The wording the tools' messages share: counted nouns, lists and quoted text.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace levelprof::tools {

// "1 error", "3 errors".
template <std::integral N>
std::string plural(N n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a", "a and b", "a, b and c"; `last` joins the last two ("a, b or c").
std::string listed(const std::vector<std::string>& items, const char* last = " and ");
std::string listed(const std::vector<int>& numbers);

// How quoted text shows a byte that is not printable ASCII: as '?' in place,
// one column for one, or by name (<TAB>, <CR>, <LF>, else its code, <27>).
enum class Unprintable { kQuery, kNamed };

// Bytes of a value or of stray text that a message quotes: enough for any
// field of a deck and the start of a stray word.
inline constexpr size_t kQuoted = 24;

// Text a message quotes: its first kQuoted bytes, then "..." if there are more.
std::string shown(std::string_view s, Unprintable as = Unprintable::kNamed);

}  // namespace levelprof::tools
