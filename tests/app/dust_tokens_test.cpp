// The Dust sign-in entries kept in the secrets store, and signing out of both sessions.
#include "app/dust_tokens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/keyring.h"
#include "store/secrets/secrets.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

class DustTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    store::secrets::SetCredentialStore(std::make_shared<platform::MemoryCredentialStore>());
    std::filesystem::create_directories(bin);
    home.env().Set("PATH", bin.string());
  }
  void TearDown() override { store::secrets::SetCredentialStore(nullptr); }
  void SignIn() {
    SecretsTokenStore tokens;
    for (const char* name : {"dust/access_token", "dust/refresh_token", "dust/workspace_id", "dust/region"}) {
      ASSERT_FALSE(tokens.Set(name, std::string("value of ") + name));
    }
  }
  bool AnyEntryLeft() {
    for (const char* name : {"dust/access_token", "dust/refresh_token", "dust/workspace_id", "dust/region"}) {
      if (store::secrets::Get(name).ok()) return true;
    }
    return false;
  }

  zelvik::testing::TempHome home;
  std::filesystem::path bin = home.root() / "bin";
};

TEST_F(DustTokens, EntriesLiveInTheSecretsStore) {
  SecretsTokenStore tokens;
  ASSERT_FALSE(tokens.Set("dust/access_token", "a.b.c"));
  EXPECT_EQ(store::secrets::Get("dust/access_token").value, "a.b.c");
  EXPECT_FALSE(tokens.Delete("dust/access_token"));
  EXPECT_TRUE(tokens.Get("dust/access_token").err.Is(ErrorKind::NotFound));
  EXPECT_FALSE(tokens.Delete("dust/access_token"));  // already gone is no failure
}

TEST_F(DustTokens, LogoutEndsTheProgramsOwnSessionToo) {
  // Without the tool, our own session is all there is to end.
  SignIn();
  EXPECT_FALSE(LogoutDust());
  EXPECT_FALSE(AnyEntryLeft());

  // With a tool that fails, its failure is reported, and our session is ended all the same.
  auto tool = bin / "dust";
  std::ofstream(tool)
      << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 0.4.5; exit 0; fi\necho 'not signed in'; exit 1\n";
  chmod(tool.c_str(), 0755);
  SignIn();
  EXPECT_EQ(LogoutDust().Message(), "dust logout: not signed in");
  EXPECT_FALSE(AnyEntryLeft());
}

}  // namespace
}  // namespace zelvik::app
