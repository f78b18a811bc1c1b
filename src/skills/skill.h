// The records of the skills marketplace and of the local skill store: a marketplace
// entry, a search answer and its options, and a skill installed on this machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace zelvik::skills {

// Results per search page.
inline constexpr int pageLimit = 20;

// One marketplace entry. Members the marketplace leaves out (or sends with another type)
// stay empty.
struct Skill {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Author;  // shown as "@" + author
  std::string Category;
  long long Stars = 0;
  std::string GithubURL;
  std::string InstallURL;  // not used
  std::string Slug;        // the installed skill's folder name and its name in the preferences
  std::string Occupation;  // not used
  std::string UpdatedAt;   // as the marketplace writes it
};

struct SearchResult {
  bool Success = false;
  std::vector<Skill> Data;
  long long Total = 0;  // matches over all pages
  long long Page = 0;
  long long Limit = 0;
};

struct SearchOpts {
  int Page = 0;          // from 1; 0 or less means 1
  std::string SortBy;    // "recent" (the default) or "stars"
  std::string Category;  // optional
};

struct InstalledSkill {
  std::string Slug;
  std::string Name;
  std::string Dir;
  bool Active = false;
  std::string Description;  // from the skill file's front matter; empty when none
};

// Decoding of the marketplace's JSON. An object that is not a search answer (for
// example one whose "data" is not a list) is InvalidInput.
Result<Skill> SkillFromJSON(const Json& value);
Result<SearchResult> SearchResultFromJSON(const Json& value);
Result<std::vector<Skill>> SkillListFromJSON(const Json& value);

}  // namespace zelvik::skills
