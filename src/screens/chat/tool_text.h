// The short texts the tool loop shows: a tool result's one-line summary, a provider's
// progress line in compact form, a cut error message and a call's arguments laid out for
// reading.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik::screens::chat {

struct toolSummary {
  std::string text;
  bool isError = false;
};

toolSummary summarizeToolResult(std::string_view name, std::string_view rawResult, const Error& execErr);

// "Running X", "Used X" or "Running tool" for a provider's status line; "" for a blank one.
std::string compactToolStatusLine(std::string_view raw);

// Escape sequences removed, trimmed, cut to 140 bytes (on a character boundary) + "...".
std::string shortError(std::string_view s);

// A JSON object's members one per line ("  name:            value"); anything else as it is.
std::string prettyArgs(std::string_view arguments);

}  // namespace zelvik::screens::chat
