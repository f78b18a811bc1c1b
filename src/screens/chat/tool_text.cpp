/*
 * Builds the short texts the chat shows for tools: result summaries, compact progress lines,
 * shortened error messages and arguments laid out for reading. Everything works by matching plain
 * text, and no state is kept.
 */
#include "screens/chat/tool_text.h"

#include <cstdio>

#include "core/json.h"
#include "core/text.h"
#include "screens/chat/display.h"

namespace zelvik::screens::chat {

toolSummary summarizeToolResult(std::string_view name, std::string_view rawResult, const Error& execErr) {
  std::string tool(text::TrimSpace(name));
  if (tool.empty()) tool = "tool";
  // An execution error wins. Otherwise markers in the result, matched without regard to case,
  // decide between denied and cancelled; for example, "[tool denied by user]" gives "Tool X
  // denied". An empty name shows as "tool".
  if (execErr) return {"Tool error " + tool + ": " + shortError(execErr.Message()), true};
  auto lowered = text::ToLower(text::TrimSpace(rawResult));
  if (text::Contains(lowered, "[tool denied")) return {"Tool " + tool + " denied", true};
  if (text::Contains(lowered, "[tool cancelled")) return {"Tool call " + tool + " cancelled", true};
  return {"Tool " + tool + " completed", false};
}

std::string compactToolStatusLine(std::string_view raw) {
  auto trimmed = text::TrimSpace(raw);
  if (trimmed.empty()) return "";
  auto lowered = text::ToLower(trimmed);
  // The prefix is matched on the lowercased text, but the name is taken from the original; for
  // example, "running grep..." becomes "Running grep".
  if (lowered.starts_with("running ")) {
    auto rest = trimmed.substr(8);
    if (rest.size() > 2 && rest.ends_with("...")) rest.remove_suffix(3);
    rest = text::TrimSpace(rest);
    if (!rest.empty()) return "Running " + std::string(rest);
  }
  if (lowered.starts_with("tool used:")) {
    auto rest = text::TrimSpace(trimmed.substr(10));
    if (!rest.empty()) return "Used " + std::string(rest);
  }
  // This prefix is case-sensitive; "[tool:search]" gives "Used search". Anything that matches none
  // of the forms gives "Running tool".
  if (trimmed.starts_with("[tool:")) {
    auto close = trimmed.find(']');
    if (close != std::string_view::npos && close > 6) {
      auto inner = text::TrimSpace(trimmed.substr(6, close - 6));
      if (!inner.empty()) return "Used " + std::string(inner);
    }
  }
  return "Running tool";
}

std::string shortError(std::string_view s) {
  auto clean = text::StripEscapes(s);
  std::string trimmed(text::TrimSpace(clean));
  if (trimmed.size() <= 140) return trimmed;
  // Cutting inside a character would leave half of it for the terminal to guess at.
  return std::string(text::CutBytesOnBoundary(trimmed, 140)) + "...";
}

namespace {

std::string plainValue(const Json& value) {
  // Strings are shown bare and null as "<nil>". Numbers, arrays and objects are shown as JSON.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "<nil>";
  return json::Dump(value);
}

}  // namespace

std::string prettyArgs(std::string_view arguments) {
  std::string out;
  auto parsed = json::Parse(arguments);
  if (parsed.ok() && parsed.value().is_object()) {
    for (const auto& [key, value] : parsed.value().items()) {
      if (!out.empty()) out += '\n';
      // Each key is padded with its colon to 16 columns. Arguments that do not parse as an object
      // are shown as they came, minus trailing line breaks.
      out += "  " + text::PadRight(key + ":", 16) + " " + plainValue(value);
    }
  } else {
    out = std::string(arguments);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace zelvik::screens::chat
