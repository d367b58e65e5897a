#include "run/deck_grammar.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

#include "recio/field_columns.h"

namespace levelprof::deck {

namespace {

// A value of a record: its short name and the words a message uses for it.
struct Value {
  const char* name;
  const char* words;
};

struct Kind {
  const char* tmpl;
  std::vector<Value> values;  // in the order the template takes them
  // The template's columns, laid out once: a checker asks for a record's
  // fields at every record, and parsing the template each time was a
  // tenth of checking a deck.
  std::vector<recio::FieldColumns> columns = recio::field_columns(tmpl);
};

const Kind& kind_of(RecordKind k, Group g) {
  static const Kind title{kTitleTemplate, {{"title", "the title"}}};
  static const Kind count{kCaseCountTemplate, {{"NCASE", "the number of cases NCASE"}}};
  static const Kind size{kCaseSizeTemplate,
                         {{"N", "the number of sections N"},
                          {"ND", "the number of grain points ND"},
                          {"NE", "the number of boundaries NE"},
                          {"OPTION", "the print option OPTION"}}};
  static const std::array<Kind, kGroupCount> groups = {
      Kind{kSecnoTemplate, {{"SECNO", "SECNO"}}}, Kind{kTenthsTemplate, {{"LENGTH", "LENGTH"}}},
      Kind{kTenthsTemplate, {{"WIDTH", "WIDTH"}}}};
  static const Kind grain{
      kGrainPointTemplate,
      {{"IP", "the section index IP"}, {"P1", "P1"}, {"P2", "P2"}, {"P3", "the divisor P3"}}};
  static const Kind boundary{
      kBoundaryTemplate,
      {{"IB", "the section index IB"}, {"H", "the target level H"}, {"HD", "the start level HD"}}};
  switch (k) {
    case RecordKind::kRunTitle:
    case RecordKind::kCaseTitle:
      return title;
    case RecordKind::kCaseCount:
      return count;
    case RecordKind::kCaseSize:
      return size;
    case RecordKind::kGroupLine:
      return groups[static_cast<size_t>(g)];
    case RecordKind::kGrainPoint:
      return grain;
    case RecordKind::kBoundary:
      return boundary;
  }
  return title;
}

// The fields one line of `tmpl` lays out, with the data fields' values named
// in turn from `values`; a group names every field after its one quantity.
std::vector<Field> lay_out(const Kind& kind, bool group, int32_t first_section) {
  const std::vector<Value>& values = kind.values;
  std::vector<Field> out;
  out.reserve(kind.columns.size());
  size_t k = 0;
  for (const recio::FieldColumns& c : kind.columns) {
    Field f{c.letter, c.first, c.width, c.decimals, {}, {}, 0};
    if (c.letter != 'X') {
      const Value& v = values[group ? 0 : std::min(k, values.size() - 1)];
      f.name = v.name;
      f.words = v.words;
      if (group) {
        f.section = first_section + static_cast<int32_t>(k);
        f.words += " of section " + std::to_string(f.section);
      }
      ++k;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// A title: twenty four-character words make one field of 80 columns.
Field title_field() {
  static const std::vector<recio::FieldColumns> words = recio::field_columns(kTitleTemplate);
  const int end = words.back().first + words.back().width;
  return Field{'A', words.front().first, end - words.front().first, 0, "title", "the title", 0};
}

bool is_title(RecordKind k) {
  return k == RecordKind::kRunTitle || k == RecordKind::kCaseTitle;
}

}  // namespace

const char* group_name(Group g) {
  return kind_of(RecordKind::kGroupLine, g).values.front().name;
}

const char* template_of(const Record& r) {
  return kind_of(r.kind, r.group).tmpl;
}

namespace {

std::vector<Field> lay_out_record(const Record& r) {
  if (is_title(r.kind)) return {title_field()};
  const Kind& k = kind_of(r.kind, r.group);
  std::vector<Field> f = lay_out(k, r.kind == RecordKind::kGroupLine, r.first);
  if (r.kind == RecordKind::kGroupLine) {
    // A short last line holds fewer values; the line of N <= 0 holds none.
    f.resize(static_cast<size_t>(std::clamp<int32_t>(r.count, 0, static_cast<int32_t>(f.size()))));
  }
  return f;
}

}  // namespace

// A record's fields depend on its kind and, for a group line, on its group,
// first section and count alone: a deck of 2000 cases asks about some
// 200,000 records but a few hundred such shapes, each laid out once here.
// The lines of a group past the sections the program holds (a count the run
// refuses) are laid out each time into a ring of the calling thread, whose
// last 16 answers stay valid.
const std::vector<Field>& fields_of(const Record& r) {
  const bool group = r.kind == RecordKind::kGroupLine;
  if (group && (r.first < 1 || r.first > kMaxCachedSection)) {
    thread_local std::array<std::vector<Field>, 16> ring;
    thread_local size_t next = 0;
    std::vector<Field>& slot = ring[next++ % ring.size()];
    slot = lay_out_record(r);
    return slot;
  }
  using Key = std::tuple<RecordKind, Group, int32_t, int32_t>;
  const Key key{is_title(r.kind) ? RecordKind::kRunTitle : r.kind, group ? r.group : Group::kSecno,
                group ? r.first : 0, group ? r.count : 0};
  static std::mutex guard;
  static std::map<Key, std::vector<Field>> shapes;  // its nodes never move
  const std::lock_guard<std::mutex> lock(guard);
  auto [at, added] = shapes.try_emplace(key);
  if (added) at->second = lay_out_record(r);
  return at->second;
}

Field field_named(const Record& r, const std::string& name) {
  for (const Field& f : fields_of(r)) {
    if (f.name == name) return f;
  }
  return Field{};
}

std::string columns_text(const Field& f) {
  return "columns " + std::to_string(f.column) + "-" + std::to_string(f.column + f.width - 1);
}

int last_column(const Record& r) {
  int last = 0;
  for (const Field& f : fields_of(r)) last = std::max(last, f.column + f.width - 1);
  return last;
}

std::string record_name(const Record& r) {
  const std::string c = "case " + std::to_string(r.icase);
  switch (r.kind) {
    case RecordKind::kRunTitle:
      return "the run title record";
    case RecordKind::kCaseCount:
      return "the case-count record";
    case RecordKind::kCaseTitle:
      return c + ", case title record";
    case RecordKind::kCaseSize:
      return c + ", case-size record";
    case RecordKind::kGroupLine: {
      std::string s = c + ", " + group_name(r.group) + " group";
      if (r.count == 1) s += " (section " + std::to_string(r.first) + ")";
      if (r.count > 1) {
        s += " (sections " + std::to_string(r.first) + "-" + std::to_string(r.first + r.count - 1) +
             ")";
      }
      return s;
    }
    case RecordKind::kGrainPoint:
      return c + ", grain point " + std::to_string(r.index);
    case RecordKind::kBoundary:
      return c + ", boundary " + std::to_string(r.index);
  }
  return c;
}

int values_per_line(Group g) {
  static const std::array<int, kGroupCount> per_line = [] {
    std::array<int, kGroupCount> v{};
    for (int k = 0; k < kGroupCount; ++k) {
      for (const recio::FieldColumns& c :
           kind_of(RecordKind::kGroupLine, static_cast<Group>(k)).columns) {
        if (c.letter != 'X') ++v[static_cast<size_t>(k)];
      }
    }
    return v;
  }();
  return per_line[static_cast<size_t>(g)];
}

int32_t group_lines(Group g, int32_t n) {
  // A read with no value still takes one line; the template starts a new
  // line each time it is used up.
  if (n <= 0) return 1;
  const int32_t per = values_per_line(g);
  return n / per + (n % per != 0);
}

SectionPlace section_place(int32_t icase, Group g, int32_t n, int32_t i) {
  const int32_t per = values_per_line(g);
  SectionPlace p;
  p.line = (i - 1) / per;
  p.record = Read{RecordKind::kGroupLine, icase, 0, g, n, false}.line(p.line);
  const std::vector<Field> fields = fields_of(p.record);
  const auto k = static_cast<size_t>((i - 1) % per);
  if (k < fields.size()) p.field = fields[k];
  return p;
}

int32_t Read::lines() const {
  return kind == RecordKind::kGroupLine ? group_lines(group, n) : 1;
}

Record Read::line(int32_t k) const {
  Record r{kind, icase, index, group, 0, 0};
  if (kind == RecordKind::kGroupLine) {
    const int32_t per = values_per_line(group);
    r.first = k * per + 1;
    r.count = std::clamp<int32_t>(n - k * per, 0, per);
  }
  return r;
}

std::optional<Read> DeckOrder::start_case() {
  if (icase_ >= ncase_) {
    state_ = State::kEnd;
    return std::nullopt;
  }
  ++icase_;
  n_ = nd_ = ne_ = 0;
  state_ = State::kCaseSize;
  return Read{RecordKind::kCaseTitle, static_cast<int32_t>(icase_), 0, Group::kSecno, 0, false};
}

std::optional<Read> DeckOrder::after_grain_points() {
  if (ne_ >= 1) {
    state_ = State::kBoundary;
    index_ = 0;
    return next();
  }
  return start_case();
}

std::optional<Read> DeckOrder::after_groups() {
  if (nd_ >= 1) {
    state_ = State::kGrainPoint;
    index_ = 0;
    return next();
  }
  return after_grain_points();
}

std::optional<Read> DeckOrder::next() {
  const auto icase = static_cast<int32_t>(icase_);
  switch (state_) {
    case State::kRunTitle:
      state_ = State::kCaseCount;
      return Read{RecordKind::kRunTitle};
    case State::kCaseCount:
      state_ = State::kCaseTitle;
      return Read{RecordKind::kCaseCount};
    case State::kCaseTitle:
      return start_case();
    case State::kCaseSize:
      state_ = State::kGroup;
      group_ = 0;
      return Read{RecordKind::kCaseSize, icase};
    case State::kGroup: {
      if (group_ == kGroupCount) return after_groups();
      const auto g = static_cast<Group>(group_++);
      const bool last = group_ == kGroupCount && nd_ < 1 && ne_ < 1;
      return Read{RecordKind::kGroupLine, icase, 0, g, n_, last};
    }
    case State::kGrainPoint:
      if (index_ == nd_) return after_grain_points();
      ++index_;
      return Read{RecordKind::kGrainPoint, icase, index_,
                  Group::kSecno,           0,     index_ == nd_ && ne_ < 1};
    case State::kBoundary:
      if (index_ == ne_) return start_case();
      ++index_;
      return Read{RecordKind::kBoundary, icase, index_, Group::kSecno, 0, index_ == ne_};
    case State::kEnd:
      break;
  }
  return std::nullopt;
}

}  // namespace levelprof::deck
