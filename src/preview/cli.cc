// cli.cc -- the command line of korvex-preview: options, help, version, and
// the report of the check.
#include <exception>
#include <new>
#include <filesystem>
#include <system_error>

#include "preview/preview.h"

#ifndef KORVEX_PREVIEW_VERSION
#error "KORVEX_PREVIEW_VERSION comes from the project version in CMake"
#endif

namespace preview {

namespace {

constexpr int kLeastDelay = 10, kLongestDelay = 655350;  // a GIF delay is 16-bit hundredths
constexpr std::uintmax_t kLargestMaxSize = 1u << 20;      // MiB: a tebibyte

constexpr char kUsage[] =
    "Usage: korvex-preview [OPTION]... SCRIPT\n"
    "Plays an animation script written by korvex on three simulated 640 x 400\n"
    "pages and writes what the screen shows as an animated GIF, or checks it.\n"
    "\n"
    "  -o, --output FILE     write the GIF to FILE (default: SCRIPT with .gif)\n"
    "      --delay MS        show each frame MS milliseconds, 10 to 655350\n"
    "                        (default 100; the GIF keeps hundredths of a second)\n"
    "      --max-size MIB    write nothing when the GIF would be larger than MIB\n"
    "                        mebibytes, 1 to 1048576 (default 64)\n"
    "      --background PNG  the picture of every image loaded into page 0 or 1\n"
    "      --pieces PNG      the picture of every image loaded into page 2\n"
    "      --check           write no GIF: report every transfer off a page, every\n"
    "                        restore that does not bring back the background, and\n"
    "                        whether pages 0 and 1 end on the bare background\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "An image that the script loads, say BACK.MU, is looked up beside the script\n"
    "as BACK.png, in any case of letters; without one, a placeholder shows where\n"
    "each pixel comes from. Pictures are 640 x 400 PNG; alpha 0 is see-through.\n"
    "\n"
    "Exit status: 0 done, nothing to report; 1 the script has problems (the GIF\n"
    "is written all the same; with --check: it is not clean); 2 nothing done: a\n"
    "wrong command line, a script, picture or GIF that cannot be read or\n"
    "written, or a GIF larger than --max-size allows.\n";

struct Parse {
  Options options;
  bool help = false, version = false;
  std::string error;  // empty when the command line is usable
};

// A whole number of milliseconds within the range a GIF can keep.
bool parse_delay(const std::string& text, int& delay) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::stol(text);
  if (value < kLeastDelay || value > kLongestDelay) return false;
  delay = static_cast<int>(value);
  return true;
}

// A whole number of mebibytes from 1 to kLargestMaxSize, as bytes.
bool parse_max_size(const std::string& text, std::uintmax_t& bytes) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const std::uintmax_t mebibytes = std::stoull(text);
  if (mebibytes < 1 || mebibytes > kLargestMaxSize) return false;
  bytes = mebibytes << 20;
  return true;
}

Parse parse_command_line(const std::vector<std::string>& args) {
  Parse parse;
  Options& options = parse.options;
  std::vector<std::string> scripts;
  bool gif_option = false, picture_option = false;
  bool options_ended = false;
  for (size_t i = 0; i < args.size() && parse.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      scripts.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else if (arg.starts_with("-o")) {
      name = "-o";
      value = arg.substr(2);
      has_value = !value.empty();
    }
    if (name == "--check" || name == "--help" || name == "-h" || name == "--version") {
      if (has_value) {
        parse.error = name + " takes no value";
        break;
      }
      if (name == "--check") options.check = true;
      if (name == "--help" || name == "-h") parse.help = true;
      if (name == "--version") parse.version = true;
      continue;
    }
    std::string* target = nullptr;
    const char* wants = "a file name";
    if (name == "-o" || name == "--output") {
      target = &options.output;
      gif_option = true;
    } else if (name == "--background") {
      target = &options.background;
      picture_option = true;
    } else if (name == "--pieces") {
      target = &options.pieces;
      picture_option = true;
    } else if (name == "--delay") {
      wants = "a number of milliseconds";
      gif_option = true;
    } else if (name == "--max-size") {
      wants = "a number of mebibytes";
      gif_option = true;
    } else {
      parse.error = "unknown option " + name;
      break;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        parse.error = name + " needs " + wants;
        break;
      }
      value = args[++i];
    }
    if (value.empty()) {
      parse.error = name + " needs " + wants + ", not an empty word";
    } else if (target != nullptr) {
      *target = value;
    } else if (name == "--max-size") {
      if (!parse_max_size(value, options.largest_gif))
        parse.error = "--max-size takes a whole number of mebibytes from 1 to " +
                      std::to_string(kLargestMaxSize) + ", not \"" + value + "\"";
    } else if (!parse_delay(value, options.delay_ms)) {
      parse.error =
          "--delay takes a whole number of milliseconds from 10 to 655350, not \"" + value + "\"";
    }
  }
  if (!parse.error.empty() || parse.help || parse.version) return parse;

  if (scripts.empty()) {
    parse.error = "no script named";
  } else if (scripts.size() > 1) {
    parse.error = "one script at a time, not " + std::to_string(scripts.size()) + ": " + scripts[0];
    for (size_t n = 1; n < scripts.size(); ++n) parse.error += ", " + scripts[n];
  } else if (options.check && (gif_option || picture_option)) {
    parse.error =
        "--check writes no GIF and reads no picture; -o, --delay, --max-size, --background and "
        "--pieces do not go with it";
  }
  if (!parse.error.empty()) return parse;
  options.script = scripts[0];
  if (options.check) return parse;

  if (options.output.empty())
    options.output = std::filesystem::path(options.script).replace_extension(".gif").string();
  std::error_code code;
  if (options.output == options.script ||
      std::filesystem::equivalent(options.output, options.script, code))
    parse.error =
        "the GIF " + options.output + " would overwrite the script; choose another name with -o";
  return parse;
}

int report_check(const Options& options, std::string_view text, std::FILE* out) {
  const playback::CheckResult result = playback::check_script(text);
  const std::string& script = options.script;
  print_notes(out, script, result.played.notes);
  for (const playback::Summary& line : playback::check_summary(result))
    std::fprintf(out, "%s: %s\n", script.c_str(), line.text.c_str());
  return result.clean() ? kDone : kProblems;
}

// `script` is set to the script's name as soon as it is known, for a message
// about a failure that reaches preview_main.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        std::string& script) {
  const Parse parse = parse_command_line(args);
  if (parse.help) {
    std::fputs(kUsage, out);
    return kDone;
  }
  if (parse.version) {
    std::fprintf(out, "korvex-preview %s\n", KORVEX_PREVIEW_VERSION);
    return kDone;
  }
  if (!parse.error.empty()) {
    std::fprintf(err, "korvex-preview: %s\nTry 'korvex-preview --help' for more.\n",
                 parse.error.c_str());
    return kCannot;
  }
  script = parse.options.script;
  std::string text, error;
  if (!read_script(parse.options.script, text, error)) {
    std::fprintf(err, "korvex-preview: %s\n", error.c_str());
    return kCannot;
  }
  if (parse.options.check) return report_check(parse.options, text, out);
  return render_gif(parse.options, text, out, err);
}

}  // namespace

int preview_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string script;
  // Out of memory, say, while playing a script of a million broken lines: a
  // message naming the script and the status of work not done.
  auto failed = [&](const char* why) {
    if (script.empty())
      std::fprintf(err, "korvex-preview: %s\n", why);
    else
      std::fprintf(err, "korvex-preview: %s: %s\n", script.c_str(), why);
    return kCannot;
  };
  try {
    return run(args, out, err, script);
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  } catch (const std::exception& failure) {
    return failed(failure.what());
  }
}

}  // namespace preview
