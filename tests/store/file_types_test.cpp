// Stored files of the wrong type: a FIFO would block the start-up forever and a link to
// /dev/zero would grow memory without end. Each is refused at once as not a regular file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/atomic_file.h"
#include "platform/keyring.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/secrets/vault.h"
#include "store/services/config.h"
#include "store/sessions/history.h"
#include "support/temp_home.h"

namespace zelvik::store {
namespace {

namespace fs = std::filesystem;

// Runs the scenario twice: once with named pipes and once with links to /dev/zero. Each pass gets
// a fresh TempHome, so the special files of the first pass never reach the second.
TEST(StoredFileTypes, FIFOsAndDevicesAreRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/zero are POSIX things";
#else
  const std::string sessionID = "1765000000000000000";
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    zelvik::testing::TempHome home;
    // Installs a credential store with nothing in it for this pass; it is reset to nullptr at the
    // end of the loop so later tests see the default again.
    secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
    fs::create_directories(sessions::dir());
    fs::create_directories(services::ConfigPath().parent_path());
    // mkfifo and create_symlink do not create parent folders, which is why the sessions and
    // services folders are made just above. The session file name is built from sessionID, so the
    // Load and List calls below reach this same path.
    for (const fs::path& path : {prefs::DataDir() / "prefs.json", secrets::vaultPath(), services::ConfigPath(),
                                 sessions::dir() / (sessionID + ".json")}) {
      if (fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      } else {
        fs::create_symlink("/dev/zero", path);
      }
    }

    // Prefs treats the odd file as it treats a missing one: the theme reads back as empty.
    EXPECT_EQ(prefs::GetTheme(), "");
    auto secret = secrets::Get("groq");
    EXPECT_FALSE(secret.ok());
    // Clears any config cached by an earlier pass so Load has to look at the file on disk.
    services::InvalidateCache();
    auto config = services::Load();
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.err.Message().find("not a regular file"), std::string::npos) << config.err.Message();
    auto session = sessions::Load(sessionID);
    ASSERT_FALSE(session.ok());
    EXPECT_NE(session.err.Message().find("not a regular file"), std::string::npos) << session.err.Message();
    // Listing skips the session entry that is not a regular file instead of failing, so it
    // succeeds with no sessions.
    auto listed = sessions::List();
    ASSERT_TRUE(listed.ok()) << listed.err.Message();
    EXPECT_TRUE(listed.value.empty());
    secrets::SetCredentialStore(nullptr);
    services::InvalidateCache();
  }
#endif
}

}  // namespace
}  // namespace zelvik::store
