// The provider wrapped around a user-defined service's adapter.
#include "app/custom_provider.h"

#include <gtest/gtest.h>

#include "support/stub_provider.h"

namespace zelvik::app {

using namespace store::services;
namespace {

// An adapter double that records what reaches it.
class RecordingAdapter final : public zelvik::testing::StubProvider,
                               public providers::KeyHolder,
                               public providers::ModelPreflight {
 public:
  // ListModels counts its calls and returns listError when one is set. PreflightModel always
  // refuses, naming the model, and SetKey keeps the key it was given.
  RecordingAdapter() : StubProvider("my-svc", "My Service") {}
  Result<std::vector<providers::Model>> ListModels(const Context&) override {
    ++listCalls;
    if (listError) return listError;
    return std::vector<providers::Model>{{"remote-model", "remote-model", 0, ""}};
  }
  void SetKey(const std::string& key) override { this->key = key; }
  Error PreflightModel(const Context&, const std::string& model) override {
    return Error::New("preflight " + model + " refused");
  }
  int listCalls = 0;
  Error listError;
  std::string key;
};

// Builds an API-key entry with the given model source and manual list. The secret reference in
// Auth is what the wrapper later reports as SecretKeyRef.
ServiceEntry EntryWith(const std::string& source, std::vector<std::string> manual) {
  ServiceEntry entry;
  entry.ID = "my-svc";
  entry.Name = "My Service";
  entry.Auth = {AuthModeAPIKey, "custom/my-svc/api_key"};
  entry.Models = {source, std::move(manual)};
  return entry;
}

TEST(CustomProvider, ManualModelsNeedNoRequest) {
  auto inner = std::make_shared<RecordingAdapter>();
  inner->listError = Error::New("connection refused", ErrorKind::ConnectionRefused);
  // The adapter is set to fail, so any request that reached it would surface as an error.
  CustomProvider provider(inner, EntryWith(ModelSourceManual, {"qwen-2.5", "llama-3"}));
  auto models = provider.ListModels(Context::Background());
  ASSERT_TRUE(models.ok());
  ASSERT_EQ(models.value.size(), 2u);
  EXPECT_EQ(models.value[0].ID, "qwen-2.5");
  EXPECT_EQ(models.value[0].Name, "qwen-2.5");
  EXPECT_EQ(models.value[1].ID, "llama-3");
  // The manual names are returned without calling the adapter. Each name serves as both ID and
  // Name.
  EXPECT_EQ(inner->listCalls, 0);
}

TEST(CustomProvider, OtherSourcesAskTheServiceAndWrapItsError) {
  auto inner = std::make_shared<RecordingAdapter>();
  // With the automatic source, the manual list is ignored and the adapter's models are returned.
  CustomProvider automatic(inner, EntryWith(ModelSourceAuto, {"ignored"}));
  EXPECT_EQ(automatic.ListModels(Context::Background()).value.at(0).ID, "remote-model");
  // A manual source with an empty list also falls back to asking the service.
  CustomProvider emptyManual(inner, EntryWith(ModelSourceManual, {}));
  EXPECT_EQ(emptyManual.ListModels(Context::Background()).value.at(0).ID, "remote-model");
  EXPECT_EQ(inner->listCalls, 2);

  inner->listError = Error::New("connection refused", ErrorKind::ConnectionRefused);
  auto failed = automatic.ListModels(Context::Background());
  // The adapter's error is wrapped with the service ID and a "cannot load models" prefix, while
  // its ErrorKind is preserved.
  EXPECT_EQ(failed.err.Message(), "custom service \"my-svc\": cannot load models: connection refused");
  EXPECT_TRUE(failed.err.Is(ErrorKind::ConnectionRefused));
}

TEST(CustomProvider, CapabilitiesForwardOrDefault) {
  auto inner = std::make_shared<RecordingAdapter>();
  providers::ProviderPtr provider = std::make_shared<CustomProvider>(inner, EntryWith(ModelSourceAuto, {}));
  EXPECT_EQ(provider->ID(), "my-svc");
  EXPECT_EQ(provider->Name(), "My Service");
  // KeyHolder and ModelPreflight calls are forwarded to the adapter. KeyReference is answered by
  // the wrapper from the entry's Auth.
  providers::As<providers::KeyHolder>(provider)->SetKey("sk-1");
  EXPECT_EQ(inner->key, "sk-1");
  EXPECT_EQ(providers::As<providers::ModelPreflight>(provider)->PreflightModel(Context::Background(), "m").Message(),
            "preflight m refused");
  EXPECT_EQ(providers::As<providers::KeyReference>(provider)->SecretKeyRef(), "custom/my-svc/api_key");

  // An adapter without the capabilities: SetKey does nothing, preflight succeeds.
  auto plain = std::make_shared<zelvik::testing::StubProvider>("plain", "Plain");
  CustomProvider wrapped(plain, EntryWith(ModelSourceAuto, {}));
  wrapped.SetKey("ignored");
  EXPECT_TRUE(wrapped.PreflightModel(Context::Background(), "m").ok());
}

}  // namespace
}  // namespace zelvik::app
