// The user's small preferences, kept in prefs.json in the data folder: the colour theme,
// the last model chosen per provider, named system-prompt presets and the active skills.
// Every operation reads the whole file, changes one thing and writes it back; nothing is
// cached and no error reaches the caller (a preference that cannot be saved is simply
// not remembered).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvik::store::prefs {

// The program's data folder (not created). Sessions, the vault and skills live here too.
std::filesystem::path DataDir();

std::string GetTheme();  // empty when none
void SetTheme(const std::string& name);

// The model or agent last switched to for `providerID`; empty when none.
std::string GetLastModel(const std::string& providerID);
void SetLastModel(const std::string& providerID, const std::string& modelID);

std::map<std::string, std::string> GetPrompts();
std::optional<std::string> GetPrompt(const std::string& name);
void SetPrompt(const std::string& name, const std::string& text);
void DeletePrompt(const std::string& name);  // an absent name changes nothing

std::vector<std::string> GetActiveSkills();
bool IsSkillActive(const std::string& slug);  // exact, case-sensitive
// Switches `slug` on (appended) or off (every copy removed); true when it is now on.
bool ToggleSkill(const std::string& slug);

}  // namespace zelvik::store::prefs
