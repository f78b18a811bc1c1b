#include "screens/cliproxysetup/cliproxysetup.h"

#include "core/text.h"
#include "platform/browser.h"
#include "screens/msgs.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/wrap.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::cliproxysetup {

namespace {

// Whole seconds of `count` waits of `step` each.
int elapsedSeconds(int count, std::chrono::milliseconds step) {
  return static_cast<int>(static_cast<long long>(count) * step.count() / 1000);
}

// A failure to reach the release host at all, which a firewall may explain.
bool unreachable(const Error& err) {
  return err.Is(ErrorKind::ConnectionRefused) || err.Is(ErrorKind::HostNotFound) || err.Is(ErrorKind::Timeout) ||
         err.Is(ErrorKind::UnexpectedEOF) || err.Is(ErrorKind::DeadlineExceeded);
}

// Asks for the sign-in link and opens it in the browser when it is a web link; the link
// is shown whether or not a browser opened.
authURLResultMsg askForLink(const Services& s, const std::string& url) {
  auto link = s.loginURL(url);
  if (!link.ok()) return authURLResultMsg{std::nullopt, link.err, false};
  if (!platform::IsSafeHTTPURL(link.value.URL)) {
    return authURLResultMsg{std::nullopt, Error::New("invalid oauth URL: " + text::Quote(link.value.URL)), false};
  }
  bool opened = !s.openURL(link.value.URL);
  return authURLResultMsg{link.value, {}, opened};
}

const char* spinnerGlyphs[] = {"◐", "◓", "◑", "◒"};

}  // namespace

int barWidth(int width) {
  if (width > 60) return 48;
  if (width > 40) return 32;
  return 24;
}

Model::Model(Services services, std::string baseURL, int back, int width, int height)
    : services_(std::move(services)),
      width_(width),
      height_(height),
      baseURL_(std::move(baseURL)),
      backScreen_(back),
      progBar_(ui::Progress::Gradient("#5A56E0", "#EE6FF8")) {
  progBar_.showPercentage = false;
  progBar_.width = barWidth(width);
}

ui::Cmd Model::Init() { return ui::Batch(probeCmd(), spinStart()); }

// ---- commands ----

ui::Cmd Model::probeCmd() const {
  bool lookUp = exePath_.empty();
  return ui::Cmd([s = services_, url = baseURL_, lookUp]() -> ui::Msg {
    probeResultMsg msg{s.probe(url), {}};
    // Only when the answer may need it: finding the program looks at the disk.
    if (lookUp && msg.status != StatusRunning) msg.foundExe = s.findExe();
    return msg;
  });
}

ui::Cmd Model::startProxyCmd() const {
  return ui::Cmd([start = services_.start, exe = exePath_]() -> ui::Msg { return startResultMsg{start(exe)}; });
}

ui::Cmd Model::stopProxyCmd() const {
  return ui::Cmd([s = services_, exe = exePath_]() -> ui::Msg {
    std::string program = exe.empty() ? s.findExe() : exe;
    if (program.empty()) return stopResultMsg{program, Error::New("CLIProxyAPI is not installed here")};
    return stopResultMsg{program, s.stop(program)};
  });
}

ui::Cmd Model::drainCmd() const {
  if (!progCh_) return {};
  return ui::Cmd([rx = progCh_]() -> ui::Msg {
    auto got = rx.Receive();
    if (got.status != ReceiveStatus::Value) return {};
    return downloadProgMsg{*got.value};
  });
}

ui::Cmd Model::startDownload() {
  stage_ = stageDownloading;
  downloadPct_ = 0;
  progBar_.SetPercent(0);
  installDir_ = services_.defaultInstallDir();
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), downloadLimit);
  downloadCancel_ = cancel;
  downloadRunning_ = true;
  auto [tx, rx] = MakeChannel<double>(64);
  progCh_ = rx;
  // Init-captures: clang before 16 cannot capture a structured binding by name.
  auto download = ui::Cmd(
      [download = services_.download, ctx = ctx, cancel = cancel, tx = tx, dir = installDir_]() mutable -> ui::Msg {
        auto result = download(ctx, dir, &tx);
        cancel();
        tx = Sender<double>();  // closes the progress channel, ending the drain
        return downloadDoneMsg{result.value, result.err};
      });
  return ui::Batch(std::move(download), drainCmd());
}

ui::Cmd Model::openURLCmd(const std::string& url) const {
  return ui::Cmd([open = services_.openURL, url]() -> ui::Msg {
    (void)open(url);  // nothing to show when no browser starts: the link is on the release page anyway
    return {};
  });
}

ui::Cmd Model::copyCmd(const std::string& text) const {
  return ui::Cmd([copy = services_.copy, text]() -> ui::Msg { return copyResultMsg{copy(text)}; });
}

ui::Cmd Model::beginAuthCmd() const {
  return ui::Cmd([s = services_, url = baseURL_, exe = exePath_]() -> ui::Msg {
    auto first = askForLink(s, url);
    const auto* refused = first.err.As<LinkRefused>();
    if (refused != nullptr && (refused->Status == 401 || refused->Status == 404)) {
      // A proxy started with other credentials refuses us: restart it (once) with ours.
      std::string program = exe.empty() ? s.findExe() : exe;
      if (!program.empty()) {
        (void)s.stop(program);
        (void)s.start(program);
        return authRestartMsg{program};
      }
    }
    return first;
  });
}

ui::Cmd Model::retryAuthCmd() const {
  return ui::Cmd([s = services_, url = baseURL_]() -> ui::Msg { return askForLink(s, url); });
}

ui::Cmd Model::pollAuthCmd() const {
  return ui::Cmd([poll = services_.pollAuth, url = baseURL_, state = authState_]() -> ui::Msg {
    auto result = poll(url, state);
    return authPollResultMsg{result.ok() && result.value, result.err};
  });
}

ui::Cmd Model::spinStart() {
  ++spinTag_;
  return spinNext();
}

ui::Cmd Model::spinNext() const {
  int tag = spinTag_;
  return ui::Cmd::Tick(spinIntervalMs, [tag](ui::TickClock::time_point) -> ui::Msg { return spinTickMsg{tag}; });
}

void Model::fail(std::string message) {
  stage_ = stageError;
  errMsg_ = std::move(message);
}

// ---- update ----

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    progBar_.width = barWidth(width_);
    return {};
  }
  if (auto* probe = msg.As<probeResultMsg>()) return onProbe(*probe);
  if (auto* started = msg.As<startResultMsg>()) {
    if (stage_ == stageStopped) return {};  // stopped meanwhile
    if (started->err) {
      fail(started->err.Message());
      return {};
    }
    stage_ = stageStarting;
    startAttempts_ = 0;
    return ui::Batch(spinStart(),
                     ui::Cmd::Tick(startPollMs, [](ui::TickClock::time_point) -> ui::Msg { return startPollMsg{}; }));
  }
  if (msg.Is<startPollMsg>()) return stage_ == stageStarting ? probeCmd() : ui::Cmd();
  if (auto* prog = msg.As<downloadProgMsg>()) {
    if (stage_ != stageDownloading) return {};
    downloadPct_ = std::clamp(prog->pct, 0.0, 1.0);
    progBar_.SetPercent(downloadPct_);
    return drainCmd();
  }
  if (auto* done = msg.As<downloadDoneMsg>()) {
    downloadRunning_ = false;
    progCh_ = Receiver<double>();
    if (stage_ != stageDownloading) return {};
    if (done->err) {
      stage_ = stageDownloadFailed;
      errMsg_ = done->err.Message();
      downloadErr_ = done->err;
      return {};
    }
    exePath_ = done->exePath;
    stage_ = stageStarting;
    return startProxyCmd();
  }
  if (auto* restart = msg.As<authRestartMsg>()) {
    if (stage_ != stageWaitLogin) return {};
    exePath_ = restart->exePath;
    return ui::Cmd::Tick(restartWaitMs, [](ui::TickClock::time_point) -> ui::Msg { return authRetryMsg{}; });
  }
  if (msg.Is<authRetryMsg>()) return stage_ == stageWaitLogin ? retryAuthCmd() : ui::Cmd();
  if (auto* link = msg.As<authURLResultMsg>()) return onAuthURL(*link);
  if (msg.Is<authPollDueMsg>()) return stage_ == stageWaitLogin && !authState_.empty() ? pollAuthCmd() : ui::Cmd();
  if (auto* poll = msg.As<authPollResultMsg>()) return onAuthPoll(*poll);
  if (auto* copied = msg.As<copyResultMsg>()) {
    noteErr_ = static_cast<bool>(copied->err);
    note_ = copied->err ? "✗ Clipboard: " + copied->err.Message() : "✓ Link copied to the clipboard";
    return {};
  }
  if (auto* stopped = msg.As<stopResultMsg>()) {
    if (!stopped->exePath.empty()) exePath_ = stopped->exePath;
    if (stopped->err) {
      fail("Stopping CLIProxyAPI failed: " + stopped->err.Message());
      return {};
    }
    stage_ = stageStopped;
    return {};
  }
  if (auto* tick = msg.As<spinTickMsg>()) {
    if (tick->tag != spinTag_) return {};
    ++spinFrame_;
    if (stage_ == stageChecking || stage_ == stageStarting || stage_ == stageWaitLogin) return spinNext();
    return {};
  }
  return {};
}

ui::Cmd Model::onAuthURL(const authURLResultMsg& msg) {
  if (stage_ != stageWaitLogin) return {};
  if (msg.err) {
    fail("Antigravity login start failed: " + msg.err.Message());
    return {};
  }
  if (!msg.state || text::TrimSpace(msg.state->State).empty()) {
    fail("Antigravity login failed: empty OAuth state");
    return {};
  }
  authState_ = msg.state->State;
  authURL_ = msg.state->URL;
  browserOpened_ = msg.browserOpened;
  authAttempts_ = 0;
  note_.clear();
  return ui::Cmd::Tick(authPollMs, [](ui::TickClock::time_point) -> ui::Msg { return authPollDueMsg{}; });
}

ui::Cmd Model::onAuthPoll(const authPollResultMsg& msg) {
  if (stage_ != stageWaitLogin) return {};  // a poll that outlived its wait
  auto endSignIn = [this] {
    authState_.clear();
    authURL_.clear();
    authAttempts_ = 0;
  };
  if (msg.err) {
    fail("Antigravity login failed: " + msg.err.Message());
    endSignIn();
    return {};
  }
  if (msg.done) {
    stage_ = stageChecking;
    endSignIn();
    return ui::Batch(probeCmd(), spinStart());
  }
  ++authAttempts_;
  if (elapsedSeconds(authAttempts_, authPollMs) < authTimeoutS) {
    return ui::Cmd::Tick(authPollMs, [](ui::TickClock::time_point) -> ui::Msg { return authPollDueMsg{}; });
  }
  fail("Antigravity login timed out. Retry and complete browser sign-in faster.");
  endSignIn();
  return {};
}

ui::Cmd Model::onProbe(const probeResultMsg& msg) {
  if (stage_ == stageStarting && msg.status == StatusNotRunning) {
    ++startAttempts_;
    if (elapsedSeconds(startAttempts_, startPollMs) < startTimeoutS) {
      return ui::Cmd::Tick(startPollMs, [](ui::TickClock::time_point) -> ui::Msg { return startPollMsg{}; });
    }
#ifdef _WIN32
    constexpr const char* program = "CLIProxyAPI.exe";
#else
    constexpr const char* program = "cli-proxy-api";
#endif
    fail(text::Sprintf(
        "CLIProxyAPI did not start after %ds.\nPossible causes:\n  • config.yaml missing or invalid\n  • port %d "
        "blocked by firewall\n  • try running %s manually",
        startTimeoutS, services_.port, program));
    return {};
  }
  // Results of probes started before a key press moved the screen on are stale.
  if (stage_ != stageChecking && stage_ != stageStarting) return {};
  switch (msg.status) {
    case StatusRunning:
      stage_ = stageDone;
      return ui::Yield(DoneMsg{});
    case StatusNotAuth:
      stage_ = stageLoginNeeded;
      if (exePath_.empty()) exePath_ = msg.foundExe;
      return {};
    default:
      if (exePath_.empty()) exePath_ = msg.foundExe;
      if (exePath_.empty()) {
        stage_ = stageNotFound;
        return {};
      }
      stage_ = stageStarting;
      return startProxyCmd();
  }
}

bool Model::canStop() const {
  return stage_ == stageLoginNeeded || stage_ == stageWaitLogin || (stage_ == stageError && !exePath_.empty());
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  if (confirmStop_) {
    // Only "y" stops; any other key, Esc included, keeps the proxy running.
    confirmStop_ = false;
    if (key.name == "y" || key.name == "Y") return stopProxyCmd();
    return {};
  }
  if (key.name == "esc" || key.name == "q") {
    if (downloadRunning_) downloadCancel_();
    return NavigateTo(backScreen_ == 0 ? ScreenServicePicker : backScreen_);
  }
  bool offerStage = stage_ == stageNotFound || stage_ == stageDownloadFailed;
  if (key.name == "enter") {
    switch (stage_) {
      case stageNotFound:
      case stageDownloadFailed:
        return openURLCmd(services_.releasesPage);
      case stageLoginNeeded:
        stage_ = stageWaitLogin;
        authURL_.clear();
        note_.clear();
        return ui::Batch(spinStart(), beginAuthCmd());
      case stageDone:
        return ui::Yield(DoneMsg{});
      case stageError:
      case stageStopped:
        stage_ = stageChecking;
        errMsg_.clear();
        return ui::Batch(probeCmd(), spinStart());
      default:
        return {};
    }
  }
  if ((key.name == "d" || key.name == "D") && offerStage) return startDownload();
  if ((key.name == "b" || key.name == "B") && offerStage) return openURLCmd(services_.releasesPage);
  if ((key.name == "c" || key.name == "C") && stage_ == stageWaitLogin && !authURL_.empty()) {
    return copyCmd(authURL_);
  }
  if ((key.name == "s" || key.name == "S") && canStop()) confirmStop_ = true;
  return {};
}

// ---- view ----

namespace {

std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += "\n";
    out += part;
  }
  return out;
}

}  // namespace

std::string Model::downloadFailedBody() const {
  const auto& hint = theme::KeyHintStyle();
  // Outside texts (service errors) are cleaned and wrapped whole so the frame stays inside
  // the terminal.
  std::string error = ui::SanitizeForDisplay(errMsg_);
  if (width_ > 8) error = ui::Wrap(error, width_ - 6);
  std::string indented = "  ";
  for (char c : error) indented += c == '\n' ? std::string("\n  ") : std::string(1, c);
  std::string heading;
  std::string advice;
  if (downloadErr_.As<ReleaseRefused>() != nullptr) {
    heading = "✖ Download refused, nothing was installed:";
    advice = "The file does not match the checksum published with the release. Try again later or install by hand.";
  } else {
    heading = "✖ Auto-download failed:";
    if (unreachable(downloadErr_)) {
      advice = "Tip: a firewall may be blocking " + ui::SanitizeForDisplay(services_.githubHost) +
               " — open the releases page instead.";
    }
  }
  if (width_ > 8 && !advice.empty()) advice = ui::Wrap(advice, width_ - 4);
  if (!advice.empty()) advice = theme::TextWarning().Render(advice);
  std::string out = lines({theme::TextError().Render(heading), theme::TextMuted().Render(indented)});
  if (!advice.empty()) out += "\n\n" + advice;
  return out + "\n\n" +
         lines({hint.Render("  B  ") + "  Open GitHub releases in browser",
                hint.Render("  D  ") + "  Retry auto-download", "",
                theme::FooterStyle().Render(hint.Render("Esc") + " back")});
}

std::string Model::waitLoginBody() const {
  const auto& hint = theme::KeyHintStyle();
  std::string spinner = theme::SpinnerStyle().Render(spinnerGlyphs[spinFrame_ % 4]);
  int left = std::max(0, authTimeoutS - elapsedSeconds(authAttempts_, authPollMs));
  std::string heading = authURL_.empty() ? "Asking the proxy for the sign-in link..."
                        : browserOpened_ ? "✔ Browser opened — log in with Google. The link, for another browser:"
                                         : "Open this link in a browser and log in with Google:";
  std::string out = theme::TextSecondary().Render(width_ > 8 ? ui::Wrap(heading, width_ - 4) : heading);
  if (!authURL_.empty()) {
    // The whole link, wrapped rather than cut: over SSH it is the only way in.
    std::string link = ui::SanitizeForDisplay(authURL_);
    out += "\n\n" + theme::TextCyan().Render(width_ > 8 ? ui::Wrap(link, width_ - 4) : link);
  }
  out += "\n\n" + lines({spinner + " " + theme::TextSecondary().Render("Waiting for login completion..."), "",
                         theme::TextMuted().Render("The proxy process is handling OAuth callback."),
                         theme::TextMuted().Render(text::Sprintf("Timeout in %ds", left))});
  if (!note_.empty()) {
    std::string note = ui::SanitizeForDisplay(note_);
    out +=
        "\n\n" +
        (noteErr_ ? theme::TextError() : theme::TextSuccess()).Render(width_ > 8 ? ui::Wrap(note, width_ - 4) : note);
  }
  std::string footer = authURL_.empty() ? "" : hint.Render("C") + " copy link  ";
  return out + "\n\n" +
         theme::FooterStyle().Render(footer + hint.Render("S") + " stop proxy  " + hint.Render("Esc") + " back");
}

std::string Model::body() const {
  const auto& hint = theme::KeyHintStyle();
  std::string spinner = theme::SpinnerStyle().Render(spinnerGlyphs[spinFrame_ % 4]);
  std::string back = theme::FooterStyle().Render(hint.Render("Esc") + " back");
  // Outside texts (paths, service errors) are cleaned and wrapped so the frame stays
  // inside the terminal.
  auto fit = [this](const std::string& outside) {
    std::string clean = ui::SanitizeForDisplay(outside);
    return width_ > 8 ? ui::Wrap(clean, width_ - 4) : clean;
  };
  if (confirmStop_) {
    return lines({theme::TextWarning().Render("Stop CLIProxyAPI? It keeps running after zelvik exits until stopped."),
                  "",
                  theme::FooterStyle().Render(hint.Render("y") + " stop  " + hint.Render("any other key") +
                                              " keep it running")});
  }
  switch (stage_) {
    case stageChecking:
      return spinner + " " + theme::TextSecondary().Render(fit("Checking proxy on " + services_.address + "..."));
    case stageNotFound:
      return lines({theme::TextWarning().Render("⚠ CLIProxyAPI not found on this machine."), "",
                    theme::TextSecondary().Render("Free Claude Opus 4.5 / Sonnet 4.5 via Antigravity:"), "",
                    hint.Render("  D  ") + "  Auto-download from GitHub (~13 MB)",
                    hint.Render("  B  ") + "  Open GitHub releases in browser", "",
#ifdef _WIN32
                    theme::TextMuted().Render("After manual install: run CLIProxyAPI.exe, come back here."),
#else
                    theme::TextMuted().Render("After manual install: run cli-proxy-api, come back here."),
#endif
                    "", back});
    case stageDownloading:
      return lines({theme::TextSecondary().Render(
                        text::Sprintf("Downloading CLIProxyAPI... %d%%", static_cast<int>(downloadPct_ * 100))),
                    "", progBar_.ViewAs(downloadPct_), "", theme::TextMuted().Render(fit(installDir_.string()))});
    case stageDownloadFailed:
      return downloadFailedBody();
    case stageStarting: {
      int left = std::max(0, startTimeoutS - elapsedSeconds(startAttempts_, startPollMs));
      return lines(
          {spinner + " " + theme::TextSecondary().Render("Starting CLIProxyAPI..."), "",
           theme::TextSecondary().Render(text::Sprintf("Waiting for port %d... (%ds remaining)", services_.port, left)),
           "", theme::TextMuted().Render(fit(exePath_)), "",
           theme::TextMuted().Render("The proxy needs a moment to bind the port.")});
    }
    case stageLoginNeeded:
      return lines({theme::TextSecondary().Render("✔ Proxy is running."), "",
                    theme::TextWarning().Render("⚠ Not logged in to Antigravity yet."), "",
                    theme::TextSecondary().Render("Press Enter — a browser window will open."),
                    theme::TextMuted().Render("Log in with your Google account."),
                    theme::TextMuted().Render("This screen detects login automatically."), "",
                    theme::FooterStyle().Render(hint.Render("Enter") + " open browser  " + hint.Render("S") +
                                                " stop proxy  " + hint.Render("Esc") + " back")});
    case stageWaitLogin:
      return waitLoginBody();
    case stageDone:
      return lines({theme::TextSecondary().Render("✔ Connected to Antigravity!"), "",
                    theme::TextMuted().Render("Loading model picker...")});
    case stageError: {
      std::string footer = hint.Render("Enter") + " retry  ";
      if (canStop()) footer += hint.Render("S") + " stop proxy  ";
      return lines({theme::TextError().Render(fit("✖ " + errMsg_)), "",
                    theme::FooterStyle().Render(footer + hint.Render("Esc") + " back")});
    }
    case stageStopped:
      return lines({theme::TextSecondary().Render("■ CLIProxyAPI stopped."), "",
                    theme::TextMuted().Render(fit("It stays stopped until it is started again.")), "",
                    theme::FooterStyle().Render(hint.Render("Enter") + " start  " + hint.Render("Esc") + " back")});
  }
  return {};
}

std::string Model::View() const {
  auto view = ui::JoinVertical(ui::Left, {theme::TextBold().Render("CLIProxy / Antigravity"), "", body()});
  if (width_ <= 0 || height_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::cliproxysetup
