// png_data_test.cc -- the measure of a PNG's compressed data that
// korvex-preview and the page take before a picture is decoded, held
// against zlib: the data zlib writes in every way it can, split over IDAT
// chunks anyhow, measures what zlib inflates it to; broken and cut data as
// far as zlib inflates it; and a file whose data stands for 200 MB is
// refused in milliseconds.
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "playback/playback.h"

namespace {

std::string be32(uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

std::string chunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  return be32(static_cast<uint32_t>(body.size())) + typed + be32(static_cast<uint32_t>(crc));
}

// A 640 x 400 PNG of 8-bit colours whose IDAT chunks, of `piece` bytes each
// (the last shorter), hold `data`.
std::string png_of(const std::string& data, size_t piece) {
  const std::string header = be32(640) + be32(400) + std::string{8, 2, 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  for (size_t at = 0; at < data.size(); at += piece) png += chunk("IDAT", data.substr(at, piece));
  return png + chunk("IEND", "");
}

// `raw` compressed by zlib at `level` with `strategy`.
std::string deflated(const std::string& raw, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(raw.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// What zlib inflates `data` to before it ends, fails or runs out of data.
uint64_t zlib_inflates(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<unsigned char> sink(1 << 16);
  uint64_t total = 0;
  for (int status = Z_OK; status == Z_OK;) {
    stream.next_out = sink.data();
    stream.avail_out = static_cast<uInt>(sink.size());
    status = inflate(&stream, Z_NO_FLUSH);
    total += sink.size() - stream.avail_out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return total;
}

// Rows of every kind the measure meets: none, zeros, text that repeats
// from far back, bytes that do not compress, and runs of each in turn.
std::vector<std::string> samples() {
  std::mt19937 random(7);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 150000) text += "G:Transfer(2,0,0,319,199,1,8,16,1);\r\n" + std::to_string(text.size());
  std::string mixed;
  for (int n = 0; n < 40; ++n)
    mixed += std::string(static_cast<size_t>(random() % 5000), static_cast<char>(n)) +
             noise.substr(static_cast<size_t>(random() % 90000), static_cast<size_t>(random() % 3000));
  return {"", "x", std::string(70000, '\0'), noise, text, mixed};
}

constexpr uint64_t kNoLimit = UINT64_MAX / 2;

TEST(PngData, MeasuresWhatZlibWritesAsMuchAsItHolds) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const std::string& raw : samples()) {
    for (int level : {0, 1, 6, 9}) {
      for (int strategy : strategies) {
        const std::string data = deflated(raw, level, strategy);
        for (size_t piece : {size_t{1} << 20, size_t{8192}, size_t{1}}) {
          if (piece == 1 && raw.size() > 70000) continue;  // a chunk a byte is slow to write, not to read
          SCOPED_TRACE(::testing::Message() << raw.size() << " bytes, level " << level << ", strategy "
                                            << strategy << ", IDAT chunks of " << piece);
          EXPECT_EQ(playback::png_data_bytes(png_of(data, piece), kNoLimit), raw.size());
        }
      }
    }
  }
}

TEST(PngData, BrokenOrCutDataIsMeasuredAsFarAsZlibInflatesIt) {
  // Every sample's data with bits flipped or cut short, many times over:
  // the measure stops where zlib stops.
  std::mt19937 random(11);
  for (const std::string& raw : samples()) {
    for (int level : {1, 9}) {
      const std::string whole = deflated(raw, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
      for (int n = 0; n < 60; ++n) {
        std::string data = whole;
        if (n % 3 == 0) {
          data.resize(random() % (data.size() + 1));
        } else {
          for (int flips = 1 + n % 4; flips > 0; --flips)
            data[random() % data.size()] ^= static_cast<char>(1 << (random() % 8));
        }
        SCOPED_TRACE(::testing::Message() << raw.size() << " bytes, level " << level << ", case " << n);
        EXPECT_EQ(playback::png_data_bytes(png_of(data, 4096), kNoLimit), zlib_inflates(data));
      }
    }
  }
}

TEST(PngData, DataThatStandsForFarMoreThanTheImageIsRefusedAtOnce) {
  // 640 x 400 colours take 400 rows of 1 + 1920 bytes; twice that is taken,
  // a byte more is not, and 200 MB of zeros is stopped a copy past the limit
  // in far less time than inflating it takes.
  const uint64_t rows = 400 * (1 + 640 * 3);
  struct Row {
    uint64_t bytes;
    bool fits;
  };
  for (const Row& row : {Row{rows, true}, Row{2 * rows, true}, Row{2 * rows + 1, false}}) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(playback::png_data_fits_image(png_of(deflated(std::string(row.bytes, '\0'), 9, Z_DEFAULT_STRATEGY), 8192)),
              row.fits);
  }
  const std::string bomb = png_of(deflated(std::string(200u << 20, '\0'), 9, Z_DEFAULT_STRATEGY), 8192);
  ASSERT_LT(bomb.size(), 300000u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(playback::png_data_fits_image(bomb));
  const uint64_t measured = playback::png_data_bytes(bomb, 2 * rows);
  EXPECT_GT(measured, 2 * rows);
  EXPECT_LE(measured, 2 * rows + 258);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
}

TEST(PngData, AFileThatIsNoSoundPngIsLeftToTheDecoder) {
  const std::string fine = png_of(deflated(std::string(10, '\0'), 9, Z_DEFAULT_STRATEGY), 8192);
  const std::string bomb = png_of(deflated(std::string(8u << 20, '\0'), 9, Z_DEFAULT_STRATEGY), 8192);
  std::string no_header = bomb;
  no_header.replace(12, 4, "IHDX");
  std::string odd_colours = bomb;
  odd_colours[8 + 8 + 9] = 5;  // no colour type 5
  for (const std::string& png : {std::string(), std::string("\x89PNG"), fine, no_header, odd_colours})
    EXPECT_TRUE(playback::png_data_fits_image(png));
}

}  // namespace
