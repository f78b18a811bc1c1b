// The secrets store over a real vault file and the in-memory credential store.
#include "store/secrets/secrets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/base64.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/keyring.h"
#include "store/secrets/vault.h"
#include "support/temp_home.h"

namespace zelvik::store::secrets {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::TempHome;

std::string Decoded(const std::string& base64) {
  std::string out;
  EXPECT_TRUE(Base64Decode(base64, out)) << base64;
  return out;
}

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.env().Set("USERNAME", "tester");
    home_.env().Set("ZELVIK_VAULT_CONTEXT", std::nullopt);
    SetCredentialStore(credentials_);
  }
  void TearDown() override {
    SetCredentialStore(nullptr);
    SetVaultContext("");
  }

  // Every target in the vault, opened with the current key.
  std::map<std::string, std::string> VaultContents() {
    const Key key = deriveKey().value;
    auto loaded = loadVault(key);
    EXPECT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded.value.unopenable);
    std::map<std::string, std::string> out;
    for (const auto& [target, encoded] : loaded.value.data) {
      out[target] = platform::crypto::Open(key, Decoded(encoded)).value;
    }
    return out;
  }

  std::vector<fs::path> SetAsideVaults() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(vaultPath().parent_path())) {
      if (entry.path().filename().string().rfind("vault.enc.corrupt-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  TempHome home_;
  std::shared_ptr<platform::MemoryCredentialStore> credentials_ = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(SecretsTest, SetWritesBothPlacesAndGetReadsTheVault) {
  ASSERT_TRUE(Set("groq", "gsk-123").ok());
  EXPECT_EQ(vaultPath(), home_.configHome() / "korwen" / "zelvik" / "vault.enc");
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/groq", "gsk-123"}}));
  EXPECT_EQ(credentials_->Get("zelvik/groq").value, "gsk-123");
  EXPECT_EQ(credentials_->UserOf("zelvik/groq"), "zelvik");

  // The vault answers first: a different credential value is not consulted.
  credentials_->Set("zelvik/groq", "zelvik", "stale");
  EXPECT_EQ(Get("groq").value, "gsk-123");

  EXPECT_EQ(zelvik::testing::FileMode(vaultPath()), 0600u);
  EXPECT_EQ(zelvik::testing::FileMode(vaultPath().parent_path()), 0700u);
  EXPECT_EQ(platform::ReadFile(vaultPath()).value.find("gsk-123"), std::string::npos);
}

TEST_F(SecretsTest, CredentialOnlyKeyIsReturnedTrimmedAndCopiedIntoTheVault) {
  credentials_->Set("zelvik/dust/access_token", "zelvik", "  tok-1\n");
  auto got = Get("dust/access_token");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value, "tok-1");
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/dust/access_token", "tok-1"}}));
  credentials_->Delete("zelvik/dust/access_token");
  EXPECT_EQ(Get("dust/access_token").value, "tok-1");
}

TEST_F(SecretsTest, AbsentAndBlankAreNotFound) {
  EXPECT_TRUE(IsNotFound(Get("nothing").err));
  EXPECT_EQ(Get("nothing").err.Message(), "secret not found");

  ASSERT_TRUE(Set("spaces", "   ").ok());
  EXPECT_EQ(VaultContents().at("zelvik/spaces"), "   ");
  EXPECT_TRUE(IsNotFound(Get("spaces").err));

  credentials_->Set("zelvik/blank", "zelvik", " \t ");
  EXPECT_TRUE(IsNotFound(Get("blank").err));
  credentials_->FailGet(Error::New("bus error"));
  EXPECT_TRUE(IsNotFound(Get("other").err));
}

TEST_F(SecretsTest, DeleteRemovesBothAndSucceedsWhenAbsent) {
  EXPECT_TRUE(Delete("never-stored").ok());
  EXPECT_TRUE(fs::exists(vaultPath()));

  ASSERT_TRUE(Set("groq", "k").ok());
  ASSERT_TRUE(Set("nvidia", "n").ok());
  ASSERT_TRUE(Delete("groq").ok());
  EXPECT_TRUE(IsNotFound(Get("groq").err));
  EXPECT_TRUE(credentials_->Get("zelvik/groq").err.Is(ErrorKind::NotFound));
  EXPECT_EQ(Get("nvidia").value, "n");
}

TEST_F(SecretsTest, DeleteReportsACredentialStoreFailureSoTheKeyCannotComeBack) {
  ASSERT_TRUE(Set("groq", "k").ok());
  credentials_->FailDelete(Error::New("access denied"));
  Error err = Delete("groq");
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.Message().find("access denied"), std::string::npos);
  EXPECT_EQ(Get("groq").value, "k") << "nothing half-deleted";
}

TEST_F(SecretsTest, CredentialStoreFailureOnSetIsIgnored) {
  credentials_->FailSet(Error::New("locked"));
  ASSERT_TRUE(Set("groq", "k").ok());
  EXPECT_EQ(Get("groq").value, "k");
}

TEST_F(SecretsTest, UnreadableVaultFailsSetWithoutTouchingTheCredentialStore) {
  fs::create_directories(vaultPath());  // a folder where the file should be
  EXPECT_FALSE(Set("groq", "k").ok());
  EXPECT_EQ(credentials_->Size(), 0u);
  EXPECT_FALSE(Delete("groq").ok());
}

TEST_F(SecretsTest, TruncatedVaultIsSetAsideAndReplaced) {
  ASSERT_TRUE(Set("old", "o").ok());
  const std::string whole = platform::ReadFile(vaultPath()).value;
  std::ofstream(vaultPath(), std::ios::trunc) << whole.substr(0, 5);
  credentials_->Delete("zelvik/old");

  ASSERT_TRUE(Set("new", "n").ok());
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/new", "n"}}));
  const auto aside = SetAsideVaults();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(platform::ReadFile(aside[0]).value, whole.substr(0, 5));
}

TEST_F(SecretsTest, VaultSealedUnderAnotherKeyIsRepairedFromTheCredentialStore) {
  ASSERT_TRUE(Set("groq", "g").ok());
  ASSERT_TRUE(Set("nvidia", "n").ok());
  const std::string sealedBefore = platform::ReadFile(vaultPath()).value;

  // The machine's user name changed: the derived key no longer opens the vault.
  home_.env().Set("USERNAME", "renamed");
  EXPECT_EQ(Get("groq").value, "g");
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/groq", "g"}}));
  const auto aside = SetAsideVaults();
  ASSERT_EQ(aside.size(), 1u) << "the unreadable vault is kept, not destroyed";
  EXPECT_EQ(platform::ReadFile(aside[0]).value, sealedBefore);

  EXPECT_EQ(Get("nvidia").value, "n");
  EXPECT_EQ(VaultContents().size(), 2u);
  EXPECT_EQ(SetAsideVaults().size(), 1u);
}

TEST_F(SecretsTest, ContextStringIsASetting) {
  ASSERT_TRUE(Set("groq", "g").ok());
  const Key defaultKey = deriveKey().value;
  SetVaultContext("|another-context");
  EXPECT_NE(deriveKey().value, defaultKey);
  EXPECT_TRUE(loadVault(deriveKey().value).value.unopenable);
  SetVaultContext("");
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|qamrot-depot-k7");
  EXPECT_EQ(deriveKey().value, defaultKey) << "the default is the documented context";
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|from-env");
  EXPECT_NE(deriveKey().value, defaultKey);
}

TEST_F(SecretsTest, WithoutTheSecretServiceLibraryKeysLiveInTheVaultAlone) {
  // A session bus is configured, but the library that would reach the keyring on it is not
  // installed: the system store holds nothing and every key is kept in the vault.
  home_.env().Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.root() / "bus").string());
  SetCredentialStore(platform::MakeSystemCredentialStore(std::chrono::seconds(5), "libzelvik-no-such-library.so.0"));
  ASSERT_TRUE(Set("groq", "gsk-1").ok());
  ASSERT_TRUE(Set("dust/access_token", "tok").ok());
  EXPECT_EQ(Get("groq").value, "gsk-1");
  EXPECT_EQ(VaultContents(),
            (std::map<std::string, std::string>{{"zelvik/groq", "gsk-1"}, {"zelvik/dust/access_token", "tok"}}));
  ASSERT_TRUE(Delete("groq").ok());
  EXPECT_TRUE(Get("groq").err.Is(ErrorKind::NotFound));
  EXPECT_EQ(Get("dust/access_token").value, "tok");
}

TEST_F(SecretsTest, EqualValuesAreSealedWithDifferentNonces) {
  ASSERT_TRUE(Set("a", "same").ok());
  ASSERT_TRUE(Set("b", "same").ok());
  auto loaded = loadVault(deriveKey().value);
  const std::string boxA = Decoded(loaded.value.data.at("zelvik/a"));
  const std::string boxB = Decoded(loaded.value.data.at("zelvik/b"));
  ASSERT_EQ(boxA.size(), 12u + 4u + 16u);
  EXPECT_NE(boxA.substr(0, 12), boxB.substr(0, 12));
  EXPECT_NE(boxA, boxB);
}

TEST_F(SecretsTest, ConcurrentSetsOfDifferentKeysAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kEach = 8;
  zelvik::testing::RunInThreads(kThreads, [](int t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_TRUE(Set(key, "v" + key).ok());
      EXPECT_EQ(Get(key).value, "v" + key);
    }
  });
  EXPECT_EQ(VaultContents().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zelvik::store::secrets
