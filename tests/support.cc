// support.cc -- shared test helpers.
#include "support.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// `from` and `to` are iconv's names for the encodings. The whole text goes through in one call, so
// the room has to suffice at once: a half-width katakana grows from 1 byte in cp932 to 3 in UTF-8,
// within the 4 taken per byte. Throws on bytes that are invalid, cut short or have no counterpart
// in `to`.
std::string convert(std::string_view text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out(text.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text does not convert");
  out.resize(out.size() - out_left);
  return out;
}

// A last line without its LF still counts, and a closing LF adds no empty line: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream stream{std::string(text)};
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the text just put in; otherwise the LF inside a new CR LF would be
  // found again without end. `from` must not be empty, as an empty one matches everywhere.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string dos(std::string_view utf8) {
  // Replacing bytes after the conversion is sound because no cp932 trail byte is 0x0A.
  return replace_all(convert(utf8, "UTF-8", "CP932"), "\n", "\r\n");
}

std::string from_dos(std::string_view cp932) {
  try {
    return replace_all(convert(cp932, "CP932", "UTF-8"), "\r\n", "\n");
  } catch (const std::exception&) {
    return std::string(cp932);  // not cp932: shown as it is
  }
}

std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  std::vector<std::string> want = lines_of(from_dos(expected));
  std::vector<std::string> got = lines_of(from_dos(actual));
  size_t n = 0;
  while (n < want.size() && n < got.size() && want[n] == got[n]) ++n;
  std::ostringstream out;
  out << "first difference at line " << n + 1 << "\n  expected: "
      << (n < want.size() ? want[n] : "<end>") << "\n  actual:   "
      << (n < got.size() ? got[n] : "<end>")
      << "\n(expected " << expected.size() << " bytes, got " << actual.size() << ")";
  return out.str();
}

// A file that can't be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so `pattern` then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

Locale::Locale(const char* all, const char* messages, const char* lang) {
  for (int n = 0; n < 3; ++n) {
    // Copied into earlier_ before any variable is set, since setenv may invalidate what getenv
    // returned. was_set_ keeps an unset variable apart from an empty one.
    const char* before = std::getenv(kNames[n]);
    was_set_[n] = before != nullptr;
    if (was_set_[n]) earlier_[n] = before;
  }
  set(0, all), set(1, messages), set(2, lang);
}

Locale::~Locale() {
  for (int n = 0; n < 3; ++n) set(n, was_set_[n] ? earlier_[n].c_str() : nullptr);
}

void Locale::set(int n, const char* value) {
  if (value == nullptr)
    unsetenv(kNames[n]);
  else
    setenv(kNames[n], value, 1);
}
