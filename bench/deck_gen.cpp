// Writes a deck of CASES cases to standard output for the end-to-end
// benchmark: CR LF line ends, OPTION 0, and in every case
//   - SECTIONS sections (300 by default) with section numbers a quarter apart,
//     interval lengths of 150.0 to 350.0 and widths of 20.0 to 80.0;
//   - 4 to 20 grain points at increasing sections from the first to the last,
//     with DS near 0.003 (the raw values of a grain point are 1.5 to 3.0,
//     0.8 to 1.5 and 0.8 to 1.5);
//   - 3 to 10 boundaries at increasing sections from the first to the last,
//     levels between 50 and 500 rising or falling by 0.1 to 3.0 per reach.
// At such levels the rounding of the running level stays far below the
// tolerance of 0.0005 over a reach of 300 sections, so every reach converges
// in its first iteration and the report holds full tables only.
//
//   deck_gen CASES [SECTIONS [SEED]]
//
// The same arguments give the same deck, byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

class DeckWriter {
 public:
  explicit DeckWriter(std::FILE* out) : out_(out) {}

  // Appends one formatted field to the current line.
  template <typename... Args>
  void field(const char* format, Args... args) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, args...);
    line_.append(text, static_cast<std::size_t>(n));
  }
  void text(const std::string& s) { line_ += s; }
  void end_line() {
    line_ += "\r\n";
    std::fwrite(line_.data(), 1, line_.size(), out_);
    line_.clear();
  }

  // One section group: ten eight-column fields to a line; tenths or
  // thousandths are written with their decimal point.
  void group(const std::vector<int64_t>& scaled, int decimals) {
    const double unit = decimals == 3 ? 1000.0 : 10.0;
    for (std::size_t i = 0; i < scaled.size(); ++i) {
      field("%8.*f", decimals, static_cast<double>(scaled[i]) / unit);
      if (i % 10 == 9 || i + 1 == scaled.size()) end_line();
    }
  }

 private:
  std::FILE* out_;
  std::string line_;
};

// `count` distinct sorted indices in 1..n, the first 1 and the last n.
std::vector<int> spread_indices(std::mt19937_64& gen, int n, int count) {
  std::vector<int> inner;
  for (int i = 2; i < n; ++i) inner.push_back(i);
  std::shuffle(inner.begin(), inner.end(), gen);
  inner.resize(static_cast<std::size_t>(count - 2));
  std::sort(inner.begin(), inner.end());
  std::vector<int> out{1};
  out.insert(out.end(), inner.begin(), inner.end());
  out.push_back(n);
  return out;
}

int64_t draw(std::mt19937_64& gen, int64_t low, int64_t high) {
  return std::uniform_int_distribution<int64_t>(low, high)(gen);
}

void write_case(DeckWriter& w, std::mt19937_64& gen, int icase, int n) {
  w.field("SYNTHETIC REACH %d - %d SECTIONS", icase, n);
  w.end_line();
  const int nd = static_cast<int>(draw(gen, 4, std::min(20, n)));
  const int ne = static_cast<int>(draw(gen, 3, std::min(10, n)));
  w.field("%8d%8d%8d%8d", n, nd, ne, 0);
  w.end_line();

  // Section numbers in thousandths, lengths and widths in tenths.
  std::vector<int64_t> secno, length, width;
  int64_t first = draw(gen, 0, 400) * 250;
  for (int i = 0; i < n; ++i) {
    secno.push_back(first + 250 * i);
    length.push_back(i == 0 ? 0 : draw(gen, 1500, 3500));
    width.push_back(draw(gen, 200, 800));
  }
  w.group(secno, 3);
  w.group(length, 1);
  w.group(width, 1);

  for (int ip : spread_indices(gen, n, nd)) {
    w.field("%8d%8s%8.5f%8s%8.5f%8s%8.5f", ip, "", static_cast<double>(draw(gen, 150, 300)) / 100.0,
            "", static_cast<double>(draw(gen, 80, 150)) / 100.0, "",
            static_cast<double>(draw(gen, 80, 150)) / 100.0);
    w.end_line();
  }

  // Levels in thousandths: each reach starts where the previous one ended and
  // moves by 0.1 to 3.0, turning back before it leaves 50..500.
  int64_t level = draw(gen, 60000, 490000);
  int64_t previous = 0;
  for (int ib : spread_indices(gen, n, ne)) {
    w.field("%8d%16.3f%16.3f", ib, static_cast<double>(previous) / 1000.0,
            static_cast<double>(level) / 1000.0);
    w.end_line();
    int64_t step = draw(gen, 100, 3000) * (draw(gen, 0, 1) == 0 ? 1 : -1);
    if (level + step < 50000 || level + step > 500000) step = -step;
    previous = level + step;
    level = previous;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: deck_gen CASES [SECTIONS [SEED]]\n");
    return 2;
  }
  const long cases = std::strtol(argv[1], nullptr, 10);
  const long sections = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 300;
  const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026;
  // Three boundaries need three sections; the arrays hold 300.
  if (cases < 1 || cases > 99999999 || sections < 3 || sections > 300) {
    std::fprintf(stderr, "deck_gen: CASES must be 1..99999999 and SECTIONS 3..300\n");
    return 2;
  }
  std::mt19937_64 gen(seed);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  DeckWriter w(stdout);
  w.text("LEVELPROF BENCHMARK DECK");
  w.end_line();
  w.field("%8ld", cases);
  w.end_line();
  for (long c = 1; c <= cases; ++c)
    write_case(w, gen, static_cast<int>(c), static_cast<int>(sections));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
