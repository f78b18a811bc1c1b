// What the program loads when it starts: the console commands that make no request and
// use no keyring map neither the network library nor the Secret Service library nor the
// cryptography library (with all they bring in); a configured session bus brings the keyring
// library in, opening a vault the cryptography one, a request the network one. The dynamic
// loader's own trace (LD_DEBUG=files) tells which were loaded.
#include <gtest/gtest.h>

#include "platform/keyring.h"
#include "store/secrets/secrets.h"
#include "support/run_program.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

using zelvik::testing::RunZelvik;
using zelvik::testing::TempHome;

// Keeps the program away from the user's folders and from every real host.
std::vector<std::pair<std::string, std::string>> traceEnv(const TempHome& home, const std::string& bus) {
  auto env = zelvik::testing::OfflineEnv(home.root().string(), home.configHome().string(), bus);
  env.emplace_back("LD_DEBUG", "files");
  return env;
}

// Whether the loader's trace shows a library whose file name begins with `prefix`.
bool loaded(const std::string& trace, const std::string& prefix) {
  return trace.find("file=" + prefix) != std::string::npos;
}

TEST(Startup, EachLibraryIsLoadedOnlyByTheRunThatUsesIt) {
  TempHome home;
  const std::string missingBus = "unix:path=" + (home.root() / "no-bus").string();
  struct Case {
    std::vector<std::string> args;
    std::string bus;
    bool network;  // a request is made
    bool keyring;  // the Secret Service is asked
    bool crypto;   // a vault is opened
    bool vault;    // there is a vault to open
  };
  const std::vector<Case> cases = {
      // The version and the help read no stored key at all.
      {{"version"}, "", false, false, false, false},
      {{"help"}, "", false, false, false, false},
      // Every other command registers the providers, which reads the stored keys: the vault,
      // and the keyring when there is a bus to reach it on. Without a vault nothing is
      // opened.
      {{"no-such-command"}, "", false, false, false, false},
      {{"no-such-command"}, missingBus, false, true, false, false},
      {{"version"}, missingBus, false, false, false, true},
      {{"no-such-command"}, "", false, false, true, true},
      {{"no-such-command"}, missingBus, false, true, true, true},
      // The doctor asks every provider; all of them point at a closed port.
      {{"doctor"}, "", true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.bus.empty() ? " without a session bus" : " with a session bus") +
                 (c.vault ? ", a vault" : ""));
    if (c.vault && !std::filesystem::exists(home.configHome() / "korwen" / "zelvik" / "vault.enc")) {
      // Its key in vault.key, where the program finds it without a credential store.
      store::secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
      ASSERT_TRUE(store::secrets::Set("groq", "gsk-1").ok());
      store::secrets::SetCredentialStore(nullptr);
    }
    auto result = RunZelvik(c.args, traceEnv(home, c.bus));
    ASSERT_TRUE(loaded(result.err, "libc.so")) << "no loader trace: " << result.err.substr(0, 500);
    EXPECT_EQ(loaded(result.err, "libcurl"), c.network);
    EXPECT_EQ(loaded(result.err, "libssl"), c.network);
    EXPECT_EQ(loaded(result.err, "libgio"), c.keyring);
    EXPECT_EQ(loaded(result.err, "libcrypto"), c.crypto || c.network);
    EXPECT_FALSE(loaded(result.err, "libzip"));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(loaded(result.err, "libstdc++")) << "the C++ runtime is linked in";
#endif
#ifdef ZELVIK_HAVE_LIBSECRET
    EXPECT_EQ(loaded(result.err, "libsecret"), c.keyring);
#endif
  }
}

TEST(Startup, ConsoleCommandsStillAnswerWithTheLibrariesLoadedLate) {
  TempHome home;
  auto version = RunZelvik({"version"}, traceEnv(home, "unix:path=" + (home.root() / "no-bus").string()));
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("zelvik version "), std::string::npos) << version.out;

  auto doctor = RunZelvik({"doctor"}, traceEnv(home, ""));
  EXPECT_EQ(doctor.exitCode, 0);
  // A closed port is reported as a refused connection: the transport was there to try.
  EXPECT_NE(doctor.out.find("[!!]"), std::string::npos) << doctor.out;
  EXPECT_EQ(doctor.out.find("load libcurl"), std::string::npos) << doctor.out;
}

}  // namespace
}  // namespace zelvik::app
