/*
 * Tests the update check: how two version strings compare, what one request to a loopback registry
 * yields, how fast a check gives up when nothing listens, and which source supplies the registry
 * address. The fixture points ZELVIK_NPM_REGISTRY_URL at its own server before each test and
 * clears it after, so CheckLatest's request lands there. The other tests set and restore the
 * environment themselves.
 */
#include "app/update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/loopback_server.h"

namespace zelvik::app::update {
namespace {

// A leading "v", an empty string, a pre-release of the same numbers and a fourth part beyond three
// equal ones all count as not newer, while "1.2" beats "1.1.9" because 2 > 1 in the second part.
TEST(UpdateCheck, IsNewerTable) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.10.0", "0.9.42", true},         {"0.9.42", "0.9.42", false},
      {"0.9.41", "0.9.42", false},        {"1.0.0-beta.3", "0.9.42", true},
      {"0.9.42-beta.7", "0.9.42", false}, {"1.2", "1.1.9", true},
      {"v2.0.0", "0.9.42", false},        {"", "0.9.42", false},
      {"0.9.42.9", "0.9.42", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
  // Each dot part keeps only its leading digits: "2x" gives 2 and "-3" gives 0, and "1-rc" gives
  // 1.
  EXPECT_EQ(versionNums("1.2x.-3"), (std::vector<long long>{1, 2, 0}));
  EXPECT_EQ(versionNums("10.0.1-rc"), (std::vector<long long>{10, 0, 1}));
}

class UpdateCheckServer : public ::testing::Test {
 protected:
  // The overwrite flag 1 replaces any value already in the environment.
  void SetUp() override { setenv("ZELVIK_NPM_REGISTRY_URL", server.URL().c_str(), 1); }
  void TearDown() override { unsetenv("ZELVIK_NPM_REGISTRY_URL"); }
  zelvik::testing::LoopbackServer server;
};

TEST_F(UpdateCheckServer, ReadsTheBetaDistTag) {
  server.Get("/@korwen/zlv-beta-test/beta", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"@korwen/zlv-beta-test","version":"0.10.1"})", "application/json");
  });
  auto r = CheckLatest("0.9.42");
  EXPECT_EQ(r.Current, "0.9.42");
  EXPECT_EQ(r.Latest, "0.10.1");
  EXPECT_TRUE(r.Newer);
  // Exactly one request is made, and it asks for JSON.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

// A 404 with an HTML body leaves Latest empty, so no update is reported.
TEST_F(UpdateCheckServer, BadAnswersAreNotNewer) {
  server.Get("/@korwen/zlv-beta-test/beta", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>not found</html>", "text/html");
  });
  auto r = CheckLatest("0.9.42");
  EXPECT_EQ(r.Latest, "");
  EXPECT_FALSE(r.Newer);
}

// Nothing is expected to listen on this address, so the check must fail within three seconds and
// report nothing newer.
TEST(UpdateCheck, NoRegistryAnswersQuicklyWithoutABanner) {
  setenv("ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:1", 1);
  auto start = std::chrono::steady_clock::now();
  auto r = CheckLatest("0.9.42");
  unsetenv("ZELVIK_NPM_REGISTRY_URL");
  EXPECT_FALSE(r.Newer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The order runs from lowest to highest: the public default, a registry line in ~/.npmrc (its
// trailing slash dropped, the comment and other keys ignored), NPM_CONFIG_REGISTRY, then
// ZELVIK_NPM_REGISTRY_URL.
TEST(UpdateCheck, RegistryAddressPrecedence) {
  char dir[] = "/tmp/zelvik-npmrcXXXXXX";
  std::string home = mkdtemp(dir);
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("NPM_CONFIG_REGISTRY");
  unsetenv("npm_config_registry");
  unsetenv("ZELVIK_NPM_REGISTRY_URL");
  EXPECT_EQ(RegistryURL(), "https://registry.npmjs.org");
  std::ofstream(home + "/.npmrc") << "; comment\nregistry = https://npm.example.test/\nalways-auth=true\n";
  EXPECT_EQ(RegistryURL(), "https://npm.example.test");
  setenv("NPM_CONFIG_REGISTRY", "https://env.example.test", 1);
  EXPECT_EQ(RegistryURL(), "https://env.example.test");
  setenv("ZELVIK_NPM_REGISTRY_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(RegistryURL(), "http://127.0.0.1:9");
  unsetenv("ZELVIK_NPM_REGISTRY_URL");
  unsetenv("NPM_CONFIG_REGISTRY");
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace zelvik::app::update
