// text.cc -- every text korvex prints or writes leaves through here, its line
// breaks as CR LF.
#include <cstdarg>

#include "console/console.h"

Console console;

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  va_end(again);
  return text;
}

void put_text(FILE* stream, std::string_view text) {
  // No cp932 trail byte is 0x0A, so every LF here is a line break.
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
    std::fwrite(text.data() + start, 1, lf - start, stream);
    std::fwrite("\r\n", 1, 2, stream);
  }
  std::fwrite(text.data() + start, 1, text.size() - start, stream);
}

void say(std::string_view text) { put_text(console.out, text); }
