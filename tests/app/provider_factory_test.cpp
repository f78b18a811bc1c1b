// Building providers for custom services, checked against real loopback servers.
#include "app/provider_factory.h"

#include <gtest/gtest.h>

#include "store/secrets/secrets.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::app {

using namespace store::services;
namespace {

using zelvik::testing::LoopbackServer;
using zelvik::testing::TempHome;

// Each test gets an in-memory credential store, and the loopback server lists one model at
// /v1/models, so a successful listing proves a request reached it.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
    server_.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data": [{"id": "llama-3.3-70b", "object": "model"}]})", "application/json");
    });
  }
  void TearDown() override { store::secrets::SetCredentialStore(nullptr); }

  // Builds an enabled chat service that needs an API key stored under "custom/local-svc/api_key",
  // lists its models automatically and sends an extra X-Org header. "/v1" is appended to the base
  // URL except for TransportAnthropicMessages; that transport's requests still reach "/v1/models",
  // as its test checks.
  ServiceEntry Entry(const std::string& transport) {
    ServiceEntry entry;
    entry.ID = "local-svc";
    entry.Name = "Local";
    entry.Enabled = true;
    entry.Kind = "chat";
    entry.Transport = {
        transport, server_.URL() + (transport == TransportAnthropicMessages ? "" : "/v1"), {{"X-Org", "team"}}};
    entry.Auth = {AuthModeAPIKey, "custom/local-svc/api_key"};
    entry.Models.Source = ModelSourceAuto;
    return entry;
  }

  TempHome home_;
  LoopbackServer server_;
};

TEST_F(FactoryTest, OpenAIStyleUsesTheStoredKeyAndHeaders) {
  ASSERT_TRUE(store::secrets::Set("custom/local-svc/api_key", "sk-stored").ok());
  auto built = BuildProvider(Entry(TransportOpenAIChat));
  ASSERT_TRUE(built.ok()) << built.err.Message();
  const auto& provider = built.value;
  EXPECT_EQ(provider->ID(), "local-svc");
  EXPECT_EQ(provider->Name(), "Local");
  EXPECT_EQ(provider->GetKind(), "chat");
  EXPECT_TRUE(provider->RequiresKey());
  // The built provider exposes its secret reference, the name the key is read from.
  EXPECT_EQ(providers::As<providers::KeyReference>(provider)->SecretKeyRef(), "custom/local-svc/api_key");

  auto models = provider->ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << models.err.Message();
  ASSERT_FALSE(server_.Requests().empty());
  // The newest recorded request is the model listing just made, so its headers show what the
  // provider sends.
  const auto request = server_.Requests().back();
  EXPECT_EQ(request.path, "/v1/models");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-stored");
  EXPECT_EQ(request.Header("X-Org"), "team");

  // The override wins over the stored key.
  auto overridden = BuildProviderWithKey(Entry(""), "sk-typed");
  ASSERT_TRUE(overridden.ok());
  ASSERT_TRUE(overridden.value->ListModels(Context::Background()).ok());
  EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer sk-typed");
}

TEST_F(FactoryTest, AnthropicStyleSendsItsKeyHeader) {
  ASSERT_TRUE(store::secrets::Set("custom/local-svc/api_key", "ak-1").ok());
  auto built = BuildProvider(Entry(TransportAnthropicMessages));
  ASSERT_TRUE(built.ok()) << built.err.Message();
  // The listing's result is not checked; only the request it made matters here.
  built.value->ListModels(Context::Background());
  ASSERT_FALSE(server_.Requests().empty());
  EXPECT_EQ(server_.Requests().back().path, "/v1/models");
  // This transport puts the key in x-api-key, while the custom header is still sent.
  EXPECT_EQ(server_.Requests().back().Header("x-api-key"), "ak-1");
  EXPECT_EQ(server_.Requests().back().Header("X-Org"), "team");
}

TEST_F(FactoryTest, KeyModesAndManualModels) {
  // A key mode without a stored key still builds; the provider asks for one.
  ServiceEntry entry = Entry(TransportOpenAIChat);
  // Port 9 on loopback has no listener, so any network listing would fail; success proves the
  // manual list is returned without one.
  entry.Transport.BaseURL = "http://127.0.0.1:9/v1";  // nothing listens there
  entry.Models = {ModelSourceManual, {"m1", "m2"}};
  auto built = BuildProvider(entry);
  ASSERT_TRUE(built.ok());
  EXPECT_TRUE(built.value->RequiresKey());
  auto models = built.value->ListModels(Context::Background());
  ASSERT_TRUE(models.ok()) << "a manual list needs no network";
  // The two manual model names come back as two models.
  EXPECT_EQ(models.value.size(), 2u);

  // With AuthModeNone and no secret name the built provider no longer requires a key.
  entry.Auth = {AuthModeNone, ""};
  EXPECT_FALSE(BuildProvider(entry).value->RequiresKey());
}

TEST_F(FactoryTest, InvalidEntriesAndUnknownTransports) {
  ServiceEntry entry = Entry("grpc_stream");
  // The error names both the transport type and the service id.
  EXPECT_EQ(BuildProvider(entry).err.Message(), "unsupported transport type \"grpc_stream\" for service \"local-svc\"");
  entry = Entry(TransportOpenAIChat);
  // Plain http to an address other than localhost is rejected when the provider is built.
  entry.Transport.BaseURL = "http://10.1.2.3/v1";
  EXPECT_EQ(BuildProvider(entry).err.Message(),
            "service \"local-svc\" invalid: base URL must use https:// (or http://localhost for local proxies)");
}

}  // namespace
}  // namespace zelvik::app
