// images.cc -- the pictures that stand in for the player's images: PNG files
// read with libpng, and the placeholders that show where each pixel came from.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "preview/preview.h"

namespace preview {

namespace {

constexpr int kWidth = kPageWidth, kHeight = kPageHeight;

// Nothing that is not a file of the size of a few PNG pages is read whole.
constexpr std::uintmax_t kLargestPng = 64u << 20;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}


// One colour of the wheel, hue in sixths of a turn, value and saturation 0 to 1.
mml::Pixel hsv(double hue, double saturation, double value) {
  const double h = std::fmod(hue, 6.0);
  const double c = value * saturation;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  // Red, green and blue in each sixth of the wheel.
  const double sixths[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  const double* part = sixths[std::clamp(static_cast<int>(h), 0, 5)];
  const double m = value - c;
  auto level = [m](double share) { return static_cast<unsigned>(std::lround((share + m) * 255)); };
  return rgb(level(part[0]), level(part[1]), level(part[2]));
}

}  // namespace

bool read_png(const std::string& path, Picture& picture, std::string& error) {
  std::string bytes;
  if (!read_input_file(path, "a PNG file", kLargestPng, bytes, error)) return false;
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
  if (image.width != kWidth || image.height != kHeight) {
    error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels; a page is 640 x 400";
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
  picture.resize(kPagePixels);
  for (size_t n = 0; n < kPagePixels; ++n) {
    const png_byte* p = &rgba[4 * n];
    picture[n] = p[3] == 0 ? kSeeThroughPixel : rgb(p[0], p[1], p[2]);
  }
  return true;
}

Picture placeholder_background() {
  const mml::Pixel tones[2] = {rgb(0x3b, 0x4a, 0x5e), rgb(0x4b, 0x5c, 0x73)};
  const mml::Pixel strong = rgb(0x9c, 0xb0, 0xcc);
  Picture picture(kPagePixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool line = x % 80 == 0 || y % 80 == 0;
      picture[static_cast<size_t>(y * kWidth + x)] = line ? strong : tones[(x / 8 + y / 8) % 2];
    }
  return picture;
}

Picture placeholder_pieces() {
  Picture picture(kPagePixels);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t n = static_cast<size_t>(y * kWidth + x);
      if (x % 16 >= 7 && x % 16 <= 8 && y % 16 >= 7 && y % 16 <= 8) {
        picture[n] = kSeeThroughPixel;
        continue;
      }
      // 16 hues across the page, taken 7 sixteenths of a turn apart, so
      // that neighbouring blocks lie far apart on the wheel.
      const int block = x / 40;
      const double hue = ((block * 7) % 16) * 6.0 / 16;
      const double value = 1.0 - 0.12 * (y / 80);
      const bool darker = (x / 8 + y / 8) % 2 == 1;
      picture[n] = hsv(hue, darker ? 0.9 : 0.6, darker ? value * 0.8 : value);
    }
  return picture;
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

std::string find_stand_in(const std::string& folder, std::string_view image_name) {
  const std::string wanted = stand_in_name(image_name);
  if (wanted.empty()) return "";
  const std::string wanted_lower = ascii_lower(wanted);

  std::vector<std::string> matches;
  std::error_code code;
  const std::filesystem::path dir = folder.empty() ? "." : folder;
  for (std::filesystem::directory_iterator it(dir, code), end; !code && it != end;
       it.increment(code)) {
    const std::string name = it->path().filename().string();
    if (ascii_lower(name) != wanted_lower) continue;
    std::error_code type_code;
    if (it->is_directory(type_code)) continue;
    if (name == wanted) return folder.empty() ? name : (dir / name).string();
    matches.push_back(name);
  }
  if (matches.empty()) return "";
  std::sort(matches.begin(), matches.end());
  return folder.empty() ? matches.front() : (dir / matches.front()).string();
}

}  // namespace preview
