// The front matter of skill files: the name and description in the forms skill authors
// write them, and the body that follows.
#include "skills/front_matter.h"

#include <gtest/gtest.h>

namespace zelvik::skills {
namespace {

TEST(FrontMatter, NameAndDescriptionInTheFormsAuthorsUse) {
  struct Case {
    std::string text;
    std::string name, description, body;
  } cases[] = {
      {"---\nname: pdf-tools\ndescription: Fill and merge PDF forms.\n---\n# PDF\n\nUse pdftk.\n", "pdf-tools",
       "Fill and merge PDF forms.", "# PDF\n\nUse pdftk.\n"},
      // Quotes, an escaped quote, a comment after a plain value, CRLF lines, other keys.
      {"---\r\nname: \"Tidy \\\"Writer\\\"\"\r\nlicense: MIT # not read\r\ndescription: 'It''s tidy' "
       "\r\n---\r\nBody\r\n",
       "Tidy \"Writer\"", "It's tidy", "Body\r\n"},
      {"---\nname: plain # a comment\ndescription: Writes\n  across lines\n\n  and more\nmetadata:\n  name: "
       "nested\n---\nB",
       "plain", "Writes across lines and more", "B"},
      // Block styles: folded and literal, with a nested key after them.
      {"---\ndescription: >-\n  Folded\n  into one.\n\n  Second paragraph.\nname: |\n  line one\n  line two\n---\n",
       "line one\nline two", "Folded into one.\nSecond paragraph.", ""},
      {"\xEF\xBB\xBF---\nname: with-bom\n...\nbody", "with-bom", "", "body"},
  };
  for (const auto& c : cases) {
    auto front = ParseFrontMatter(c.text);
    EXPECT_TRUE(front.present) << c.text;
    EXPECT_EQ(front.name, c.name) << c.text;
    EXPECT_EQ(front.description, c.description) << c.text;
    EXPECT_EQ(front.body, c.body) << c.text;
  }
}

TEST(FrontMatter, WithoutACompleteBlockTheWholeTextIsTheBody) {
  for (const std::string text : {"# Just markdown\n---\nname: x\n---\n", "---\nname: never closed\n", "",
                                 " ---\nname: x\n---\n", "----\nname: x\n----\n"}) {
    auto front = ParseFrontMatter(text);
    EXPECT_FALSE(front.present) << text;
    EXPECT_EQ(front.name, "") << text;
    EXPECT_EQ(front.body, text) << text;
  }
}

}  // namespace
}  // namespace zelvik::skills
