// The local proxy setup screen: takes the user from a proxy that is missing or stopped to
// one that runs and is signed in to Antigravity. It probes the proxy, offers to download
// it or open its release page, starts it and waits for its port, opens the sign-in in the
// browser (and always shows the link, which a key copies, for a browser on another
// machine) and polls until the sign-in is complete, then says DoneMsg. It can also stop
// the proxy, after asking. Every probe, download, start, stop and sign-in request runs as
// a command over the Services the root hands in; waits are ticks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/progress.h"

namespace zelvik::screens::cliproxysetup {

// How the proxy answered a probe.
enum Status : int {
  StatusUnknown = 0,
  StatusRunning = 1,
  StatusNotAuth = 2,
  StatusNotRunning = 3,
};

// A sign-in the proxy started: the page to open and the state its polls name.
struct SignInLink {
  std::string URL;
  std::string State;
};

// Failures the screen tells apart; the services attach them to their errors.
// The management API refused the link request (401 or 404): the proxy that answers was
// started with other credentials, so it is restarted once with ours.
struct LinkRefused {
  int Status = 0;
  std::string Message() const { return "management api returned HTTP " + std::to_string(Status); }
};
// The downloaded release was refused before anything was installed (its checksum).
struct ReleaseRefused {
  std::string text;
  std::string Message() const { return text; }
};

// What the screen does to the outside world; the root builds them over the proxy's
// manager, tests give their own.
struct Services {
  std::function<Status(const std::string& baseURL)> probe;
  std::function<std::string()> findExe;
  std::function<std::filesystem::path()> defaultInstallDir;
  std::function<Result<std::string>(const Context&, const std::filesystem::path&, const Sender<double>*)> download;
  std::function<Error(const std::string& exe)> start;
  std::function<Error(const std::string& exe)> stop;
  std::function<Result<SignInLink>(const std::string& baseURL)> loginURL;
  std::function<Result<bool>(const std::string& baseURL, const std::string& state)> pollAuth;
  std::function<Error(const std::string& url)> openURL;
  std::function<Error(const std::string& text)> copy;  // to the clipboard
  std::string releasesPage;                            // the CLIProxyAPI release page
  std::string githubHost;                              // named by the firewall tip
  std::string address = "localhost:8317";              // where the proxy listens, "host:port"
  int port = 8317;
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
  stageStopped = 9,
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
  std::optional<SignInLink> state;
  Error err;
  bool browserOpened = false;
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
struct copyResultMsg {
  Error err;
};
struct stopResultMsg {
  std::string exePath;
  Error err;
};
struct spinTickMsg {
  int tag = 0;
};
struct startPollMsg {};
struct authPollDueMsg {};

// The progress bar's width for a terminal `width` columns wide.
int barWidth(int width);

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
  // The sign-in page of the sign-in in progress ("" when none).
  const std::string& AuthURL() const { return authURL_; }
  // A stop waits for "y".
  bool ConfirmingStop() const { return confirmStop_; }

 private:
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd onProbe(const probeResultMsg& msg);
  ui::Cmd onAuthURL(const authURLResultMsg& msg);
  ui::Cmd onAuthPoll(const authPollResultMsg& msg);
  ui::Cmd probeCmd() const;
  ui::Cmd startProxyCmd() const;
  ui::Cmd stopProxyCmd() const;
  ui::Cmd startDownload();
  ui::Cmd drainCmd() const;
  ui::Cmd beginAuthCmd() const;
  ui::Cmd retryAuthCmd() const;
  ui::Cmd pollAuthCmd() const;
  ui::Cmd openURLCmd(const std::string& url) const;
  ui::Cmd copyCmd(const std::string& text) const;
  ui::Cmd spinStart();
  ui::Cmd spinNext() const;
  void fail(std::string message);
  bool canStop() const;
  std::string body() const;
  std::string downloadFailedBody() const;
  std::string waitLoginBody() const;

  Services services_;
  int width_ = 0;
  int height_ = 0;
  stage stage_ = stageChecking;
  std::string exePath_;
  std::filesystem::path installDir_;
  double downloadPct_ = 0;
  std::string errMsg_;
  Error downloadErr_;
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
  std::string authURL_;
  bool browserOpened_ = false;
  int authAttempts_ = 0;
  std::string note_;  // the outcome of the last copy, under the link
  bool noteErr_ = false;
  bool confirmStop_ = false;
};

}  // namespace zelvik::screens::cliproxysetup
