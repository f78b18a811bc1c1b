/*
 * Runs the proxy setup screen as a state machine over stage_, from checking through download,
 * start, sign-in and done, or to an error. Each side effect is a ui::Cmd that captures what it
 * needs from services_ by value, runs apart from the model and returns a message; Update routes
 * each message back into the model and chooses the next command. Results that arrive after a key
 * press has moved the stage on are dropped by stage checks. Polls and the spinner are chains of
 * ticks, and each handled tick schedules the next one; spinTag_ ends spinner chains that are no
 * longer current.
 */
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

// The host part of a URL, for texts.
std::string HostOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

// Whole seconds of `count` waits of `step` each.
int elapsedSeconds(int count, std::chrono::milliseconds step) {
  // Multiplies in long long so a large count cannot overflow int, then truncates. For example, 12
  // waits of 1200 ms give 14400 / 1000 = 14 seconds.
  return static_cast<int>(static_cast<long long>(count) * step.count() / 1000);
}

// True only when the error carries a ManagementStatusError whose status is 401 or 404; any other
// error or status gives false.
bool refusedByManagement(const Error& err) {
  const auto* status = err.As<cliproxy::ManagementStatusError>();
  return status != nullptr && (status->Status == 401 || status->Status == 404);
}

// Four frames, picked by spinFrame_ % 4 in body().
const char* spinnerGlyphs[] = {"◐", "◓", "◑", "◒"};

}  // namespace

// Each lambda holds its own copy of the shared_ptr, so the manager stays alive while commands that
// outlive this call are still running. releasesPage and githubHost are read once, here.
Services ServicesFor(const std::shared_ptr<const cliproxy::Manager>& manager) {
  Services s;
  s.probe = [manager](const std::string& url) { return manager->ProbeStatus(url); };
  s.findExe = [] { return cliproxy::FindExe(); };
  s.defaultInstallDir = [] { return cliproxy::DefaultInstallDir(); };
  s.download = [manager](const Context& ctx, const std::filesystem::path& dest, const Sender<double>* progress) {
    return manager->DownloadAndInstall(ctx, dest, progress);
  };
  s.start = [manager](const std::string& exe) { return manager->StartProxy(exe); };
  s.stop = [manager](const std::string& exe) { return manager->StopProxy(exe); };
  s.loginURL = [manager](const std::string& url) { return manager->GetAntigravityLoginURL(url); };
  s.pollAuth = [manager](const std::string& url, const std::string& state) {
    return manager->PollAuthStatus(url, state);
  };
  s.openURL = [](const std::string& url) { return platform::OpenBrowser(url); };
  s.releasesPage = manager->ReleasesPageURL();
  s.githubHost = HostOf(manager->settings().GitHubURL);
  return s;
}

int barWidth(int width) {
  // The thresholds are strict: a width of 61 gives 48, 41 to 60 gives 32, and 40 or less gives 24.
  if (width > 60) return 48;
  if (width > 40) return 32;
  return 24;
}

std::string firstLine(const std::string& text) {
  std::string line = text;
  // The check cut > 0 keeps a text that starts with a newline whole instead of turning it into an
  // empty line.
  if (auto cut = text.find('\n'); cut != std::string::npos && cut > 0) line = text.substr(0, cut);
  constexpr std::size_t limit = 68;
  if (line.size() <= limit) return line;
  // The cut keeps at most 68 bytes of the first line, and the "..." brings the result to at most
  // 71.
  return std::string(text::CutBytesOnBoundary(line, limit)) + "...";
}

Model::Model(Services services, std::string baseURL, int back, int width, int height)
    : services_(std::move(services)),
      width_(width),
      height_(height),
      baseURL_(std::move(baseURL)),
      backScreen_(back),
      progBar_(ui::Progress::Gradient("#5A56E0", "#EE6FF8")) {
  // The bar hides its own percentage because the downloading view already prints the percent in
  // its heading.
  progBar_.showPercentage = false;
  progBar_.width = barWidth(width);
}

// stage_ starts as stageChecking, so the first probe result is accepted by onProbe.
ui::Cmd Model::Init() { return ui::Batch(probeCmd(), spinStart()); }

// ---- commands ----

ui::Cmd Model::probeCmd() const {
  // This is decided when the command is built, so a path that is already known, from a download or
  // an earlier probe, is never looked up again.
  bool lookUp = exePath_.empty();
  return ui::Cmd([s = services_, url = baseURL_, lookUp]() -> ui::Msg {
    probeResultMsg msg{s.probe(url), {}};
    // Only when the answer may need it: finding the program looks at the disk.
    if (lookUp && msg.status != cliproxy::StatusRunning) msg.foundExe = s.findExe();
    return msg;
  });
}

ui::Cmd Model::startProxyCmd() const {
  // The start command receives the path as it stands now, so a later change to exePath_ does not
  // reach a start that is already running.
  return ui::Cmd([start = services_.start, exe = exePath_]() -> ui::Msg { return startResultMsg{start(exe)}; });
}

ui::Cmd Model::drainCmd() const {
  // There is no channel outside a running download, so the command stays empty and no drain runs.
  if (!progCh_) return {};
  return ui::Cmd([rx = progCh_]() -> ui::Msg {
    // Waits for one value. When the channel closes, the command returns an empty message, which
    // ends the drain chain; each handled downloadProgMsg asks for the next receive.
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
  // The download is cancelled after downloadLimit (300 s), or sooner when Esc calls
  // downloadCancel_.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), downloadLimit);
  downloadCancel_ = cancel;
  downloadRunning_ = true;
  // The channel buffers up to 64 progress values while the drain catches up.
  auto [tx, rx] = MakeChannel<double>(64);
  progCh_ = rx;
  // Init-captures: clang before 16 cannot capture a structured binding by name.
  auto download = ui::Cmd(
      [download = services_.download, ctx = ctx, cancel = cancel, tx = tx, dir = installDir_]() mutable -> ui::Msg {
        auto result = download(ctx, dir, &tx);
        // The context is released as soon as the download returns, whatever its outcome.
        cancel();
        tx = Sender<double>();  // closes the progress channel, ending the drain
        // A failed download yields an empty path together with its error.
        return downloadDoneMsg{result.value_or({}), result.error()};
      });
  // The download and the first drain start together.
  return ui::Batch(std::move(download), drainCmd());
}

ui::Cmd Model::openURLCmd(const std::string& url) const {
  return ui::Cmd([open = services_.openURL, url]() -> ui::Msg {
    (void)open(url);  // nothing to show when no browser starts: the link is on the release page anyway
    return {};
  });
}

ui::Cmd Model::beginAuthCmd() const {
  return ui::Cmd([s = services_, url = baseURL_, exe = exePath_]() -> ui::Msg {
    auto link = s.loginURL(url);
    if (!link.ok() && refusedByManagement(link.error())) {
      // A proxy started with other credentials refuses us: restart it (once) with ours.
      std::string program = exe.empty() ? s.findExe() : exe;
      // If no program is found, control falls through and the refusal is reported as an ordinary
      // link error.
      if (!program.empty()) {
        (void)s.stop(program);
        (void)s.start(program);
        // Update answers this message by waiting restartWaitMs and then calling retryAuthCmd,
        // which has no restart branch. So one Enter leads to at most one restart.
        return authRestartMsg{program};
      }
    }
    if (!link.ok()) return authURLResultMsg{std::nullopt, link.error()};
    // The link is checked before the browser opens it; a link that fails IsSafeHTTPURL is reported
    // as an error and never opened.
    if (!platform::IsSafeHTTPURL(link.value().URL)) {
      return authURLResultMsg{std::nullopt, Error::New("invalid oauth URL: " + text::Quote(link.value().URL))};
    }
    (void)s.openURL(link.value().URL);
    return authURLResultMsg{link.value(), {}};
  });
}

ui::Cmd Model::retryAuthCmd() const {
  return ui::Cmd([s = services_, url = baseURL_]() -> ui::Msg {
    auto link = s.loginURL(url);
    if (!link.ok()) return authURLResultMsg{std::nullopt, link.error()};
    if (!platform::IsSafeHTTPURL(link.value().URL)) {
      return authURLResultMsg{std::nullopt, Error::New("invalid oauth URL: " + text::Quote(link.value().URL))};
    }
    (void)s.openURL(link.value().URL);
    return authURLResultMsg{link.value(), {}};
  });
}

ui::Cmd Model::pollAuthCmd() const {
  return ui::Cmd([poll = services_.pollAuth, url = baseURL_, state = authState_]() -> ui::Msg {
    auto result = poll(url, state);
    // The sign-in counts as done only when the poll succeeded and returned true. A failed poll
    // carries its error back to Update.
    return authPollResultMsg{result.ok() && result.value(), result.error()};
  });
}

ui::Cmd Model::spinStart() {
  // Raising the tag makes every earlier tick chain fail the tag check in Update, so only the
  // newest chain keeps running.
  ++spinTag_;
  return spinNext();
}

ui::Cmd Model::spinNext() const {
  int tag = spinTag_;
  // Each tick carries the tag that was current when it was scheduled.
  return ui::Cmd::Tick(spinIntervalMs, [tag](ui::TickClock::time_point) -> ui::Msg { return spinTickMsg{tag}; });
}

void Model::fail(std::string message) {
  // No spinner is stopped here; the spinner chain ends at its next tick, because stageError is not
  // one of the stages that reschedule it.
  stage_ = stageError;
  errMsg_ = std::move(message);
}

// ---- update ----

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    // The bar width is recomputed on each resize.
    progBar_.width = barWidth(width_);
    return {};
  }
  if (auto* probe = msg.As<probeResultMsg>()) return onProbe(*probe);
  if (auto* started = msg.As<startResultMsg>()) {
    if (started->err) {
      fail(started->err.Message());
      return {};
    }
    stage_ = stageStarting;
    // A fresh start resets the count and starts a new spinner; the first probe comes after
    // startPollMs.
    startAttempts_ = 0;
    return ui::Batch(spinStart(),
                     ui::Cmd::Tick(startPollMs, [](ui::TickClock::time_point) -> ui::Msg { return startPollMsg{}; }));
  }
  // A poll tick that arrives after the stage has left stageStarting does nothing, so the probe
  // chain ends.
  if (msg.Is<startPollMsg>()) return stage_ == stageStarting ? probeCmd() : ui::Cmd();
  if (auto* prog = msg.As<downloadProgMsg>()) {
    // After the stage has moved on, progress values are ignored and no further drain is requested.
    if (stage_ != stageDownloading) return {};
    downloadPct_ = std::clamp(prog->pct, 0.0, 1.0);
    progBar_.SetPercent(downloadPct_);
    return drainCmd();
  }
  if (auto* done = msg.As<downloadDoneMsg>()) {
    // These are cleared whatever the stage, so a later Esc does not cancel a download that has
    // already ended.
    downloadRunning_ = false;
    progCh_ = Receiver<double>();
    // A result that arrives after Esc or another stage change is dropped.
    if (stage_ != stageDownloading) return {};
    if (done->err) {
      stage_ = stageDownloadFailed;
      errMsg_ = done->err.Message();
      return {};
    }
    exePath_ = done->exePath;
    stage_ = stageStarting;
    // The stage is already stageStarting when the start result arrives; that result then resets
    // startAttempts_ and begins port polling.
    return startProxyCmd();
  }
  if (auto* restart = msg.As<authRestartMsg>()) {
    if (stage_ != stageWaitLogin) return {};
    exePath_ = restart->exePath;
    // Gives the restarted proxy restartWaitMs (1500 ms) before the link is requested again.
    return ui::Cmd::Tick(restartWaitMs, [](ui::TickClock::time_point) -> ui::Msg { return authRetryMsg{}; });
  }
  if (msg.Is<authRetryMsg>()) return stage_ == stageWaitLogin ? retryAuthCmd() : ui::Cmd();
  if (auto* link = msg.As<authURLResultMsg>()) {
    if (stage_ != stageWaitLogin) return {};
    if (link->err) {
      fail("Antigravity login start failed: " + link->err.Message());
      return {};
    }
    // A missing or blank state is rejected, because every poll names it.
    if (!link->state || text::TrimSpace(link->state->State).empty()) {
      fail("Antigravity login failed: empty OAuth state");
      return {};
    }
    authState_ = link->state->State;
    authAttempts_ = 0;
    // The first poll comes authPollMs (1200 ms) after the link has opened.
    return ui::Cmd::Tick(authPollMs, [](ui::TickClock::time_point) -> ui::Msg { return authPollDueMsg{}; });
  }
  // Polls only while waiting for sign-in and only while a state is held.
  if (msg.Is<authPollDueMsg>()) return stage_ == stageWaitLogin && !authState_.empty() ? pollAuthCmd() : ui::Cmd();
  if (auto* poll = msg.As<authPollResultMsg>()) {
    if (stage_ != stageWaitLogin) return {};  // a poll that outlived its wait
    if (poll->err) {
      fail("Antigravity login failed: " + poll->err.Message());
      authState_.clear();
      authAttempts_ = 0;
      return {};
    }
    if (poll->done) {
      stage_ = stageChecking;
      authState_.clear();
      authAttempts_ = 0;
      // The proxy is probed again, and a StatusRunning answer takes the screen to stageDone.
      return ui::Batch(probeCmd(), spinStart());
    }
    ++authAttempts_;
    // With 1200 ms polls and 180 s allowed, the 149th unfinished poll gives 178 s and is
    // rescheduled; the 150th gives 180 s, which is not below 180, so the screen fails.
    if (elapsedSeconds(authAttempts_, authPollMs) < authTimeoutS) {
      return ui::Cmd::Tick(authPollMs, [](ui::TickClock::time_point) -> ui::Msg { return authPollDueMsg{}; });
    }
    fail("Antigravity login timed out. Retry and complete browser sign-in faster.");
    authState_.clear();
    authAttempts_ = 0;
    return {};
  }
  if (auto* tick = msg.As<spinTickMsg>()) {
    // Ticks from a chain that has been replaced are dropped.
    if (tick->tag != spinTag_) return {};
    ++spinFrame_;
    // The frame advances on every current tick, but the chain continues only in the three waiting
    // stages.
    if (stage_ == stageChecking || stage_ == stageStarting || stage_ == stageWaitLogin) return spinNext();
    return {};
  }
  return {};
}

ui::Cmd Model::onProbe(const probeResultMsg& msg) {
  if (stage_ == stageStarting && msg.status == cliproxy::StatusNotRunning) {
    ++startAttempts_;
    // With 800 ms polls and 15 s allowed, the 18th NotRunning answer gives 14 s and polls again;
    // the 19th gives 15 s and fails. Only StatusNotRunning is counted here.
    if (elapsedSeconds(startAttempts_, startPollMs) < startTimeoutS) {
      return ui::Cmd::Tick(startPollMs, [](ui::TickClock::time_point) -> ui::Msg { return startPollMsg{}; });
    }
    fail(text::Sprintf(
        "CLIProxyAPI did not start after %ds.\nPossible causes:\n  • config.yaml missing or invalid\n  • port 8317 "
        "blocked by firewall\n  • try running %s manually",
        startTimeoutS, cliproxy::ProgramName));
    return {};
  }
  // Results of probes started before a key press moved the screen on are stale.
  if (stage_ != stageChecking && stage_ != stageStarting) return {};
  switch (msg.status) {
    case cliproxy::StatusRunning:
      stage_ = stageDone;
      // DoneMsg goes to the parent, and stageDone keeps the view on "Connected".
      return ui::Yield(DoneMsg{});
    case cliproxy::StatusNotAuth:
      // The proxy is up but not signed in. The path is kept so beginAuthCmd can restart the proxy
      // if it refuses.
      stage_ = stageLoginNeeded;
      if (exePath_.empty()) exePath_ = msg.foundExe;
      return {};
    // Covers StatusNotRunning while checking and StatusUnknown in either stage.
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

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  // Ctrl+C quits from every stage.
  if (key.name == "ctrl+c") return ui::Cmd::Quit();
  if (key.name == "esc" || key.name == "q") {
    // A running download is cancelled before the screen is left. A back screen of 0 sends the user
    // to the service picker.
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
        // The stage changes before the command runs, so its authURLResultMsg or authRestartMsg
        // passes the stageWaitLogin check.
        stage_ = stageWaitLogin;
        return ui::Batch(spinStart(), beginAuthCmd());
      case stageDone:
        return ui::Yield(DoneMsg{});
      case stageError:
        // A retry clears the error and starts over from a probe.
        stage_ = stageChecking;
        errMsg_.clear();
        return ui::Batch(probeCmd(), spinStart());
      default:
        return {};
    }
  }
  // The D and B keys act only in stageNotFound and stageDownloadFailed.
  if ((key.name == "d" || key.name == "D") && offerStage) return startDownload();
  if ((key.name == "b" || key.name == "B") && offerStage) return openURLCmd(services_.releasesPage);
  return {};
}

// ---- view ----

std::string Model::body() const {
  const auto& hint = theme::KeyHintStyle();
  std::string spinner = theme::SpinnerStyle().Render(spinnerGlyphs[spinFrame_ % 4]);
  // Joins its parts with newlines; an empty part becomes a blank line.
  auto lines = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts) {
      if (!out.empty()) out += "\n";
      out += part;
    }
    return out;
  };
  std::string back = theme::FooterStyle().Render(hint.Render("Esc") + " back");
  // Outside texts (paths, service errors) are cleaned and wrapped so the frame stays
  // inside the terminal.
  auto fit = [this](const std::string& outside) {
    std::string clean = ui::SanitizeForDisplay(outside);
    // Wraps at width_ - 4 once the terminal is wider than 8 columns; narrower texts are only
    // sanitized.
    return width_ > 8 ? ui::Wrap(clean, width_ - 4) : clean;
  };
  switch (stage_) {
    case stageChecking:
      return spinner + " " + theme::TextSecondary().Render("Checking proxy on localhost:8317...");
    case stageNotFound:
      return lines({theme::TextWarning().Render("⚠ CLIProxyAPI not found on this machine."), "",
                    theme::TextSecondary().Render("Free Claude Opus 4.5 / Sonnet 4.5 via Antigravity:"), "",
                    hint.Render("  D  ") + "  Auto-download from GitHub (~13 MB)",
                    hint.Render("  B  ") + "  Open GitHub releases in browser", "",
                    theme::TextMuted().Render(std::string("After manual install: run ") + cliproxy::ProgramName +
                                              ", come back here."),
                    "", back});
    case stageDownloading:
      // The percent is truncated, so 0.999 shows as 99%.
      return lines({theme::TextSecondary().Render(
                        text::Sprintf("Downloading CLIProxyAPI... %d%%", static_cast<int>(downloadPct_ * 100))),
                    "", progBar_.ViewAs(downloadPct_), "", theme::TextMuted().Render(fit(installDir_.string()))});
    case stageDownloadFailed:
      return lines({theme::TextError().Render("✖ Auto-download failed:"),
                    theme::TextMuted().Render(fit("  " + firstLine(errMsg_))), "",
                    theme::TextWarning().Render("Tip: a firewall may be blocking " +
                                                ui::SanitizeForDisplay(services_.githubHost) +
                                                " — open the releases page instead."),
                    "", hint.Render("  B  ") + "  Open GitHub releases in browser",
                    hint.Render("  D  ") + "  Retry auto-download", "", back});
    case stageStarting: {
      // The remaining time is clamped at 0. For example, 5 attempts give 4 s elapsed, which shows
      // 11 s left.
      int left = std::max(0, startTimeoutS - elapsedSeconds(startAttempts_, startPollMs));
      return lines({spinner + " " + theme::TextSecondary().Render("Starting CLIProxyAPI..."), "",
                    theme::TextSecondary().Render(text::Sprintf("Waiting for port 8317... (%ds remaining)", left)), "",
                    theme::TextMuted().Render(fit(exePath_)), "",
                    theme::TextMuted().Render("The proxy needs a moment to bind the port.")});
    }
    case stageLoginNeeded:
      return lines(
          {theme::TextSecondary().Render("✔ Proxy is running."), "",
           theme::TextWarning().Render("⚠ Not logged in to Antigravity yet."), "",
           theme::TextSecondary().Render("Press Enter — a browser window will open."),
           theme::TextMuted().Render("Log in with your Google account."),
           theme::TextMuted().Render("This screen detects login automatically."), "",
           theme::FooterStyle().Render(hint.Render("Enter") + " open browser  " + hint.Render("Esc") + " back")});
    case stageWaitLogin: {
      // Counts down as 180 minus the whole seconds of polls so far, and never goes below 0.
      int left = std::max(0, authTimeoutS - elapsedSeconds(authAttempts_, authPollMs));
      return lines({theme::TextSecondary().Render("✔ Browser opened — log in with Google."), "",
                    spinner + " " + theme::TextSecondary().Render("Waiting for login completion..."), "",
                    theme::TextMuted().Render("The proxy process is handling OAuth callback."),
                    theme::TextMuted().Render(text::Sprintf("Timeout in %ds", left))});
    }
    case stageDone:
      return lines({theme::TextSecondary().Render("✔ Connected to Antigravity!"), "",
                    theme::TextMuted().Render("Loading model picker...")});
    case stageError: {
      return lines({theme::TextError().Render(fit("✖ " + errMsg_)), "",
                    theme::FooterStyle().Render(hint.Render("Enter") + " retry  " + hint.Render("Esc") + " back")});
    }
  }
  // A stage that no case covers, such as stageStopped, renders an empty body.
  return {};
}

std::string Model::View() const {
  auto view = ui::JoinVertical(ui::Left, {theme::TextBold().Render("CLIProxy / Antigravity"), "", body()});
  // Before the first size message arrives, the view is returned without centering.
  if (width_ <= 0 || height_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::cliproxysetup
