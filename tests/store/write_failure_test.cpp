// Store writes on a folder that cannot take them: a read-only data folder and a full disk,
// each in a real second process (tests/fakes/store_writer). Every write must report what
// failed, and every file must stay exactly as it was, with nothing left beside it.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/sessions/history.h"
#include "support/run_program.h"
#include "support/temp_home.h"

namespace zelvik::store {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBig = 20000;
constexpr long kSizeLimit = 4096;  // below every file the stores hold here
constexpr int kCannotSetUp = 77;

// Every file under `root` with its bytes (lock files aside: they hold nothing).
std::map<fs::path, std::string> Snapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".lock") continue;
    files[entry.path()] = platform::ReadFile(entry.path()).value;
  }
  return files;
}

// Stores that hold something in every file, each larger than kSizeLimit.
void Populate() {
  secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  const std::string big(kBig, 'b');
  ASSERT_TRUE(prefs::SetPrompt("big", big).ok());
  ASSERT_TRUE(prefs::SetPrompt("small", "s").ok());
  sessions::Session session;
  session.Messages = {{.Role = "user", .Content = big}};
  ASSERT_TRUE(sessions::Save(session).ok());
  ASSERT_TRUE(secrets::Set("big", big).ok());
  ASSERT_TRUE(secrets::Set("small", "s").ok());
  services::ServiceEntry entry;
  entry.ID = "svc";
  entry.Name = big;
  entry.Enabled = true;
  entry.Transport.BaseURL = "https://svc.example.com";
  services::ServiceEntry small = entry;
  small.ID = "small-svc";
  small.Name = "Small";
  ASSERT_TRUE(services::Save(services::Config{.Services = {entry, small}}).ok());
  secrets::SetCredentialStore(nullptr);
}

struct Write {
  const char* operation;
  const char* names;  // what the error must mention
  bool writesFile;    // false: a removal, which a full disk does not stop
};

const Write kWrites[] = {
    {"prefs-theme", "prefs.json", true},         {"prefs-last-model", "prefs.json", true},
    {"prefs-prompt", "prefs.json", true},        {"prefs-delete-prompt", "prefs.json", true},
    {"prefs-toggle-skill", "prefs.json", true},  {"session-new", ".json", true},
    {"session-resave", ".json", true},           {"session-delete", ".json", false},
    {"secret-set", "vault.enc", true},           {"secret-delete", "vault.enc", true},
    {"services-save", "services.json", true},    {"services-add", "services.json", true},
    {"services-replace", "services.json", true}, {"services-delete", "services.json", true},
    {"services-enable", "services.json", true},
};

// Runs every write with the writer's options `condition(home folder)` and checks that
// each failed, said why and changed nothing.
void ExpectEveryWriteFails(const std::function<std::vector<std::string>(const fs::path&)>& condition,
                           const std::string& cause, bool removals) {
  zelvik::testing::TempHome home;
  Populate();
  if (::testing::Test::HasFatalFailure()) return;
  const auto before = Snapshot(home.root());
  for (const Write& write : kWrites) {
    if (!write.writesFile && !removals) continue;
    SCOPED_TRACE(write.operation);
    std::vector<std::string> argv = {ZELVIK_STORE_WRITER};
    for (auto& option : condition(home.root())) argv.push_back(std::move(option));
    argv.push_back(write.operation);
    const auto result = zelvik::testing::RunProgram(argv);
    if (result.exitCode == kCannotSetUp) GTEST_SKIP() << result.out;
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(result.out.rfind("error: ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(write.names), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(cause), std::string::npos) << result.out;
    EXPECT_EQ(Snapshot(home.root()), before) << "a file changed or was left behind";
  }
}

TEST(WriteFailure, ReadOnlyDataFolderFailsEveryWriteAndKeepsEveryFile) {
  // The whole configuration folder (data folder and services folder) mounted read-only.
  ExpectEveryWriteFails(
      [](const fs::path& home) {
        return std::vector<std::string>{"--read-only", (home / ".config").string()};
      },
      "Read-only file system", true);
}

TEST(WriteFailure, FullDiskFailsEveryWriteAndKeepsEveryFile) {
  ExpectEveryWriteFails(
      [](const fs::path&) {
        return std::vector<std::string>{"--file-size-limit", std::to_string(kSizeLimit)};
      },
      "File too large", false);
}

}  // namespace
}  // namespace zelvik::store
