// Reading marketplace records from JSON, strictly enough to tell a search answer from a
// bare list of skills, leniently about members that are missing.
#include "skills/skill.h"

namespace zelvik::skills {

namespace {

// Both readers report a wrong type with this message, naming the member and the type it should
// have had, as InvalidInput.
Error typeError(std::string_view what) {
  return Error::New("json: cannot unmarshal " + std::string(what), ErrorKind::InvalidInput);
}

// A member that is present must have the expected type; an absent or null one is empty.
Error readString(const Json& object, const char* key, std::string& out) {
  // A missing key and an explicit JSON null are handled the same way: `out` is left as it was, so
  // a field of a fresh Skill stays empty.
  const Json& value = json::Get(object, key);
  if (value.is_null()) return {};
  if (!value.is_string()) return typeError(std::string("\"") + key + "\" into a string");
  out = value.get<std::string>();
  return {};
}

// Only a JSON integer is accepted. A floating-point value such as 3.5, or a numeric string such as
// "3", is refused rather than converted. An absent or null member leaves `out` at its default.
Error readInt(const Json& object, const char* key, long long& out) {
  const Json& value = json::Get(object, key);
  if (value.is_null()) return {};
  if (value.is_number_integer()) {
    out = value.get<long long>();
    return {};
  }
  return typeError(std::string("\"") + key + "\" into an integer");
}

}  // namespace

Result<Skill> SkillFromJSON(const Json& value) {
  if (!value.is_object()) return typeError("a skill that is not an object");
  Skill skill;
  // Each pair maps a JSON key to the Skill field it fills. The first member of the wrong type ends
  // the whole decode with an error, so no half-filled Skill is returned.
  for (auto [key, out] : {std::pair{"id", &skill.ID},
                          {"name", &skill.Name},
                          {"description", &skill.Description},
                          {"author", &skill.Author},
                          {"category", &skill.Category},
                          {"github_url", &skill.GithubURL},
                          {"install_url", &skill.InstallURL},
                          {"slug", &skill.Slug},
                          {"occupation", &skill.Occupation},
                          {"updated_at", &skill.UpdatedAt}}) {
    if (Error err = readString(value, key, *out)) return err;
  }
  if (Error err = readInt(value, "stars", skill.Stars)) return err;
  return skill;
}

// A single bad element fails the entire list, rather than being skipped.
Result<std::vector<Skill>> SkillListFromJSON(const Json& value) {
  if (!value.is_array()) return typeError("a skill list that is not an array");
  std::vector<Skill> skills;
  skills.reserve(value.size());
  for (const Json& item : value) {
    auto skill = SkillFromJSON(item);
    if (!skill.ok()) return skill.error();
    skills.push_back(std::move(skill.value()));
  }
  return skills;
}

Result<SearchResult> SearchResultFromJSON(const Json& value) {
  if (!value.is_object()) return typeError("a search result that is not an object");
  SearchResult result;
  const Json& success = json::Get(value, "success");
  if (!success.is_null() && !success.is_boolean()) return typeError("\"success\" into a boolean");
  // An absent or null "success" reads as false. Any other non-boolean type was already refused
  // above.
  result.Success = success.is_boolean() && success.get<bool>();
  // A missing or null "data" leaves Data as an empty list. Any other non-array value fails through
  // SkillListFromJSON.
  if (const Json& data = json::Get(value, "data"); !data.is_null()) {
    auto skills = SkillListFromJSON(data);
    if (!skills.ok()) return skills.error();
    result.Data = std::move(skills.value());
  }
  for (auto [key, out] : {std::pair{"total", &result.Total}, {"page", &result.Page}, {"limit", &result.Limit}}) {
    if (Error err = readInt(value, key, *out)) return err;
  }
  return result;
}

}  // namespace zelvik::skills
