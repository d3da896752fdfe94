// images.cc -- the pictures that stand in for the player's images: PNG files
// read with libpng, and the stand-ins found beside a script.
#include <png.h>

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
  if (!playback::png_data_fits_image(bytes)) {
    error = "cannot read " + path + " as a PNG: " + std::string(playback::kPngDataRunsOn);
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
