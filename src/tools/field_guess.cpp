#include "tools/field_guess.h"

#include <algorithm>

#include "diag/failure.h"
#include "recio/input.h"
#include "tools/deck_source.h"
#include "tools/export.h"

namespace levelprof::tools {

namespace {

// A field's characters as the run reads them: a read transfer with the
// field's own descriptor over a record that holds just these characters.
template <typename T>
std::optional<T> read_field(std::string_view chars, const std::string& descriptor) {
  const std::string record = std::string(chars) + "\r\n";
  auto src = DeckSource::in_memory(record);
  recio::InputUnit unit(*src, "field");
  const recio::Template t("(" + descriptor + ")");
  T value{};
  try {
    recio::ReadTransfer r(unit, t);
    r.get(value);
    r.end();
  } catch (const Failure&) {
    return std::nullopt;
  }
  return value;
}

// The value of a field's characters as a message shows it; none when they
// do not convert.
std::optional<std::string> field_value(const deck::Field& f, std::string_view chars) {
  const std::string width = std::to_string(std::max<size_t>(chars.size(), 1));
  if (f.letter == 'I') {
    const auto v = read_field<int32_t>(chars, "I" + width);
    return v ? std::optional(std::to_string(*v)) : std::nullopt;
  }
  const auto v = read_field<float>(chars, "F" + width + "." + std::to_string(f.decimals));
  return v ? std::optional(value_text(*v)) : std::nullopt;
}

// "N = 3004040, ND = 0": the values as read, or as meant.
std::string value_list(const std::vector<TabSeparated::Value>& values,
                       std::string TabSeparated::Value::*which) {
  std::string s;
  for (const TabSeparated::Value& v : values)
    s += (s.empty() ? "" : ", ") + v.name + " = " + v.*which;
  return s;
}

}  // namespace

std::string value_text(float v) {
  if (v > -1e7f && v < 1e7f && v == static_cast<float>(static_cast<int64_t>(v))) {
    return std::to_string(static_cast<int64_t>(v));
  }
  return shortest(v);
}

std::optional<LeftTyped> left_typed(const deck::Field& f, std::string_view chars) {
  const std::string_view typed = chars.substr(0, chars.find_last_not_of(" \t") + 1);
  const size_t lead = typed.find_first_not_of(" \t");
  if (typed.size() == chars.size() || lead == std::string_view::npos) {
    return std::nullopt;  // right-aligned, cut by the line's end, or blank
  }
  LeftTyped out;
  out.typed = std::string(typed.substr(lead));
  const auto read = field_value(f, chars), meant = field_value(f, typed);
  if (!read || !meant || *read == *meant) return std::nullopt;
  out.read = *read;
  out.meant = *meant;
  out.aligned = std::string(static_cast<size_t>(f.width) - out.typed.size(), ' ') + out.typed;
  if (f.letter == 'F' && out.typed.find_first_not_of("+-0123456789") == std::string::npos) {
    const auto pointed = field_value(f, out.typed + ".");
    if (pointed && *pointed != out.meant) {
      out.hint = ", or " + *pointed + " if meant as '" + out.typed + ".'";
    }
  }
  return out;
}

std::optional<TabSeparated> tab_separated(const deck::Record& r, std::string_view line) {
  if (r.kind == deck::RecordKind::kRunTitle || r.kind == deck::RecordKind::kCaseTitle) {
    return std::nullopt;  // a title echoes its TABs
  }
  const auto last = static_cast<size_t>(deck::last_column(r));
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos || tab >= last) return std::nullopt;
  TabSeparated out;
  out.first_tab = tab + 1;
  out.fields.assign(last, ' ');
  size_t at = 0;
  bool differs = false;
  for (const deck::Field& f : deck::fields_of(r)) {
    if (f.letter == 'X') continue;
    const auto begin = static_cast<size_t>(f.column - 1), width = static_cast<size_t>(f.width);
    const size_t start = std::min(line.find_first_not_of(" \t", at), line.size());
    at = std::min(line.find_first_of(" \t", start), line.size());
    const std::string_view value = line.substr(start, at - start);
    if (value.size() > width || value.find(',') != std::string_view::npos) return std::nullopt;
    if (!value.empty()) out.used = at;
    out.fields.replace(begin + width - value.size(), value.size(), value);
    const auto read = field_value(f, begin < line.size() ? line.substr(begin, width) : "");
    const auto meant = field_value(f, std::string_view(out.fields).substr(begin, width));
    if (!meant) return std::nullopt;
    differs = differs || read != meant;
    const std::string name =
        f.section != 0 ? f.name + "(" + std::to_string(f.section) + ")" : f.name;
    out.values.push_back({name, read.value_or("nothing (the field does not convert)"), *meant});
  }
  if (!differs) return std::nullopt;
  return out;
}

std::string tab_separated_text(const TabSeparated& t) {
  return "its values stand apart by TABs, each of which the run reads as one blank column "
         "(a zero inside a field): it reads " +
         t.reads() + ", probably meant " + t.means() + " (levelprof-tools fix " +
         kTabSeparatedOption + " puts each value in its own field)";
}

std::string TabSeparated::reads() const {
  return value_list(values, &Value::read);
}

std::string TabSeparated::means() const {
  return value_list(values, &Value::meant);
}

}  // namespace levelprof::tools
