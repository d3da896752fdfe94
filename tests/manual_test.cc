// manual_test.cc -- the Japanese manual pages beside the English ones: the
// same sections in the same order, and the same example blocks (.EX to .EE:
// the commands a reader types, and what the programs print, which is the same
// in either language), so that a command or an output changed in one page
// and not in the other shows here. The EXAMPLES' command lines are compared
// on their own first, for the plainest message.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Page {
  std::vector<std::string> sections;  // the .SH headings, in order
  std::vector<std::string> blocks;    // every .EX ... .EE, its lines as written
  std::vector<std::string> commands;  // the EXAMPLES' command lines, a continued one whole
};

// A page's sections, example blocks and example commands, from its source.
Page read_page(const std::string& path, const std::string& examples_heading) {
  Page page;
  std::istringstream lines(read_file(path));
  std::string section, block;
  bool in_block = false, continued = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      page.sections.push_back(section);
    } else if (line == ".EX") {
      in_block = true;
      continued = false;
      block.clear();
    } else if (line == ".EE") {
      in_block = false;
      page.blocks.push_back(block);
    } else if (in_block) {
      block += line + "\n";
      if (section != examples_heading) continue;
      // A command begins with the prompt; one ending in a backslash (\e in
      // the page) goes on on the next line.
      if (continued)
        page.commands.back() += "\n" + line;
      else if (line.starts_with("$ "))
        page.commands.push_back(line);
      else
        continue;
      continued = line.ends_with("\\e");
    }
  }
  return page;
}

TEST(Manuals, TheJapanesePagesHaveTheEnglishSectionsCommandsAndExamples) {
  // The headings of man(7) pages in Japanese, typed in.
  const std::map<std::string, std::string> japanese = {
      {"NAME", "名前"},         {"SYNOPSIS", "書式"},      {"DESCRIPTION", "説明"},
      {"OPTIONS", "オプション"}, {"FILES", "ファイル"},    {"EXIT STATUS", "終了コード"},
      {"ENCODING", "文字コード"}, {"EXAMPLES", "例"},       {"COPYRIGHT", "著作権"},
      {"SEE ALSO", "関連項目"},
  };
  struct Case {
    const char* page;
    size_t commands;  // the English page's example commands, counted by hand
  };
  for (const Case& c : {Case{"korvex.1", 3}, Case{"korvex-preview.1", 5}}) {
    SCOPED_TRACE(c.page);
    const Page english = read_page(KORVEX_SOURCE_DIR "/doc/" + std::string(c.page), "EXAMPLES");
    const Page in_japanese =
        read_page(KORVEX_SOURCE_DIR "/doc/ja/" + std::string(c.page), japanese.at("EXAMPLES"));
    std::vector<std::string> headings;
    for (const std::string& section : english.sections) headings.push_back(japanese.at(section));
    EXPECT_EQ(in_japanese.sections, headings);
    EXPECT_EQ(english.commands.size(), c.commands);
    EXPECT_EQ(in_japanese.commands, english.commands);
    EXPECT_EQ(in_japanese.blocks, english.blocks);
  }
}

}  // namespace
