// Host and user names as the vault key sees them.
#include "platform/identity.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

TEST(Identity, UserNamePrefersUSERNAMEThenUSERThenTheAccount) {
  zelvik::testing::ScopedEnv env;
  env.Set("USERNAME", "win-user");
  env.Set("USER", "posix-user");
  EXPECT_EQ(UserName(), "win-user");
  // An empty USERNAME counts as unset, so USER is used next.
  env.Set("USERNAME", "");
  EXPECT_EQ(UserName(), "posix-user");
  env.Set("USER", std::nullopt);
  EXPECT_FALSE(UserName().empty()) << "the password database names every account";
}

TEST(Identity, HostAndSystemNames) {
  EXPECT_FALSE(HostName().empty());
#ifdef _WIN32
  // OSName gives lowercase names, one per build platform.
  EXPECT_EQ(OSName(), "windows");
#else
  EXPECT_EQ(OSName(), "linux");
#endif
}

}  // namespace
}  // namespace zelvik::platform
