// examples_test.cc -- the ready scenes of examples/, as the README has a
// user run them: each replies file through korvex in a copy of the folder,
// the script complete, and (where korvex-preview is built) checked clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runs.h"
#include "support.h"

namespace {

const std::string kExamples = KORVEX_SOURCE_DIR "/examples";

TEST(Examples, EveryReadySceneRunsToACompleteScript) {
  struct Case {
    const char* replies;
    const char* golden;  // tests/data's script of the same scene, or nullptr
  };
  const Case cases[] = {{"default", "default.mml.txt"}, {"clipped", "clipped.mml.txt"},
                        {"curve", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies);
    TempDir dir;
    std::filesystem::copy(kExamples, dir.path());
    const std::string replies = read_file(dir.file(std::string(c.replies) + ".replies"));
    const runs::RunResult run = runs::run_from_file(dir.path(), {"SCENE"}, replies);
    ASSERT_EQ(run.exit_code, 0) << c.replies;
    const std::string script = read_file(dir.file("SCENE.mml"));
    EXPECT_TRUE(script.ends_with("P:R0R0R0;\r\n"));
    if (c.golden != nullptr) {
      const std::string expected = dos(read_file(KORVEX_TEST_DATA "/" + std::string(c.golden)));
      EXPECT_EQ(first_difference(expected, script), "");
    }
#ifdef KORVEX_PREVIEW_BINARY
    const std::string check = "'" KORVEX_PREVIEW_BINARY "' --check '" + dir.file("SCENE.mml") +
                              "' > /dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << "korvex-preview --check finds problems";
#endif
  }
}

}  // namespace
