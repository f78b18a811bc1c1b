// The tool loop's short texts: result summaries, compact status lines, cut errors and
// argument layout.
#include "screens/chat/tool_text.h"

#include <gtest/gtest.h>

namespace zelvik::screens::chat {
namespace {

// Blank tool names become "tool", results are matched without regard to case or surrounding
// spaces, and error text loses escape sequences and trailing spaces.
TEST(ToolText, Summaries) {
  struct Case {
    std::string name, result;
    Error err;
    std::string text;
    bool isError;
  } cases[] = {
      {"read_file", "contents", {}, "Tool read_file completed", false},
      {"  ", "contents", {}, "Tool tool completed", false},
      {"x", "  [TOOL DENIED by user]", {}, "Tool x denied", true},
      {"x", "[tool cancelled]", {}, "Tool call x cancelled", true},
      {"x", "", Error::New("\x1b[31mno such file\x1b[0m  "), "Tool error x: no such file", true},
  };
  for (const auto& c : cases) {
    auto s = summarizeToolResult(c.name, c.result, c.err);
    EXPECT_EQ(s.text, c.text) << c.result;
    EXPECT_EQ(s.isError, c.isError) << c.result;
  }
}

// Trailing dots are dropped and "running" is capitalized. A tool name followed by more text reads
// as used, and a name with nothing after it reads as still running. Empty leftovers become
// "Running tool", and text over 60 characters is cut to 60 plus an ellipsis.
TEST(ToolText, CompactStatusLines) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"   ", ""},
      {"Running web_search...", "Running web_search"},
      {"RUNNING  deep research ", "Running deep research"},
      {"running ...", "Running tool"},
      {"Tool used: browser", "Used browser"},
      {"[tool: fetch ] ok", "Used fetch"},
      {"[Tool: fetch]", "Running tool"},
      {"[tool:", "Running tool"},
      // A service's own label stays what it says, on one row.
      {"thinking", "thinking"},
      {"Searching the web...", "Searching the web"},
      {" Reading plan.docx\nsecond line", "Reading plan.docx"},
      {"...", "Running tool"},
      {std::string(70, 'w'), std::string(60, 'w') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(compactToolStatusLine(c.raw), c.want) << c.raw;
}

TEST(ToolText, ShortErrorCutsAt140Bytes) {
  EXPECT_EQ(shortError(std::string(300, 'e')), std::string(140, 'e') + "...");
  EXPECT_EQ(shortError(std::string(140, 'e')), std::string(140, 'e'));
  // Never half a character.
  auto cyrillic = shortError(std::string(139, 'a') + "жжж");
  EXPECT_EQ(cyrillic, std::string(139, 'a') + "...");
}

// Keys are padded to one column, nested values stay compact JSON, and null shows as <nil>. Input
// that is not an object comes back trimmed, and an empty object gives an empty string.
TEST(ToolText, PrettyArgs) {
  EXPECT_EQ(prettyArgs(R"({"path":"a.txt","n":3,"deep":true,"opts":{"x":[1,2]},"z":null})"),
            "  path:            a.txt\n"
            "  n:               3\n"
            "  deep:            true\n"
            "  opts:            {\"x\":[1,2]}\n"
            "  z:               <nil>");
  EXPECT_EQ(prettyArgs("not json\n\n"), "not json");
  EXPECT_EQ(prettyArgs("[1,2]"), "[1,2]");
  EXPECT_EQ(prettyArgs("{}"), "");
}

}  // namespace
}  // namespace zelvik::screens::chat
