// `zelvik dust login|logout|status` on the program's own sign-in, against loopback WorkOS
// and Dust servers, with the console's answers given as text.
#include "app/dust_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "providers/dust/dust_fixture.h"
#include "support/loopback_server.h"

namespace zelvik::app {
namespace {

using providers::dust::testing::JSONReply;
using providers::dust::testing::Token;
using ::testing::HasSubstr;
using ::testing::Not;
namespace dust = providers::dust;

// Fixture with two loopback servers, one for the device sign-in and token calls and one for the
// user lookup. The handlers read `access`, `polls` and `workspaces` through `this` on every
// request, so a test that reassigns `workspaces` before Run changes what login sees.
class DustCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reply carries a poll interval of 1 and a complete link with the code in it. Both the
    // printed text and the `opened` list expect that complete link, not the bare verification
    // address.
    workos.Post("/user_management/authorize/device", [](const httplib::Request&, httplib::Response& res) {
      JSONReply(res, {{"device_code", "dev-7"},
                      {"user_code", "WXYZ-1234"},
                      {"verification_uri", "https://auth.example/device"},
                      {"verification_uri_complete", "https://auth.example/device?user_code=WXYZ-1234"},
                      {"expires_in", 300},
                      {"interval", 1}});
    });
    // The first poll is refused as pending and every later one succeeds, so a full login polls
    // exactly twice. The first test checks that count through `polls`.
    workos.Post("/user_management/authenticate", [this](const httplib::Request&, httplib::Response& res) {
      if (++polls == 1) return JSONReply(res, {{"error", "authorization_pending"}}, 400);
      JSONReply(res, {{"access_token", access}, {"refresh_token", "refresh-7"}, {"token_type", "Bearer"}});
    });
    dustAPI.Get("/api/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      // The user lookup always lists the current `workspaces`, which decides whether login asks,
      // picks the only one, or fails for lack of any.
      JSONReply(res, {{"user", {{"email", "ann@example.com"}, {"username", "ann"}, {"workspaces", workspaces}}}});
    });
  }

  // Runs the command with `input` as the console's answers.
  int Run(const std::vector<std::string>& args, const std::string& input = "", bool interactive = true) {
    // Both streams are emptied so each Run's expectations see only that command's output.
    out.str("");
    err.str("");
    std::istringstream in(input);
    // A fresh Auth is built for every Run over the same `store`, `clock` and `opened`, so entries
    // written by one command are what the next command reads. The Dust loopback URL fills both of
    // the last two address slots.
    auto auth = std::make_shared<dust::Auth>(
        dust::testing::TestAuthConfig(store, workos.URL(), dustAPI.URL(), dustAPI.URL(), clock, opened));
    return RunDustCommand(args, DustConsole{auth, &in, interactive}, out, err);
  }
  std::string Stored(const char* name) {
    auto value = store->Get(name);
    // A missing entry reads as an empty string, so tests check deletion with `""` or `.empty()`.
    return value.ok() ? value.value : "";
  }

  zelvik::testing::LoopbackServer workos;
  zelvik::testing::LoopbackServer dustAPI;
  std::atomic<int> polls{0};
  // The region that login stores is expected to equal the third argument given here; the user
  // lookup reply carries no region.
  std::string access = Token("ann", 3600, "europe-west1");
  // Two workspaces make login show a numbered menu, 1 for w1 and 2 for w2 in this order.
  Json workspaces = Json::array({{{"sId", "w1"}, {"name", "Acme"}}, {{"sId", "w2"}, {"name", "Beta"}}});
  std::shared_ptr<dust::MemoryTokenStore> store = std::make_shared<dust::MemoryTokenStore>();
  std::shared_ptr<dust::testing::FakeClock> clock = std::make_shared<dust::testing::FakeClock>();
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(DustCommands, LoginShowsTheLinkAndCodePollsAndKeepsTheChosenWorkspace) {
  // Two wrong answers are asked again; the third picks Beta.
  EXPECT_EQ(Run({"login"}, "5\nbeta\n2\n"), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "Если браузер не открылся, перейдите по ссылке:\n"
            "  https://auth.example/device?user_code=WXYZ-1234\n"
            "Код подтверждения: WXYZ-1234\n"
            "Ожидаем подтверждения...\n"
            "Выберите workspace:\n"
            "  1. Acme [w1]\n"
            "  2. Beta [w2]\n"
            "Номер (1-2): Введите число от 1 до 2.\n"
            "Номер (1-2): Введите число от 1 до 2.\n"
            "Номер (1-2): ✓ Logged in to Dust. You can now use: zelvik chat --provider dust\n");
  EXPECT_EQ(polls.load(), 2);
  EXPECT_EQ(*opened, std::vector<std::string>{"https://auth.example/device?user_code=WXYZ-1234"});
  // Stored as the sign-in screen stores them.
  EXPECT_EQ(Stored(dust::kAccessTokenEntry), access);
  EXPECT_EQ(Stored(dust::kRefreshTokenEntry), "refresh-7");
  EXPECT_EQ(Stored(dust::kWorkspaceEntry), "w2");
  EXPECT_EQ(Stored(dust::kRegionEntry), "europe-west1");
}

TEST_F(DustCommands, LoginFailuresSaySoAndOneWorkspaceIsTakenWithoutAsking) {
  // With a single workspace no menu is printed, so this name with control bytes never reaches the
  // output, and its id is kept without a question.
  workspaces = Json::array({{{"sId", "solo"}, {"name", "Solo\x1b]0;t\x07"}}});
  EXPECT_EQ(Run({"login"}), 0) << err.str();
  EXPECT_EQ(Stored(dust::kWorkspaceEntry), "solo");
  EXPECT_THAT(out.str(), Not(HasSubstr("Выберите workspace")));

  struct Case {
    Json workspaces;
    std::string input;
    std::string error;
  } cases[] = {
      {Json::array(), "", "dust login failed: Нет доступных workspace в вашем аккаунте Dust.\n"},
      {Json::array({{{"sId", "a"}, {"name", "A"}}, {{"sId", "b"}, {"name", "B"}}}), "",
       "dust login failed: no workspace chosen\n"},
  };
  // Each case starts from an empty store so the workspace kept by the login above does not count
  // as a choice.
  for (const auto& c : cases) {
    store = std::make_shared<dust::MemoryTokenStore>();
    workspaces = c.workspaces;
    // In the two-workspace case the input is empty, so the prompt hits end of input and login
    // fails with "no workspace chosen" instead of asking again.
    EXPECT_EQ(Run({"login"}, c.input), 1);
    EXPECT_EQ(err.str(), c.error);
    EXPECT_THAT(out.str(), Not(HasSubstr("✓")));
    EXPECT_EQ(Stored(dust::kWorkspaceEntry), "");
  }

  // The service refuses the device code: its status and answer are printed, cleaned.
  zelvik::testing::LoopbackServer refusing;
  refusing.Post("/user_management/authorize/device", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("down\x1b[2J for now", "text/plain");
  });
  // Built by hand rather than through Run, because Run always aims Auth at the `workos` server.
  store = std::make_shared<dust::MemoryTokenStore>();
  out.str("");
  err.str("");
  std::istringstream none;
  auto auth = std::make_shared<dust::Auth>(
      dust::testing::TestAuthConfig(store, refusing.URL(), dustAPI.URL(), dustAPI.URL(), clock, opened));
  EXPECT_EQ(RunDustCommand({"login"}, DustConsole{auth, &none, true}, out, err), 1);
  // The message carries the HTTP status and the body, with the control sequence removed so the
  // words join as "down for now".
  EXPECT_EQ(err.str(), "dust login failed: device authorize HTTP 500: down for now\n");
  // A failed device step leaves no access token behind.
  EXPECT_EQ(Stored(dust::kAccessTokenEntry), "");
}

TEST_F(DustCommands, StatusReportsTheProgramsOwnSignIn) {
  // An empty store is reported as not logged in, still with exit code 0.
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(out.str(), "Not logged in to Dust. Run: zelvik dust login\n");

  store->Set(dust::kAccessTokenEntry, access);
  store->Set(dust::kRefreshTokenEntry, "refresh-7");
  store->Set(dust::kWorkspaceEntry, "w2");
  store->Set(dust::kRegionEntry, "europe-west1");
  // The user line comes from the lookup server, while workspace and region come from the entries
  // just set.
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(out.str(),
            "✓ Logged in to Dust\n  User:      ann@example.com\n  Workspace: w2\n  Region:    europe-west1\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(DustCommands, LogoutAsksOnATerminalOrTakesYes) {
  // The region entry is left unset here; the cases check only the access and workspace entries.
  auto signIn = [&] {
    store->Set(dust::kAccessTokenEntry, access);
    store->Set(dust::kRefreshTokenEntry, "refresh-7");
    store->Set(dust::kWorkspaceEntry, "w2");
  };
  signIn();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool interactive;
    int exit;
    std::string out, err;
    bool signedOut;
  } cases[] = {
      {{"logout"}, "n\n", true, 1, "Sign out of Dust and delete its tokens? (y/n) Logout cancelled.\n", "", false},
      {{"logout"}, "", true, 1, "Sign out of Dust and delete its tokens? (y/n) Logout cancelled.\n", "", false},
      {{"logout"},
       "y\n",
       false,
       1,
       "",
       "dust logout failed: nothing asked without a terminal; run: zelvik dust logout --yes\n",
       false},
      {{"logout"}, "Y\n", true, 0, "Sign out of Dust and delete its tokens? (y/n) ✓ Logged out from Dust.\n", "", true},
      {{"logout", "--yes"}, "", false, 0, "✓ Logged out from Dust.\n", "", true},
  };
  // Empty input on a terminal counts as a no, a pipe without --yes is refused even when "y" is
  // waiting, uppercase "Y" is accepted, and --yes needs no input at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.interactive ? " on a terminal" : " in a pipe"));
    // Signing in again before each case is needed because the accepting cases delete the entries.
    signIn();
    EXPECT_EQ(Run(c.args, c.input, c.interactive), c.exit);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(Stored(dust::kAccessTokenEntry).empty(), c.signedOut);
    EXPECT_EQ(Stored(dust::kWorkspaceEntry).empty(), c.signedOut);
  }
}

}  // namespace
}  // namespace zelvik::app
