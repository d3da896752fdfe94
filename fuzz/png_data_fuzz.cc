// png_data_fuzz.cc -- any deflate data as a PNG's compressed data: the
// measure korvex-preview and the page take before a picture is decoded
// (src/playback/png.cc) counts what zlib inflates it to, split over IDAT
// chunks anyhow, and stops within a copy of its limit.
//
// The first byte sets the IDAT chunks' size; the rest follows a zlib
// header of a 32 KiB window, as zlib writes it (a smaller window makes
// zlib's verdict on a far copy depend on its output buffer's size).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/playback.h"

namespace {

constexpr uint64_t kMost = 1 << 20;

std::string be32(uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

std::string chunk(const char* type, const std::string& body) {
  return be32(static_cast<uint32_t>(body.size())) + type + body + be32(0);  // the measure reads no check
}

// What zlib inflates `data` to, until it ends, fails, runs out of data or
// passes kMost.
uint64_t zlib_inflates(const std::string& data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) std::abort();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<unsigned char> sink(1 << 16);
  uint64_t total = 0;
  for (int status = Z_OK; status == Z_OK && total <= kMost;) {
    stream.next_out = sink.data();
    stream.avail_out = static_cast<uInt>(sink.size());
    status = inflate(&stream, Z_NO_FLUSH);
    total += sink.size() - stream.avail_out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0];
  const std::string stream = std::string("\x78\x9C") + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(640) + be32(400) + std::string{8, 2, 0, 0, 0});
  for (size_t at = 0; at < stream.size(); at += piece) png += chunk("IDAT", stream.substr(at, piece));
  png += chunk("IEND", "");

  const uint64_t measured = playback::png_data_bytes(png, kMost);
  const uint64_t inflated = zlib_inflates(stream);
  const bool fits = inflated <= kMost;
  if (fits ? measured != inflated : measured <= kMost || measured > kMost + 258) {
    std::fprintf(stderr, "measured %llu bytes, zlib inflates %llu\n", static_cast<unsigned long long>(measured),
                 static_cast<unsigned long long>(inflated));
    std::abort();
  }
  return 0;
}
