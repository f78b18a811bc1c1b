// The user's small preferences, kept in prefs.json in the data folder: the colour theme,
// the last model chosen per provider, named system-prompt presets and the active skills.
// Every setter reads the whole file, changes one thing and writes it back under a lock file
// shared with the program's other processes; nothing is cached. A setter returns what
// failed (a full disk, a read-only folder, ...): then nothing was changed and the previous
// file is as it was. Readers never fail: a file that cannot be read reads as empty.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zelvik::store::prefs {

// The program's data folder (not created). Sessions, the vault and skills live here too.
std::filesystem::path DataDir();

std::string GetTheme();  // empty when none
Error SetTheme(const std::string& name);

// The model or agent last switched to for `providerID`; empty when none.
std::string GetLastModel(const std::string& providerID);
Error SetLastModel(const std::string& providerID, const std::string& modelID);

std::map<std::string, std::string> GetPrompts();
std::optional<std::string> GetPrompt(const std::string& name);
Error SetPrompt(const std::string& name, const std::string& text);
Error DeletePrompt(const std::string& name);  // an absent name changes nothing

std::vector<std::string> GetActiveSkills();
bool IsSkillActive(const std::string& slug);  // exact, case-sensitive
// Switches `slug` on (appended) or off (every copy removed); true when it is now on.
Result<bool> ToggleSkill(const std::string& slug);

}  // namespace zelvik::store::prefs
