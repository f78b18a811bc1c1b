/*
 * Turns the model listings printed by the Kiro tool into Model values. parseModelsJSON accepts
 * either a top-level array or an object's "models" array. Each entry may be an object or a plain
 * string. It reports a parse failure as an error, so a caller can try parseModelsPlain next. Both
 * parsers trim IDs and drop blanks and duplicates, keeping the first occurrence.
 */
#include "providers/kiro/models.h"

#include <set>
#include <string>

#include "core/json.h"
#include "core/text.h"

namespace zelvik::providers::kiro {

namespace {

// Keys are tried in the given order, and the first one with a non-blank trimmed string wins. An
// empty string is returned when none has one.
std::string firstString(const Json& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    std::string value(text::TrimSpace(json::GetString(object, key)));
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

Result<std::vector<Model>> parseModelsJSON(std::string_view output) {
  auto parsed = json::Parse(text::TrimSpace(output));
  // Only output that is not valid JSON is an error. Valid JSON of any other shape falls through to
  // an empty list.
  if (!parsed.ok()) return parsed.error();
  const Json* list = nullptr;
  if (parsed.value().is_array()) {
    list = &parsed.value();
  } else if (parsed.value().is_object() && json::Get(parsed.value(), "models").is_array()) {
    list = &json::Get(parsed.value(), "models");
  }
  std::vector<Model> models;
  // A JSON number, a plain string, or an object without a "models" array gives an empty successful
  // list. ListModels then moves on to its next command.
  if (list == nullptr) return models;
  std::set<std::string> seen;
  for (const auto& item : *list) {
    Model model;
    if (item.is_object()) {
      // "name" appears in both key lists, so {"name":"x"} gives ID "x" and Name "x". The entry
      // {"id":"a","title":"A"} gives ID "a" and Name "A".
      model.ID = firstString(item, {"id", "model", "name"});
      model.Name = firstString(item, {"displayName", "title", "name"});
      if (model.Name.empty()) model.Name = model.ID;
    } else if (item.is_string()) {
      model.ID = std::string(text::TrimSpace(item.get<std::string>()));
      model.Name = model.ID;
    }
    // Entries that are neither objects nor strings end up with an empty ID and are dropped here,
    // along with repeated IDs.
    if (model.ID.empty() || !seen.insert(model.ID).second) continue;
    models.push_back(std::move(model));
  }
  return models;
}

std::vector<Model> parseModelsPlain(std::string_view output) {
  std::vector<Model> models;
  std::set<std::string> seen;
  std::size_t start = 0;
  // Using <= lets the final line run even without a trailing newline. A trailing newline yields
  // one empty last line, which is then skipped.
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string line(text::TrimSpace(output.substr(start, end - start)));
    start = end + 1;
    // Any line whose lowercase form starts with "model" is treated as a heading, as are lines
    // starting with "---".
    if (line.empty() || text::ToLower(line).starts_with("model") || line.starts_with("---")) continue;
    auto words = text::Fields(line);
    if (words.empty()) continue;
    // The first whitespace-separated word names the model. For "|gpt-x| fast", the ID is "gpt-x"
    // and the whole trimmed line becomes the name.
    std::string_view id = words.front();
    while (!id.empty() && id.front() == '|') id.remove_prefix(1);
    while (!id.empty() && id.back() == '|') id.remove_suffix(1);
    std::string modelID(text::TrimSpace(id));
    if (modelID.empty() || !seen.insert(modelID).second) continue;
    // The whole trimmed line becomes the model's name, and the remaining fields are left zero and
    // empty.
    models.push_back(Model{modelID, line, 0, ""});
  }
  return models;
}

Model fallbackModel() { return Model{"auto", "Auto", 0, "Kiro router (recommended)"}; }

}  // namespace zelvik::providers::kiro
