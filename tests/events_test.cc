// events_test.cc -- what the dialogue tells a listener: one asked record for
// every reply line it reads, the bounds that hold at that moment, what each
// reply became, the values each stage settles, and how the run ended.
#include <gtest/gtest.h>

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

// Runs the dialogue and the writers on `replies` with a listener, and
// returns the records it told.
std::vector<std::string> told(std::string_view replies) {
  ConsoleSession session(replies);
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

// A prompt's string read back as a JSON reader does, each character's code
// a byte.
std::string prompt_of(const std::string& record) {
  const std::string key = "\"prompt\":\"";
  size_t at = record.find(key);
  if (at == std::string::npos) return "(no prompt)";
  std::string bytes;
  for (at += key.size(); at < record.size() && record[at] != '"'; ++at) {
    const unsigned char c = static_cast<unsigned char>(record[at]);
    if (c >= 0xC0) {  // U+0080 to U+00FF in UTF-8
      bytes += static_cast<char>((c & 0x1F) << 6 | (static_cast<unsigned char>(record[++at]) & 0x3F));
    } else if (c == '\\') {
      bytes += static_cast<char>(std::stoi(record.substr(at + 2, 4), nullptr, 16));
      at += 5;
    } else {
      bytes += record[at];
    }
  }
  return bytes;
}

TEST(DialogueEvents, APromptIsAStringOfItsBytesEscapedWhereJsonMustBe) {
  Record record("x");
  record.chars("k", std::string_view("\"\\\n\x81\x40" "A\x7F\xFF\x00", 9));
  // 0x81 is U+0081, whose UTF-8 is C2 81; 0xFF is U+00FF, C3 BF.
  EXPECT_EQ(record.text(),
            "{\"type\":\"x\",\"k\":\"\\u0022\\u005c\\u000a\xC2\x81@A\x7F\xC3\xBF\\u0000\"}");
}

TEST(DialogueEvents, EachAskedRecordsPromptIsWhatTheConsoleShowsNext) {
  // Each kind of question, a refusal and a confirmation among them.
  const std::string replies = "A.MU\nB.MU\n5\n\n\n\n\n\n2\n\n\n\n\nN\nROUTE.zh\n";
  ConsoleSession session(replies);
  session.capture_script();
  records.clear();
  dialogue_events = keep;
  try {
    write_scene();
  } catch (const RunEnd&) {
  }
  dialogue_events = nullptr;
  const std::string console = session.output();
  const std::vector<std::string> asked = matching(records, "{\"type\":\"asked\"");
  ASSERT_GT(asked.size(), 12u);
  size_t from = 0;
  for (const std::string& record : asked) {
    std::string shown;
    for (const char c : prompt_of(record)) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_FALSE(shown.empty()) << record;
    const size_t at = console.find(shown, from);
    ASSERT_NE(at, std::string::npos) << record;
    from = at + shown.size();
  }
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
