// The skills installed on this machine: one folder per skill, named after its slug, in
// the "skills" folder of the data directory; and the system-prompt text built from the
// skills the user has switched on in the preferences.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "skills/skill.h"

namespace zelvik::skills {

// Where a skill's instructions are looked for, in this order. The first two are skill files
// proper: their front matter (skills/front_matter.h) names and describes the skill, and
// only the text after it is an instruction.
inline constexpr const char* instructionFiles[] = {
    "SKILL.md",  "skill.md",        "claude-skill.md", "CLAUDE.md", "claude.md", "AGENTS.md",
    "agents.md", "INSTRUCTIONS.md", "instructions.md", "README.md", "readme.md",
};

// Whether `slug` may name a folder under the skills folder: not empty, no path
// separator, colon or control character, no "..", and no leading "." or "-". The
// refusal names the slug.
Error ValidateSlug(std::string_view slug);

// The skills folder, created with its parents when missing.
Result<std::filesystem::path> SkillsDir();

// The installed skills in name order; a missing skills folder is an empty list.
Result<std::vector<InstalledSkill>> ListInstalled();

bool IsInstalled(std::string_view slug);

// Instruction files above this size are not read.
inline constexpr std::size_t kMaxInstructionBytes = 1u << 20;

// The instructions of the skill: the first readable instruction file (a regular file, not
// a link, in the skill's own folder, itself not a link, of at most kMaxInstructionBytes),
// whole, or without its front matter when it is a skill file.
Result<std::string> ReadSkillInstructions(std::string_view slug);

// Removes the installed skill: its folder (only the link when the folder is a link) and its
// place among the active skills. NotFound when it is not installed.
Error RemoveSkill(std::string_view slug);

// "## Active Skills" and one section per switched-on skill that has instructions; empty
// when there is none.
std::string BuildSkillsPrompt();

// A UTF-8 name as a path component, whatever the system's narrow encoding.
std::filesystem::path utf8Path(std::string_view name);
// A path as UTF-8 text, for messages and for the arguments of programs.
std::string utf8String(const std::filesystem::path& path);

// The text of the first level-one heading ("# ...") of `markdown`; empty when none.
std::string extractH1(std::string_view markdown);

}  // namespace zelvik::skills
