// The custom-services file: validation, address cleaning, the cache and changes that
// never overwrite a file they could not read.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/atomic_file.h"
#include "store/services/config.h"
#include "store/services/presets.h"
#include "store/services/validate.h"
#include "support/temp_home.h"

namespace zelvik::store::services {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::TempHome;

// Builds a valid entry: OpenAI-chat transport, API-key auth with a secret name derived from the
// id, and an automatic model list. Tests change a single field to reach a single rule.
ServiceEntry Entry(const std::string& id, const std::string& baseURL = "https://api.example.com/v1") {
  ServiceEntry entry;
  entry.ID = id;
  entry.Name = "Service " + id;
  entry.Enabled = true;
  entry.Kind = "chat";
  entry.Transport.Type = TransportOpenAIChat;
  entry.Transport.BaseURL = baseURL;
  entry.Auth.Mode = AuthModeAPIKey;
  entry.Auth.SecretKey = "custom/" + id + "/api_key";
  entry.Models.Source = ModelSourceAuto;
  return entry;
}

// Returns the IDs in file order, so tests can check where changes put entries.
std::vector<std::string> IDs(const Config& config) {
  std::vector<std::string> ids;
  for (const auto& entry : config.Services) ids.push_back(entry.ID);
  return ids;
}

class ServicesTest : public ::testing::Test {
 protected:
  // Loaded configs are cached between calls, so the cache is cleared before and after each test.
  void SetUp() override { InvalidateCache(); }
  void TearDown() override { InvalidateCache(); }
  // Writes the file directly, without going through the services code.
  void WriteFile(const std::string& content) {
    fs::create_directories(ConfigPath().parent_path());
    std::ofstream(ConfigPath(), std::ios::trunc) << content;
  }
  TempHome home_;
};

TEST(ServicesValidate, NormalizeBaseURL) {
  struct Case {
    std::string input, expected;
  };
  const std::vector<Case> cases = {
      {"api.example.com/v1/chat/completions/", "https://api.example.com/v1"},
      {"http://localhost:8080/v1/messages", "http://localhost:8080"},
      {"  https://x.ai/v1/  ", "https://x.ai/v1"},
      {"https://x.ai/v1/models", "https://x.ai/v1"},
      {"https://x.ai/v1/completions", "https://x.ai/v1"},
      {"https://x.ai/api/messages", "https://x.ai/api"},
      {"localhost:3000", "https://localhost:3000"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeBaseURL(c.input), c.expected) << c.input;
}

TEST(ServicesValidate, Identifiers) {
  struct Case {
    std::string id;
    bool valid;
  };
  // IDs are 2 to 64 characters of lowercase ASCII letters, digits, hyphens and underscores. A
  // leading underscore is refused, but a leading digit is allowed, and non-ASCII letters fail.
  const std::vector<Case> cases = {
      {"a", false},
      {"My-Service", false},
      {"_x", false},
      {"x_", true},
      {"9lives", true},
      {"a b", false},
      {"ab-c_d", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"ключ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidID(c.id), c.valid) << c.id;
  EXPECT_EQ(ValidateEntry(Entry("My-Service")).Message(),
            "invalid id \"My-Service\": use lowercase letters, digits, hyphens, underscores (2-64 chars)");
}

TEST(ServicesValidate, EntryRulesInOrder) {
  const std::string httpsRule = "base URL must use https:// (or http://localhost for local proxies)";
  auto malformed = [](const std::string& normalised) {
    return "invalid base URL \"" + normalised + "\": expected http(s)://host[:port][/path]";
  };
  struct Case {
    std::string baseURL;
    std::string error;  // empty = valid
  };
  const std::vector<Case> cases = {
      {"https://api.example.com", ""},
      {"localhost:3000", ""},
      {"http://localhost:11434/v1", ""},
      {"http://LOCALHOST", ""},
      {"http://127.0.0.1:8317", ""},
      {"http://127.45.6.7/v1", ""},
      {"http://[::1]:8080", ""},
      {"https://gateway.example:8443/anthropic?x=1", ""},
      {"http://192.168.1.5:8000", httpsRule},
      {"http://localhost.example.com", httpsRule},
      {"http://127.0.0.1.evil.example", httpsRule},
      {"http://127.0.0.256", httpsRule},
      // Not an address at all: refused for that, whatever the scheme.
      {"not a url", malformed("https://not a url")},
      {"https://", malformed("https:")},
      {"https://:8080/v1", malformed("https://:8080/v1")},
      {"https://-bad.example", malformed("https://-bad.example")},
      {"https://a..b", malformed("https://a..b")},
      {"http://localhost@evil.example", malformed("http://localhost@evil.example")},
      {"http://[::1].evil", malformed("http://[::1].evil")},
      {"http://localhost:80x", malformed("http://localhost:80x")},
      {"https://api.example.com:70000", malformed("https://api.example.com:70000")},
      {"  ", "base URL is required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateEntry(Entry("svc", c.baseURL)).Message(), c.error) << c.baseURL;
  }
  // A name that is only whitespace is refused. When both the id and the name are bad, the id error
  // is reported.
  ServiceEntry noName = Entry("svc");
  noName.Name = " \t";
  EXPECT_EQ(ValidateEntry(noName).Message(), "display name is required");
  noName.ID = "x";
  EXPECT_NE(ValidateEntry(noName).Message().find("invalid id"), std::string::npos) << "the identifier comes first";
}

TEST_F(ServicesTest, NoFileGivesAnEmptyConfigAndAddServiceCreatesIt) {
  EXPECT_EQ(ConfigPath(), home_.configHome() / "zelvik" / "services.json");
  auto config = Load();
  ASSERT_TRUE(config.ok());
  // A missing file gives an empty config at version 1 and writes nothing.
  EXPECT_EQ(config.value.Version, 1);
  EXPECT_TRUE(config.value.Services.empty());
  EXPECT_FALSE(fs::exists(ConfigPath()));

  ServiceEntry entry = Entry("local-llm", "http://localhost:1234/v1");
  entry.Transport.Headers = {{"X-Org", "me"}};
  entry.Models = {ModelSourceManual, {"qwen", "llama"}};
  // The first add creates the file owner-only. Headers and the manual model list are saved and
  // read back equal to the entry.
  ASSERT_TRUE(AddService(entry).ok());
  EXPECT_EQ(zelvik::testing::FileMode(ConfigPath()), 0600u);
  EXPECT_EQ(zelvik::testing::FileMode(ConfigPath().parent_path()), 0700u);

  // Members keep a fixed order, with two-space indents and a trailing newline.
  EXPECT_EQ(platform::ReadFile(ConfigPath()).value,
            R"({
  "version": 1,
  "services": [
    {
      "id": "local-llm",
      "name": "Service local-llm",
      "enabled": true,
      "kind": "chat",
      "transport": {
        "type": "openai_chat_completions",
        "base_url": "http://localhost:1234/v1",
        "headers": {
          "X-Org": "me"
        }
      },
      "auth": {
        "mode": "api_key",
        "secret_key": "custom/local-llm/api_key"
      },
      "models": {
        "source": "manual",
        "manual": [
          "qwen",
          "llama"
        ]
      }
    }
  ]
}
)");
  InvalidateCache();
  auto reread = Load();
  ASSERT_TRUE(reread.ok());
  ASSERT_EQ(reread.value.Services.size(), 1u);
  EXPECT_EQ(reread.value.Services[0], entry);
}

TEST_F(ServicesTest, AppDataDecidesTheFolder) {
  TempHome windowsLike(/*useAppData=*/true);
  EXPECT_EQ(ConfigPath(), windowsLike.root() / "AppData" / "Roaming" / "zelvik" / "services.json");
}

TEST_F(ServicesTest, InvalidFileIsReportedAndNeverOverwritten) {
  const std::string broken = "{\"services\": [ {\"id\": \"x\"";
  WriteFile(broken);
  auto config = Load();
  ASSERT_FALSE(config.ok());
  // Parse failures start with "services.json parse: ".
  EXPECT_EQ(config.err.Message().rfind("services.json parse: ", 0), 0u) << config.err.Message();

  // Every change loads the file first and fails when it cannot be read, so the broken file stays
  // byte-for-byte as it was.
  EXPECT_FALSE(AddService(Entry("new")).ok());
  EXPECT_FALSE(ReplaceService("x", Entry("new")).ok());
  EXPECT_FALSE(DeleteService("x").ok());
  EXPECT_FALSE(SetEnabled("x", false).ok());
  EXPECT_EQ(platform::ReadFile(ConfigPath()).value, broken);

  // A member of the wrong type counts the same way.
  const std::string wrongType = R"({"version": 1, "services": [{"id": "x", "enabled": "yes"}]})";
  WriteFile(wrongType);
  EXPECT_EQ(Load().err.Message().rfind("services.json parse: ", 0), 0u);
  EXPECT_FALSE(AddService(Entry("new")).ok());
  EXPECT_EQ(platform::ReadFile(ConfigPath()).value, wrongType);

  // Failures are not cached: a repaired file is read at once.
  WriteFile(R"({"services": [{"id": "x", "name": "X"}]})");
  auto repaired = Load();
  ASSERT_TRUE(repaired.ok());
  EXPECT_EQ(repaired.value.Version, 1) << "a file without a version is version 1";
  EXPECT_EQ(IDs(repaired.value), std::vector<std::string>{"x"});
}

TEST_F(ServicesTest, UnreadableFileIsReportedWithItsStep) {
  // With a folder at the config path the read fails, and the message has no "parse" step.
  fs::create_directories(ConfigPath());
  auto config = Load();
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.err.Message().rfind("services.json: ", 0), 0u) << config.err.Message();
}

TEST_F(ServicesTest, ChangesAndTheirErrors) {
  ASSERT_TRUE(AddService(Entry("one")).ok());
  ASSERT_TRUE(AddService(Entry("two")).ok());
  EXPECT_EQ(AddService(Entry("one")).Message(), "service id \"one\" already exists");

  ServiceEntry renamed = Entry("uno");
  // Replacing keeps the entry's position, so "uno" takes the first slot. Replacing an id that is
  // absent appends the new entry instead.
  ASSERT_TRUE(ReplaceService("one", renamed).ok());
  EXPECT_EQ(IDs(Load().value), (std::vector<std::string>{"uno", "two"}));
  ASSERT_TRUE(ReplaceService("absent", Entry("three")).ok());
  EXPECT_EQ(IDs(Load().value), (std::vector<std::string>{"uno", "two", "three"}));
  // The replacement is validated first, and any error is prefixed with "invalid entry: ".
  EXPECT_EQ(ReplaceService("two", Entry("two", "http://10.0.0.1")).Message(),
            "invalid entry: base URL must use https:// (or http://localhost for local proxies)");

  ASSERT_TRUE(SetEnabled("two", false).ok());
  // Index 1 is "two", since replacement kept the order.
  EXPECT_FALSE(Load().value.Services[1].Enabled);
  EXPECT_EQ(SetEnabled("nope", true).Message(), "service \"nope\" not found");

  ASSERT_TRUE(DeleteService("uno").ok());
  // Deleting an id that does not exist succeeds.
  ASSERT_TRUE(DeleteService("never").ok());
  // Clearing the cache forces a read from disk, which proves the changes were saved.
  InvalidateCache();
  EXPECT_EQ(IDs(Load().value), (std::vector<std::string>{"two", "three"}));
}

TEST_F(ServicesTest, CacheHidesHandEditsUntilInvalidated) {
  ASSERT_TRUE(AddService(Entry("one")).ok());
  // A hand edit written behind the cache stays hidden: Load returns the cached config until
  // InvalidateCache is called.
  WriteFile(R"({"version": 1, "services": [{"id": "edited", "name": "E"}]})");
  EXPECT_EQ(IDs(Load().value), std::vector<std::string>{"one"});
  InvalidateCache();
  EXPECT_EQ(IDs(Load().value), std::vector<std::string>{"edited"});
}

TEST_F(ServicesTest, ConcurrentChangesAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  // 48 ids across 8 threads, each added and then disabled. All must be present and disabled when
  // the file is read back from disk.
  zelvik::testing::RunInThreads(kThreads, [](int t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string id = "s" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_TRUE(AddService(Entry(id)).ok());
      EXPECT_TRUE(SetEnabled(id, false).ok());
    }
  });
  InvalidateCache();
  auto config = Load();
  ASSERT_EQ(config.value.Services.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& entry : config.value.Services) EXPECT_FALSE(entry.Enabled) << entry.ID;
}

TEST(ServicesPresets, TableAndHostSetting) {
  zelvik::testing::ScopedEnv env;
  // With the variable unset, presets use their built-in address. When set, it replaces scheme,
  // host and port while the preset keeps its own path, and the variable's trailing slash is
  // dropped.
  env.Set("ZELVIK_GEEKAI_URL", std::nullopt);
  auto openai = GetPreset("geekai");
  ASSERT_TRUE(openai.has_value());
  EXPECT_EQ(openai->ID, "geekai");
  EXPECT_EQ(openai->Name, "GeekAI");
  EXPECT_EQ(openai->BaseURL, "https://geekai.co/api/v1");
  EXPECT_EQ(openai->Transport, TransportOpenAIChat);
  EXPECT_EQ(openai->Note, "OpenAI-compatible mode.");
  auto anthropic = GetPreset("geekai_anthropic");
  ASSERT_TRUE(anthropic.has_value());
  // The lookup key and the preset's ID differ: the key has an underscore where the ID has a
  // hyphen.
  EXPECT_EQ(anthropic->ID, "geekai-anthropic");
  EXPECT_EQ(anthropic->Name, "GeekAI (Anthropic)");
  EXPECT_EQ(anthropic->BaseURL, "https://geekai.co/api");
  EXPECT_EQ(anthropic->Transport, TransportAnthropicMessages);
  // Only keys in the table resolve, and PresetKeys lists exactly the two of them.
  EXPECT_FALSE(GetPreset("openai").has_value());
  EXPECT_EQ(PresetKeys(), (std::vector<std::string>{"geekai", "geekai_anthropic"}));

  env.Set("ZELVIK_GEEKAI_URL", "http://127.0.0.1:9999/");
  EXPECT_EQ(GetPreset("geekai_anthropic")->BaseURL, "http://127.0.0.1:9999/api");
}

}  // namespace
}  // namespace zelvik::store::services
