// The local proxy setup screen: takes the user from a proxy that is missing or stopped to
// one that runs and is signed in to Antigravity. It probes the proxy, offers to download
// it or open its release page, starts it and waits for its port, opens the sign-in in the
// browser and polls until the sign-in is complete, then says DoneMsg. Every probe,
// download, start and sign-in request runs as a command; waits are ticks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/progress.h"

namespace zelvik::screens::cliproxysetup {

// What a probe of the proxy found.
enum Status : int {
  StatusUnknown = 0,
  StatusRunning = 1,     // it answers and is signed in
  StatusNotAuth = 2,     // it answers but is not signed in to Antigravity
  StatusNotRunning = 3,  // nothing answers at its address
};

// A sign-in started on the proxy: the link to open and the state to poll with.
struct AntigravityAuthState {
  std::string URL;
  std::string State;
};

// What the screen does to the outside world. The program builds them over the proxy's
// manager; tests give their own.
struct Services {
  std::function<Status(const std::string& baseURL)> probe;
  std::function<std::string()> findExe;
  std::function<std::filesystem::path()> defaultInstallDir;
  std::function<Result<std::string>(const Context&, const std::filesystem::path&, const Sender<double>*)> download;
  std::function<Error(const std::string& exe)> start;
  std::function<Error(const std::string& exe)> stop;
  std::function<Result<AntigravityAuthState>(const std::string& baseURL)> loginURL;
  // True when loginURL failed because the proxy refused our credentials (it was started
  // with others): a restart with ours may cure it.
  std::function<bool(const Error&)> loginRefused;
  std::function<Result<bool>(const std::string& baseURL, const std::string& state)> pollAuth;
  std::function<Error(const std::string& url)> openURL;
  std::string releasesPage;  // the CLIProxyAPI release page
  std::string githubHost;    // named by the firewall tip
  std::string programName;   // the proxy program as the user runs it by hand
};

enum stage : int {
  stageChecking = 0,
  stageNotFound = 1,
  stageDownloading = 2,
  stageDownloadFailed = 3,
  stageStarting = 4,
  stageLoginNeeded = 5,
  stageWaitLogin = 6,
  stageDone = 7,
  stageError = 8,
};

inline constexpr std::chrono::milliseconds startPollMs{800};
inline constexpr int startTimeoutS = 15;
inline constexpr std::chrono::milliseconds authPollMs{1200};
inline constexpr int authTimeoutS = 180;
inline constexpr std::chrono::milliseconds spinIntervalMs{200};
inline constexpr std::chrono::seconds downloadLimit{300};
inline constexpr std::chrono::milliseconds restartWaitMs{1500};

// Messages the screen sends itself.
struct probeResultMsg {
  Status status = StatusUnknown;
  std::string foundExe;  // looked up when the screen knew none
};
struct startResultMsg {
  Error err;
};
struct downloadProgMsg {
  double pct = 0;
};
struct downloadDoneMsg {
  std::string exePath;
  Error err;
};
struct authURLResultMsg {
  std::optional<AntigravityAuthState> state;
  Error err;
};
// The management API refused the link request; the proxy was restarted to ask again.
struct authRestartMsg {
  std::string exePath;
};
struct authRetryMsg {};
struct authPollResultMsg {
  bool done = false;
  Error err;
};
struct spinTickMsg {
  int tag = 0;
};
struct startPollMsg {};
struct authPollDueMsg {};

// The progress bar's width for a terminal `width` columns wide.
int barWidth(int width);

// The first line of an error (the whole text when it starts with a line break), cut to
// 68 bytes and "..." when longer.
std::string firstLine(const std::string& text);

class Model : public ui::Model {
 public:
  Model(Services services, std::string baseURL, int back, int width, int height);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  stage Stage() const { return stage_; }
  const std::string& ErrMsg() const { return errMsg_; }
  const std::string& ExePath() const { return exePath_; }
  double DownloadPct() const { return downloadPct_; }
  int StartAttempts() const { return startAttempts_; }
  int AuthAttempts() const { return authAttempts_; }
  int BarWidth() const { return progBar_.width; }
  int BackScreen() const { return backScreen_; }

 private:
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd onProbe(const probeResultMsg& msg);
  ui::Cmd probeCmd() const;
  ui::Cmd startProxyCmd() const;
  ui::Cmd startDownload();
  ui::Cmd drainCmd() const;
  ui::Cmd beginAuthCmd() const;
  ui::Cmd retryAuthCmd() const;
  ui::Cmd pollAuthCmd() const;
  ui::Cmd openURLCmd(const std::string& url) const;
  ui::Cmd spinStart();
  ui::Cmd spinNext() const;
  void fail(std::string message);
  std::string body() const;

  Services services_;
  int width_ = 0;
  int height_ = 0;
  stage stage_ = stageChecking;
  std::string exePath_;
  std::filesystem::path installDir_;
  double downloadPct_ = 0;
  std::string errMsg_;
  std::string baseURL_;
  int backScreen_ = 0;
  CancelFunc downloadCancel_;
  bool downloadRunning_ = false;
  Receiver<double> progCh_;
  ui::Progress progBar_;
  int startAttempts_ = 0;
  int spinFrame_ = 0;
  int spinTag_ = 0;
  std::string authState_;
  int authAttempts_ = 0;
};

}  // namespace zelvik::screens::cliproxysetup
