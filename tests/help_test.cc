// help_test.cc -- the help in the person's language: Japanese where the
// locale says Japanese, English otherwise, its first line the usage line
// either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runs.h"
#include "support.h"

namespace {

using namespace runs;

TEST(KorvexHelp, JapaneseWhereTheLocaleIsJapaneseElseEnglish) {
  struct Case {
    const char* name;
    const char* all;
    const char* messages;
    const char* lang;
    bool japanese;
  };
  const Case cases[] = {
      {"JapaneseLang", nullptr, nullptr, "ja_JP.UTF-8", true},
      {"JapaneseMessagesOverEnglishLang", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},
      {"EnglishAllOverJapaneseLang", "C", nullptr, "ja_JP.UTF-8", false},
      {"NoLocaleAtAll", nullptr, nullptr, nullptr, false},
      {"EnglishLang", nullptr, nullptr, "en_GB.UTF-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Locale locale(c.all, c.messages, c.lang);
    TempDir dir;
    RunResult run = run_piped(dir.path(), {"--help"}, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.output.starts_with("usage: korvex [SCRIPT]\r\n"));
    EXPECT_EQ(run.output.find(dos("man -L ja korvex")) != std::string::npos, c.japanese);
    EXPECT_EQ(run.output.find("in Japanese") != std::string::npos, !c.japanese);
  }
}

}  // namespace
