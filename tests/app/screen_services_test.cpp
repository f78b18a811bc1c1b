// The services the program hands the screens, built over the real ones: what a screen's
// own values say is what the service said.
#include "app/screen_services.h"

#include <gtest/gtest.h>

#include "providers/cliproxy/cliproxy.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::app {
namespace {

namespace cliproxy = providers::cliproxy;
namespace setup = screens::cliproxysetup;

// Only the management API's own refusal of our credentials is worth a restart of the proxy.
TEST(ScreenServices, TheProxyRefusesALoginOnlyForOtherCredentials) {
  struct Case {
    Error err;
    bool refused;
  } cases[] = {
      {Error::Make(cliproxy::ManagementStatusError{401}), true},
      {Error::Make(cliproxy::ManagementStatusError{404}), true},
      {Wrap(Error::Make(cliproxy::ManagementStatusError{401}), "login url"), true},
      {Error::Make(cliproxy::ManagementStatusError{500}), false},
      {Error::New("management api returned HTTP 401"), false},  // the same words from elsewhere
      {Error(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyRefusedLogin(c.err), c.refused) << c.err.Message();
}

TEST(ScreenServices, TheProxySetupProbesTheProvidersOwnProxy) {
  zelvik::testing::TempHome home;
  home.env().Set("ZELVIK_GITHUB_URL", "https://code.example");
  zelvik::testing::LoopbackServer proxy;
  bool signedIn = true;
  proxy.Get("/v0/management/auth-files", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = req.get_header_value("Authorization") == "Bearer m" ? 200 : 401;
    res.set_content(signedIn ? R"({"files":[{"provider":"antigravity"}]})" : R"({"files":[]})", "application/json");
  });
  auto services = ProxySetupServices(cliproxy::New({.BaseURL = proxy.URL(), .ManagementPassword = "m"}));
  EXPECT_EQ(services.probe(""), setup::StatusRunning);
  signedIn = false;
  EXPECT_EQ(services.probe(""), setup::StatusNotAuth);
  EXPECT_EQ(services.probe("http://127.0.0.1:1"), setup::StatusNotRunning);
  EXPECT_EQ(services.programName, cliproxy::ProgramName);
  EXPECT_EQ(services.githubHost, "code.example");
  EXPECT_EQ(services.releasesPage.rfind("https://code.example/", 0), 0u) << services.releasesPage;
  EXPECT_TRUE(services.loginRefused(Error::Make(cliproxy::ManagementStatusError{401})));
}

}  // namespace
}  // namespace zelvik::app
