// The stores used by other processes of the program (tests/fakes/store_writer): two
// writing at once keep every change of both, and a vault opened on a renamed machine
// keeps every key.
#include <gtest/gtest.h>

#include <thread>

#include "core/base64.h"
#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/secrets/vault.h"
#include "store/services/config.h"
#include "support/run_program.h"
#include "support/temp_home.h"

namespace zelvik::store {
namespace {

TEST(TwoProcesses, PresetsKeysAndServicesOfBothAreAllKept) {
  zelvik::testing::TempHome home;
  constexpr int kEach = 200;
  zelvik::testing::ProgramResult results[2];
  std::thread writers[2];
  const char* prefixes[2] = {"a", "b"};
  for (int w = 0; w < 2; ++w) {
    writers[w] = std::thread([&, w] {
      results[w] = zelvik::testing::RunProgram({ZELVIK_STORE_WRITER, "hammer", prefixes[w], std::to_string(kEach)});
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& result : results) ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

  secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  const auto presets = prefs::GetPrompts();
  services::InvalidateCache();
  const auto config = services::Load();
  ASSERT_TRUE(config.ok()) << config.err.Message();
  std::size_t keys = 0;
  for (const char* prefix : prefixes) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = std::string(prefix) + "-" + std::to_string(i);
      auto preset = presets.find(name);
      EXPECT_TRUE(preset != presets.end() && preset->second == "preset " + name) << name;
      auto key = secrets::Get(name);
      EXPECT_EQ(key.value, "key " + name) << key.err.Message();
      keys += key.ok() ? 1 : 0;
    }
  }
  secrets::SetCredentialStore(nullptr);
  EXPECT_EQ(presets.size(), 2u * kEach);
  EXPECT_EQ(keys, 2u * kEach);
  EXPECT_EQ(config.value.Services.size(), 2u * kEach / 4);
}

// Reads `names` from the vault in a writer process, under `host` when not empty; the
// output is "name=value" or "name=error: ..." a line. Empty when the host name cannot be
// changed on this system.
std::string ReadSecrets(const std::string& host, const std::vector<std::string>& names, bool& hostChanged) {
  std::vector<std::string> argv = {ZELVIK_STORE_WRITER};
  if (!host.empty()) argv.insert(argv.end(), {"--host", host});
  argv.push_back("get-secrets");
  argv.insert(argv.end(), names.begin(), names.end());
  const auto result = zelvik::testing::RunProgram(argv);
  hostChanged = result.exitCode != 77;
  EXPECT_TRUE(result.exitCode == 0 || !hostChanged) << result.out << result.err;
  return result.out;
}

TEST(HostRename, AVaultOpenedOnceBeforeTheRenameKeepsEveryKey) {
  zelvik::testing::TempHome home;
  // A vault as earlier versions wrote it, under the key derived from this host's name.
  const secrets::Key legacy = secrets::deriveLegacyKey().value;
  secrets::VaultData data;
  for (const char* name : {"groq", "nvidia", "dust/access_token"}) {
    data[std::string("zelvik/") + name] = Base64Encode(platform::crypto::Seal(legacy, std::string("v-") + name).value);
  }
  ASSERT_TRUE(secrets::saveVault(legacy, data).ok());
  const std::string before = platform::ReadFile(secrets::vaultPath()).value;
  const std::vector<std::string> names = {"groq", "nvidia", "dust/access_token"};
  const std::string all = "groq=v-groq\nnvidia=v-nvidia\ndust/access_token=v-dust/access_token\n";

  // Renamed before this version ever opened it: nothing opens it, and nothing touches it.
  bool renamed = false;
  const std::string unopened = ReadSecrets("renamed-laptop", names, renamed);
  if (!renamed) GTEST_SKIP() << "the host name cannot be changed here: " << unopened;
  EXPECT_NE(unopened.find("groq=error: read secret: vault.enc does not open"), std::string::npos) << unopened;
  EXPECT_EQ(platform::ReadFile(secrets::vaultPath()).value, before);

  // Under its own name again it opens (and is sealed under a random key); after the rename
  // every key is still there.
  EXPECT_EQ(ReadSecrets("", names, renamed), all);
  EXPECT_NE(platform::ReadFile(secrets::vaultPath()).value, before);
  EXPECT_EQ(ReadSecrets("renamed-laptop", names, renamed), all);
  EXPECT_EQ(ReadSecrets("another-name", names, renamed), all);
}

}  // namespace
}  // namespace zelvik::store
