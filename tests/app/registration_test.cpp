/*
 * Tests how registerAll fills a provider registry: built-in providers first in a fixed order, then
 * the enabled custom services from the saved services config, keeping the first entry per id and
 * skipping any whose id is taken or whose transport cannot be built. It also checks that stored
 * secrets reach providers, namely the omniroute address, the cliproxy credentials that are
 * generated once and kept, and per-service API keys, and that ReloadProviders swaps the default
 * registry. Every test runs with an in-memory credential store, the address variables unset, and
 * the services cache invalidated at both ends.
 */
#include "app/registration.h"

#include <gtest/gtest.h>

#include "platform/keyring.h"
#include "providers/cliproxy/cliproxy.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

namespace services = store::services;

// Makes a key-less chat entry aimed at port 1 on loopback; tests that send requests set their own
// base URL.
services::ServiceEntry entry(const std::string& id, const std::string& name, const std::string& transport,
                             bool enabled = true) {
  services::ServiceEntry e;
  e.ID = id;
  e.Name = name;
  e.Enabled = enabled;
  e.Kind = "chat";
  e.Transport.Type = transport;
  e.Transport.BaseURL = "http://127.0.0.1:1/v1";
  e.Auth.Mode = services::AuthModeNone;
  return e;
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
    // Unsetting the address variables leaves the defaults and stored values to decide the
    // omniroute and cliproxy addresses.
    home.env().Set("ZELVIK_OMNIROUTE_URL", std::nullopt);
    home.env().Set("ZELVIK_CLIPROXY_URL", std::nullopt);
    // Invalidating the cache makes registration read the config a test has just saved, and keeps
    // one test's services out of the next.
    services::InvalidateCache();
  }
  void TearDown() override {
    store::secrets::SetCredentialStore(nullptr);
    services::InvalidateCache();
  }
  zelvik::testing::TempHome home;
};

// Lists provider ids in registry order, which the first test compares as a whole.
std::vector<std::string> ids(const providers::Registry& r) {
  std::vector<std::string> out;
  for (const auto& p : r.All()) out.push_back(p->ID());
  return out;
}

TEST_F(Registration, BuiltInsFirstThenEnabledCustomServicesOnce) {
  services::Config config;
  config.Services = {
      entry("groq", "My Groq", services::TransportOpenAIChat),  // a built-in wins
      entry("mine", "Mine", services::TransportOpenAIChat),
      entry("mine", "Mine again", services::TransportOpenAIChat),  // the first one wins
      entry("off", "Disabled", services::TransportOpenAIChat, false),
      entry("weird", "Unknown transport", "carrier_pigeon"),  // cannot be built
  };
  ASSERT_FALSE(services::Save(config));
  providers::Registry r;
  registerAll(r);
  // Trace of the config: "groq" keeps the built-in, the second "mine" is dropped, "off" is
  // disabled and "weird" cannot be built, so "mine" alone is added after the built-ins.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"mock", "cliproxy", "dust", "cerebras", "agentrouter", "devin", "nvidia",
                                              "groq", "kiro", "omniroute", "youcom", "mine"}));
  EXPECT_EQ(r.Get("groq")->Name(), "Groq Cloud");
  EXPECT_EQ(r.Get("mine")->Name(), "Mine");
  EXPECT_TRUE(r.IsCustom("mine"));
  EXPECT_FALSE(r.IsCustom("groq"));
  // With nothing stored and no variable set, the omniroute name shows its default address.
  EXPECT_EQ(r.Get("omniroute")->Name(), "OmniRoute (http://localhost:20128)");
}

TEST_F(Registration, StoredValuesReachTheProviders) {
  // A stored address replaces the default one in the provider's name.
  ASSERT_FALSE(store::secrets::Set("omniroute_url", "http://127.0.0.1:9"));
  providers::Registry r;
  registerAll(r);
  EXPECT_EQ(r.Get("omniroute")->Name(), "OmniRoute (http://127.0.0.1:9)");

  // The local proxy: the default address, and credentials made up for this install and
  // kept, never the built-in ones of earlier versions.
  auto proxy = std::dynamic_pointer_cast<providers::cliproxy::Provider>(r.Get("cliproxy"));
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->BaseURL(), "http://localhost:8317");
  auto made = proxy->GetManager()->settings();
  // Credentials made for this install are 64 characters each, differ from each other, and are
  // written to the secrets store.
  EXPECT_EQ(made.ManagementPassword.size(), 64u);
  EXPECT_EQ(made.APIKey.size(), 64u);
  EXPECT_NE(made.ManagementPassword, made.APIKey);
  EXPECT_EQ(store::secrets::Get("cliproxy_management_password").value, made.ManagementPassword);
  EXPECT_EQ(store::secrets::Get("cliproxy_api_key").value, made.APIKey);
  // A second registry over the same store reads the stored pair back instead of making new ones.
  providers::Registry same;
  registerAll(same);
  auto kept = std::dynamic_pointer_cast<providers::cliproxy::Provider>(same.Get("cliproxy"))->GetManager()->settings();
  EXPECT_EQ(kept.ManagementPassword, made.ManagementPassword);
  EXPECT_EQ(kept.APIKey, made.APIKey);
  // Stored values of earlier versions, the same on every install, are replaced.
  ASSERT_FALSE(store::secrets::Set("cliproxy_management_password", "qorvix-ctrl-basis"));
  ASSERT_FALSE(store::secrets::Set("cliproxy_api_key", " pz-tarnum-hoven "));
  providers::Registry upgraded;
  registerAll(upgraded);
  auto fresh =
      std::dynamic_pointer_cast<providers::cliproxy::Provider>(upgraded.Get("cliproxy"))->GetManager()->settings();
  // Each replacement is 64 characters long and differs from both credentials made earlier.
  for (const auto& value : {fresh.ManagementPassword, fresh.APIKey}) {
    EXPECT_EQ(value.size(), 64u);
    EXPECT_NE(value, made.ManagementPassword);
    EXPECT_NE(value, made.APIKey);
  }
  EXPECT_EQ(store::secrets::Get("cliproxy_management_password").value, fresh.ManagementPassword);
  EXPECT_EQ(store::secrets::Get("cliproxy_api_key").value, fresh.APIKey);

  // With its own stored address and credentials, the proxy uses them and reports Custom(); the
  // surrounding spaces of " own-password " are dropped, giving "own-password".
  ASSERT_FALSE(store::secrets::Set("cliproxy_url", "http://127.0.0.1:9317"));
  ASSERT_FALSE(store::secrets::Set("cliproxy_management_password", " own-password "));
  ASSERT_FALSE(store::secrets::Set("cliproxy_api_key", "own-key"));
  providers::Registry again;
  registerAll(again);
  proxy = std::dynamic_pointer_cast<providers::cliproxy::Provider>(again.Get("cliproxy"));
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->BaseURL(), "http://127.0.0.1:9317");
  EXPECT_TRUE(proxy->Custom());
  EXPECT_EQ(proxy->GetManager()->settings().ManagementPassword, "own-password");
  EXPECT_EQ(proxy->GetManager()->settings().APIKey, "own-key");
}

// Built-in and custom providers get their stored keys in the one pass after registration;
// a service that takes no key sends none, even with a value stored under its identifier.
TEST_F(Registration, StoredKeysReachBuiltInAndCustomProviders) {
  // One server answers all three providers, so the newest request always belongs to the provider
  // just listed.
  zelvik::testing::LoopbackServer server;
  server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data": [{"id": "m1", "object": "model"}]})", "application/json");
  });
  home.env().Set("ZELVIK_OMNIROUTE_URL", server.URL());
  services::Config config;
  auto keyed = entry("keyed", "Keyed", services::TransportOpenAIChat);
  keyed.Transport.BaseURL = server.URL() + "/v1";
  keyed.Auth = {services::AuthModeAPIKey, "custom/keyed/api_key"};
  auto open = entry("open", "Open", services::TransportOpenAIChat);
  open.Transport.BaseURL = server.URL() + "/v1";
  config.Services = {keyed, open};
  ASSERT_FALSE(services::Save(config));
  // The omniroute key is stored under the provider's own id; "open" has a value under its id but
  // takes no key, so its listing must carry no Authorization header.
  ASSERT_FALSE(store::secrets::Set("omniroute", "or-key"));
  ASSERT_FALSE(store::secrets::Set("custom/keyed/api_key", "sk-keyed"));
  ASSERT_FALSE(store::secrets::Set("open", "never-sent"));

  providers::Registry r;
  registerAll(r);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"omniroute", "Bearer or-key"}, {"keyed", "Bearer sk-keyed"}, {"open", ""}};
  for (const auto& [id, authorization] : cases) {
    ASSERT_NE(r.Get(id), nullptr) << id;
    auto models = r.Get(id)->ListModels(Context::Background());
    ASSERT_TRUE(models.ok()) << id << ": " << models.err.Message();
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().Header("Authorization"), authorization) << id;
  }
}

TEST_F(Registration, ReloadSwapsTheDefaultRegistryAndKeyRefs) {
  // RegisterProviders installs the default registry that the reload later replaces.
  RegisterProviders();
  auto before = providers::DefaultRegistry();
  EXPECT_EQ(before->Get("later"), nullptr);
  services::Config config;
  auto later = entry("later", "Later", services::TransportOpenAIChat);
  later.Auth.Mode = services::AuthModeAPIKey;
  later.Auth.SecretKey = "custom/later/api_key";
  config.Services = {later};
  ASSERT_FALSE(services::Save(config));
  // Reload builds a new registry from the config just saved; the pointer taken before keeps the
  // old contents.
  ReloadProviders();
  auto after = providers::DefaultRegistry();
  ASSERT_NE(after->Get("later"), nullptr);
  EXPECT_EQ(before->Get("later"), nullptr) << "the old registry is left as it was";
  // A custom service resolves to its configured secret name, while a built-in or unknown id
  // resolves to the id itself.
  EXPECT_EQ(providers::resolveKeyRef("later"), "custom/later/api_key");
  EXPECT_EQ(providers::resolveKeyRef("groq"), "groq");
  EXPECT_EQ(providers::resolveKeyRef("no-such-provider"), "no-such-provider");
}

}  // namespace
}  // namespace zelvik::app
