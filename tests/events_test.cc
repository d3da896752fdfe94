// events_test.cc -- what the dialogue tells a listener: one asked record for
// every reply line it reads, the bounds that hold at that moment, what each
// reply became, the values each stage settles, and how the run ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/events.h"
#include "run/driver.h"
#include "scene/scene.h"
#include "support.h"

namespace {

std::vector<std::string> records;

void keep(std::string_view record) { records.emplace_back(record); }

// Runs the dialogue and the writers in `session` with a listener, and
// returns the records it told.
std::vector<std::string> told(ConsoleSession& session) {
  session.capture_script();
  records.clear();
  dialogue_events = keep;
  try {
    write_scene();
  } catch (const RunEnd&) {
  }
  dialogue_events = nullptr;
  return records;
}

// The same on `replies`.
std::vector<std::string> told(std::string_view replies) {
  ConsoleSession session(replies);
  return told(session);
}

// The records of `type` that hold `part`.
std::vector<std::string> matching(const std::vector<std::string>& all, std::string_view part) {
  std::vector<std::string> found;
  for (const std::string& record : all)
    if (record.find(part) != std::string::npos) found.push_back(record);
  return found;
}

// Two image names, then the default region: the replies before the piece
// count.
const std::string kToPieceCount = "A.MU\nB.MU\n\n\n\n\n\n";

TEST(DialogueEvents, EveryReplyLineReadHasItsAskedRecordInOrder) {
  // Refusals repeat a question: each asking is a record of its own.
  const std::string replies = "A.MU\nB.MU\n5\n-8\n\n\n\n\n\n\n\n\n\n";
  const std::vector<std::string> all = told(replies);
  const std::vector<std::string> asked = matching(all, "{\"type\":\"asked\"");
  const std::vector<std::string> ids = {"background", "pieces", "region-left-x", "region-left-x",
                                        "region-left-x", "region-top-y", "region-right-x",
                                        "region-bottom-y", "region-ok", "piece-count",
                                        "save-auto", "straight", "start-x"};
  // Past the last line the input is over, and the questions after it take
  // their defaults: asked all the same.
  ASSERT_GT(asked.size(), ids.size());
  for (size_t n = 0; n < ids.size(); ++n)
    EXPECT_NE(asked[n].find("\"id\":\"" + ids[n] + "\""), std::string::npos) << asked[n];
  EXPECT_EQ(matching(all, "\"reason\":\"not-multiple-of-8\",\"reply\":[53],\"value\":5").size(), 1u);
  // -8 is on the grid by its bits and falls to the bounds.
  EXPECT_EQ(matching(all, "\"reason\":\"out-of-range\",\"reply\":[45,56],\"value\":-8").size(), 1u);
}

TEST(DialogueEvents, BoundsAreThoseThatHoldWhenTheQuestionIsAsked) {
  struct Case {
    const char* name;
    std::string replies;
    const char* expected;
  };
  const Case cases[] = {
      {"RightXRightOfTheLeftOne", "A\nB\n64\n\n",
       "\"id\":\"region-right-x\",\"kind\":\"number\",\"default\":319,\"min\":71,\"max\":639"},
      {"BottomYBelowTheTopOne", "A\nB\n\n30\n\n",
       "\"id\":\"region-bottom-y\",\"kind\":\"number\",\"default\":199,\"min\":31,\"max\":399"},
      // A 320 x 200 piece: the second is proposed beside the first and may
      // start at 312 at most, its top at 199.
      {"FurtherPieceEndsLeftOfTheLastColumns", kToPieceCount + "3\n",
       "\"id\":\"piece-x\",\"kind\":\"number\",\"piece\":2,\"default\":0,\"min\":0,\"max\":312"},
      {"FurtherPieceEndsOnThePage", kToPieceCount + "3\n\n",
       "\"id\":\"piece-y\",\"kind\":\"number\",\"piece\":2,\"default\":200,\"min\":0,\"max\":200"},
      {"OnePieceOfARegionAsWideAsThePage", "A\nB\n\n\n639\n\n\n",
       "\"id\":\"piece-count\",\"kind\":\"number\",\"default\":1,\"min\":1,\"max\":1"},
      {"LineUpToAPageOffTheScreen", kToPieceCount + "\n\n\n",
       "\"id\":\"start-x\",\"kind\":\"number\",\"default\":0,\"min\":-640,\"max\":1280,"
       "\"grid\":\"multiple-of-8\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(matching(told(c.replies), c.expected).empty());
  }
}

TEST(DialogueEvents, ARefusedPieceXIsTheNextDefaultAndTheRecordsSaySo) {
  // 320 is on the grid but beyond 312: refused, and the next asking offers
  // it, as the console does, until 8 is typed.
  const std::vector<std::string> all = told(kToPieceCount + "2\n320\n\n8\n");
  EXPECT_EQ(matching(all, "\"type\":\"refused\",\"id\":\"piece-x\",\"piece\":2,"
                          "\"reason\":\"out-of-range\"").size(), 2u);
  EXPECT_EQ(matching(all, "\"id\":\"piece-x\",\"kind\":\"number\",\"piece\":2,\"default\":320,")
                .size(), 2u);
}

TEST(DialogueEvents, StagesSettleTheScenesValuesAndTheRunEnds) {
  // The default scene: its line is typed to 399 and lands at 398.
  const std::vector<std::string> all = told("A.MU\nB.MU\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nP:R8;\n");
  const std::vector<std::string> settled = matching(all, "\"type\":\"settled\"");
  const std::vector<std::string> expected = {
      "{\"type\":\"settled\",\"stage\":\"images\",\"background\":[65,46,77,85],"
      "\"pieces\":[66,46,77,85]}",
      "{\"type\":\"settled\",\"stage\":\"region\",\"region\":[0,0,319,199]}",
      "{\"type\":\"settled\",\"stage\":\"pieces\",\"pieces\":[0,0,319,199]}",
      "{\"type\":\"settled\",\"stage\":\"save-areas\",\"save-areas\":[320,200,320,0],"
      "\"typed\":false}",
      "{\"type\":\"settled\",\"stage\":\"path\",\"points\":[0,0,63,39,126,79,189,119,252,159,"
      "316,199,379,239,442,279,505,319,568,359,632,398],\"line\":[0,0,632,399,10]}",
      "{\"type\":\"settled\",\"stage\":\"step-command\",\"step-command\":[80,58,82,56,59]}",
  };
  EXPECT_EQ(settled, expected);
  EXPECT_EQ(matching(all, "\"type\":\"ended\"").size(), 0u) << "the driver tells the end";
}

TEST(DialogueEvents, TheDriverTellsTheEndAndWhereTheRunStood) {
  TempDir dir;
  ConsoleSession session("A\nB\n\n\n\n\n\n\n\nN\nMISSING\n");
  records.clear();
  dialogue_events = keep;
  std::string name = dir.file("S");
  char program[] = "korvex";
  std::vector<char> word(name.begin(), name.end());
  word.push_back('\0');
  char* argv[] = {program, word.data(), nullptr};
  EXPECT_EQ(run_korvex(2, argv), kExitCoordFileMissing);
  dialogue_events = nullptr;
  EXPECT_EQ(matching(records, "{\"type\":\"ended\",\"code\":2,\"at\":\"coord-file\"}").size(), 1u);
}

// A number of a record: the digits after "key":.
int number_of(const std::string& record, const std::string& key) {
  const size_t at = record.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stoi(record.substr(at + key.size() + 3));
}

TEST(DialogueEvents, TheQuestionTablesPromptsAreStringsOfTheirBytes) {
  Record record("x");
  record.chars("k", std::string_view("\"\\\n\x81\x40" "A\x7F\xFF\x00", 9));
  // 0x81 is U+0081, whose UTF-8 is C2 81; 0xFF is U+00FF, C3 BF.
  EXPECT_EQ(record.text(),
            "{\"type\":\"x\",\"k\":\"\\u0022\\u005c\\u000a\xC2\x81@A\x7F\xC3\xBF\\u0000\"}");
}

TEST(DialogueEvents, EachAskedRecordSaysWhereItsPromptStandsInTheConsole) {
  // Each kind of question, a refusal among them, and the region's questions
  // whose defaults the prompts quote.
  const std::string replies = "A.MU\nB.MU\n5\n\n\n\n\n\n2\n\n\n\n\nN\nROUTE.zh\n";
  ConsoleSession session(replies);
  const std::vector<std::string> asked = matching(told(session), "{\"type\":\"asked\"");
  const std::string console = session.output();
  ASSERT_GT(asked.size(), 12u);
  std::vector<std::string> prompts;
  size_t after = 0;
  for (const std::string& record : asked) {
    const int at = number_of(record, "prompt-at");
    const int bytes = number_of(record, "prompt-bytes");
    ASSERT_GE(at, static_cast<int>(after)) << record;
    ASSERT_GT(bytes, 0) << record;
    ASSERT_LE(static_cast<size_t>(at + bytes), console.size()) << record;
    prompts.push_back(console.substr(static_cast<size_t>(at), static_cast<size_t>(bytes)));
    after = static_cast<size_t>(at + bytes);
  }
  // The images' prompts whole, then the region's left X twice (the 5 was
  // refused), the same, each a number's prompt quoting its default.
  EXPECT_EQ(from_dos(prompts[0]), "\n背景になるμファイル名を入力してください    ->");
  EXPECT_EQ(from_dos(prompts[1]), "\n移動させるパーツのμファイル名を入力してください   ->");
  EXPECT_EQ(prompts[2], prompts[3]);
  EXPECT_NE(from_dos(prompts[2]).find("【省略すると 0 になるよ】"), std::string::npos) << from_dos(prompts[2]);
  // And the confirmation of the straight line, its question on a line of
  // its own.
  const auto straight = std::find_if(asked.begin(), asked.end(), [](const std::string& record) {
    return record.find("\"id\":\"straight\"") != std::string::npos;
  });
  ASSERT_NE(straight, asked.end());
  EXPECT_NE(from_dos(prompts[static_cast<size_t>(straight - asked.begin())]).find("移動は直線移動でいいですか？(Hit Yes or No)\n"),
            std::string::npos);
}

TEST(DialogueEvents, NobodyListeningChangesNoByte) {
  const std::string replies = "A.MU\nB.MU\n5\n\n\n\n\n\n3\n\n\n\n\n\nN\n8\n8\n8\n8\n\n\n\n";
  std::string quiet_console, quiet_script;
  {
    ConsoleSession session(replies);
    session.capture_script();
    try {
      write_scene();
    } catch (const RunEnd&) {
    }
    quiet_console = session.output();
    quiet_script = session.script();
  }
  ConsoleSession session(replies);
  session.capture_script();
  dialogue_events = keep;
  try {
    write_scene();
  } catch (const RunEnd&) {
  }
  dialogue_events = nullptr;
  EXPECT_EQ(first_difference(quiet_console, session.output()), "");
  EXPECT_EQ(first_difference(quiet_script, session.script()), "");
}

}  // namespace
