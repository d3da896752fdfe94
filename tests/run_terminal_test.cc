// run_terminal_test.cc -- the built korvex at a pseudo-terminal: UTF-8 read
// and written in a UTF-8 locale, typed names landing as cp932, a typed name
// past the length limit, and the raw bytes in other locales.
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

// ---------------------------------------------------------------------------
// At a terminal.

struct TerminalResult {
  bool started = false;  // false where this system gives no pseudo-terminal
  int exit_code = -1;
  std::string screen;  // everything the run wrote to the terminal
};

// Runs korvex on a pseudo-terminal in the locale `locale`, the terminal
// neither echoing nor turning LF into CR LF, so that the screen holds exactly
// the bytes korvex wrote. The lines are typed once the banner is there.
TerminalResult run_on_terminal(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& locale, std::string_view typed) {
  std::vector<std::string> argv_strings = {korvex_binary()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string locale_setting = "LC_ALL=" + locale;
  // The path too, for a form of korvex that a launcher starts.
  std::string path_setting = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "");
  std::vector<char*> env = {locale_setting.data(), path_setting.data(), nullptr};

  TerminalResult result;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;  // a chroot without /dev/pts, say
  result.started = true;
  if (pid == 0) {
    termios settings;
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    signal(SIGINT, SIG_DFL);
    if (chdir(dir.c_str()) == 0) execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  const auto deadline = Clock::now() + kRunLimit;
  bool typed_yet = false;
  for (;;) {
    if (!typed_yet && result.screen.find("Ver.0.1") != std::string::npos) {
      for (size_t sent = 0; sent < typed.size();) {
        ssize_t n = write(terminal, typed.data() + sent, typed.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      typed_yet = true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready = {terminal, POLLIN, 0};
    if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "korvex did not finish on the terminal; screen so far:\n" << result.screen;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the run has ended and closed the terminal
    result.screen.append(buffer, static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// The UTF-8 text with every LF as CR LF, as korvex's console reads in UTF-8.
std::string crlf(const std::string& utf8) { return replace_all(utf8, "\n", "\r\n"); }

void expect_screen(const std::string& utf8, const std::string& screen) {
  EXPECT_TRUE(utf8 == screen) << "screen: " << first_difference(dos(utf8), dos(screen));
}

// Whether this system has the locale the terminal runs are made in.
bool have_utf8_locale() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

TEST(KorvexTerminal, Utf8TerminalReadsInUtf8AndTypedNamesLandAsCp932) {
  // The second locale is installed nowhere: its name alone says UTF-8.
  for (const char* locale : {"C.UTF-8", "xx_YY.utf8"}) {
    SCOPED_TRACE(locale);
    if (locale == std::string_view("C.UTF-8") && !have_utf8_locale()) continue;
    TempDir dir;
    std::string typed = "背景.MU\nパーツ.MU\n" + std::string(14, '\n') + "P:R8;\n";
    TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, locale, typed);
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(run.exit_code, 0);
    expect_screen(crlf(replaced(fixture("default.console.txt"), kNamePrompt, "")), run.screen);
    expect_bytes("script", dos(default_script_with("背景.MU", "パーツ.MU", "P:R8;")),
                 read_file(dir.file("SCENE1.mml")));
  }
}

TEST(KorvexTerminal, CharacterCp932LacksIsRefusedAndAskedAgain) {
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale here";
  TempDir dir;
  std::string typed = "背景😀.MU\n背景.MU\nPARTS.MU\n" + std::string(15, '\n');
  TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, "C.UTF-8", typed);
  if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.exit_code, 0);
  const std::string prompt = "\n背景になるμファイル名を入力してください    ->";
  std::string console = replaced(fixture("default.console.txt"), kNamePrompt, "");
  console = replaced(console, prompt, prompt + "Shift-JISにない文字が入っているよ\n" + prompt);
  expect_screen(crlf(console), run.screen);
  expect_bytes("script", dos(default_script_with("背景.MU", "PARTS.MU", "")),
               read_file(dir.file("SCENE1.mml")));
}

TEST(KorvexTerminal, TypedNameNoFileCanHaveIsRefusedRightAfterIt) {
  // A name typed at a UTF-8 terminal stays UTF-8, three bytes a character
  // here: 83 of them and ".mml" make 253 bytes, 86 make 262, past the 255 of
  // one part of a name.
  if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale here";
  std::string at_the_limit;
  for (int n = 0; n < 83; ++n) at_the_limit += "語";
  const std::string too_long = at_the_limit + "語語語";
  for (const std::string& name : {at_the_limit, too_long}) {
    SCOPED_TRACE(name.size());
    TempDir dir;
    TerminalResult run = run_on_terminal(dir.path(), {}, "C.UTF-8", name + "\n" + default_replies());
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
    if (name == too_long) {
      EXPECT_EQ(run.exit_code, 3);
      // The message right after the name, then standard error's line, which
      // the terminal shows too.
      expect_screen(crlf(std::string(kBanner) + kNamePrompt + "\nmmlﾌｧｲﾙが作れません\n") +
                        "korvex: cannot create '" + name + ".mml': File name too long\n",
                    run.screen);
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(run.exit_code, 0);
      expect_screen(crlf(fixture("default.console.txt")), run.screen);
      EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{name + ".mml"});
    }
  }
}

TEST(KorvexTerminal, OtherLocalesGetTheRawBytes) {
  // LC_ALL=C is the way to keep cp932 at a terminal set to Shift-JIS.
  TempDir dir;
  TerminalResult run = run_on_terminal(dir.path(), {"SCENE1"}, "C", default_replies());
  if (!run.started) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(run.exit_code, 0);
  expect_bytes("screen", dos(replaced(fixture("default.console.txt"), kNamePrompt, "")),
               run.screen);
  expect_bytes("script", dos(fixture("default.mml.txt")), read_file(dir.file("SCENE1.mml")));
}

}  // namespace
}  // namespace runs
