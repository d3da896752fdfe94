// png.cc -- what a PNG's file says before its picture is decoded: whether
// its compressed data runs on far past its image. korvex-preview asks it
// before libpng decodes a picture, and the page before the browser does.
//
// The data is not inflated: each block of it is decoded only as far as
// telling how many bytes it would give, which needs neither the bytes nor
// the window they refer back to, so a small file whose data stands for
// gigabytes of zeros is measured in the time its first few megabytes take.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "playback/playback.h"

namespace playback {

namespace {

uint32_t big_endian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The IDAT chunks' data, one stream across them, read a bit at a time from
// the lowest bit of each byte up, as the compressed data is laid out.
class Bits {
 public:
  void add(const unsigned char* data, size_t size) {
    if (size > 0) pieces_.push_back({data, size});
  }

  // The next `count` bits (at most 16), the first one lowest; false when
  // the data ends first.
  bool take(int count, uint32_t& value) {
    while (held_ < count) {
      int byte = 0;
      if (!next_byte(byte)) return false;
      bits_ |= static_cast<uint32_t>(byte) << held_;
      held_ += 8;
    }
    value = bits_ & ((1u << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return true;
  }

  // The bits left of the byte begun are dropped.
  void to_byte() {
    bits_ >>= held_ % 8;
    held_ -= held_ % 8;
  }

  // Passes `count` whole bytes (after to_byte): how many there were.
  uint64_t skip(uint64_t count) {
    uint64_t skipped = 0;
    while (skipped < count && held_ >= 8) {
      bits_ >>= 8;
      held_ -= 8;
      ++skipped;
    }
    while (skipped < count && piece_ < pieces_.size()) {
      const uint64_t here = std::min<uint64_t>(count - skipped, pieces_[piece_].size - at_);
      skipped += here;
      at_ += static_cast<size_t>(here);
      if (at_ == pieces_[piece_].size) {
        ++piece_;
        at_ = 0;
      }
    }
    return skipped;
  }

 private:
  bool next_byte(int& byte) {
    if (piece_ == pieces_.size()) return false;
    byte = pieces_[piece_].data[at_];
    if (++at_ == pieces_[piece_].size) {
      ++piece_;
      at_ = 0;
    }
    return true;
  }

  struct Piece {
    const unsigned char* data;
    size_t size;
  };
  std::vector<Piece> pieces_;
  size_t piece_ = 0, at_ = 0;
  uint32_t bits_ = 0;
  int held_ = 0;
};

constexpr int kLongestCode = 15;

// A canonical prefix code: how many codes each length has, and the symbols
// in code order.
struct Code {
  std::array<uint16_t, kLongestCode + 1> count{};
  std::vector<uint16_t> symbols;

  // From the length of each symbol's code (0: no code). Over-subscribed
  // lengths are refused; `incomplete` says whether some codes are left over.
  bool build(const uint8_t* lengths, int n, bool& incomplete) {
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    int left = 1;
    for (size_t length = 1; length <= kLongestCode; ++length) {
      left = 2 * left - count[length];
      if (left < 0) return false;
    }
    incomplete = left > 0;
    std::array<uint16_t, kLongestCode + 2> first{};
    for (size_t length = 1; length <= kLongestCode; ++length)
      first[length + 1] = static_cast<uint16_t>(first[length] + count[length]);
    symbols.assign(static_cast<size_t>(n), 0);
    for (int s = 0; s < n; ++s)
      if (lengths[s] != 0) symbols[first[lengths[s]]++] = static_cast<uint16_t>(s);
    return true;
  }

  // The next symbol; false at the end of the data or on a code not given.
  bool decode(Bits& in, int& symbol) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kLongestCode; ++length) {
      uint32_t bit = 0;
      if (!in.take(1, bit)) return false;
      code |= static_cast<int>(bit);
      const int here = count[static_cast<size_t>(length)];
      if (code - here < first) {
        symbol = symbols[static_cast<size_t>(index + code - first)];
        return true;
      }
      index += here;
      first = (first + here) << 1;
      code <<= 1;
    }
    return false;
  }
};

// Each length symbol (257 to 285) and distance symbol (0 to 29): its least
// value and the extra bits after it.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The bytes the compressed data in `in` gives, counted up to a little past
// `most`: the count stops at the end of the data, at the first fault in it
// (the decoder of the picture says what is wrong) or once it passes `most`.
class Measure {
 public:
  Measure(Bits& in, uint64_t most) : in_(in), most_(most) {}

  uint64_t run() {
    uint32_t header = 0;
    if (!in_.take(16, header)) return 0;
    const uint32_t method = header & 0x0F, window = (header >> 4) & 0x0F;
    const uint32_t flags = header >> 8;
    // Deflate, a window of at most 32 KiB, the check bits right, no preset
    // dictionary.
    if (method != 8 || window > 7 || ((header & 0xFF) * 256 + flags) % 31 != 0 || (flags & 0x20))
      return 0;
    for (bool last = false; !last && out_ <= most_;) {
      uint32_t head = 0;
      if (!in_.take(3, head)) break;
      last = head & 1;
      const uint32_t type = head >> 1;
      const bool fine = type == 0 ? stored() : type == 1 ? fixed() : type == 2 ? dynamic() : false;
      if (!fine) break;
    }
    return out_;
  }

 private:
  bool stored() {
    in_.to_byte();
    uint32_t length = 0, complement = 0;
    if (!in_.take(16, length) || !in_.take(16, complement) || (length ^ 0xFFFF) != complement)
      return false;
    const uint64_t there = in_.skip(length);
    out_ += there;
    return there == length;
  }

  bool fixed() {
    uint8_t lengths[288 + 30];
    for (int s = 0; s < 144; ++s) lengths[s] = 8;
    for (int s = 144; s < 256; ++s) lengths[s] = 9;
    for (int s = 256; s < 280; ++s) lengths[s] = 7;
    for (int s = 280; s < 288; ++s) lengths[s] = 8;
    for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
    bool incomplete = false;
    literals_.build(lengths, 288, incomplete);
    distances_.build(lengths + 288, 30, incomplete);
    return codes();
  }

  bool dynamic() {
    uint32_t literal_count = 0, distance_count = 0, length_count = 0;
    if (!in_.take(5, literal_count) || !in_.take(5, distance_count) || !in_.take(4, length_count))
      return false;
    literal_count += 257;
    distance_count += 1;
    length_count += 4;
    if (literal_count > 286 || distance_count > 30) return false;
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[286 + 30] = {};
    for (uint32_t n = 0; n < length_count; ++n) {
      uint32_t length = 0;
      if (!in_.take(3, length)) return false;
      lengths[kOrder[n]] = static_cast<uint8_t>(length);
    }
    Code lengths_code;
    bool incomplete = false;
    if (!lengths_code.build(lengths, 19, incomplete) || incomplete) return false;
    const uint32_t total = literal_count + distance_count;
    for (uint32_t n = 0; n < total;) {
      int symbol = 0;
      if (!lengths_code.decode(in_, symbol)) return false;
      if (symbol < 16) {
        lengths[n++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint32_t repeat = 0, value = 0;
      if (symbol == 16) {
        if (n == 0 || !in_.take(2, repeat)) return false;
        value = lengths[n - 1];
        repeat += 3;
      } else if (symbol == 17) {
        if (!in_.take(3, repeat)) return false;
        repeat += 3;
      } else {
        if (!in_.take(7, repeat)) return false;
        repeat += 11;
      }
      if (n + repeat > total) return false;
      while (repeat-- > 0) lengths[n++] = static_cast<uint8_t>(value);
    }
    if (lengths[256] == 0) return false;  // no end of the block
    // A set of codes left incomplete is taken only where it is a single
    // code of one bit.
    const auto single = [](const Code& code) { return code.count[0] + code.count[1] == code.symbols.size(); };
    if (!literals_.build(lengths, static_cast<int>(literal_count), incomplete) ||
        (incomplete && !single(literals_)))
      return false;
    if (!distances_.build(lengths + literal_count, static_cast<int>(distance_count), incomplete) ||
        (incomplete && !single(distances_)))
      return false;
    return codes();
  }

  // The block's literals and copies, to its end.
  bool codes() {
    for (;;) {
      int symbol = 0;
      if (!literals_.decode(in_, symbol)) return false;
      if (symbol < 256) {
        ++out_;
      } else if (symbol == 256) {
        return true;
      } else {
        symbol -= 257;
        if (symbol >= 29) return false;
        uint32_t extra = 0, distance_extra = 0;
        int distance = 0;
        if (!in_.take(kLengthExtra[symbol], extra) || !distances_.decode(in_, distance) ||
            distance >= 30 || !in_.take(kDistanceExtra[distance], distance_extra))
          return false;
        // A copy from before the first byte is a fault.
        if (kDistanceBase[distance] + distance_extra > out_) return false;
        out_ += kLengthBase[symbol] + extra;
      }
      if (out_ > most_) return true;
    }
  }

  Bits& in_;
  uint64_t most_;
  uint64_t out_ = 0;
  Code literals_, distances_;
};

}  // namespace

uint64_t png_raw_image_bytes(uint32_t width, uint32_t height, int depth, int colour_type,
                             bool interlaced) {
  int channels = 0;
  switch (colour_type) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // red, green, blue
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // red, green, blue and alpha
    default: return 0;
  }
  if (depth < 1 || depth > 16) return 0;
  const uint64_t bits = static_cast<uint64_t>(channels) * static_cast<unsigned>(depth);
  auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (!interlaced) return rows(width, height);
  // Adam7: where each pass begins and how far apart its pixels lie.
  constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& pass : kPasses) {
    const uint64_t x0 = static_cast<unsigned>(pass[0]), y0 = static_cast<unsigned>(pass[1]);
    const uint64_t dx = static_cast<unsigned>(pass[2]), dy = static_cast<unsigned>(pass[3]);
    total += rows(width > x0 ? (width - x0 + dx - 1) / dx : 0, height > y0 ? (height - y0 + dy - 1) / dy : 0);
  }
  return total;
}

uint64_t png_data_bytes(std::string_view png, uint64_t most) {
  const auto* data = reinterpret_cast<const unsigned char*>(png.data());
  Bits in;
  // The chunks: length, type, data, check; the signature before them.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = big_endian(data + at);
    if (length > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "IDAT") in.add(data + at + 8, length);
    else if (type == "IEND") break;
    at += 12 + static_cast<size_t>(length);
  }
  return Measure(in, most).run();
}

bool png_data_fits_image(std::string_view png) {
  // The header chunk comes first, right after the signature.
  if (png.size() < 8 + 8 + 13 || png.substr(12, 4) != "IHDR") return true;
  const auto* header = reinterpret_cast<const unsigned char*>(png.data()) + 16;
  const uint64_t most = 2 * png_raw_image_bytes(big_endian(header), big_endian(header + 4), header[8],
                                                header[9], header[12] != 0);
  return most == 0 || png_data_bytes(png, most) <= most;
}

}  // namespace playback
