// support.h -- what the tests share: cp932 fixtures from UTF-8 text, files,
// an in-process console (console_session.h), temporary folders, and the
// locale's variables set for one case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console_session.h"

// `text` with every `from` replaced by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The UTF-8 text in cp932 with every LF as CR LF, as korvex writes it.
std::string dos(std::string_view utf8);

// The cp932 CR LF text back in UTF-8 with LF, for readable failure messages.
std::string from_dos(std::string_view cp932);

// Empty string when equal; otherwise names the first differing line of the
// two texts (both shown in UTF-8).
std::string first_difference(std::string_view expected, std::string_view actual);

// A rectangle of pixels, inclusive at both ends as the script's transfers
// give them; empty when right < left or bottom < top.
struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool overlaps(const Rect& other) const {
    return left <= other.right && other.left <= right && top <= other.bottom &&
           other.top <= bottom;
  }
};

std::string read_file(const std::string& path);
// The names of the entries of the folder `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir);
void write_file(const std::string& path, std::string_view bytes);

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The locale's variables LC_ALL, LC_MESSAGES and LANG set for one case (a
// null one unset), the earlier ones put back with the object.
class Locale {
 public:
  Locale(const char* all, const char* messages, const char* lang);
  ~Locale();
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

 private:
  static void set(int n, const char* value);
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string earlier_[3];
  bool was_set_[3] = {};
};
