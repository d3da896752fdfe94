// replies.cc -- korvex-preview --replies: the scene of a script given back
// as the replies korvex takes (src/recover), written beside it once korvex's
// core has written the script again from them.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "preview/preview.h"
#include "recover/recover.h"

namespace preview {

namespace {

// cp932 text for a UTF-8 terminal: what iconv cannot turn, and every control
// byte, as \xHH, so that a line edited by hand shows what it holds.
std::string readable(std::string_view cp932) {
  std::string utf8;
  iconv_t converter = iconv_open("UTF-8", "CP932");
  char* next = const_cast<char*>(cp932.data());
  size_t left = cp932.size();
  auto escape = [&](unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    utf8 += "\\x";
    utf8 += kHex[byte >> 4];
    utf8 += kHex[byte & 15];
  };
  while (left > 0) {
    char buffer[256];
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t done = converter == reinterpret_cast<iconv_t>(-1)
                            ? static_cast<size_t>(-1)
                            : iconv(converter, &next, &left, &to, &room);
    for (char* c = buffer; c < to; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte < 0x20 || byte == 0x7F)
        escape(byte);
      else
        utf8 += *c;
    }
    if (done == static_cast<size_t>(-1) && (converter == reinterpret_cast<iconv_t>(-1) || errno != E2BIG)) {
      escape(static_cast<unsigned char>(*next));  // no cp932 character begins here
      ++next, --left;
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  return utf8;
}

// Puts `bytes` in place under `name`, as korvex puts its script.
bool put_in_place(const std::string& name, std::string_view bytes, std::string& failure) {
  OutputFile file;
  if (!file.open(name, failure)) return false;
  file.write(bytes);
  return file.commit(failure);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code code;
  return a == b || std::filesystem::equivalent(a, b, code);
}

}  // namespace

void replies_file_name(Options& options, std::string& error) {
  if (options.output.empty()) {
    // A pipe or a device has no name that the replies could take after it.
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(options.script, code);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
      error = options.script + " is no file that the replies can be named after; name them with -o";
      return;
    }
    options.output = std::filesystem::path(options.script).replace_extension(".replies").string();
  }
  if (same_file(options.output, options.script))
    error = "the replies " + options.output + " would overwrite the script; choose another name with -o";
}

int write_replies(const Options& options, std::string_view text, std::FILE* out, std::FILE* err) {
  const std::string& script = options.script;
  // The coordinate file goes beside the replies, named as korvex will open
  // it from their folder: "SCENE" for SCENE.zh, a name with a dot in full.
  std::filesystem::path beside(options.output);
  beside.replace_extension(".zh");
  const std::string coordinates = beside.string();
  const std::string file_name = beside.filename().string();
  const std::string stem = beside.stem().string();
  const std::string reply = stem.find('.') == std::string::npos ? stem : file_name;
  const bool nameable = recover::usable_reply(reply) && !stem.empty();

  const recover::Recovery recovery = recover::recover_scene(text, nameable ? reply : "PATH");
  if (!recovery.recovered) {
    const recover::Departure& departure = recovery.departure;
    std::fprintf(out, "%s:%d: %s\n", script.c_str(), departure.line, readable(departure.why).c_str());
    std::fprintf(out, "%s: korvex writes this script for no replies; nothing is written\n",
                 script.c_str());
    return kProblems;
  }

  std::string failure;
  const size_t points = recovery.answers.points.size();
  if (!recovery.answers.path_is_line) {
    if (!nameable) {
      std::fprintf(err, "korvex-preview: %s: the coordinate file %s cannot be named in a reply; "
                   "choose another name for the replies with -o\n", script.c_str(), coordinates.c_str());
      return kCannot;
    }
    if (same_file(coordinates, options.output) || same_file(coordinates, script)) {
      std::fprintf(err, "korvex-preview: the coordinate file %s would overwrite the %s; choose "
                   "another name for the replies with -o\n", coordinates.c_str(),
                   same_file(coordinates, script) ? "script" : "replies");
      return kCannot;
    }
    // First, so that the replies are never in place without the points
    // they name.
    if (!put_in_place(coordinates, recovery.coordinates, failure)) {
      std::fprintf(err, "korvex-preview: %s\n", failure.c_str());
      return kCannot;
    }
  }
  if (!put_in_place(options.output, recovery.replies, failure)) {
    std::fprintf(err, "korvex-preview: %s\n", failure.c_str());
    return kCannot;
  }
  const auto replies = static_cast<size_t>(std::count(recovery.replies.begin(), recovery.replies.end(), '\n'));
  std::fprintf(out, "%s: %zu replies, for which korvex writes %s again, byte for byte\n",
               options.output.c_str(), replies, script.c_str());
  if (!recovery.answers.path_is_line)
    std::fprintf(out, "%s: the %zu points of the path, which the replies name as %s\n",
                 coordinates.c_str(), points, reply.c_str());
  return kDone;
}

}  // namespace preview
