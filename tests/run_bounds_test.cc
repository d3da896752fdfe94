// run_bounds_test.cc -- the built korvex keeps its memory small whatever its
// input: endless NUL bytes at a prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runs.h"
#include "support.h"

namespace runs {
namespace {

TEST(KorvexBounds, EndlessNulsAtAPromptTakeNoMemory) {
  // korvex SCENE1 </dev/zero: 64 MB of NUL bytes without a line feed.
  TempDir dir;
  LiveRun run(dir.path(), {"SCENE1"});
  const std::string zeros(1 << 20, '\0');
  for (int n = 0; n < 64; ++n) run.send(zeros);
  std::string status = read_file("/proc/" + std::to_string(run.pid()) + "/status");
  const size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos) << status;
  const long peak_kib = std::strtol(status.c_str() + at + 6, nullptr, 10);
  EXPECT_LT(peak_kib, 48 << 10) << "peak resident KiB";
}

}  // namespace
}  // namespace runs
