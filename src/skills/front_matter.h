// The YAML front matter of a skill file (SKILL.md): a block between a first line "---" and
// the next line "---" (or "..."), holding at least the skill's `name` and `description`,
// followed by the instructions themselves. Only those two keys are read; every other key,
// and anything nested under one, is passed over.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::skills {

struct FrontMatter {
  bool present = false;  // the text begins with a complete front matter block
  std::string name;
  std::string description;
  std::string body;  // the text after the block; the whole text when there is none
};

// Reads plain, single-quoted and double-quoted values, values continued on indented
// lines, and the literal ("|") and folded (">") block styles. A block that is never
// closed is no front matter: the whole text is the body.
FrontMatter ParseFrontMatter(std::string_view text);

}  // namespace zelvik::skills
