// preview_files_test.cc -- the animation korvex-preview writes among files
// of every kind: put in place whole or not at all, its mode, links, devices,
// FIFOs and pipes, and standard output, which its report then keeps off.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "files/files.h"

#include "previews.h"
#include "support.h"

namespace previews {
namespace {

// The preview run in a child process, after `setup` there, for a run that
// might wait for ever or that must meet a signal or a limit of the process:
// an alarm ends it after `seconds`. `status` is the exit status, or minus
// the signal that ended the child.
Outcome preview_in_child(const std::vector<std::string>& args,
                         const std::function<void()>& setup = {}, unsigned seconds = 20) {
  int pipe_fds[2];
  Outcome outcome;
  if (pipe(pipe_fds) != 0) {
    outcome.err = "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    alarm(seconds);
    if (setup) setup();
    const Outcome run = preview(args);
    // The messages go back through the pipe: the length of out, out, err.
    const std::string report = std::to_string(run.out.size()) + "\n" + run.out + run.err;
    for (size_t at = 0; at < report.size();) {
      const ssize_t put = write(pipe_fds[1], report.data() + at, report.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    _exit(run.status);
  }
  close(pipe_fds[1]);
  std::string report;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  const size_t newline = report.find('\n');
  if (newline != std::string::npos) {
    const size_t out_size = std::stoul(report.substr(0, newline));
    outcome.out = report.substr(newline + 1, out_size);
    outcome.err = report.substr(newline + 1 + out_size);
  }
  return outcome;
}

// A new GIF gets the usual mode under the umask; one that replaces an
// earlier GIF keeps that one's mode, as korvex's scripts do.
TEST(PreviewFiles, TheGifGetsTheUsualModeUnderTheUmaskOrKeepsTheEarlierOnes) {
  struct Row {
    mode_t umask;
    mode_t mode;
  };
  const Row rows[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}};
  for (const Row& row : rows) {
    SCOPED_TRACE("umask " + std::to_string(row.umask));
    TempDir dir;
    write_file(dir.file("SCENE1.mml"), default_script());
    const mode_t before = umask(row.umask);
    const Outcome made = preview({dir.file("SCENE1.mml")});
    struct stat status;
    ASSERT_EQ(stat(dir.file("SCENE1.gif").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, row.mode);
    chmod(dir.file("SCENE1.gif").c_str(), 0604);
    const Outcome again = preview({dir.file("SCENE1.mml")});
    umask(before);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(stat(dir.file("SCENE1.gif").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u) << "the earlier GIF's mode";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.gif", "SCENE1.mml"}));
  }
}

TEST(PreviewFiles, AnAnimationThatCannotBeFinishedLeavesTheEarlierOneAndNoTemporary) {
  // Two pictures of noise, copied whole onto the displayed page in turn:
  // every frame changes nearly every pixel and compresses badly, about
  // 150 KB a frame of the GIF and 130 KB of the WebP, some 1.7 MB in all.
  const std::string back = noise_png(1), parts = noise_png(2);
  std::string script =
      "G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n";
  for (int n = 0; n < 6; ++n)
    script += "G:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n"
              "G:Transfer(2,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n";
  const std::string earlier = "an animation, as an earlier run left it";

  // The child's files may take 64 KiB; a write beyond that fails, or sends
  // SIGXFSZ, which here stands for a kill in the middle of the writing.
  auto limit_file_size = [](void (*on_signal)(int)) {
    std::signal(SIGXFSZ, on_signal);
    const rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::function<void()> setup;  // in the child
    int status;                   // minus a signal that ends the run
    std::vector<std::string> message;
  };
  // "@" stands for the folder, "*" for the format's extension, "#" for its name.
  const Row rows[] = {
      // The line depends on how well the frames compress.
      {"larger than --max-size", {"--max-size", "1"}, {}, 2,
       {"@/SCENE.* would be larger than 1 MiB by line ",
        " of @/SCENE.mml; nothing is written (--max-size raises the limit)"}},
      {"the disk refuses a write", {}, [&] { limit_file_size(SIG_IGN); }, 2,
       {"@/SCENE.*: cannot write the #: File too large"}},
      {"killed while writing", {},
       [&] {
         remove_unfinished_output_on_signals(-1);
         limit_file_size([](int) { raise(SIGTERM); });
       },
       -SIGTERM, {}},
  };
  // Also under a name so long that a temporary named after it would pass
  // the system's 255 bytes.
  const std::string long_stem(244, 'L');
  for (const std::string format : {"gif", "webp"}) {
    for (const std::string& stem : {std::string("SCENE"), long_stem}) {
      const std::string name = stem + "." + format;
      for (const Row& row : rows) {
        SCOPED_TRACE(format + ", " + row.name + (stem == long_stem ? ", a long name" : ""));
        TempDir dir;
        write_file(dir.file("SCENE.mml"), script);
        write_file(dir.file("BACK.png"), back);
        write_file(dir.file("PARTS.png"), parts);
        write_file(dir.file(name), earlier);
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"-o", dir.file(name), dir.file("SCENE.mml")});
        const Outcome run = preview_in_child(args, row.setup);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        // The message, in pieces that follow each other.
        size_t from = 0;
        for (std::string piece : stem == long_stem ? std::vector<std::string>{} : row.message) {
          piece = replace_all(piece, "@", dir.path());
          piece = replace_all(piece, "*", format);
          piece = replace_all(piece, "#", format == "gif" ? "GIF" : "WebP");
          from = run.err.find(piece, from);
          EXPECT_NE(from, std::string::npos) << piece << "\nin: " << run.err;
        }
        EXPECT_EQ(read_file(dir.file(name)), earlier);
        const std::vector<std::string> names = names_in(dir.path());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{"BACK.png", "PARTS.png", name, "SCENE.mml"}));
      }
      // Within the limit, the same script makes its animation: the start and
      // 12 flips.
      TempDir dir;
      write_file(dir.file("SCENE.mml"), script);
      write_file(dir.file("BACK.png"), back);
      write_file(dir.file("PARTS.png"), parts);
      const Outcome run =
          preview({"--max-size", "20", "-o", dir.file(name), dir.file("SCENE.mml")});
      EXPECT_EQ(run.status, 0) << run.err;
      std::string error;
      const std::vector<Frame> frames = format == "gif" ? decode_gif(dir.file(name), error)
                                                        : decode_webp(dir.file(name), error);
      EXPECT_EQ(frames.size(), 13u) << error;
    }
  }
}

TEST(PreviewFiles, TheAnimationGoesWhereItsNameLeads) {
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  ASSERT_EQ(preview({dir.file("SCENE1.mml")}).status, 0);
  const std::string gif = read_file(dir.file("SCENE1.gif"));

  // A link to a GIF stays a link; the GIF it leads to is replaced.
  write_file(dir.file("real.gif"), "an earlier GIF");
  std::filesystem::create_symlink("real.gif", dir.file("link.gif"));
  Outcome run = preview({"-o", dir.file("link.gif"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gif")));
  EXPECT_EQ(read_file(dir.file("real.gif")), gif);

  // A device is written in place and left there.
  run = preview({"-o", "/dev/null", dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/dev/null: 14 frames of 100 ms"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(std::to_string(gif.size()) + " bytes"), std::string::npos) << run.out;

  // The name says WebP in any case of letters; --format says it where the
  // name cannot, and wins where the two differ.
  struct Named {
    std::vector<std::string> options;
    const char* name;
    const char* begins;  // the file's first bytes
  };
  const Named named[] = {{{}, "anim.WEBP", "RIFF"},
                         {{"--format", "webp"}, "anim.img", "RIFF"},
                         {{"--format=gif"}, "anim.webp", "GIF89a"}};
  for (const Named& row : named) {
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"-o", dir.file(row.name), dir.file("SCENE1.mml")});
    run = preview(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(dir.file(row.name)).starts_with(row.begins)) << row.name;
    std::filesystem::remove(dir.file(row.name));
  }
  run = preview({"--format", "webp", "-o", "/dev/null", dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/dev/null: 14 frames of 100 ms"), std::string::npos) << run.out;

  // A FIFO that nothing reads is refused at once, not waited on.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  run = preview_in_child({"-o", dir.file("fifo"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot create '" + dir.file("fifo") + "': it is a FIFO that nothing reads"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.gif", "SCENE1.mml", "fifo",
                                                            "link.gif", "real.gif"}));
}

TEST(PreviewFiles, PipesAreReadToTheirEndAndAFifoWithoutWriterIsNotWaitedOn) {
  TempDir dir;
  const std::string script = default_script();
  // A pipe that a program has written and closed, as a shell's <(...) gives.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  close(pipe_fds[1]);
  Outcome run = preview({"--check", "/dev/fd/" + std::to_string(pipe_fds[0])});
  close(pipe_fds[0]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("97 lines, 34 transfers (11 restores), 12 page flips: clean"),
            std::string::npos)
      << run.out;

  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  run = preview_in_child({"--check", dir.file("fifo")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(dir.file("fifo") + " is not a script"), std::string::npos) << run.err;
  write_file(dir.file("SCENE1.mml"), script);
  run = preview_in_child({"--pieces", dir.file("fifo"), dir.file("SCENE1.mml")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(dir.file("fifo") + " is not a PNG file"), std::string::npos) << run.err;
}

TEST(PreviewFiles, AScriptFromAPipeNeedsANameForItsAnimation) {
  TempDir dir;
  const std::string script = default_script();
  for (const std::string format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    // Without -o there is nothing to name the animation after; with it, the
    // pipe is read and the animation written.
    for (const bool named : {false, true}) {
      int pipe_fds[2];
      ASSERT_EQ(pipe(pipe_fds), 0);
      ASSERT_EQ(write(pipe_fds[1], script.data(), script.size()),
                static_cast<ssize_t>(script.size()));
      close(pipe_fds[1]);
      const std::string pipe_name = "/dev/fd/" + std::to_string(pipe_fds[0]);
      std::vector<std::string> args = {"--format", format};
      if (named) args.insert(args.end(), {"-o", dir.file("SCENE1." + format)});
      args.push_back(pipe_name);
      const Outcome run = preview(args);
      close(pipe_fds[0]);
      if (named) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("SCENE1." + format)));
      } else {
        const std::string name = format == "gif" ? "GIF" : "WebP";
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("korvex-preview: " + pipe_name + " is no file that the " + name +
                               " can be named after; name the " + name + " with -o"),
                  std::string::npos)
            << run.err;
      }
    }
  }
}

TEST(PreviewFiles, AnAnimationOnStandardOutputKeepsTheReportOffIt) {
  // -o - and -o /dev/stdout put the animation on standard output, here a
  // pipe to cat; the report goes to standard error, and no file named "-"
  // is made.
  TempDir dir;
  write_file(dir.file("SCENE1.mml"), default_script());
  for (const char* output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const std::string command = "cd '" + dir.path() + "' && '" KORVEX_PREVIEW_BINARY "' -o " +
                                output + " SCENE1.mml 2>report | cat >animation";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string animation = read_file(dir.file("animation"));
    EXPECT_TRUE(animation.starts_with("GIF89a") && animation.ends_with(";")) << animation.size();
    const std::string report = read_file(dir.file("report"));
    EXPECT_NE(report.find(std::string(output == std::string("-") ? "/dev/stdout" : output) +
                          ": 14 frames of 100 ms"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::to_string(animation.size()) + " bytes"), std::string::npos) << report;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SCENE1.mml", "animation", "report"}));
  }
}

}  // namespace
}  // namespace previews
