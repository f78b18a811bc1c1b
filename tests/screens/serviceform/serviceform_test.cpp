// The service form driven through the headless driver: the checks of each step, the
// connection test against real loopback servers, the save into a real services.json and
// secrets store in a temporary home, editing that keeps what the form does not ask for,
// the GeekAI preset, and frames that fit the terminal.
#include "screens/serviceform/serviceform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "providers/openaicompat/adapter.h"
#include "screens/msgs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/services/validate.h"
#include "support/emitted.h"
#include "support/loopback_server.h"
#include "support/stub_provider.h"
#include "support/temp_home.h"
#include "ui/style/layout.h"

namespace zelvik::screens::serviceform {
namespace {

using store::services::ServiceEntry;
using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

// An OpenAI-style adapter for the entry, as the program builds one (without the
// wrapper that adds manual model lists).
Result<providers::ProviderPtr> buildOpenAI(const ServiceEntry& entry, const std::string& key) {
  // Copies the entry's ID, name, base URL and extra headers into the OpenAI-compatible config. A
  // key is required only when the auth mode is api_key. Passing the headers is what lets the edit
  // test see X-Team on the request.
  providers::openaicompat::Config config;
  config.ID = entry.ID;
  config.Name = entry.Name;
  config.BaseURL = entry.Transport.BaseURL;
  config.APIKey = key;
  config.RequiresKey = entry.Auth.Mode == store::services::AuthModeAPIKey;
  config.ExtraHeaders = entry.Transport.Headers;
  return providers::ProviderPtr(providers::openaicompat::New(std::move(config)));
}

// Each test gets a temporary home and an in-memory credential store installed process-wide. Caches
// are invalidated so services.json is reread from the temporary home. groq and mock count as
// built-in, and every provider the form builds is recorded with its key. The loopback service
// answers /v1/models with one model, or 401 when acceptKey is set and the bearer token differs.
class ServiceForm : public ::testing::Test {
 protected:
  void SetUp() override {
    credentials = std::make_shared<platform::MemoryCredentialStore>();
    store::secrets::SetCredentialStore(credentials);
    // Drops any cached services config, so an earlier test's entries cannot leak into this one.
    store::services::InvalidateCache();
    services = StoreServices();
    services.isBuiltIn = [](const std::string& id) { return id == "groq" || id == "mock"; };
    services.buildProvider = [this](const ServiceEntry& entry, const std::string& key) {
      built.push_back({entry, key});
      return buildOpenAI(entry, key);
    };
    service.Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
      // An empty acceptKey lets every request through.
      if (!acceptKey.empty() && req.get_header_value("Authorization") != "Bearer " + acceptKey) {
        res.status = 401;
        res.set_content(R"({"error":{"message":"invalid api key"}})", "application/json");
        return;
      }
      res.set_content(R"({"data":[{"id":"loop-model"}]})", "application/json");
    });
  }
  void TearDown() override {
    // Removes the process-wide store so no later test uses this fixture's in-memory credentials.
    store::secrets::SetCredentialStore(nullptr);
    store::services::InvalidateCache();
  }

  // Types into the focused input and presses Enter, running what that starts.
  static void answer(ui::Headless& h, const std::string& text) {
    h.Type(text);
    h.Key("enter");
    h.RunTasks();
  }

  // Rereads services.json from disk, bypassing the cache. Returns the entry with the given ID, or
  // records a failure and returns a default entry.
  ServiceEntry stored(const std::string& id) {
    store::services::InvalidateCache();
    auto config = store::services::Load();
    EXPECT_TRUE(config.ok()) << config.error().Message();
    for (const auto& entry : config.value().Services) {
      if (entry.ID == id) return entry;
    }
    ADD_FAILURE() << "no stored entry " << id;
    return {};
  }

  zelvik::testing::TempHome home;
  std::shared_ptr<platform::MemoryCredentialStore> credentials;
  Services services;
  std::vector<std::pair<ServiceEntry, std::string>> built;
  zelvik::testing::LoopbackServer service;
  std::string acceptKey;
};

// The identifier step rejects ill-formed IDs (too short, uppercase, leading underscore), an ID
// already stored and a built-in one. Each rejection keeps the form on step 1 and shows the message
// with an "x " prefix.
TEST_F(ServiceForm, IdentifierStepRefusesBadTakenAndBuiltInIdentifiers) {
  // AddService returns an Error that is false on success, so ASSERT_FALSE means the entry was
  // stored.
  ASSERT_FALSE(store::services::AddService({.ID = "taken", .Name = "Taken"}));
  struct Case {
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a", "invalid id \"a\": use lowercase letters, digits, hyphens, underscores (2-64 chars)"},
      {"My-Service", "invalid id \"My-Service\""},
      {"_x", "invalid id \"_x\""},
      {"taken", "id \"taken\" already in use"},
      {"groq", "id \"groq\" already in use"},
  };
  for (const auto& c : cases) {
    auto model = Model::New(services, 100, 40);
    ui::Headless h(model);
    h.Start();
    answer(h, c.id);
    EXPECT_EQ(model.Current(), stepID) << c.id;
    EXPECT_THAT(model.ErrorMsg(), HasSubstr(c.error)) << c.id;
    // Only the first 40 characters are matched, because the full message wraps across lines.
    EXPECT_THAT(h.Plain(), HasSubstr("x " + c.error.substr(0, 40))) << c.id;  // long texts wrap
    EXPECT_THAT(h.Plain(), HasSubstr("Step 1 of 7"));
  }
  // "x_" is fine, and a services file that cannot be read hides no identifier.
  services.loadConfig = [] { return Result<store::services::Config>(Error::New("services.json parse: broken")); };
  auto model = Model::New(services, 100, 40);
  ui::Headless h(model);
  h.Start();
  // Surrounding spaces are trimmed, and the two-character "x_" is valid.
  answer(h, "  x_  ");
  EXPECT_EQ(model.Current(), stepName);
  EXPECT_EQ(model.ErrorMsg(), "");
  EXPECT_THAT(h.Plain(), HasSubstr("Display Name"));
  EXPECT_THAT(h.Plain(), HasSubstr("Step 2 of 7"));
}

TEST_F(ServiceForm, NameAndAddressAreCheckedAndTheAddressShownNormalised) {
  auto model = Model::New(services, 100, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "mine");
  answer(h, "   ");
  EXPECT_EQ(model.Current(), stepName);
  EXPECT_THAT(h.Plain(), HasSubstr("x display name cannot be empty"));
  answer(h, "Mine");
  ASSERT_EQ(model.Current(), stepURL);

  answer(h, "http://192.168.1.5:8000");
  EXPECT_EQ(model.Current(), stepURL);
  EXPECT_THAT(h.Plain(), HasSubstr("x base URL must use https:// (or http://localhost for local proxies)"));
  // Esc clears the message; the way forward again normalises what was typed.
  h.Key("esc");
  EXPECT_EQ(model.Current(), stepName);
  EXPECT_EQ(model.ErrorMsg(), "");
  // Enter on the name step returns to the URL step with the rejected text still there. 30
  // backspaces erase the 23-character address.
  h.Key("enter");
  for (int i = 0; i < 30; ++i) h.Key("backspace");
  answer(h, "api.example.com/v1/chat/completions/  ");
  EXPECT_EQ(model.Current(), stepAuth);
  EXPECT_EQ(model.InputValue(stepURL), "https://api.example.com/v1");
  // Esc from the auth step goes back to the URL step, whose input holds the normalised value.
  h.Key("esc");
  EXPECT_THAT(h.Plain(), HasSubstr("> https://api.example.com/v1"));
}

// Auth starts at api_key, and Tab switches it to none. With none, Enter skips the key step and
// starts the connection test at once, building the provider with an empty key. Success lands on
// the summary. The saved entry is enabled, of kind chat, with auto models and no secret key.
TEST_F(ServiceForm, WithoutAKeyTheKeyStepIsSkippedAndTheServiceSaved) {
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "loop");
  answer(h, "Loopback");
  // The "/chat/completions" suffix is dropped, so the entry stores the URL ending in "/v1".
  answer(h, service.URL() + "/v1/chat/completions");
  ASSERT_EQ(model.Current(), stepAuth);
  EXPECT_THAT(h.Plain(), HasSubstr("[x]  api_key"));
  h.Key("tab");
  EXPECT_THAT(h.Plain(), HasSubstr("[ ]  api_key"));
  EXPECT_THAT(h.Plain(), HasSubstr("[x]  none"));
  h.Key("enter");
  EXPECT_EQ(model.Current(), stepTest);
  EXPECT_EQ(model.TestRes(), testRunning);
  EXPECT_THAT(h.Plain(), HasSubstr("* Connecting..."));
  h.RunTasks();
  ASSERT_EQ(model.Current(), stepConfirm) << model.TestErr();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].second, "");

  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("Step 7 of 7"));
  EXPECT_THAT(plain, HasSubstr("ID:      loop"));
  EXPECT_THAT(plain, HasSubstr("Name:    Loopback"));
  EXPECT_THAT(plain, HasSubstr("URL:     " + service.URL() + "/v1"));
  EXPECT_THAT(plain, HasSubstr("Auth:    none"));
  EXPECT_THAT(plain, HasSubstr("Transport: openai_chat_completions"));
  EXPECT_THAT(plain, HasSubstr("Models:  auto"));
  EXPECT_THAT(plain, HasSubstr("Press Enter to save"));

  // Esc from the summary goes to the test step, and from there to the key step.
  h.Key("esc");
  EXPECT_EQ(model.Current(), stepTest);
  EXPECT_THAT(h.Plain(), HasSubstr("Connected successfully"));
  h.Key("esc");
  EXPECT_EQ(model.Current(), stepKey);
  h.Key("esc");
  EXPECT_EQ(model.Current(), stepAuth);
  // Enter on the auth step runs the connection test again before the summary can be reached.
  h.Key("enter");
  h.RunTasks();
  ASSERT_EQ(model.Current(), stepConfirm);
  h.Key("enter");
  auto done = LastEmitted<DoneMsg>(h);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->ID, "loop");
  auto entry = stored("loop");
  EXPECT_TRUE(entry.Enabled);
  EXPECT_EQ(entry.Kind, "chat");
  EXPECT_EQ(entry.Transport.BaseURL, service.URL() + "/v1");
  EXPECT_EQ(entry.Auth.Mode, "none");
  EXPECT_EQ(entry.Auth.SecretKey, "");
  EXPECT_EQ(entry.Models.Source, "auto");
}

// The service rejects the wrong key with 401, and the form shows the service's own message without
// echoing the key. Enter on the failed test retries with the same key, and passes once the service
// accepts it.
TEST_F(ServiceForm, AFailedTestShowsTheServiceErrorAndEnterRetries) {
  acceptKey = "sk-right-key";
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "loop");
  answer(h, "Loopback");
  answer(h, service.URL() + "/v1");
  h.Key("enter");
  ASSERT_EQ(model.Current(), stepKey);
  // A blank key is refused before any test runs.
  answer(h, "  ");
  EXPECT_THAT(h.Plain(), HasSubstr("x API key cannot be empty"));
  answer(h, "sk-wrong-key");
  ASSERT_EQ(model.Current(), stepTest);
  EXPECT_EQ(model.TestRes(), testFailed);
  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("Connection failed: "));
  EXPECT_THAT(plain, HasSubstr("invalid api key"));
  EXPECT_THAT(plain, HasSubstr("Press Enter to retry or Esc to go back"));
  EXPECT_THAT(plain, Not(HasSubstr("sk-wrong-key")));

  // The service is fixed; Enter tries again with the same key and passes.
  acceptKey = "sk-wrong-key";
  h.Key("enter");
  h.RunTasks();
  EXPECT_EQ(model.Current(), stepConfirm);
  EXPECT_EQ(model.TestRes(), testOK);
}

// The connection test passes even when model listing fails. A failing health check fails the test
// with the health text, not the listing's. A provider that cannot be built fails the test with the
// factory's message.
TEST_F(ServiceForm, AListingRefusedButAHealthyServicePasses) {
  struct Picky : zelvik::testing::StubProvider {
    using StubProvider::StubProvider;
    Result<std::vector<providers::Model>> ListModels(const Context&) override {
      return Error::New("listing not allowed");
    }
  };
  auto picky = std::make_shared<Picky>("picky", "Picky");
  services.buildProvider = [&](const ServiceEntry&, const std::string&) -> Result<providers::ProviderPtr> {
    // The same shared instance is returned on every build, so setting its health check later
    // affects the next test.
    return providers::ProviderPtr(picky);
  };
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "picky");
  answer(h, "Picky");
  answer(h, "https://picky.example/v1");
  h.Key("enter");
  answer(h, "sk-key");
  EXPECT_EQ(model.Current(), stepConfirm);

  // A failing health check fails the test with its own text, not the listing's.
  picky->health = [](const Context&) { return Error::New("health: 503 Service Unavailable"); };
  // Esc from the summary returns to the test step, and Enter runs the test again.
  h.Key("esc");
  h.Key("enter");
  h.RunTasks();
  EXPECT_EQ(model.TestRes(), testFailed);
  EXPECT_EQ(model.TestErr(), "health: 503 Service Unavailable");
  EXPECT_THAT(h.Plain(), Not(HasSubstr("listing not allowed")));

  // A provider that cannot be built fails the test with the factory's text.
  services.buildProvider = [](const ServiceEntry&, const std::string&) -> Result<providers::ProviderPtr> {
    return Error::New("unsupported transport type \"grpc\" for service \"picky\"");
  };
  auto other = Model::New(services, 120, 40);
  ui::Headless h2(other);
  h2.Start();
  answer(h2, "picky");
  answer(h2, "Picky");
  answer(h2, "https://picky.example/v1");
  h2.Key("enter");
  answer(h2, "sk-key");
  EXPECT_EQ(other.TestRes(), testFailed);
  EXPECT_THAT(h2.Plain(), HasSubstr("Connection failed: unsupported transport type"));
}

// The key is trimmed, stored in the secrets store under "custom/<id>/api_key", and referenced from
// the entry by that name. services.json never contains the key itself.
TEST_F(ServiceForm, SavingStoresTheKeyInTheSecretsStoreAndNotInTheFile) {
  acceptKey = "sk-loop-secret";
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "loop");
  answer(h, "Loopback");
  answer(h, service.URL() + "/v1");
  h.Key("enter");
  answer(h, " sk-loop-secret ");
  ASSERT_EQ(model.Current(), stepConfirm) << model.TestErr();
  EXPECT_EQ(built.back().second, "sk-loop-secret");
  EXPECT_THAT(h.Plain(), HasSubstr("Auth:    api_key"));
  h.Key("enter");
  ASSERT_TRUE(LastEmitted<DoneMsg>(h));
  auto entry = stored("loop");
  EXPECT_EQ(entry.Auth.SecretKey, "custom/loop/api_key");
  auto key = store::secrets::Get("custom/loop/api_key");
  ASSERT_TRUE(key.ok()) << key.error().Message();
  EXPECT_EQ(key.value(), "sk-loop-secret");
  auto file = platform::ReadFile(store::services::ConfigPath());
  ASSERT_TRUE(file.ok());
  EXPECT_THAT(file.value(), Not(HasSubstr("sk-loop-secret")));
}

TEST_F(ServiceForm, AFailedSaveStaysOnTheSummaryAndSavesNothing) {
  services.buildProvider = [](const ServiceEntry& entry, const std::string&) -> Result<providers::ProviderPtr> {
    return providers::ProviderPtr(std::make_shared<zelvik::testing::StubProvider>(entry.ID, entry.Name));
  };
  int keySaves = 0;
  services.saveKey = [&](const std::string&, const std::string&) {
    ++keySaves;
    // Only the first save of the key fails; every later call succeeds.
    return keySaves == 1 ? Error::New("keyring locked") : Error();
  };
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  answer(h, "stub");
  answer(h, "Stub");
  answer(h, "https://stub.example/v1");
  h.Key("enter");
  answer(h, "sk-stub");
  ASSERT_EQ(model.Current(), stepConfirm);
  h.Key("enter");
  h.RunTasks();
  EXPECT_FALSE(LastEmitted<DoneMsg>(h));
  EXPECT_EQ(model.Current(), stepConfirm);
  EXPECT_EQ(model.TestRes(), testFailed);
  // A failed save is shown through the test-failed state, with its text prefixed by "save key: ".
  EXPECT_EQ(model.TestErr(), "save key: keyring locked");
  EXPECT_THAT(h.Plain(), HasSubstr("x Save failed: save key: keyring locked"));
  store::services::InvalidateCache();
  auto config = store::services::Load();
  ASSERT_TRUE(config.ok());
  // The services file still has no entries, so nothing was written when the key save failed.
  EXPECT_TRUE(config.value().Services.empty());

  // A second Enter saves once the key can be stored.
  h.Key("enter");
  auto done = LastEmitted<DoneMsg>(h);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->ID, "stub");
  EXPECT_EQ(stored("stub").Name, "Stub");

  // A services file that cannot be parsed is left as it is and the form says why.
  store::services::InvalidateCache();
  // WriteFileAtomic also returns an Error that is false on success.
  ASSERT_FALSE(platform::WriteFileAtomic(store::services::ConfigPath(), "{broken", platform::FileAccess::OwnerOnly));
  auto again = Model::New(services, 120, 40);
  ui::Headless h2(again);
  h2.Start();
  answer(h2, "other");
  answer(h2, "Other");
  answer(h2, "https://other.example/v1");
  h2.Key("enter");
  answer(h2, "sk-other");
  h2.Key("enter");
  h2.RunTasks();
  EXPECT_EQ(again.Current(), stepConfirm);
  EXPECT_THAT(again.TestErr(), HasSubstr("services.json parse"));
  auto file = platform::ReadFile(store::services::ConfigPath());
  ASSERT_TRUE(file.ok());
  // The unparsable file is left byte for byte as it was.
  EXPECT_EQ(file.value(), "{broken");
}

// Editing starts from the stored entry, with its values prefilled and Ctrl+G ignored. The entry's
// own ID is allowed, while another entry's ID is taken. Saving keeps the fields the form never
// asks about: disabled state, headers, manual models and the secret key name. It replaces the
// key's value and keeps the entry in first place among the two.
TEST_F(ServiceForm, EditingKeepsWhatTheFormDoesNotAskFor) {
  ServiceEntry original{.ID = "work",
                        .Name = "Work",
                        .Enabled = false,
                        .Kind = "chat",
                        .Transport = {.Type = "openai_chat_completions",
                                      .BaseURL = service.URL() + "/v1",
                                      .Headers = {{"X-Team", "blue"}}},
                        .Auth = {.Mode = "api_key", .SecretKey = "custom/work/api_key"},
                        .Models = {.Source = "manual", .Manual = {"m-one", "m-two"}}};
  ASSERT_FALSE(store::services::AddService(original));
  ASSERT_FALSE(store::services::AddService({.ID = "other", .Name = "Other"}));
  acceptKey = "sk-new";

  auto model = Model::NewEdit(services, original, 120, 40);
  ui::Headless h(model);
  h.Start();
  auto plain = h.Plain();
  EXPECT_THAT(plain, HasSubstr("Edit Custom Service"));
  EXPECT_THAT(plain, Not(HasSubstr("Custom Service wizard")));
  EXPECT_THAT(plain, HasSubstr("> work"));

  // Ctrl+G changes nothing while editing.
  h.Key("ctrl+g");
  EXPECT_EQ(model.Current(), stepID);
  EXPECT_EQ(model.InputValue(stepID), "work");

  // Another entry's identifier is taken; its own is not.
  for (int i = 0; i < 4; ++i) h.Key("backspace");
  answer(h, "other");
  EXPECT_EQ(model.ErrorMsg(), "id \"other\" already in use");
  // Five backspaces erase "other".
  for (int i = 0; i < 5; ++i) h.Key("backspace");
  answer(h, "work");
  ASSERT_EQ(model.Current(), stepName);
  EXPECT_EQ(model.InputValue(stepName), "Work");
  // Typed text is appended to the prefilled name, giving "Work Team".
  answer(h, " Team");
  // An empty answer keeps the prefilled URL.
  answer(h, "");
  h.Key("enter");
  answer(h, "sk-new");
  ASSERT_EQ(model.Current(), stepConfirm) << model.TestErr();
  // The test went out with the entry's extra header.
  bool headerSent = false;
  for (const auto& request : service.Requests()) headerSent |= request.Header("X-Team") == "blue";
  EXPECT_TRUE(headerSent);
  EXPECT_THAT(h.Plain(), HasSubstr("Models:  manual"));
  h.Key("enter");
  ASSERT_TRUE(LastEmitted<DoneMsg>(h));

  auto entry = stored("work");
  EXPECT_EQ(entry.Name, "Work Team");
  EXPECT_FALSE(entry.Enabled);
  EXPECT_EQ(entry.Transport.Headers, (std::map<std::string, std::string>{{"X-Team", "blue"}}));
  EXPECT_EQ(entry.Models.Source, "manual");
  EXPECT_EQ(entry.Models.Manual, (std::vector<std::string>{"m-one", "m-two"}));
  EXPECT_EQ(entry.Auth.SecretKey, "custom/work/api_key");
  EXPECT_EQ(store::secrets::Get("custom/work/api_key").value(), "sk-new");
  store::services::InvalidateCache();
  auto config = store::services::Load();
  ASSERT_TRUE(config.ok());
  // Still two entries, so the edit replaced "work" in place instead of adding a copy.
  ASSERT_EQ(config.value().Services.size(), 2u);
  EXPECT_EQ(config.value().Services[0].ID, "work");
}

// Changing the ID while editing replaces the old entry, leaving one entry under the new ID. The
// original's empty transport type is saved as openai_chat_completions.
TEST_F(ServiceForm, RenamingAnEntryReplacesItUnderItsNewIdentifier) {
  ServiceEntry original{.ID = "old",
                        .Name = "Old",
                        .Enabled = true,
                        .Transport = {.BaseURL = service.URL() + "/v1"},
                        .Auth = {.Mode = "none"},
                        .Models = {.Source = "auto"}};
  ASSERT_FALSE(store::services::AddService(original));
  auto model = Model::NewEdit(services, original, 120, 40);
  ui::Headless h(model);
  h.Start();
  // Three backspaces erase "old". The two empty answers that follow keep the name and the URL.
  for (int i = 0; i < 3; ++i) h.Key("backspace");
  answer(h, "new");
  answer(h, "");
  answer(h, "");
  // The auth mode comes from the original entry. Because it is none, the next Enter goes straight
  // to the test.
  EXPECT_EQ(model.AuthMode(), "none");
  h.Key("enter");
  h.RunTasks();
  ASSERT_EQ(model.Current(), stepConfirm) << model.TestErr();
  h.Key("enter");
  ASSERT_TRUE(LastEmitted<DoneMsg>(h));
  store::services::InvalidateCache();
  auto config = store::services::Load();
  ASSERT_TRUE(config.ok());
  ASSERT_EQ(config.value().Services.size(), 1u);
  EXPECT_EQ(config.value().Services[0].ID, "new");
  EXPECT_EQ(config.value().Services[0].Transport.Type, "openai_chat_completions");
}

// Ctrl+G on the first step discards the typed text and fills ID, name and the normalised preset
// URL. It then jumps to the key step, step 5 of 7. A form created from the Anthropic preset also
// starts on the key step and takes that preset's transport type and ID.
TEST_F(ServiceForm, TheGeekAIPresetFillsTheFormAndLandsOnTheKeyStep) {
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  EXPECT_THAT(h.Plain(), HasSubstr("Tip: press Ctrl+G to apply GeekAI preset"));
  h.Type("some");
  h.Key("ctrl+g");
  auto preset = store::services::GetPreset("geekai");
  ASSERT_TRUE(preset);
  EXPECT_EQ(model.Current(), stepKey);
  EXPECT_EQ(model.InputValue(stepID), "geekai");
  EXPECT_EQ(model.InputValue(stepName), "GeekAI");
  EXPECT_EQ(model.InputValue(stepURL), store::services::NormalizeBaseURL(preset->BaseURL));
  EXPECT_THAT(h.Plain(), HasSubstr("OpenAI-compatible mode."));
  EXPECT_THAT(h.Plain(), HasSubstr("Step 5 of 7"));

  // The Anthropic preset, given at creation, brings its own transport.
  auto anthropic = store::services::GetPreset("geekai_anthropic");
  ASSERT_TRUE(anthropic);
  auto fromPreset = Model::NewFromPreset(services, *anthropic, 120, 40);
  EXPECT_EQ(fromPreset.Current(), stepKey);
  EXPECT_EQ(fromPreset.BuildEntry().Transport.Type, "anthropic_messages");
  EXPECT_EQ(fromPreset.BuildEntry().ID, "geekai-anthropic");
}

// Esc on the first step cancels the form. While a test is running, Enter starts nothing more.
// Leaving the test step makes a late result have no effect: the form stays on the key step and the
// result goes back to pending.
TEST_F(ServiceForm, EscLeavesFromTheFirstStepAndDropsATestWalkedAwayFrom) {
  auto model = Model::New(services, 120, 40);
  ui::Headless h(model);
  h.Start();
  h.Key("esc");
  EXPECT_TRUE(LastEmitted<CancelMsg>(h));

  auto form = Model::New(services, 120, 40);
  ui::Headless h2(form);
  h2.Start();
  answer(h2, "loop");
  answer(h2, "Loop");
  answer(h2, service.URL() + "/v1");
  h2.Key("enter");
  h2.Type("sk-key");
  h2.Key("enter");
  auto pending = h2.TakePending();
  ASSERT_EQ(form.TestRes(), testRunning);
  // A second Enter while the test runs starts nothing.
  h2.Key("enter");
  EXPECT_TRUE(h2.TakePending().empty());
  h2.Key("esc");
  EXPECT_EQ(form.Current(), stepKey);
  // The test ends after the user left; its result does not move the form.
  for (const auto& cmd : pending) {
    // Only the test-done message is delivered, and any other message a command returns is dropped.
    if (auto msg = cmd.RunTask(); msg.Is<testDoneMsg>()) h2.Send(msg);
  }
  EXPECT_EQ(form.Current(), stepKey);
  EXPECT_EQ(form.TestRes(), testPending);
}

// The frame for every step is checked at 80x24 and 200x60. The path visits the ID step, the key
// step via the preset, then auth, URL and name by Esc, then back to ID. Four Enters walk forward
// to the key step, a failing test shows its long error, and a passing retry reaches the summary.
// Seven distinct steps are seen in all.
TEST_F(ServiceForm, EveryStepFitsSmallAndLargeTerminals) {
  // A failing test with a long, hostile error text, then a passing one.
  bool fail = true;
  services.buildProvider = [&](const ServiceEntry& entry, const std::string&) -> Result<providers::ProviderPtr> {
    // 300 characters, a newline and a colour sequence, so wrapping and cleaning are both
    // exercised.
    if (fail) return Error::New(std::string(300, 'e') + "\n\x1b[31mred");
    return providers::ProviderPtr(std::make_shared<zelvik::testing::StubProvider>(entry.ID, entry.Name));
  };
  for (auto [width, height] : {std::pair{80, 24}, std::pair{200, 60}}) {
    fail = true;
    auto model = Model::New(services, width, height);
    ui::Headless h(model);
    h.Start();
    // The form's input width follows InputWidth for its terminal width.
    EXPECT_EQ(model.InputWidthNow(), InputWidth(width));
    std::set<int> seen;
    // Init-captures: clang before 16 cannot capture a structured binding by name.
    auto check = [&, width = width, height = height] {
      seen.insert(model.Current());
      auto view = h.View();
      EXPECT_LE(ui::Height(view), height) << view;
      EXPECT_LE(ui::Width(view), width) << view;
      EXPECT_THAT(view, Not(HasSubstr("\x1b[31m")));
    };
    check();
    h.Key("ctrl+g");  // with the preset note shown
    check();
    h.Key("esc");
    check();
    h.Key("esc");
    check();
    h.Key("esc");
    check();
    h.Key("esc");
    check();
    for (int i = 0; i < 4; ++i) {
      h.Key("enter");
      h.RunTasks();
    }
    answer(h, "sk-key");
    EXPECT_EQ(model.TestRes(), testFailed);
    check();
    fail = false;
    h.Key("enter");
    h.RunTasks();
    check();
    EXPECT_EQ(seen.size(), 7u);
  }
  // Pins InputWidth at three widths. A zero width yields 52, which is wider than the 36 given for
  // 60 columns.
  EXPECT_EQ(InputWidth(0), 52);
  EXPECT_EQ(InputWidth(60), 36);
  EXPECT_EQ(InputWidth(200), 72);
}

}  // namespace
}  // namespace zelvik::screens::serviceform
