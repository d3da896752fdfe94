// images.cc -- the pictures that stand in for the player's images: PNG files
// read with libpng, and the stand-ins found beside a script.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "preview/preview.h"

namespace preview {

namespace {

// Nothing that is not a file of the size of a few PNG pages is read whole.
constexpr std::uintmax_t kLargestPng = 64u << 20;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The bytes of the rows of a PNG's image as its data holds them before they
// are compressed, each row with its filter byte, over the seven passes of an
// interlaced one; 0 for a header that makes no sense, which libpng reports.
std::uintmax_t raw_image_bytes(uint32_t width, uint32_t height, int depth, int colour_type,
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
  const std::uintmax_t bits = static_cast<std::uintmax_t>(channels) * static_cast<unsigned>(depth);
  auto rows = [&](std::uintmax_t w, std::uintmax_t h) {
    return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
  };
  if (!interlaced) return rows(width, height);
  // Adam7: where each pass begins and how far apart its pixels lie.
  constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uintmax_t total = 0;
  for (const auto& pass : kPasses) {
    const std::uintmax_t x0 = static_cast<unsigned>(pass[0]), y0 = static_cast<unsigned>(pass[1]);
    const std::uintmax_t dx = static_cast<unsigned>(pass[2]), dy = static_cast<unsigned>(pass[3]);
    total += rows(width > x0 ? (width - x0 + dx - 1) / dx : 0,
                  height > y0 ? (height - y0 + dy - 1) / dy : 0);
  }
  return total;
}

uint32_t big_endian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Whether the compressed data of a PNG, read whole into `bytes`, holds no
// more than twice the rows of its image. libpng inflates all the data there
// is, so a small file whose data runs on for gigabytes of zeros past the
// image would keep it busy for seconds; here the data is inflated into
// nothing, and only as far as that. A file that is not a sound PNG passes,
// for libpng to say what is wrong with it.
bool data_fits_image(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uintmax_t most = 0, inflated = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return true;
  unsigned char sink[1 << 16];
  bool fits = true, ended = false;
  // The chunks: length, type, data, check; the signature before them.
  for (size_t at = 8; fits && !ended && at + 12 <= bytes.size();) {
    const uint32_t length = big_endian(data + at);
    if (length > bytes.size() - at - 12) break;
    const std::string_view type = bytes.substr(at + 4, 4);
    const unsigned char* chunk = data + at + 8;
    if (type == "IHDR" && length >= 13) {
      most = 2 * raw_image_bytes(big_endian(chunk), big_endian(chunk + 4), chunk[8], chunk[9],
                                 chunk[12] != 0);
    } else if (type == "IDAT") {
      stream.next_in = const_cast<unsigned char*>(chunk);
      stream.avail_in = length;
      while (stream.avail_in > 0 && !ended && fits) {
        stream.next_out = sink;
        stream.avail_out = sizeof sink;
        const int status = inflate(&stream, Z_NO_FLUSH);
        inflated += sizeof sink - stream.avail_out;
        fits = most == 0 || inflated <= most;
        ended = status != Z_OK;  // the end of the data, or data libpng will refuse
      }
    } else if (type == "IEND") {
      break;
    }
    at += 12 + static_cast<size_t>(length);
  }
  inflateEnd(&stream);
  return fits;
}

}  // namespace

bool read_png(const std::string& path, Picture& picture, std::string& error) {
  std::string bytes;
  if (!read_whole_file(path, "a PNG file", kLargestPng, bytes, error)) return false;
  const auto* data = reinterpret_cast<png_const_bytep>(bytes.data());
  if (bytes.size() < 8 || png_sig_cmp(data, 0, 8) != 0) {
    error = path + " is not a PNG file";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, bytes.size())) {
    error = "cannot read " + path + " as a PNG: " + image.message;
    png_image_free(&image);
    return false;
  }
  if (image.width != kPageWidth || image.height != kPageHeight) {
    error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels; a page is 640 x 400";
    png_image_free(&image);
    return false;
  }
  if (!data_fits_image(bytes)) {
    error = "cannot read " + path + " as a PNG: its compressed data runs on far past the image";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = "cannot read " + path + " as a PNG: " + image.message;
    png_image_free(&image);
    return false;
  }
  picture = playback::picture_from_rgba(rgba.data());
  return true;
}

std::string stand_in_name(std::string_view image_name) {
  // The player's names may carry a DOS drive and folders.
  const size_t cut = image_name.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? image_name : image_name.substr(cut + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  if (base.empty()) return "";
  return std::string(base) + ".png";
}

StandIns::StandIns(const std::string& folder) : folder_(folder) {
  // A folder as folder_of gives it ends in its separator, and a name found
  // is joined to it with one.
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  std::error_code code;
  const std::filesystem::path dir = folder_.empty() ? "." : folder_;
  for (std::filesystem::directory_iterator it(dir, code), end; !code && it != end;
       it.increment(code)) {
    std::string name = it->path().filename().string();
    const std::string lower = ascii_lower(name);
    if (!lower.ends_with(".png")) continue;  // every name looked for ends so
    std::error_code type_code;
    if (it->is_directory(type_code)) continue;
    by_lower_[lower].push_back(std::move(name));
  }
  for (auto& [lower, names] : by_lower_) std::sort(names.begin(), names.end());
}

std::string StandIns::find(std::string_view image_name) const {
  const std::string wanted = stand_in_name(image_name);
  if (wanted.empty()) return "";
  const auto found = by_lower_.find(ascii_lower(wanted));
  if (found == by_lower_.end()) return "";
  const std::vector<std::string>& names = found->second;
  const auto exact = std::find(names.begin(), names.end(), wanted);
  const std::string& name = exact != names.end() ? *exact : names.front();
  return folder_.empty() ? name : (std::filesystem::path(folder_) / name).string();
}

}  // namespace preview
