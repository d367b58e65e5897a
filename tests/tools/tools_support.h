// Helpers for the tests of levelprof-tools: decks built line by line, the
// end-to-end deck folders, running the tool (POSIX), and a small JSON reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "../support/run_exe.h"
#include "tools/cli.h"

namespace levelprof::testing {

// Lines joined with CR LF, each one ended.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// `s` cut at every `sep`.
inline std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t k; (k = s.find(sep, at)) != std::string::npos; at = k + sep.size()) {
    out.push_back(s.substr(at, k - at));
  }
  out.push_back(s.substr(at));
  return out;
}

// The float (or double) that the whole of `s` reads as.
template <typename T = float>
T number_in(const std::string& s) {
  T v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
  return v;
}

// The records of deck A's one case after its title: four sections, two
// grain points, one reach from 100 to 101.
inline std::vector<std::string> deck_a_case() {
  return {"       4       2       2       0",
          "     1.0     2.0     3.0     4.0",
          "    10.0    20.0    30.0    40.0",
          "     1.0     1.0     1.0     1.0",
          "       1          1000.0          1000.0          1000.0",
          "       4          2000.0          2000.0          1000.0",
          "       1             0.0           100.0",
          "       4           101.0             0.0"};
}

// Deck A: its run header, the case title and deck_a_case().
inline std::vector<std::string> deck_a() {
  std::vector<std::string> d = {"LEVEL PROFILE DECKS", "       1",
                                "DECK A: ONE REACH OVER FOUR SECTIONS"};
  const std::vector<std::string> c = deck_a_case();
  d.insert(d.end(), c.begin(), c.end());
  return d;
}

// A deck of `n` copies of deck A's case, each titled CASE.
inline std::string many_cases(int n) {
  std::vector<std::string> one = deck_a_case();
  one.insert(one.begin(), "CASE");
  const std::string count = std::to_string(n);
  std::vector<std::string> lines = {"MANY CASES", std::string(8 - count.size(), ' ') + count};
  for (int k = 0; k < n; ++k) lines.insert(lines.end(), one.begin(), one.end());
  return crlf(lines);
}

// "golden/07-nonconv-file" (a reference deck) or "decks/05-option-1".
inline std::string deck_label(const fs::path& dir) {
  const std::string parent = dir.parent_path().filename().string();
  return (parent == "decks" ? "decks/" : "golden/") + dir.filename().string();
}

inline std::string test_name(std::string n) {
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// The table rows of a report file, each as the texts of its twelve fields
// (SEC.NO, LENGTH, ..., HL) with the blanks around them removed: a row is a
// line of 130 columns, its fields 8, 8, 8, 8 and then 10 wide six times and
// 8 wide twice, two blank columns between them.
inline std::vector<std::vector<std::string>> report_rows(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split(report, "\r\n")) {
    if (line.size() != 130 || line.find("DIFFERENCE") != std::string::npos) continue;
    std::vector<std::string> fields;
    size_t at = 0;
    for (const size_t width : {8, 8, 8, 8, 10, 10, 10, 10, 10, 10, 8, 8}) {
      std::string f = line.substr(at, width);
      f.erase(0, f.find_first_not_of(' '));
      fields.push_back(f);
      at += width + 2;
    }
    rows.push_back(fields);
  }
  return rows;
}

// levelprof-tools run in this process, its streams kept in memory.
struct ToolRun {
  int status;
  std::string out, err;
};

inline ToolRun tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = tools::tools_main(args, out, err);
  return {status, out.str(), err.str()};
}

#ifndef _WIN32
inline RunResult run_tools(const fs::path& dir, const std::vector<std::string>& args) {
  return run_exe(dir, args, "", Stdin::kFile, LEVELPROF_TOOLS_EXE);
}
#endif

// A JSON value; numbers keep their text so that floats are compared exactly.
struct Json {
  struct Number {
    std::string text;
  };
  std::variant<std::nullptr_t, bool, Number, std::string, std::vector<Json>,
               std::map<std::string, Json>>
      v;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  const std::string& number() const { return std::get<Number>(v).text; }
  const std::string& str() const { return std::get<std::string>(v); }
  const std::vector<Json>& array() const { return std::get<std::vector<Json>>(v); }
  const Json& operator[](const std::string& key) const {
    const auto& o = std::get<std::map<std::string, Json>>(v);
    auto it = o.find(key);
    if (it == o.end()) throw std::runtime_error("no key " + key);
    return it->second;
  }
  int integer() const { return std::stoi(number()); }
};

// A strict reader for the JSON the tool writes; throws on anything malformed.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  Json document() {
    Json j = value();
    space();
    if (p_ != s_.size()) fail("text after the document");
    return j;
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("JSON: " + why + " at offset " + std::to_string(p_));
  }
  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t'))
      ++p_;
  }
  bool take(char c) {
    space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected ") + c);
  }
  Json value() {
    space();
    if (p_ >= s_.size()) fail("end of text");
    const char c = s_[p_];
    if (c == '{') {
      ++p_;
      std::map<std::string, Json> o;
      if (take('}')) return Json{std::move(o)};
      do {
        space();
        std::string key = string();
        expect(':');
        if (!o.emplace(key, value()).second) fail("duplicate key " + key);
      } while (take(','));
      expect('}');
      return Json{std::move(o)};
    }
    if (c == '[') {
      ++p_;
      std::vector<Json> a;
      if (take(']')) return Json{std::move(a)};
      do a.push_back(value());
      while (take(','));
      expect(']');
      return Json{std::move(a)};
    }
    if (c == '"') return Json{string()};
    for (const char* word : {"null", "true", "false"}) {
      if (s_.compare(p_, std::char_traits<char>::length(word), word) == 0) {
        p_ += std::char_traits<char>::length(word);
        if (word[0] == 'n') return Json{nullptr};
        return Json{word[0] == 't'};
      }
    }
    return Json{Json::Number{number()}};
  }
  std::string number() {
    const size_t start = p_;
    auto digits = [&] {
      const size_t d = p_;
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
      if (p_ == d) fail("digit expected");
    };
    if (s_[p_] == '-') ++p_;
    if (p_ < s_.size() && s_[p_] == '0') {
      ++p_;
    } else {
      digits();
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      digits();
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      digits();
    }
    return s_.substr(start, p_ - start);
  }
  std::string string() {
    if (p_ >= s_.size() || s_[p_] != '"') fail("string expected");
    ++p_;
    std::string out;
    while (p_ < s_.size() && s_[p_] != '"') {
      const auto c = static_cast<unsigned char>(s_[p_++]);
      if (c < 0x20) fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (p_ >= s_.size()) fail("escape at the end");
      const char e = s_[p_++];
      if (e == 'u') {
        if (p_ + 4 > s_.size()) fail("short \\u escape");
        out += static_cast<char>(std::stoi(s_.substr(p_, 4), nullptr, 16));
        p_ += 4;
      } else if (std::string("\"\\/").find(e) != std::string::npos) {
        out += e;
      } else if (e == 'n') {
        out += '\n';
      } else if (e == 't') {
        out += '\t';
      } else if (e == 'r') {
        out += '\r';
      } else if (e == 'b') {
        out += '\b';
      } else if (e == 'f') {
        out += '\f';
      } else {
        fail("bad escape");
      }
    }
    if (p_ >= s_.size()) fail("unterminated string");
    ++p_;
    return out;
  }

  const std::string& s_;
  size_t p_ = 0;
};

}  // namespace levelprof::testing
