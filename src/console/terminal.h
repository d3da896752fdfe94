// terminal.h -- a terminal that speaks UTF-8: the tool's cp932 text turned
// into UTF-8 on its way to the screen, and what is typed there turned into
// cp932 before any reply rule sees it. Files and pipes get the bytes as ever.
#pragma once

#include <string>
#include <string_view>

// Turns a stream of cp932 bytes into UTF-8 piece by piece. A lead byte whose
// trail byte is still to come waits for the next piece; a byte that begins
// no cp932 character passes as it is.
class Utf8FromCp932 {
 public:
  Utf8FromCp932();
  ~Utf8FromCp932();
  Utf8FromCp932(const Utf8FromCp932&) = delete;
  Utf8FromCp932& operator=(const Utf8FromCp932&) = delete;

  // False when the system's iconv has no CP932; nothing can be turned then.
  bool works() const { return converter_ != nullptr; }

  // The UTF-8 text of `piece` after what was held back from the last one.
  std::string convert(std::string_view piece);

 private:
  void* converter_ = nullptr;  // an iconv_t
  std::string held_;           // a lead byte waiting for its trail byte
};

// Turns typed UTF-8 text into cp932 in place. False, the text unchanged, when
// it holds a character cp932 has not, or bytes that are not UTF-8 at all.
bool cp932_from_utf8(std::string& text);

// When standard output is a terminal and the locale's character set
// (LC_CTYPE from the environment) is UTF-8: points console.out at a stream
// that writes UTF-8 to it, and when standard input is a terminal too, sets
// console.typed_utf8 so that replies are turned into cp932. Otherwise, or
// where this system cannot convert, leaves the console as it is.
void serve_utf8_terminal();
