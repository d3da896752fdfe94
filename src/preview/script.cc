// script.cc -- the script read from its file, and the notes on its lines
// printed with its name.
#include "preview/preview.h"

namespace preview {

namespace {

// A script of korvex's is at most a few hundred kilobytes; a file far larger
// is something else, and is not read whole into memory.
constexpr std::uintmax_t kLargestScript = 32u << 20;

}  // namespace

bool read_script(const std::string& path, std::string& text, std::string& error) {
  if (!read_whole_file(path, "a script", kLargestScript, text, error)) return false;
  const std::string why = playback::why_not_a_script(text);
  if (!why.empty()) {
    error = path + " is not a script: " + why;
    return false;
  }
  return true;
}

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  }
  return shown;
}

void print_finding(std::FILE* out, const std::string& script, const playback::Finding& finding) {
  const char* kind =
      playback::severity(finding.kind) == playback::Severity::warning ? "warning: " : "";
  const std::string name = printable(script);
  const std::string text = printable(playback::finding_text(finding));
  if (finding.line == 0)
    std::fprintf(out, "%s: %s%s\n", name.c_str(), kind, text.c_str());
  else
    std::fprintf(out, "%s:%d: %s%s\n", name.c_str(), finding.line, kind, text.c_str());
}

void print_notes(std::FILE* out, const std::string& script, const playback::Notes& notes) {
  for (const playback::Finding& note : notes.kept()) print_finding(out, script, note);
  if (const std::optional<playback::Finding> unlisted = notes.unlisted())
    print_finding(out, script, *unlisted);
}

}  // namespace preview
