// How the store writes its JSON files: two-space indentation, a final newline, and "<",
// ">" and "&" inside strings written as \u escapes so that a file pasted into a web page
// or a Markdown preview cannot turn into markup.
#pragma once

#include <string>

#include "core/json.h"

namespace zelvik::store {

std::string EncodeFile(const Json& value);

}  // namespace zelvik::store
