// The model lists the Kiro tool prints, as JSON or as a plain table.
#pragma once

#include <string_view>
#include <vector>

#include "contract/provider.h"
#include "core/error.h"

namespace zelvik::providers::kiro {

// Models of a JSON list (top level, or the member "models" of an object). Output that is not
// JSON is an InvalidInput error, so the caller can tell it from a list without models.
Result<std::vector<Model>> parseModelsJSON(std::string_view output);

// One model per table line: the first word (without "|" around it) names it, the whole
// line describes it; headings ("Model…") and rules ("---") are skipped.
std::vector<Model> parseModelsPlain(std::string_view output);

// The model offered when the tool lists none.
Model fallbackModel();

}  // namespace zelvik::providers::kiro
