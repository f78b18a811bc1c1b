// The Dust sign-in screen through the headless driver, with the sign-in replaced by
// scripted services: its stages, keys, texts and what it hands on.
#include "screens/dustauth/dustauth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/emitted.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"

namespace zelvik::screens::dustauth {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::CountEmitted;
using zelvik::testing::LastEmitted;
namespace dust = providers::dust;

// The view's text with the padding at the end of each line removed.
std::string Trimmed(const std::string& view) {
  std::string out;
  for (auto line : ui::Lines(view)) {
    std::string l(line);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += (out.empty() ? "" : "\n") + l;
  }
  return out;
}

// Fields are read through this by the services each time they run, so a test can change an answer
// between steps, and a change reaches every Model built from Fake().
class DustAuthScreen : public ::testing::Test {
 protected:
  ~DustAuthScreen() override {
    // A sign-in still waiting for its result is answered so its thread can end.
    release.Close();
    for (auto& t : threads) t.join();
  }

  Services Fake() {
    Services s;
    s.status = [this](const Context&) { return status; };
    s.login = [this](const Context&, const dust::Auth::CodeCallback& onCode) -> Error {
      // A set failBeforeCode ends the sign-in before any code is shown.
      if (failBeforeCode) return failBeforeCode;
      onCode("WXYZ-1234", verifyURL);
      // Blocks until a test sends a result or the destructor closes the channel; sending Error()
      // means the sign-in succeeded.
      auto got = results.Receive();
      // No value means the channel was closed.
      return got.value ? *got.value : Error::New("released");
    };
    s.fetchWorkspaces = [this](const Context&) -> Result<std::vector<dust::Workspace>> {
      if (workspacesErr) return workspacesErr;
      return workspaces;
    };
    s.saveWorkspaceID = [this](const std::string& sid) {
      std::lock_guard lock(mutex);
      // Locked because this may run on a thread that spawn started.
      saved.push_back(sid);
    };
    // Each job gets a new thread that the destructor joins.
    s.spawn = [this](std::function<void()> job) { threads.emplace_back(std::move(job)); };
    return s;
  }

  // Starts the screen, takes the offer of a sign-in and starts it.
  void SignInFromThePrompt(ui::Headless& h) {
    h.Start();
    h.RunTasks();
    h.Key("enter");
    StartSignIn(h);
  }

  // Runs the pending sign-in start by hand (it waits for the code) and delivers its message.
  void StartSignIn(ui::Headless& h) {
    auto pending = h.TakePending();
    // Exactly one pending command is expected. A failed ASSERT ends only this helper, and the
    // calling test goes on.
    ASSERT_EQ(pending.size(), 1u);
    h.Send(pending[0].RunTask());
  }

  dust::StatusInfo status;
  Error failBeforeCode;
  std::string verifyURL = "https://auth.example/device?code=WXYZ-1234";
  std::vector<dust::Workspace> workspaces;
  Error workspacesErr;
  std::vector<std::string> saved;
  std::mutex mutex;
  std::vector<std::thread> threads;
  // Capacity 1, so one Send does not block even when the login has not yet reached Receive.
  std::pair<Sender<Error>, Receiver<Error>> channel = MakeChannel<Error>(1);
  Sender<Error>& release = channel.first;
  // These references bind to members of channel, which is declared before them and so is already
  // constructed.
  Receiver<Error>& results = channel.second;
};

// At 80×24 every stage keeps its footer (or its last line) on the screen.
TEST_F(DustAuthScreen, EveryStageFitsEightyByTwentyFour) {
  for (int i = 0; i < 6; ++i) workspaces.push_back({"w" + std::to_string(i), "Workspace " + std::to_string(i)});
  Model model(Fake(), 80, 24);
  ui::Headless h(model);
  auto fits = [&](const std::string& last) {
    const std::string view = h.View();
    EXPECT_LE(ui::Height(view), 24) << view;
    EXPECT_LE(ui::Width(view), 80) << view;
    EXPECT_THAT(h.Plain(), HasSubstr(last)) << h.Plain();
  };
  h.Start();
  h.RunTasks();
  fits("Enter войти  Esc назад");
  h.Key("enter");
  StartSignIn(h);
  fits("Ожидаем подтверждения...");
  // Success leads to the workspace fetch, and six workspaces bring up the list.
  release.Send(Context::Background(), Error());
  h.RunTasks();
  ASSERT_EQ(model.Stage(), stageSelectWS);
  fits("↑↓ выбрать  Enter подтвердить");

  // A long failure text, the device authorization's answer.
  failBeforeCode = Error::New("device authorize HTTP 500: " + std::string(400, 'x'));
  Model failing(Fake(), 80, 24);
  ui::Headless h2(failing);
  SignInFromThePrompt(h2);
  ASSERT_EQ(failing.Stage(), stageError);
  const std::string view = h2.View();
  EXPECT_LE(ui::Height(view), 24) << view;
  EXPECT_LE(ui::Width(view), 80) << view;
  EXPECT_THAT(h2.Plain(), HasSubstr("Enter повторить  Esc назад")) << h2.Plain();
}

TEST_F(DustAuthScreen, AStoredSignInWithAWorkspaceIsDoneAtOnce) {
  // Signed in and holding a workspace: DoneMsg comes right at Start, before any task runs, and the
  // stage stays at checking.
  status = {.LoggedIn = true, .Email = "ann@example.com", .WorkspaceID = "w1"};
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  h.Start();
  EXPECT_THAT(h.Plain(), HasSubstr("◈ Проверка авторизации Dust..."));
  EXPECT_EQ(CountEmitted<DoneMsg>(h), 1);
  EXPECT_EQ(screen.Stage(), stageChecking);
}

TEST_F(DustAuthScreen, WithoutAWorkspaceOrWhenForcedTheSignInIsOffered) {
  for (bool forced : {false, true}) {
    status = {.LoggedIn = true, .Email = "ann@example.com", .WorkspaceID = forced ? "w1" : ""};
    // Forcing offers the sign-in even though a workspace is already stored.
    Model screen(Fake(), 0, 0, forced);
    ui::Headless h(screen);
    h.Start();
    h.RunTasks();
    EXPECT_EQ(CountEmitted<DoneMsg>(h), 0);
    EXPECT_EQ(screen.Stage(), stagePrompt);
    EXPECT_EQ(Trimmed(h.Plain()),
              "Dust — Авторизация\n\nВы не авторизованы в Dust.\n\nНажмите Enter — откроем браузер для входа.\n"
              "После входа автоматически вернётесь в zelvik.\n\n  Enter войти  Esc назад");
  }
}

TEST_F(DustAuthScreen, SignInShowsTheCodeThenOffersTheWorkspaces) {
  workspaces = {{"w1", "Acme"}, {"w2", "Beta"}, {"w3", "Gamma"}};
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  h.Start();
  h.RunTasks();
  h.Key("enter");
  EXPECT_EQ(screen.Stage(), stageWaitCode);
  EXPECT_THAT(h.Plain(), HasSubstr("◈ Запрашиваем код авторизации..."));
  StartSignIn(h);
  EXPECT_EQ(screen.Stage(), stageWaiting);
  auto waiting = h.Plain();
  EXPECT_THAT(waiting, HasSubstr("◈ Браузер открыт для авторизации"));
  EXPECT_THAT(waiting, HasSubstr("Если браузер не открылся, перейдите по ссылке:\n  " + verifyURL));
  EXPECT_THAT(waiting, HasSubstr("Код подтверждения: WXYZ-1234"));
  EXPECT_THAT(waiting, HasSubstr("Ожидаем подтверждения..."));
  // Keys that mean nothing while waiting.
  h.Key("enter");
  h.Key(" ");
  h.Key("down");
  EXPECT_EQ(screen.Stage(), stageWaiting);

  release.Send(Context::Background(), Error());
  h.RunTasks();
  ASSERT_EQ(screen.Stage(), stageSelectWS);
  EXPECT_THAT(
      Trimmed(h.Plain()),
      HasSubstr("Выберите workspace:\n\n▶ Acme [w1]\n  Beta [w2]\n  Gamma [w3]\n\n  ↑↓ выбрать  Enter подтвердить"));
  // Up at the top stays at 0. Then j moves to 1, down to 2, down again stays at 2 (the last of
  // three), and k returns to 1.
  h.Key("up");
  EXPECT_EQ(screen.Cursor(), 0);
  h.Key("j");
  h.Key("down");
  h.Key("down");
  EXPECT_EQ(screen.Cursor(), 2);
  h.Key("k");
  EXPECT_EQ(screen.Cursor(), 1);
  // Esc in the list does not leave.
  h.Key("esc");
  EXPECT_FALSE(LastEmitted<NavMsg>(h));
  // Space confirms the entry under the cursor, w2.
  h.Key(" ");
  EXPECT_EQ(CountEmitted<DoneMsg>(h), 1);
  EXPECT_EQ(saved, std::vector<std::string>{"w2"});
  EXPECT_EQ(screen.Stage(), stageSuccess);
  EXPECT_THAT(h.Plain(), HasSubstr("✓ Авторизация прошла успешно!"));
}

TEST_F(DustAuthScreen, ASingleWorkspaceIsChosenWithoutAList) {
  // With one workspace the list stage is skipped and that workspace is saved.
  workspaces = {{"only", "Solo"}};
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  SignInFromThePrompt(h);
  release.Send(Context::Background(), Error());
  EXPECT_EQ(CountEmitted<DoneMsg>(h), 1);
  EXPECT_EQ(saved, std::vector<std::string>{"only"});
  EXPECT_EQ(screen.Stage(), stageSuccess);
}

TEST_F(DustAuthScreen, FailuresAreShownAndEnterTriesAgain) {
  failBeforeCode = Error::New("device authorize HTTP 500: down");
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  h.Start();
  h.RunTasks();
  h.Key("enter");
  h.RunTasks();
  ASSERT_EQ(screen.Stage(), stageError);
  EXPECT_EQ(Trimmed(h.Plain()),
            "Dust — Авторизация\n\n✖ device authorize HTTP 500: down\n\n  Enter повторить  Esc назад");

  // Cleared, so this retry gets as far as the code. The space key also retries from the error
  // stage.
  failBeforeCode = {};
  workspacesErr = Error::New("/me HTTP 500: boom");
  h.Key(" ");
  EXPECT_EQ(screen.Stage(), stageWaitCode);
  StartSignIn(h);
  release.Send(Context::Background(), Error());
  h.RunTasks();
  EXPECT_THAT(h.Plain(), HasSubstr("✖ Не удалось получить список workspace: /me HTTP 500: boom"));

  // The fetch now succeeds but workspaces is still empty.
  workspacesErr = {};
  h.Key("enter");
  StartSignIn(h);
  release.Send(Context::Background(), Error());
  h.RunTasks();
  EXPECT_THAT(h.Plain(), HasSubstr("✖ Нет доступных workspace в вашем аккаунте Dust."));

  h.Key("enter");
  StartSignIn(h);
  // A login error that comes after the code is shown as it stands.
  release.Send(Context::Background(), Error::New("authentication timed out"));
  h.RunTasks();
  EXPECT_THAT(h.Plain(), HasSubstr("✖ authentication timed out"));
  EXPECT_TRUE(saved.empty());
}

TEST_F(DustAuthScreen, EscLeavesForTheBackTargetExceptInTheList) {
  for (int back : {int(ScreenServicePicker), int(ScreenSettings)}) {
    Model screen(Fake(), 0, 0, false, back);
    ui::Headless h(screen);
    h.Start();
    // Esc works even while the stored sign-in is being checked.
    h.Key("esc");  // while checking
    auto nav = LastEmitted<NavMsg>(h);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->Screen, back);
  }
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  h.Start();
  h.Key("ctrl+c");
  EXPECT_TRUE(h.Quitted());
}

TEST_F(DustAuthScreen, OutsideTextIsDrawnCleanAndTheBlockIsCentredOnlyWithASize) {
  // Escape sequences in workspace IDs, names and the link have to be removed, and the visible text
  // around them kept.
  workspaces = {{"w1\x1b]52;c;aGk=\x07", "Evil\x1b[2J"}, {"w2", "Fine"}};
  verifyURL = "https://auth.example/\x1b[31mred";
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  SignInFromThePrompt(h);
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b[31mred")));
  EXPECT_THAT(h.Plain(), HasSubstr("https://auth.example/red"));
  release.Send(Context::Background(), Error());
  h.RunTasks();
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b]52")));
  EXPECT_THAT(h.View(), Not(HasSubstr("\x1b[2J")));
  // With a 0×0 size nothing is centred: the title is the first line.
  EXPECT_TRUE(Trimmed(h.Plain()).starts_with("Dust — Авторизация\n"));

  // Once the screen has a size, the block is centred in 30 lines and the first line no longer
  // holds the title.
  h.Resize(100, 30);
  const std::string plain = h.Plain();
  auto lines = ui::Lines(plain);
  EXPECT_EQ(lines.size(), 30u);
  EXPECT_THAT(std::string(lines[0]), Not(HasSubstr("Dust")));
  for (auto line : lines) EXPECT_LE(ui::Width(line), 100);
}

TEST_F(DustAuthScreen, ResultsOfAnotherScreensSignInAreIgnored) {
  Model left(Fake(), 0, 0);
  ui::Headless first(left);
  first.Start();
  first.RunTasks();
  first.Key("enter");
  auto pending = first.TakePending();
  ASSERT_EQ(pending.size(), 1u);
  // Keeps the message of another Model's sign-in to deliver later.
  auto stale = pending[0].RunTask();  // the code of a sign-in the user then walked away from

  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  h.Start();
  h.RunTasks();
  ASSERT_EQ(screen.Stage(), stagePrompt);
  h.Send(stale);
  EXPECT_EQ(screen.Stage(), stagePrompt);
  // Answers the login still waiting on the shared channel.
  release.Send(Context::Background(), Error::New("authentication timed out"));
}

TEST_F(DustAuthScreen, AnEmptyLinkShowsTheDevicePage) {
  verifyURL = "";
  Model screen(Fake(), 0, 0);
  ui::Headless h(screen);
  SignInFromThePrompt(h);
  // An empty link from the service is replaced by DefaultVerifyURL.
  EXPECT_THAT(h.Plain(), HasSubstr("  " + DefaultVerifyURL()));
  release.Send(Context::Background(), Error::New("authentication timed out"));
  h.RunTasks();
}

}  // namespace
}  // namespace zelvik::screens::dustauth
