// Reads the pixels of an 8-bit RGB or RGBA PNG without interlacing, which is
// what a headless browser writes for a screenshot: chunks, the deflate stream
// (stored, fixed and dynamic Huffman blocks) and the five scanline filters.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace levelprof::testing {

// Turns the bytes of a PNG into rows of RGB pixels. read_png walks the chunks, joins the
// compressed data and hands it to an Inflater, then undoes the row filters and drops any alpha.
// The Inflater's methods share one read position, counted in bits, and one growing output that
// also serves as the history for back references; nothing resets them fully, so an object is good
// for one run. Malformed input that is noticed ends in an exception from fail, so no partial image
// is returned.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  // The caller keeps x below width and y below height. In an image 4 wide, pixel (1, 2) starts at
  // (2 * 4 + 1) * 3 = 27; the cast comes first so that the product is not cut to 32 bits.
  std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const {
    const size_t k = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[k], rgb[k + 1], rgb[k + 2]};
  }
};

namespace png_detail {

// Being noreturn lets decode end in a call to it without returning a value.
[[noreturn]] inline void fail(const std::string& why) {
  throw std::runtime_error("PNG: " + why);
}

// Keeps only a reference to the compressed bytes, so they must outlive the object.
class Inflater {
 public:
  explicit Inflater(const std::vector<uint8_t>& in) : in_(in) {}

  std::vector<uint8_t> run() {
    // The low four bits of the first zlib byte give the method, and 8 is deflate: 0x78 passes.
    if (in_.size() < 2 || (in_[0] & 0x0F) != 8) fail("not a deflate stream");
    pos_ = 2;  // the zlib header; the checksum at the end is not checked
    for (bool last = false; !last;) {
      last = bits(1) == 1;
      const unsigned type = bits(2);
      if (type == 0) {
        stored();
      } else if (type == 1) {
        Huffman lit, dist;
        std::vector<uint8_t> lengths(288);
        // Symbols 286 and 287 get lengths because they take part in numbering the codes; block
        // rejects them if they turn up in the data.
        for (size_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        lit.build(lengths);
        dist.build(std::vector<uint8_t>(30, 5));
        block(lit, dist);
      } else if (type == 2) {
        dynamic();
      } else {
        fail("bad block type");
      }
    }
    return out_;
  }

 private:
  // A canonical code: `count` holds how many codes each length has, `symbol` the symbols ordered
  // by length and then by value. That is enough for decode, so the codes themselves are not
  // stored.
  struct Huffman {
    std::array<uint16_t, 16> count{};
    std::vector<uint16_t> symbol;
    // Lengths {2, 1, 3, 3} give one code of length 1, one of 2 and two of 3, so `symbol` becomes
    // {1, 0, 2, 3}, standing for the codes 0, 10, 110 and 111.
    void build(const std::vector<uint8_t>& lengths) {
      count.fill(0);
      for (uint8_t l : lengths) ++count[l];
      // Length 0 marks an unused symbol; counting those would shift every start offset.
      count[0] = 0;
      std::array<uint16_t, 16> offs{};
      for (int i = 1; i < 16; ++i) offs[i] = static_cast<uint16_t>(offs[i - 1] + count[i - 1]);
      symbol.assign(lengths.size(), 0);
      for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
      }
    }
  };

  // Takes the lowest bit of a byte first and fills the result from its lowest bit: from the byte
  // 0x05, bits(1) gives 1 and bits(2) then gives 2. A count of 0 consumes nothing, which codes
  // without extra bits rely on.
  unsigned bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= in_.size()) fail("stream ends early");
      v |= static_cast<unsigned>((in_[pos_] >> bit_) & 1) << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++pos_;
      }
    }
    return v;
  }

  // Codes come highest bit first, so they grow one bit at a time. `first` is the smallest code of
  // the current length and `index` its place in `symbol`. With the codes 0, 10, 110 and 111,
  // reading 1 then 0 misses at length 1, moves `first` to 2 and `index` to 1, and matches
  // symbol[1].
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(bits(1));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[static_cast<size_t>(index + (code - first))];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    fail("bad Huffman code");
  }

  void stored() {
    // A stored block starts on a byte boundary, so the rest of a partly read byte is skipped.
    if (bit_ != 0) {
      bit_ = 0;
      ++pos_;
    }
    if (pos_ + 4 > in_.size()) fail("short stored block");
    // The length is two bytes, low byte first; the two bytes after it are stepped over.
    const size_t len = in_[pos_] | (in_[pos_ + 1] << 8);
    pos_ += 4;
    if (pos_ + len > in_.size()) fail("short stored block");
    out_.insert(out_.end(), in_.begin() + static_cast<long>(pos_),
                in_.begin() + static_cast<long>(pos_ + len));
    pos_ += len;
  }

  void dynamic() {
    // The declarators are evaluated from left to right, which is the order of the fields in the
    // stream.
    const unsigned nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> cl(19, 0);
    // Lengths come in the order of kOrder, and those not sent stay 0, meaning unused.
    for (unsigned i = 0; i < ncode; ++i) cl[kOrder[i]] = static_cast<uint8_t>(bits(3));
    Huffman code_h;
    code_h.build(cl);
    std::vector<uint8_t> lengths;
    // Both tables' lengths form one sequence, and a repeat may run from the first table into the
    // second, so they are split only after the loop.
    while (lengths.size() < nlen + ndist) {
      const int s = decode(code_h);
      if (s < 16) {
        lengths.push_back(static_cast<uint8_t>(s));
        continue;
      }
      uint8_t value = 0;
      unsigned repeat;
      if (s == 16) {
        if (lengths.empty()) fail("repeat with nothing before");
        value = lengths.back();
        repeat = 3 + bits(2);
      } else if (s == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      lengths.insert(lengths.end(), repeat, value);
    }
    Huffman lit, dist;
    lit.build(std::vector<uint8_t>(lengths.begin(), lengths.begin() + nlen));
    dist.build(std::vector<uint8_t>(lengths.begin() + nlen, lengths.begin() + nlen + ndist));
    block(lit, dist);
  }

  void block(const Huffman& lit, const Huffman& dist) {
    static constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                              15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                              67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint16_t kDistBase[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      const int s = decode(lit);
      if (s < 256) {
        out_.push_back(static_cast<uint8_t>(s));
      } else if (s == 256) {
        return;
      } else {
        const int li = s - 257;
        if (li >= 29) fail("bad length code");
        // Symbol 265 has index 8: base 11 and one extra bit, hence a length of 11 or 12.
        const size_t len = kLenBase[li] + bits(kLenExtra[li]);
        const int di = decode(dist);
        if (di >= 30) fail("bad distance code");
        const size_t d = kDistBase[di] + bits(kDistExtra[di]);
        if (d > out_.size()) fail("distance before the start");
        // Goes byte by byte because the source may overlap what is being written: distance 1 with
        // length 5 repeats the last byte five times.
        for (size_t k = 0; k < len; ++k) out_.push_back(out_[out_.size() - d]);
      }
    }
  }

  const std::vector<uint8_t>& in_;
  size_t pos_ = 0;
  int bit_ = 0;
  std::vector<uint8_t> out_;
};

inline uint32_t be32(const std::string& s, size_t at) {
  // Each char passes through uint8_t first, since a signed char of 0x80 or more would spread its
  // sign over the higher bytes.
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

}  // namespace png_detail

// `file` is the content of the PNG, not a path.
inline Image read_png(const std::string& file) {
  using namespace png_detail;
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) fail("no signature");
  Image img;
  int channels = 0;
  std::vector<uint8_t> idat;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t len = be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    // Beside its data a chunk has 12 bytes: length, type and a checksum that is not read. An IHDR
    // of 13 bytes at offset 8 puts the next chunk at 33.
    if (at + 12 + len > file.size()) fail("chunk beyond the end");
    const size_t data = at + 8;
    if (type == "IHDR") {
      img.width = be32(file, data);
      img.height = be32(file, data + 4);
      const int depth = static_cast<uint8_t>(file[data + 8]);
      const int colour = static_cast<uint8_t>(file[data + 9]);
      if (depth != 8 || (colour != 2 && colour != 6) || file[data + 12] != 0) {
        fail("only 8-bit RGB or RGBA without interlacing");
      }
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // Several IDAT chunks carry pieces of one compressed stream, so they are joined before
      // inflating.
      idat.insert(idat.end(), file.begin() + static_cast<long>(data),
                  file.begin() + static_cast<long>(data + len));
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  if (channels == 0) fail("no IHDR");
  const std::vector<uint8_t> raw = Inflater(idat).run();
  const size_t stride = static_cast<size_t>(img.width) * static_cast<size_t>(channels);
  // Each row has a filter byte before its pixels: 2 RGBA pixels take 9 bytes, not 8.
  if (raw.size() < (stride + 1) * img.height) fail("too few pixels");
  // The filters take the row above the first one as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  img.rgb.reserve(static_cast<size_t>(img.width) * img.height * 3);
  const size_t bpp = static_cast<size_t>(channels);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    const int filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      // The neighbours to the left, above and above left lie a whole pixel away, not a byte, and
      // count as 0 before the first pixel.
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int p = 0;
      switch (filter) {
        case 0:
          p = 0;
          break;
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) / 2;
          break;
        case 4: {
          // Picks the neighbour nearest to a + b - c, ties going to a, then b. With a = 10, b = 20
          // and c = 12 the distances are 8, 2 and 6, so b is taken.
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          p = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
          break;
        }
        default:
          fail("bad filter");
      }
      // The sum is meant to wrap at 256: 200 + 100 gives 44.
      cur[i] = static_cast<uint8_t>(line[i + 1] + p);
    }
    for (uint32_t x = 0; x < img.width; ++x) {
      for (int k = 0; k < 3; ++k) img.rgb.push_back(cur[x * bpp + static_cast<size_t>(k)]);
    }
    // The finished row becomes the one above; the old one is overwritten from the left before any
    // of it is read.
    std::swap(prev, cur);
  }
  return img;
}

}  // namespace levelprof::testing
