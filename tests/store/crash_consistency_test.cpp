// Crash consistency: a helper process saves the preferences, the vault, a session and
// services.json in a tight loop and is killed (SIGKILL) at arbitrary moments; every file
// must then hold one whole version, never a torn mix, and the store must read it back.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <random>
#include <set>

#include "core/json.h"
#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "store/cleanup.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/sessions/history.h"
#include "support/temp_home.h"

extern char** environ;

namespace zelvik::store {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Whether `text` is exactly what the saver writes in one round: "r<N>:" and `size`
// copies of the round's letter. A torn file fails this (or fails to parse at all).
::testing::AssertionResult IsWholePayload(const std::string& text, std::size_t size) {
  const auto colon = text.find(':');
  if (text.size() < 2 || text[0] != 'r' || colon == std::string::npos) {
    return ::testing::AssertionFailure() << "not a payload: " << text.substr(0, 40);
  }
  const long round = std::stol(text.substr(1, colon - 1));
  if (text.substr(colon + 1) != std::string(size, static_cast<char>('a' + round % 26))) {
    return ::testing::AssertionFailure() << "payload of round " << round << " is torn (" << text.size() << " bytes)";
  }
  return ::testing::AssertionSuccess();
}

// The saver, started with its output on a pipe; killed (if still running) on the way out.
class Saver {
 public:
  Saver() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(ZELVIK_STORE_SAVER), nullptr};
    if (posix_spawn(&pid_, ZELVIK_STORE_SAVER, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Saver() {
    Kill();
    if (out_ != nullptr) std::fclose(out_);
  }
  bool started() const { return pid_ > 0 && out_ != nullptr; }

  // Blocks until the saver reports a finished round; false when it ended instead.
  bool WaitForRound() {
    char line[64];
    return std::fgets(line, sizeof line, out_) != nullptr;
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

void ExpectEveryFileWhole() {
  auto prefsFile = platform::ReadFile(prefs::DataDir() / "prefs.json");
  ASSERT_TRUE(prefsFile.ok()) << prefsFile.err.Message();
  auto prefsJson = json::Parse(prefsFile.value);
  ASSERT_TRUE(prefsJson.ok()) << "prefs.json torn: " << prefsJson.err.Message();
  EXPECT_TRUE(IsWholePayload(json::GetString(json::Get(prefsJson.value, "prompts"), "crash"), 300000));

  auto secret = secrets::Get("crash");
  ASSERT_TRUE(secret.ok()) << "vault.enc: " << secret.err.Message();
  EXPECT_TRUE(IsWholePayload(secret.value, 100000));

  auto sessions = sessions::List();
  ASSERT_TRUE(sessions.ok()) << sessions.err.Message();
  for (const auto& entry : fs::directory_iterator(sessions::dir())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".json")) continue;
    auto loaded = sessions::Load(entry.path().stem().string());
    ASSERT_TRUE(loaded.ok()) << name << " torn: " << loaded.err.Message();
    ASSERT_EQ(loaded.value.Messages.size(), 1u) << name;
    EXPECT_TRUE(IsWholePayload(loaded.value.Messages[0].Content, 300000)) << name;
    EXPECT_EQ(loaded.value.Messages[0].Content.substr(0, loaded.value.Title.size() + 1), loaded.value.Title + ":")
        << name << ": title and message of different saves";
  }

  services::InvalidateCache();
  auto config = services::Load();
  ASSERT_TRUE(config.ok()) << "services.json torn: " << config.err.Message();
  ASSERT_EQ(config.value.Services.size(), 1u);
  EXPECT_TRUE(IsWholePayload(config.value.Services[0].Name, 300000));
}
#endif

TEST(CrashConsistency, KilledMidSaveLeavesEveryFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a child process with SIGKILL";
#else
  zelvik::testing::TempHome home;
  home.env().Set("ZELVIK_VAULT_CONTEXT", std::nullopt);
  secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  std::mt19937 random(20261215);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Saver saver;
    ASSERT_TRUE(saver.started());
    // At least one whole round exists before the kill, so every file has a version.
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < rounds; ++i) ASSERT_TRUE(saver.WaitForRound());
    // Then a kill somewhere inside the following saves.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    saver.Kill();
    ExpectEveryFileWhole();
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  secrets::SetCredentialStore(nullptr);

  // What the kills left half-written goes at the next start; the files themselves stay.
  auto leftovers = [&] {
    std::size_t count = 0;
    for (const fs::path& dir :
         std::set<fs::path>{prefs::DataDir(), sessions::dir(), services::ConfigPath().parent_path()}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
      }
    }
    return count;
  };
  const std::size_t before = leftovers();
  EXPECT_EQ(RemoveStaleTemporaries(), before);
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_TRUE(fs::exists(prefs::DataDir() / "prefs.json"));
  EXPECT_TRUE(fs::exists(services::ConfigPath()));
#endif
}

}  // namespace
}  // namespace zelvik::store
