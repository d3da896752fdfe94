// files.cc -- reading the files the preview takes in, whole and with plain
// words for what went wrong.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "preview/preview.h"

namespace preview {

bool read_input_file(const std::string& path, std::string_view what, std::uintmax_t largest,
                     std::string& bytes, std::string& error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code) {
    error = "cannot read " + path + ": " + code.message();
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = path + " is a folder, not " + std::string(what);
    return false;
  }
  if (std::filesystem::is_regular_file(status) &&
      std::filesystem::file_size(path, code) > largest) {
    error = path + " is not " + std::string(what) + ": it is larger than " +
            std::to_string(largest >> 20) + " MiB";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace preview
