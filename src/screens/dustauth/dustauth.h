// The Dust sign-in screen: checks the stored sign-in, runs the device-code sign-in while
// showing the code and link, lets the user pick one of the account's workspaces, and says
// DoneMsg when the user is signed in with a workspace stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "providers/dust/auth.h"
#include "screens/msgs.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::dustauth {

// What the screen needs from the sign-in; every call runs in a command, never in Update.
struct Services {
  std::function<providers::dust::StatusInfo(const Context&)> status;
  std::function<Error(const Context&, const providers::dust::Auth::CodeCallback&)> login;
  std::function<Result<std::vector<providers::dust::Workspace>>(const Context&)> fetchWorkspaces;
  std::function<Error(const std::string& sid)> saveWorkspaceID;
  // Starts the sign-in task, which outlives the command that started it.
  std::function<void(std::function<void()>)> spawn;
};

// The services of `auth`, with the sign-in task on the program's task pool.
Services ServicesFor(const std::shared_ptr<providers::dust::Auth>& auth);

enum stage : int {
  stageChecking = 0,
  stagePrompt = 1,
  stageWaitCode = 2,
  stageWaiting = 3,
  stageSelectWS = 4,
  stageSuccess = 5,
  stageError = 6,
};

struct wsItem {
  std::string SID;
  std::string Name;
};

// What the sign-in task reports: first the code (when it got one), then its result.
struct loginEvent {
  bool codeReady = false;
  std::string userCode;
  std::string verifyURL;
  Error err;
};

// Each message names the screen that started its command (`owner`): a sign-in left running
// when the user went back must not drive a sign-in screen opened later.
struct authCheckResultMsg {
  int owner = 0;
  bool loggedIn = false;
  std::string email;
  std::string wsID;
};
struct deviceCodeReadyMsg {
  int owner = 0;
  std::string userCode;
  std::string verifyURL;
  Receiver<loginEvent> result;  // where the sign-in's result will arrive
};
struct loginDoneMsg {
  int owner = 0;
  Error err;
};
struct workspacesMsg {
  int owner = 0;
  std::vector<wsItem> workspaces;
  Error err;
};

class Model : public ui::Model {
 public:
  // `back` is where Esc leads (the service picker, or the settings screen that opened it).
  Model(Services services, int width, int height, bool forceLogin = false, int back = ScreenServicePicker);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int Stage() const { return stage_; }
  int Cursor() const { return wsCursor_; }

 private:
  ui::Cmd handleKey(const std::string& key);
  ui::Cmd checkOurAuthCmd() const;
  ui::Cmd startLoginCmd() const;
  ui::Cmd waitLoginDoneCmd();
  ui::Cmd fetchWorkspacesCmd() const;
  ui::Cmd chooseWorkspace(const std::string& sid);
  std::string body() const;
  std::string workspaceLines() const;

  Services services_;
  int id_;
  int stage_ = stageChecking;
  std::string errMsg_;
  int width_ = 0;
  int height_ = 0;
  bool forceLogin_ = false;
  int back_ = ScreenServicePicker;
  std::string userCode_;
  std::string verifyURL_;
  std::vector<wsItem> workspaces_;
  int wsCursor_ = 0;
  std::string email_;
  std::optional<Receiver<loginEvent>> loginErrCh_;
};

// The WorkOS page shown when the service gave no link.
std::string DefaultVerifyURL();

}  // namespace zelvik::screens::dustauth
