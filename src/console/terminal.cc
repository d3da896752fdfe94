// terminal.cc -- the UTF-8 terminal: cp932 out as UTF-8, UTF-8 in as cp932,
// through the C library's iconv, or under Node.js through Node's own
// Shift_JIS decoder and the page's cp932 encoder (web/cp932.js, linked into
// korvex.js). Windows consoles take code page 932 itself (platform.cc), and
// the page's module has no terminal.
#include "console/terminal.h"

#include "console/console.h"

#if defined(_WIN32)

Utf8FromCp932::Utf8FromCp932() = default;
Utf8FromCp932::~Utf8FromCp932() = default;
std::string Utf8FromCp932::convert(std::string_view piece) { return std::string(piece); }
bool cp932_from_utf8(std::string&) { return true; }
void serve_utf8_terminal() {}

#else

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

namespace {

// What the locale variables say of the character set themselves (the part
// after the dot of the first one set: LC_ALL, LC_CTYPE, LANG), for a locale
// this system has not installed, as a machine reached over ssh often is
// given the client's en_US.UTF-8.
bool locale_named_utf8() {
  const char* chosen = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    chosen = std::getenv(variable);
    if (chosen != nullptr && *chosen != '\0') break;
  }
  if (chosen == nullptr || *chosen == '\0') return false;
  const char* dot = std::strchr(chosen, '.');
  if (dot == nullptr) return false;
  std::string codeset;
  for (const char* at = dot + 1; *at != '\0' && *at != '@'; ++at)
    if (*at != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
  return codeset == "utf8";
}

}  // namespace

#ifdef __EMSCRIPTEN__

namespace {

// The cp932 bytes at `data` to the screen (descriptor 1) as UTF-8; a lead
// byte at the end waits for its trail in the next piece. `size`, or -1 when
// the write failed.
EM_JS(int, node_write_screen, (const char* data, int size), {
  if (!Module['screenDecoder']) Module['screenDecoder'] = new TextDecoder('shift_jis');
  const text = Module['screenDecoder'].decode(HEAPU8.subarray(data, data + size), {stream: true});
  const bytes = Buffer.from(text, 'utf8');
  const fs = require('fs');
  try {
    for (let at = 0; at < bytes.length;) at += fs.writeSync(1, bytes, at, bytes.length - at);
  } catch (e) {
    return -1;
  }
  return size;
});

// The UTF-8 text at `text` in cp932 in its place (never longer): its new
// size, or -1 for text that is not UTF-8 or holds a character cp932 has not.
EM_JS(int, node_cp932_from_utf8, (char* text, int size), {
  if (typeof cp932 === 'undefined') return -1;
  let typed;
  try {
    typed = new TextDecoder('utf-8', {fatal: true}).decode(HEAPU8.subarray(text, text + size));
  } catch (e) {
    return -1;
  }
  const converted = cp932.encode(typed);
  if (!converted.bytes) return -1;
  HEAPU8.set(converted.bytes, text);
  return converted.bytes.length;
});

// Under Node.js the locale is only named: the runtime installs none.
bool locale_speaks_utf8() { return locale_named_utf8(); }

ssize_t write_to_terminal(void*, const char* data, size_t size) {
  return node_write_screen(data, static_cast<int>(size));
}

}  // namespace

Utf8FromCp932::Utf8FromCp932() = default;
Utf8FromCp932::~Utf8FromCp932() = default;
std::string Utf8FromCp932::convert(std::string_view piece) { return std::string(piece); }

bool cp932_from_utf8(std::string& text) {
  const int size = node_cp932_from_utf8(text.data(), static_cast<int>(text.size()));
  if (size < 0) return false;
  text.resize(static_cast<size_t>(size));
  return true;
}

#else

namespace {

// "CP932" is the name under which glibc maps 81 7C to U+FF0D, the full-width
// minus of the prompts' "８の倍数－１", and back.
constexpr const char* kCp932 = "CP932";

iconv_t open_iconv(const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  return converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter;
}

// Runs `converter` over the `left` bytes at `next`, appending what it makes
// to `out`; true when it took them all, else errno says why it stopped there.
bool run_iconv(iconv_t converter, char*& next, size_t& left, std::string& out) {
  char buffer[1024];
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(converter, &next, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

// Writes every byte to descriptor 1; false on a failed write.
bool write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The console stream's write: the buffered cp932 text out as UTF-8.
ssize_t write_to_terminal(void* cookie, const char* data, size_t size) {
  std::string text = static_cast<Utf8FromCp932*>(cookie)->convert({data, size});
  return write_all(text.data(), text.size()) ? static_cast<ssize_t>(size) : -1;
}

bool locale_speaks_utf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return locale_named_utf8();
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  // Nothing else here may read the locale: bytes stay bytes.
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace

Utf8FromCp932::Utf8FromCp932() : converter_(open_iconv("UTF-8", kCp932)) {}

Utf8FromCp932::~Utf8FromCp932() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

std::string Utf8FromCp932::convert(std::string_view piece) {
  std::string in = held_;
  in.append(piece);
  held_.clear();
  if (converter_ == nullptr) return in;
  std::string out;
  char* next = in.data();
  size_t left = in.size();
  while (!run_iconv(static_cast<iconv_t>(converter_), next, left, out)) {
    if (errno == EINVAL) {  // a lead byte at the end: its trail comes later
      held_.assign(next, left);
      break;
    }
    // No cp932 character begins here: the byte goes out as it came.
    out.push_back(*next++);
    --left;
  }
  return out;
}

bool cp932_from_utf8(std::string& text) {
  iconv_t converter = open_iconv(kCp932, "UTF-8");
  if (converter == nullptr) return false;
  std::string out;
  char* next = text.data();
  size_t left = text.size();
  // Stopped early: not UTF-8, cut short, or a character cp932 lacks.
  bool whole = run_iconv(converter, next, left, out);
  iconv_close(converter);
  if (whole) text = std::move(out);
  return whole;
}

#endif

void serve_utf8_terminal() {
  if (!isatty(STDOUT_FILENO) || !locale_speaks_utf8()) return;
#ifdef __EMSCRIPTEN__
  void* const converter = nullptr;  // Node.js keeps the decoder
#else
  // Never destroyed: process exit writes the stream out after the static
  // destructors have run.
  static Utf8FromCp932& to_utf8 = *new Utf8FromCp932;
  if (!to_utf8.works()) return;
  void* const converter = &to_utf8;
#endif
  cookie_io_functions_t calls = {};
  calls.write = write_to_terminal;
  FILE* screen = fopencookie(converter, "w", calls);
  if (screen == nullptr) return;
  // As the terminal's own standard output: out by the line, and before
  // every read (read_reply flushes).
  std::setvbuf(screen, nullptr, _IOLBF, BUFSIZ);
  console.out = screen;
  console.typed_utf8 = isatty(STDIN_FILENO) != 0;
}

#endif
