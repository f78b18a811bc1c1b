// The local tools a model may call: their definitions as offered with every request, and
// the single entry point that runs one by name with its JSON arguments. Whether a call
// may run at all is decided by the caller (the permission manager and its dialog);
// Execute never asks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/provider.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace zelvik::tools {

// A tool's work: the decoded argument object in, the text for the model (or an error) out.
using ToolHandler = std::function<Result<std::string>(const Context& ctx, const Json& args)>;

struct Tool {
  providers::ToolDef Def;
  ToolHandler Handler;
};

// The built-in tools, in the order they are offered.
const std::vector<Tool>& Builtins();

// The definition of every built-in tool, in table order.
std::vector<providers::ToolDef> Defs();

// Runs the tool `name` with `argsJSON` (a JSON object). Errors: "unknown tool: <name>",
// "invalid args JSON: <decoder error>", or the tool's own.
Result<std::string> Execute(const Context& ctx, std::string_view name, std::string_view argsJSON);

// Argument `key` as text: only a JSON string counts; any other type or a missing key is
// an empty text.
std::string StringArg(const Json& args, std::string_view key);

// The handlers, one per tool (also reachable through Execute).
Result<std::string> RunCommand(const Context& ctx, const Json& args);
Result<std::string> ReadFile(const Context& ctx, const Json& args);
Result<std::string> WriteFile(const Context& ctx, const Json& args);
Result<std::string> ListDirectory(const Context& ctx, const Json& args);
Result<std::string> CreateDirectory(const Context& ctx, const Json& args);
Result<std::string> DeleteFile(const Context& ctx, const Json& args);
Result<std::string> FetchURL(const Context& ctx, const Json& args);
Result<std::string> WebSearch(const Context& ctx, const Json& args);
Result<std::string> SearchFiles(const Context& ctx, const Json& args);
Result<std::string> FindInFiles(const Context& ctx, const Json& args);

}  // namespace zelvik::tools
