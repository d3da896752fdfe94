// cli.cc -- the command line of korvex-preview: options, help, version, and
// the report of the check.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "console/console.h"
#include "preview/preview.h"

#ifndef KORVEX_PREVIEW_VERSION
#error "KORVEX_PREVIEW_VERSION comes from the project version in CMake"
#endif

namespace preview {

namespace {

// The upper bound is 65535 hundredths of a second times 10, in milliseconds. Both bounds are also
// written out by hand in the two help texts and in the error for --delay, and parse_delay lets
// through at most six digits, so a change here has to reach all of those.
constexpr int kLeastDelay = 10, kLongestDelay = 655350;  // a GIF delay is 16-bit hundredths
// Shifted left by 20 in parse_max_size, this gives 2 to the 40th bytes, well inside a 64-bit
// count. Its seven digits set the length limit there.
constexpr std::uintmax_t kLargestMaxSize = 1u << 20;      // MiB: a tebibyte

// Where -o - sends the animation.
constexpr char kStandardOutput[] = "/dev/stdout";

// The ranges, defaults and exit statuses below are plain text, not built from the constants, so a
// change to one of them must be made here and in the Japanese text as well.
constexpr char kUsage[] =
    "Usage: korvex-preview [OPTION]... SCRIPT\n"
    "Plays an animation script written by korvex on three simulated 640 x 400\n"
    "pages and writes what the screen shows as an animated GIF or WebP, or\n"
    "checks it, or gives back the replies korvex writes it for.\n"
    "\n"
    "  -o, --output FILE     write the animation to FILE, - for standard output\n"
    "                        (default: SCRIPT with .gif, or .webp with --format\n"
    "                        webp)\n"
    "      --format FORMAT   gif, or webp for a lossless WebP, far smaller (default:\n"
    "                        webp when FILE ends in .webp, otherwise gif)\n"
    "      --scale N         show each pixel as a block of N x N, 1 to 8 (default 1)\n"
    "      --delay MS        show each frame MS milliseconds, 10 to 655350\n"
    "                        (default 100; a GIF keeps hundredths of a second)\n"
    "      --max-size MIB    write nothing when the animation would be larger than\n"
    "                        MIB mebibytes, 1 to 1048576 (default 64)\n"
    "      --background PNG  the picture of every image loaded into page 0 or 1\n"
    "      --pieces PNG      the picture of every image loaded into page 2\n"
    "      --check           write no animation: report every transfer off a page,\n"
    "                        every restore that does not bring back the background,\n"
    "                        and whether pages 0 and 1 end on the bare background\n"
    "      --replies         write no animation: write the replies for which korvex\n"
    "                        writes the script byte for byte (-o FILE, default SCRIPT\n"
    "                        with .replies), and for a path of points the coordinate\n"
    "                        file they name beside them (.zh); korvex's core runs on\n"
    "                        them first, and nothing is written unless the script\n"
    "                        comes back whole\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "An image that the script loads, say BACK.MU, is looked up beside the script\n"
    "as BACK.png, in any case of letters; without one, a placeholder shows where\n"
    "each pixel comes from. Pictures are 640 x 400 PNG; alpha 0 is see-through.\n"
    "\n"
    "Exit status: 0 done, nothing to report; 1 the script has problems (the\n"
    "animation is written all the same; with --check: it is not clean; with\n"
    "--replies: korvex writes it for no replies, the line where it departs is\n"
    "named and nothing is written); 2 nothing done: a wrong command line, a\n"
    "script, picture, animation, replies or standard output that cannot be read\n"
    "or written, a script that asks for too much work, or an animation larger\n"
    "than --max-size allows.\n"
    "\n"
    "The manual: man korvex-preview once installed, man -l doc/korvex-preview.1 in\n"
    "the source tree.\n";

// The same help for a person who reads Japanese; its first line stays the
// usage line, which scripts look for.
constexpr char kUsageJapanese[] =
    "Usage: korvex-preview [OPTION]... SCRIPT\n"
    "korvex が書いたアニメーションスクリプトを 640 x 400 の仮想の画面 3 枚で再生し、\n"
    "画面に映るものをアニメーション GIF か WebP に書き出します。スクリプトの検査\n"
    "や、korvex がそのスクリプトを書く返答の復元もできます。\n"
    "\n"
    "  -o, --output FILE     アニメーションを FILE に書く（- なら標準出力。省略時は\n"
    "                        SCRIPT の拡張子を .gif に、--format webp なら .webp に\n"
    "                        替えた名前）\n"
    "      --format FORMAT   gif か、ずっと小さくなる可逆圧縮の webp（省略時は\n"
    "                        FILE が .webp で終われば webp、ほかは gif）\n"
    "      --scale N         画面の 1 ピクセルを N x N のブロックにする、1〜8\n"
    "                        （省略時は 1）\n"
    "      --delay MS        各コマを MS ミリ秒表示する、10〜655350（省略時は 100。\n"
    "                        GIF は 100 分の 1 秒単位）\n"
    "      --max-size MIB    アニメーションが MIB メビバイトより大きくなるなら何も\n"
    "                        書かない、1〜1048576（省略時は 64）\n"
    "      --background PNG  画面 0 と 1 に読み込むすべての画像の代わりになる絵\n"
    "      --pieces PNG      画面 2 に読み込むすべての画像の代わりになる絵\n"
    "      --check           アニメーションは書かず、画面の外にはみ出す転送、背景を\n"
    "                        戻さない復元、画面 0 と 1 が背景だけに戻って終わるかを\n"
    "                        報告する\n"
    "      --replies         アニメーションは書かず、korvex がそのスクリプトをバイト\n"
    "                        単位でそのまま書く返答を書く（-o FILE。省略時は SCRIPT\n"
    "                        の拡張子を .replies に替えた名前）。点の経路なら、返答\n"
    "                        が名指す座標ファイル（.zh）を隣に書く。先に korvex の\n"
    "                        中核をその返答で動かし、スクリプトがそっくり戻らなけれ\n"
    "                        ば何も書かない\n"
    "  -h, --help            この説明を表示して終わる\n"
    "      --version         版を表示して終わる\n"
    "\n"
    "スクリプトが読み込む画像、たとえば BACK.MU は、スクリプトの隣の BACK.png を探\n"
    "します（英字の大文字・小文字は問いません）。なければ、各ピクセルの出どころが\n"
    "わかる仮の絵を使います。絵は 640 x 400 の PNG で、アルファ 0 は透けます。\n"
    "\n"
    "終了コード: 0 完了、報告することなし。1 スクリプトに問題がある（アニメーショ\n"
    "ンはそれでも書く。--check では検査に通らない。--replies では korvex がどんな返\n"
    "答でもそのスクリプトを書かないので、食い違う行を示して何も書かない）。2 何も\n"
    "しなかった: コマンドラインの誤り、読めない・書けないスクリプト、絵、アニメー\n"
    "ション、返答、標準出力、処理量の上限を超えるスクリプト、--max-size を超える\n"
    "アニメーション。\n"
    "\n"
    "マニュアル: インストール後は man korvex-preview（日本語は man -L ja\n"
    "korvex-preview）、ソースツリーでは man -l doc/korvex-preview.1（日本語は\n"
    "man -l doc/ja/korvex-preview.1）。\n";

// What the command line came to. When help or version is set, the rest may be half filled in: the
// script may be unnamed and the output name not worked out. run() looks at help and version before
// error, so "--help --bogus" shows the help, while "--bogus --help" is an error because reading
// stops at the first fault.
struct Parse {
  Options options;
  bool help = false, version = false;
  std::string error;  // empty when the command line is usable
};

// A whole number of milliseconds within the range a GIF can keep.
bool parse_delay(const std::string& text, int& delay) {
  // The empty word needs its own test, since find_first_not_of finds nothing wrong in it. With at
  // most six digits left, the value is 999999 or less, so std::stol can neither throw nor
  // overflow. Signs and spaces are refused, and leading zeros count towards the six: "000100" is
  // 100, "0000100" is refused.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::stol(text);
  if (value < kLeastDelay || value > kLongestDelay) return false;
  delay = static_cast<int>(value);
  return true;
}

// A whole number from 1 to kLargestScale.
bool parse_scale(const std::string& text, int& scale) {
  // One character is compared, so this holds only while kLargestScale is at most 9; a two-digit
  // scale would need real number parsing.
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kLargestScale) return false;
  scale = text[0] - '0';
  return true;
}

// The match is exact, so "GIF" is refused, unlike a file name's extension, which webp_name takes
// in any case. On refusal `format` keeps its value.
bool parse_format(const std::string& text, Format& format) {
  if (text != "gif" && text != "webp") return false;
  format = text == "webp" ? Format::webp : Format::gif;
  return true;
}

// Whether a file name ends in ".webp", in any case of letters.
bool webp_name(const std::string& name) {
  // extension() runs from the last dot of the file name: "a.b.webp" gives ".webp", but a file
  // called just ".webp" has no extension. /dev/stdout has none either, so an animation sent there
  // stays a GIF unless --format says otherwise.
  const std::string extension = std::filesystem::path(name).extension().string();
  if (extension.size() != 5) return false;
  std::string lower = extension;
  // Folding A to Z by hand keeps the result the same in every locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == ".webp";
}

// A whole number of mebibytes from 1 to kLargestMaxSize, as bytes.
bool parse_max_size(const std::string& text, std::uintmax_t& bytes) {
  // Seven digits are enough for 1048576 and keep std::stoull from throwing; a larger number such
  // as 9999999 gets past here and is refused by the range test.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const std::uintmax_t mebibytes = std::stoull(text);
  if (mebibytes < 1 || mebibytes > kLargestMaxSize) return false;
  // Mebibytes to bytes: 64 becomes 67108864.
  bytes = mebibytes << 20;
  return true;
}

// Works in three stages: the loop sorts the words into options and scripts and stops at the first
// fault; then combinations that do not go together are refused; last, the format and the output
// name are settled, which needs all options known, since -o and --format may come in either order.
Parse parse_command_line(const std::vector<std::string>& args) {
  Parse parse;
  Options& options = parse.options;
  std::vector<std::string> scripts;
  // These record that an option was given, which its value cannot show, as it may equal the
  // default. output_option is set by -o and also by the options that shape the animation, so
  // --check can refuse them all with one test; animation_option leaves out -o, which --replies
  // accepts.
  bool output_option = false, picture_option = false, format_given = false;
  bool animation_option = false;  // one that only an animation takes
  bool options_ended = false;
  for (size_t i = 0; i < args.size() && parse.error.empty(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word are shorter than two characters and so count as script names.
    // After "--" every word does, which lets a script's name begin with a dash.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      scripts.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // With no value attached the whole word is the name, so "-hx" is not read as -h but ends as an
    // unknown option.
    std::string name = arg, value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      // The split is at the first equals sign, so "--output=a=b.gif" names the file "a=b.gif".
      // "--output=" has a value, an empty one, and is refused further down instead of taking the
      // next word.
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else if (arg.starts_with("-o")) {
      // The rest of the word is the value: "-oout.gif" gives "out.gif", and "-o=x.gif" gives
      // "=x.gif", equals sign included. A bare "-o" leaves has_value false, so the next word is
      // taken.
      name = "-o";
      value = arg.substr(2);
      has_value = !value.empty();
    }
    if (name == "--check" || name == "--replies" || name == "--help" || name == "-h" ||
        name == "--version") {
      if (has_value) {
        parse.error = name + " takes no value";
        break;
      }
      if (name == "--check") options.check = true;
      if (name == "--replies") options.replies = true;
      if (name == "--help" || name == "-h") parse.help = true;
      if (name == "--version") parse.version = true;
      continue;
    }
    // Stays null for options whose value is not a file name; the chain below then picks a parser
    // by the option's name.
    std::string* target = nullptr;
    const char* wants = "a file name";
    if (name == "-o" || name == "--output") {
      target = &options.output;
      output_option = true;
    } else if (name == "--background") {
      target = &options.background;
      picture_option = true;
    } else if (name == "--pieces") {
      target = &options.pieces;
      picture_option = true;
    } else if (name == "--delay") {
      wants = "a number of milliseconds";
      output_option = animation_option = true;
    } else if (name == "--max-size") {
      wants = "a number of mebibytes";
      output_option = animation_option = true;
    } else if (name == "--format") {
      wants = "gif or webp";
      output_option = format_given = animation_option = true;
    } else if (name == "--scale") {
      wants = "a number from 1 to 8";
      output_option = animation_option = true;
    } else {
      parse.error = "unknown option " + name;
      break;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        parse.error = name + " needs " + wants;
        break;
      }
      // The next word is taken whatever it looks like, which "-o -" relies on; "-o --check"
      // therefore writes to a file named "--check". Advancing i keeps the loop from reading the
      // word again.
      value = args[++i];
    }
    if (value.empty()) {
      parse.error = name + " needs " + wants + ", not an empty word";
    } else if (target == &options.output && value == "-") {
      *target = kStandardOutput;
    } else if (target != nullptr) {
      *target = value;
    } else if (name == "--max-size") {
      // The number and format parsers write to the option only on success, so a refused value
      // leaves the default in place.
      if (!parse_max_size(value, options.largest_output))
        parse.error = "--max-size takes a whole number of mebibytes from 1 to " +
                      std::to_string(kLargestMaxSize) + ", not \"" + value + "\"";
    } else if (name == "--format") {
      if (!parse_format(value, options.format))
        parse.error = "--format takes gif or webp, not \"" + value + "\"";
    } else if (name == "--scale") {
      if (!parse_scale(value, options.scale))
        parse.error = "--scale takes a whole number from 1 to " + std::to_string(kLargestScale) +
                      ", not \"" + value + "\"";
    } else if (!parse_delay(value, options.delay_ms)) {
      // Only --delay gets this far, because unknown names have already left the loop. A new option
      // with a value needs its own branch above, or its value would be read as a delay.
      parse.error =
          "--delay takes a whole number of milliseconds from 10 to 655350, not \"" + value + "\"";
    }
  }
  // Returning before the script is checked lets a bare "--help" or "--version" through without a
  // complaint that no script is named.
  if (!parse.error.empty() || parse.help || parse.version) return parse;

  if (scripts.empty()) {
    parse.error = "no script named";
  } else if (scripts.size() > 1) {
    parse.error = "one script at a time, not " + std::to_string(scripts.size()) + ": " + scripts[0];
    for (size_t n = 1; n < scripts.size(); ++n) parse.error += ", " + scripts[n];
  } else if (options.check && options.replies) {
    parse.error = "--check and --replies do not go together";
  } else if (options.check && (output_option || picture_option)) {
    parse.error =
        "--check writes no animation and reads no picture; -o, --format, --scale, --delay, "
        "--max-size, --background and --pieces do not go with it";
  } else if (options.replies && (animation_option || picture_option)) {
    // The test is on animation_option and not output_option, which -o sets too and would wrongly
    // rule out.
    parse.error =
        "--replies writes no animation and reads no picture; only -o goes with it";
  }
  if (!parse.error.empty()) return parse;
  options.script = scripts[0];
  // A check writes no file, so the output name stays as it is.
  if (options.check) return parse;
  if (options.replies) {
    replies_file_name(options, parse.error);
    return parse;
  }

  // An explicit --format wins over the name: "--format gif -o x.webp" writes a GIF. This must come
  // before the messages and the default name below, which both use the settled format.
  if (!format_given && webp_name(options.output)) options.format = Format::webp;
  const char* format = format_name(options.format);
  // Passing this picks the filesystem calls that report failure without throwing. A script or
  // output that does not exist is no error here; a missing script is left for read_script to
  // report.
  std::error_code code;
  if (options.output.empty()) {
    // A pipe or a device, such as the /dev/fd/63 of a shell's <(...), has no
    // folder and name that the animation could take after it. (A folder is
    // no script, which reading it says.)
    const std::filesystem::file_status status = std::filesystem::status(options.script, code);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
      parse.error = options.script + " is no file that the " + format +
                    " can be named after; name the " + format + " with -o";
      return parse;
    }
    // Only the last extension is replaced: "dance.txt" and "dance" both become "dance.gif", and
    // "a.b.txt" becomes "a.b.gif".
    options.output = std::filesystem::path(options.script)
                         .replace_extension(options.format == Format::webp ? ".webp" : ".gif")
                         .string();
  }
  // Equal names are caught even when nothing exists under them, as with a script called "x.gif"
  // and no -o. equivalent() catches another spelling or a link that leads to the same file, and
  // gives false when the output does not exist yet.
  if (options.output == options.script ||
      std::filesystem::equivalent(options.output, options.script, code))
    parse.error = std::string("the ") + format + " " + options.output +
                  " would overwrite the script; choose another name with -o";
  return parse;
}

// Whether `path` names the file that `stream` writes into.
bool is_stream(const std::string& path, std::FILE* stream) {
  struct stat named, open;
  const int descriptor = fileno(stream);
  // Device and inode together identify a file, so this also holds when standard output is
  // redirected into the very file that -o names. A stream without a descriptor, or a path that
  // does not exist, counts as a different file.
  return descriptor >= 0 && fstat(descriptor, &open) == 0 && stat(path.c_str(), &named) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A check that could not be completed puts just the first finding on the error stream and returns
// kCannot. Otherwise the notes from playing come first on `out`, then the summary, and clean()
// decides between kDone and kProblems.
int report_check(const Options& options, std::string_view text, std::FILE* out,
                 std::FILE* err) {
  const playback::CheckResult result = playback::check_script(text);
  const std::string& script = options.script;
  const std::vector<playback::Finding> summary = playback::check_summary(result);
  if (!result.complete()) {
    report_error(err, script + ": " + playback::finding_text(summary.front()));
    return kCannot;
  }
  print_notes(out, script, result.played.notes);
  for (const playback::Finding& line : summary) print_finding(out, script, line);
  return result.clean() ? kDone : kProblems;
}

// `script` is set to the script's name as soon as it is known, for a message
// about a failure that reaches preview_main.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        std::string& script) {
  const Parse parse = parse_command_line(args);
  if (parse.help) {
    std::fputs(reads_japanese() ? kUsageJapanese : kUsage, out);
    return kDone;
  }
  if (parse.version) {
    std::fprintf(out, "korvex-preview %s\n", KORVEX_PREVIEW_VERSION);
    return kDone;
  }
  if (!parse.error.empty()) {
    report_error(err, parse.error + "\nTry 'korvex-preview --help' for more.");
    return kCannot;
  }
  // Set before the script is read, so that running out of memory while reading it already gives a
  // message with its name.
  script = parse.options.script;
  std::string text, error;
  if (!read_script(parse.options.script, text, error)) {
    report_error(err, error);
    return kCannot;
  }
  if (parse.options.check) return report_check(parse.options, text, out, err);
  if (parse.options.replies) return write_replies(parse.options, text, out, err);
  // An animation that goes to standard output keeps it to itself: the
  // report goes to the error stream.
  return render_animation(parse.options, text, is_stream(parse.options.output, out) ? err : out,
                          err);
}

}  // namespace

// The text goes through "%s", so a percent sign in a file name is printed as it is.
void report_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "korvex-preview: %s\n", text.c_str());
}

int preview_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Declared outside the try block so that its value survives the unwinding and the handlers below
  // can use it.
  std::string script;
  // Out of memory, say, while playing a script of a million broken lines: a
  // message naming the script and the status of work not done.
  auto failed = [&](const char* why) {
    report_error(err, script.empty() ? why : script + ": " + why);
    return kCannot;
  };
  int status = kCannot;
  try {
    status = run(args, out, err, script);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand first for this wording to
    // be used.
    status = failed("out of memory");
  } catch (const std::exception& failure) {
    status = failed(failure.what());
  }
  // The report is the work of --check and of --help: one that did not reach
  // its reader (a full disk, say) is work not done.
  errno = 0;
  // fflush reports a failure of what was still buffered, ferror one from an earlier write. In the
  // second case errno, cleared just above, may still be zero, and the message then gives no
  // reason. Either way kCannot replaces the status that run() returned.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // Saved at once, since printing the message may change errno.
    const int why = errno;
    report_error(err, std::string("cannot write to standard output") +
                          (why != 0 ? ": " + failure_reason(why) : ""));
    return kCannot;
  }
  return status;
}

}  // namespace preview
