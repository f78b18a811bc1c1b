// The secrets store over a real vault file and the in-memory credential store.
#include "store/secrets/secrets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/base64.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/keyring.h"
#include "store/secrets/vault.h"
#include "support/temp_home.h"

namespace zelvik::store::secrets {
namespace {

namespace fs = std::filesystem;
using zelvik::testing::TempHome;

// A failed decode is recorded as a test failure, but the partial output is still returned.
std::string Decoded(const std::string& base64) {
  std::string out;
  EXPECT_TRUE(Base64Decode(base64, out)) << base64;
  return out;
}

// Each test gets its own TempHome and a shared in-memory credential store. The test keeps a handle
// to that store so it can inspect it and inject failures while secrets uses the same object.
class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // USERNAME is fixed and ZELVIK_VAULT_CONTEXT is cleared because the legacy derived key depends
    // on both; this keeps that key the same in every run.
    home_.env().Set("USERNAME", "tester");
    home_.env().Set("ZELVIK_VAULT_CONTEXT", std::nullopt);
    SetCredentialStore(credentials_);
  }
  void TearDown() override {
    // Removes the store and clears the context override so the next test starts from defaults.
    SetCredentialStore(nullptr);
    SetVaultContext("");
  }

  // Every target in the vault, opened with the stored key.
  std::map<std::string, std::string> VaultContents() {
    // Each vault entry is the base64 of a sealed box, opened here with the vault's own key.
    auto vault = openVault(*credentials_, false);
    EXPECT_TRUE(vault.ok()) << vault.err.Message();
    std::map<std::string, std::string> out;
    for (const auto& [target, encoded] : vault.value.data) {
      out[target] = platform::crypto::Open(vault.value.key, Decoded(encoded)).value;
    }
    return out;
  }

  // The vault key kept in the credential store.
  Key StoredKey() {
    std::string bytes;
    // The key is stored base64-encoded under kVaultKeyTarget. copy_n is bounded by the smaller
    // size, so a decode of the wrong length cannot overrun the Key array; the size check above
    // flags that case.
    EXPECT_TRUE(Base64Decode(credentials_->Get(kVaultKeyTarget).value, bytes));
    Key key{};
    EXPECT_EQ(bytes.size(), key.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
    return key;
  }

  std::vector<fs::path> SetAsideVaults() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(vaultPath().parent_path())) {
      // rfind with position 0 is a starts-with test, so only set-aside copies of the vault match.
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
  // Names are stored with a "zelvik/" prefix in both places, and the credential entry's user is
  // "zelvik".
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/groq", "gsk-123"}}));
  EXPECT_EQ(credentials_->Get("zelvik/groq").value, "gsk-123");
  EXPECT_EQ(credentials_->UserOf("zelvik/groq"), "zelvik");

  // The vault answers first: a different credential value is not consulted.
  credentials_->Set("zelvik/groq", "zelvik", "stale");
  EXPECT_EQ(Get("groq").value, "gsk-123");

  EXPECT_EQ(zelvik::testing::FileMode(vaultPath()), 0600u);
  EXPECT_EQ(zelvik::testing::FileMode(vaultPath().parent_path()), 0700u);
  // The vault file on disk never contains the plaintext value.
  EXPECT_EQ(platform::ReadFile(vaultPath()).value.find("gsk-123"), std::string::npos);
}

TEST_F(SecretsTest, CredentialOnlyKeyIsReturnedTrimmedAndCopiedIntoTheVault) {
  // The value found only in the credential store is trimmed and copied into the vault. After the
  // credential copy is deleted, Get still answers from the vault.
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

  // Set stores a blank value as given, but Get treats a value that is only whitespace as not
  // found, whether it comes from the vault or from the credential store.
  ASSERT_TRUE(Set("spaces", "   ").ok());
  EXPECT_EQ(VaultContents().at("zelvik/spaces"), "   ");
  EXPECT_TRUE(IsNotFound(Get("spaces").err));

  credentials_->Set("zelvik/blank", "zelvik", " \t ");
  EXPECT_TRUE(IsNotFound(Get("blank").err));
  // A credential store that cannot be read withholds the vault's key as well: the vault is
  // reported, not taken for empty.
  credentials_->FailGet(Error::New("bus error"));
  auto unreachable = Get("other");
  EXPECT_TRUE(IsVaultUnopenable(unreachable.err));
  EXPECT_NE(unreachable.err.Message().find("bus error"), std::string::npos) << unreachable.err.Message();
}

TEST_F(SecretsTest, DeleteRemovesBothAndSucceedsWhenAbsent) {
  // Deleting a name that was never stored succeeds and still leaves a vault file behind.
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
  // When the credential delete fails, Delete returns that error and keeps the vault entry as well,
  // so both places still agree on the value.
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
  // A folder sits where the vault file belongs, so Set fails before writing anything. The store's
  // size of 0 shows that not even a vault key was put there.
  fs::create_directories(vaultPath());  // a folder where the file should be
  EXPECT_FALSE(Set("groq", "k").ok());
  EXPECT_EQ(credentials_->Size(), 0u);
  EXPECT_FALSE(Delete("groq").ok());
}

TEST_F(SecretsTest, TheVaultKeyIsRandomAndKeptInTheCredentialStore) {
  ASSERT_TRUE(Set("groq", "g").ok());
  const std::string sealed = platform::ReadFile(vaultPath()).value;
  // The vault opens with the random stored key but not with the legacy derived key. Because the
  // store accepted the key, no key file was written.
  EXPECT_TRUE(platform::crypto::Open(StoredKey(), sealed).ok());
  EXPECT_FALSE(platform::crypto::Open(deriveLegacyKey().value, sealed).ok()) << "not derived from public facts";
  EXPECT_FALSE(fs::exists(keyFilePath()));

  // Another vault in another data folder gets a key of its own.
  const Key first = StoredKey();
  // A second TempHome with an empty store produces a new vault. credentials_ is pointed at that
  // store so StoredKey reads the new key.
  TempHome other;
  auto otherStore = std::make_shared<platform::MemoryCredentialStore>();
  SetCredentialStore(otherStore);
  ASSERT_TRUE(Set("groq", "g").ok());
  credentials_ = otherStore;
  EXPECT_NE(StoredKey(), first);
}

TEST_F(SecretsTest, WithoutACredentialStoreTheKeyIsAnOwnerOnlyFile) {
  // No store at all, and one that refuses to take the key.
  auto refusing = std::make_shared<platform::MemoryCredentialStore>();
  refusing->FailSet(Error::New("locked"));
  // Two cases: no store at all, and a store whose Set fails. In both, the key falls back to
  // keyFilePath with mode 0600 and holds the base64 of 32 bytes, trimmed before decoding, while
  // the store stays without a key.
  const std::vector<platform::CredentialStorePtr> stores = {std::make_shared<platform::NoCredentialStore>(), refusing};
  for (const auto& store : stores) {
    TempHome home;
    SetCredentialStore(store);
    ASSERT_TRUE(Set("groq", "gsk-1").ok());
    EXPECT_EQ(zelvik::testing::FileMode(keyFilePath()), 0600u);
    std::string key;
    ASSERT_TRUE(Base64Decode(std::string(text::TrimSpace(platform::ReadFile(keyFilePath()).value)), key));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(Get("groq").value, "gsk-1");
    EXPECT_TRUE(store->Get(kVaultKeyTarget).err.Is(ErrorKind::NotFound));
  }
}

// A vault as earlier versions wrote it: sealed, with every secret, under the derived key.
void WriteLegacyVault(const std::map<std::string, std::string>& secrets) {
  // Each value is sealed with the derived key and base64-encoded under a "zelvik/" name, and the
  // vault itself is saved under that same key.
  const Key key = deriveLegacyKey().value;
  VaultData data;
  for (const auto& [name, value] : secrets)
    data["zelvik/" + name] = Base64Encode(platform::crypto::Seal(key, value).value);
  ASSERT_TRUE(saveVault(key, data).ok());
}

TEST_F(SecretsTest, AVaultOfAnEarlierVersionIsMigratedAndSurvivesAHostRename) {
  const std::map<std::string, std::string> secrets = {
      {"groq", "gsk-1"}, {"nvidia", "nv-2"}, {"dust/access_token", "tok-3"}, {"custom/x/api_key", "c-4"}};
  WriteLegacyVault(secrets);
  // A fresh, empty store means Get can answer only from the legacy vault, and no vault key exists
  // yet.
  credentials_ = std::make_shared<platform::MemoryCredentialStore>();  // no copies of the secrets
  SetCredentialStore(credentials_);

  // The first Get migrates the vault: it is resealed at once under a random key kept in the store,
  // so the derived key no longer opens it.
  EXPECT_EQ(Get("groq").value, "gsk-1");
  const std::string migrated = platform::ReadFile(vaultPath()).value;
  EXPECT_FALSE(platform::crypto::Open(deriveLegacyKey().value, migrated).ok()) << "sealed again at once";
  EXPECT_TRUE(platform::crypto::Open(StoredKey(), migrated).ok());

  // The derived key changes as it would with a renamed machine (its context string, then
  // the user name): every key is still there, and new ones can be saved.
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|after-the-rename");
  home_.env().Set("USERNAME", "renamed");
  for (const auto& [name, value] : secrets) EXPECT_EQ(Get(name).value, value) << name;
  ASSERT_TRUE(Set("youcom", "y-5").ok());
  EXPECT_EQ(VaultContents().size(), secrets.size() + 1);
}

TEST_F(SecretsTest, AVaultNoKeyOpensIsReportedKeptAndOpensOnRetry) {
  ASSERT_TRUE(Set("groq", "g").ok());
  ASSERT_TRUE(Set("nvidia", "n").ok());
  const std::string sealed = platform::ReadFile(vaultPath()).value;
  // The sealed bytes and the base64 key are kept so the test can compare the vault afterwards and
  // restore the key later.
  const std::string key = credentials_->Get(kVaultKeyTarget).value;
  // The credential store lost the key (another keyring, a reinstalled system) and the copy
  // of one secret.
  ASSERT_TRUE(credentials_->Delete(kVaultKeyTarget).ok());
  ASSERT_TRUE(credentials_->Delete("zelvik/nvidia").ok());

  // When the vault cannot be opened, Get falls back to the credential copy. "nvidia" has no copy
  // left, so it reports the vault as unopenable.
  EXPECT_EQ(Get("groq").value, "g") << "the credential store's copy still answers";
  auto missing = Get("nvidia");
  EXPECT_TRUE(IsVaultUnopenable(missing.err)) << missing.err.Message();
  // While the vault cannot be opened, Set and Delete are refused and leave both stores as they
  // were. The vault stays byte-for-byte the same and is not set aside on its own.
  Error set = Set("youcom", "y");
  EXPECT_TRUE(IsVaultUnopenable(set)) << set.Message();
  EXPECT_TRUE(credentials_->Get("zelvik/youcom").err.Is(ErrorKind::NotFound)) << "nothing half-saved";
  EXPECT_TRUE(IsVaultUnopenable(Delete("groq")));
  EXPECT_EQ(credentials_->Get("zelvik/groq").value, "g") << "nothing half-deleted";
  EXPECT_EQ(platform::ReadFile(vaultPath()).value, sealed) << "the vault is kept as it was";
  EXPECT_TRUE(SetAsideVaults().empty());

  // The key is back (the keyring unlocked, say): the same vault opens again.
  ASSERT_TRUE(credentials_->Set(kVaultKeyTarget, "zelvik", key).ok());
  EXPECT_EQ(Get("nvidia").value, "n");
  EXPECT_FALSE(SetAsideUnopenableVault().ok()) << "a vault that opens is not moved";
  EXPECT_TRUE(SetAsideVaults().empty());
}

TEST_F(SecretsTest, ADamagedVaultIsSetAsideOnlyWhenAskedTo) {
  // With no vault file yet, setting aside reports NotFound.
  EXPECT_TRUE(SetAsideUnopenableVault().err.Is(ErrorKind::NotFound));
  ASSERT_TRUE(Set("old", "o").ok());
  const std::string whole = platform::ReadFile(vaultPath()).value;
  // The vault is cut to its first 5 bytes so no key opens it. The credential copy is removed so
  // nothing else can answer.
  std::ofstream(vaultPath(), std::ios::trunc) << whole.substr(0, 5);
  credentials_->Delete("zelvik/old");

  EXPECT_TRUE(IsVaultUnopenable(Set("new", "n")));
  EXPECT_EQ(platform::ReadFile(vaultPath()).value, whole.substr(0, 5));

  // The explicit call moves the damaged file to a "vault.enc.corrupt-" name with its bytes intact
  // and returns that path. The next Set then starts an empty vault that holds only the new secret.
  auto aside = SetAsideUnopenableVault();
  ASSERT_TRUE(aside.ok()) << aside.err.Message();
  EXPECT_EQ(SetAsideVaults(), std::vector<fs::path>{aside.value});
  EXPECT_EQ(platform::ReadFile(aside.value).value, whole.substr(0, 5));
  ASSERT_TRUE(Set("new", "n").ok());
  EXPECT_EQ(VaultContents(), (std::map<std::string, std::string>{{"zelvik/new", "n"}}));
}

TEST_F(SecretsTest, OnlyOldVaultsReadTheContextString) {
  const Key defaultKey = deriveLegacyKey().value;
  // SetVaultContext overrides the legacy context, and an empty string goes back to the default.
  SetVaultContext("|another-context");
  EXPECT_NE(deriveLegacyKey().value, defaultKey);
  SetVaultContext("");
  // The test asserts this environment value gives the same key as no override at all.
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|qamrot-depot-k7");
  EXPECT_EQ(deriveLegacyKey().value, defaultKey) << "the default is the documented context";
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|from-env");
  EXPECT_NE(deriveLegacyKey().value, defaultKey);
  // A vault of this version does not depend on it.
  ASSERT_TRUE(Set("groq", "g").ok());
  home_.env().Set("ZELVIK_VAULT_CONTEXT", "|yet-another");
  EXPECT_EQ(Get("groq").value, "g");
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
  auto vault = openVault(*credentials_, false);
  ASSERT_TRUE(vault.ok()) << vault.err.Message();
  const std::string boxA = Decoded(vault.value.data.at("zelvik/a"));
  const std::string boxB = Decoded(vault.value.data.at("zelvik/b"));
  // Two seals of the same 4-byte value differ in their 12-byte prefix, which the test compares as
  // the nonce. With the remaining 16 bytes, each box comes to 32 bytes.
  ASSERT_EQ(boxA.size(), 12u + 4u + 16u);
  EXPECT_NE(boxA.substr(0, 12), boxB.substr(0, 12));
  EXPECT_NE(boxA, boxB);
}

TEST_F(SecretsTest, ConcurrentSetsOfDifferentKeysAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kEach = 8;
  // 8 threads times 8 distinct keys, each set and then read back in the same thread. Ending with
  // 64 vault entries shows that no save overwrote another.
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
