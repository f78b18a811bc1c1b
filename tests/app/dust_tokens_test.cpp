// The Dust sign-in entries kept in the secrets store, and signing out.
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

// Signing out deletes the program's own entries; no outside Dust tool is run for it, and
// an entry that cannot be deleted is reported rather than left silently signed in.
TEST_F(DustTokens, LogoutDeletesTheProgramsOwnSession) {
  auto tool = bin / "dust";
  std::ofstream(tool) << "#!/bin/sh\ntouch " << (home.root() / "ran").string() << "\n";
  chmod(tool.c_str(), 0755);
  SignIn();
  EXPECT_FALSE(LogoutDust());
  EXPECT_FALSE(AnyEntryLeft());
  EXPECT_FALSE(std::filesystem::exists(home.root() / "ran"));
  EXPECT_FALSE(LogoutDust()) << "signed out already is no failure";

  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  store::secrets::SetCredentialStore(credentials);
  SignIn();
  credentials->FailDelete(Error::New("keyring locked"));
  EXPECT_EQ(LogoutDust().Message(), "the stored Dust tokens could not be deleted");
  EXPECT_TRUE(store::secrets::Get("dust/access_token").ok());
}

}  // namespace
}  // namespace zelvik::app
