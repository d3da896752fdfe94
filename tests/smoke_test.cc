// smoke_test.cc -- a default run of the real binary, end to end.
#include <gtest/gtest.h>

#include "support.h"

TEST(Run, DefaultSceneCompletesWithExitZero) {
  TempDir dir;
  RunResult run = run_korvex_binary(dir.path(), {"SCENE1"}, "BACK.MU\nPARTS.MU\n");
  EXPECT_EQ(run.exit_code, 0);
  std::string script = read_file(dir.file("SCENE1.mml"));
  EXPECT_EQ(script.rfind(dos("P:R0R0R0;\n")), script.size() - 11);
  EXPECT_NE(script.find(dos("G:Mu(BACK.MU);\n")), std::string::npos);
}
