// The tool table and the dispatcher that runs a call by name.
#include "tools/tools.h"

namespace zelvik::tools {
namespace {

using Param = std::pair<std::string, std::string>;

// Every parameter is declared with the type "string", which matches StringArg: it reads only
// string values.
Tool MakeTool(std::string name, std::string description, std::vector<Param> params, std::vector<std::string> required,
              ToolHandler handler) {
  Tool tool;
  tool.Def.Name = std::move(name);
  tool.Def.Description = std::move(description);
  tool.Def.Required = std::move(required);
  for (auto& param : params) {
    // The names and descriptions are moved out of `params`, which this function owns because it is
    // taken by value.
    tool.Def.Params[std::move(param.first)] = providers::ToolParam{"string", std::move(param.second)};
  }
  tool.Handler = std::move(handler);
  return tool;
}

// The order of push_back calls is the order in which Defs offers the tools and in which Execute
// searches them. Execute takes the first entry whose name matches.
std::vector<Tool> BuildTable() {
  std::vector<Tool> table;
  // The descriptions are what the model reads. The required lists are only declared here, and
  // handlers check their keys themselves, as RunCommand rejects an empty "command".
  table.push_back(MakeTool("run_command", "Execute a shell command and return stdout+stderr. Use with extreme care.",
                           {{"command", "The shell command to run"}, {"cwd", "Working directory (optional)"}},
                           {"command"}, RunCommand));
  table.push_back(MakeTool("read_file", "Read the contents of a file.", {{"path", "Absolute or relative file path"}},
                           {"path"}, ReadFile));
  table.push_back(MakeTool("write_file", "Write content to a file (creates or overwrites).",
                           {{"path", "File path"}, {"content", "Content to write"}}, {"path", "content"}, WriteFile));
  table.push_back(MakeTool("list_directory", "List files and directories in a path.", {{"path", "Directory path"}},
                           {"path"}, ListDirectory));
  table.push_back(MakeTool("create_directory", "Create a directory (including all parents).",
                           {{"path", "Directory path to create"}}, {"path"}, CreateDirectory));
  table.push_back(MakeTool("delete_file", "Delete a file or empty directory. DANGEROUS \u2014 always ask permission.",
                           {{"path", "Path to delete"}}, {"path"}, DeleteFile));
  table.push_back(MakeTool("fetch_url",
                           "Fetch the text content of a web page. Uses Jina Reader (clean markdown) as primary, "
                           "falls back to direct HTTP. Returns up to 10000 chars.",
                           {{"url", "Full URL including https://"}}, {"url"}, FetchURL));
  table.push_back(MakeTool("web_search",
                           "Search the web. Tries DDG JSON API first, then Jina AI search, then DDG HTML. "
                           "Returns titles, snippets and URLs. Use for current info, docs, news.",
                           {{"query", "Search query"}}, {"query"}, WebSearch));
  table.push_back(MakeTool("search_files",
                           "Find files matching a glob pattern in a directory. Supports ** for recursive "
                           "matching, e.g. **/*.go",
                           {{"pattern", "Glob pattern, e.g. *.go or **/*.json or src/**/*.ts"},
                            {"root", "Root directory to search (default: current)"}},
                           {"pattern"}, SearchFiles));
  table.push_back(
      MakeTool("find_in_files", "Search for text/pattern inside files (like grep). Returns file:line matches.",
               {{"pattern", "Text to search for (case-insensitive)"}, {"path", "File or directory to search in"}},
               {"pattern", "path"}, FindInFiles));
  return table;
}

}  // namespace

// The table is built on the first call only. A function-local static is initialised exactly once,
// even when threads race, and the reference stays valid until the program ends.
const std::vector<Tool>& Builtins() {
  static const std::vector<Tool> table = BuildTable();
  return table;
}

// Each definition is copied, so a caller may change the result without touching the table.
std::vector<providers::ToolDef> Defs() {
  std::vector<providers::ToolDef> defs;
  for (const auto& tool : Builtins()) defs.push_back(tool.Def);
  return defs;
}

std::string StringArg(const Json& args, std::string_view key) { return json::GetString(args, key); }

Result<std::string> Execute(const Context& ctx, std::string_view name, std::string_view argsJSON) {
  const Tool* found = nullptr;
  // This is a linear search over the ten entries, comparing exact names.
  for (const auto& tool : Builtins()) {
    if (tool.Def.Name == name) {
      found = &tool;
      break;
    }
  }
  // The name is checked before the arguments are parsed, so an unknown tool with broken JSON
  // reports the unknown tool.
  if (found == nullptr) return Error::New("unknown tool: " + std::string(name), ErrorKind::NotFound);
  auto args = json::Parse(argsJSON);
  if (!args.ok()) return Error::Wrap(args.error(), "invalid args JSON");
  // "null" decodes to no arguments at all, like an empty object.
  if (args.value().is_null()) args.value() = Json::object();
  // Arrays, strings, numbers and booleans are refused here, so a handler always receives an
  // object. The error carries the same "invalid args JSON" context as a parse failure.
  if (!args.value().is_object()) {
    return Error::Wrap(Error::New("expected a JSON object", ErrorKind::InvalidInput), "invalid args JSON");
  }
  // The caller's context is passed on unchanged, and the handler's result or error is returned as
  // it is.
  return found->Handler(ctx, args.value());
}

}  // namespace zelvik::tools
