// The tool table and the dispatcher.
#include "tools/tools.h"

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace zelvik::tools {
namespace {

// Defs must list exactly these ten names in this order, each with a description. Every required
// name must also have a parameter entry, and every parameter is typed "string".
TEST(Builtins, OffersTheTenToolsInOrderWithStringParameters) {
  const std::vector<std::string> expected = {"run_command",      "read_file",    "write_file", "list_directory",
                                             "create_directory", "delete_file",  "fetch_url",  "web_search",
                                             "search_files",     "find_in_files"};
  auto defs = Defs();
  ASSERT_EQ(defs.size(), expected.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].Name, expected[i]);
    EXPECT_FALSE(defs[i].Description.empty());
    // The streamed name points at the entry at fault when a required argument has no parameter of
    // its own.
    for (const auto& required : defs[i].Required) EXPECT_EQ(defs[i].Params.count(required), 1u) << required;
    for (const auto& [name, param] : defs[i].Params) EXPECT_EQ(param.Type, "string") << name;
  }
  // run_command has two parameters, but only "command" is required.
  EXPECT_EQ(defs[0].Params.size(), 2u);
  EXPECT_EQ(defs[0].Required, std::vector<std::string>{"command"});
  // The delete_file description is compared byte for byte, em dash included.
  EXPECT_EQ(defs[5].Description, "Delete a file or empty directory. DANGEROUS \u2014 always ask permission.");
  EXPECT_EQ(defs[9].Required, (std::vector<std::string>{"pattern", "path"}));
}

// Tools are looked up by exact name, so a name that differs only in letter case is as unknown as
// one that does not exist.
TEST(Execute, RejectsUnknownToolsAndBadArguments) {
  auto ctx = Context::Background();
  EXPECT_EQ(Execute(ctx, "format_disk", "{}").error().Message(), "unknown tool: format_disk");
  EXPECT_EQ(Execute(ctx, "Read_File", "{}").error().Message(), "unknown tool: Read_File");

  // Empty text, non-JSON, truncated JSON and a JSON array all fail before any tool runs. Only the
  // message prefix is fixed; the parser's detail after it is not checked.
  for (const char* bad : {"", "not json", "{\"path\":", "[1,2]"}) {
    auto result = Execute(ctx, "read_file", bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().Message().rfind("invalid args JSON: ", 0), 0u) << result.error().Message();
  }
}

// A present argument of the wrong type (number, array, null, bool, object) gets the same error as
// a missing one, and a top-level JSON null counts as no arguments at all.
TEST(Execute, ArgumentsThatAreNotStringsCountAsEmpty) {
  auto ctx = Context::Background();
  struct Case {
    const char* tool;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"run_command", R"({"command": 42})", "command is required"},
      {"run_command", R"({})", "command is required"},
      {"run_command", "null", "command is required"},
      {"fetch_url", R"({"url": ["https://example.com"]})", "url is required"},
      {"web_search", R"({"query": null})", "query is required"},
      {"search_files", R"({"pattern": true})", "pattern is required"},
      {"find_in_files", R"({"pattern": "x", "path": {"a": 1}})", "pattern and path are required"},
  };
  for (const auto& c : cases) {
    auto result = Execute(ctx, c.tool, c.args);
    EXPECT_EQ(result.error().Message(), c.error) << c.tool << " " << c.args;
  }
}

// read_file reached through the dispatcher returns the file's bytes as they are. The arguments are
// built as a JSON object and dumped to text, the form Execute takes.
TEST(Execute, RunsTheNamedTool) {
  fixture::TempDir dir;
  dir.Write("note.txt", "hello");
  // dir / "note.txt" is an absolute path under the canonical temporary folder.
  auto result = Execute(Context::Background(), "read_file", json::Dump(fixture::Args({{"path", dir / "note.txt"}})));
  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_EQ(result.value(), "hello");
}

}  // namespace
}  // namespace zelvik::tools
