/*
 * Drives the Dust sign-in as a chain of commands whose result messages carry the screen's id, so
 * messages from another screen's commands are ignored. Init checks the stored sign-in; signed in
 * with a workspace (and not forced) ends in DoneMsg, otherwise the prompt shows. Enter spawns the
 * device-code sign-in task, which sends its code and then its result over a two-slot channel; one
 * command returns the code with the channel, a second waits for the result. Success lists the
 * workspaces: a single one is chosen at once, several are offered; the choice is saved in a
 * command that reports DoneMsg or an error.
 */
#include "screens/dustauth/dustauth.h"

#include <algorithm>
#include <atomic>

#include "core/task_pool.h"
#include "core/text.h"
#include "platform/hosts.h"
#include "ui/runtime/events.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::dustauth {

namespace {

// Service texts (an error body, say) can be long: what is drawn is cut and wrapped.
constexpr std::size_t kMaxErrorShown = 400;

std::string clean(std::string_view s) { return ui::SanitizeForDisplay(s); }

// The next event of the sign-in task other than its code.
loginDoneMsg nextResult(int owner, const Receiver<loginEvent>& events) {
  // Skips code events; the first non-code event gives the result, whose err may be empty (a
  // successful sign-in). A receive that yields no value is reported as "no active login".
  for (;;) {
    auto got = events.Receive();
    if (got.status != ReceiveStatus::Value) return loginDoneMsg{owner, Error::New("no active login")};
    if (!got.value->codeReady) return loginDoneMsg{owner, got.value->err};
  }
}

// A process-wide atomic counter starting at 1, so every Model gets a distinct owner id even when
// screens are created on different threads.
int nextScreenID() {
  static std::atomic<int> counter{0};
  return ++counter;
}

}  // namespace

// The base address comes from platform::HostURL, given a key and a default address; the device
// authorization path is appended to it.
std::string DefaultVerifyURL() {
  return platform::HostURL("WORKOS", "https://api.workos.com") + "/user_management/authorize/device";
}

// Each service captures the shared_ptr by value, keeping the Auth alive as long as any copy of
// these functions exists, including inside commands still running.
Services ServicesFor(const std::shared_ptr<providers::dust::Auth>& auth) {
  Services s;
  s.status = [auth](const Context& ctx) { return auth->Status(ctx); };
  s.login = [auth](const Context& ctx, const providers::dust::Auth::CodeCallback& onCode) {
    return auth->Login(ctx, onCode);
  };
  s.fetchWorkspaces = [auth](const Context& ctx) { return auth->FetchWorkspaces(ctx); };
  s.saveWorkspaceID = [auth](const std::string& sid) { return auth->SaveWorkspaceID(sid); };
  // The job goes to the shared task pool and is not tied to any screen.
  s.spawn = [](std::function<void()> job) { TaskPool::Shared().Submit(std::move(job)); };
  return s;
}

Model::Model(Services services, int width, int height, bool forceLogin, int back)
    : services_(std::move(services)),
      id_(nextScreenID()),
      width_(width),
      height_(height),
      forceLogin_(forceLogin),
      back_(back) {}

ui::Cmd Model::Init() { return checkOurAuthCmd(); }

ui::Cmd Model::checkOurAuthCmd() const {
  // Captures the id and a copy of the status function, not the screen, so the command does not
  // touch the Model when it finishes.
  return ui::Cmd([owner = id_, status = services_.status]() -> ui::Msg {
    auto info = status(Context::Background());
    // Counts as signed in only with a stored workspace id as well; signed in without one still
    // leads to the prompt.
    return authCheckResultMsg{owner, info.LoggedIn && !info.WorkspaceID.empty(), info.Email, info.WorkspaceID};
  });
}

ui::Cmd Model::startLoginCmd() const {
  return ui::Cmd([owner = id_, login = services_.login, spawn = services_.spawn]() -> ui::Msg {
    // Room for both events, so the sign-in task never waits for the screen.
    auto [events, received] = MakeChannel<loginEvent>(2);
    // The sign-in runs on with a background context: leaving the screen does not stop a
    // confirmation the user may still be giving in the browser.
    spawn([login, events = std::move(events)] {
      // Each code the sign-in reports becomes a codeReady event on the channel.
      Error err = login(Context::Background(), [&events](const std::string& code, const std::string& url) {
        events.Send(Context::Background(), loginEvent{.codeReady = true, .userCode = code, .verifyURL = url});
      });
      // After login returns, its error (empty on success) is the second event; a sign-in that
      // never reported a code makes this the first.
      events.Send(Context::Background(), loginEvent{.err = err});
    });
    // Blocks this command until either the code or the final result arrives.
    auto first = received.Receive();
    if (first.status != ReceiveStatus::Value) return loginDoneMsg{owner, Error::New("no active login")};
    // The first event was the result, not a code: the sign-in is already over, and an empty err
    // goes on to fetching workspaces.
    if (!first.value->codeReady) return loginDoneMsg{owner, first.value->err};
    // The receiver rides in the message so that waitLoginDoneCmd can wait for the result in a
    // later command.
    return deviceCodeReadyMsg{owner, first.value->userCode, first.value->verifyURL, received};
  });
}

ui::Cmd Model::waitLoginDoneCmd() {
  std::optional<Receiver<loginEvent>> slot;
  // The swap moves the receiver out and leaves loginErrCh_ empty, so a second call waits on
  // nothing and reports "no active login".
  slot.swap(loginErrCh_);
  return ui::Cmd([owner = id_, slot]() -> ui::Msg {
    if (!slot) return loginDoneMsg{owner, Error::New("no active login")};
    return nextResult(owner, *slot);
  });
}

ui::Cmd Model::fetchWorkspacesCmd() const {
  return ui::Cmd([owner = id_, fetch = services_.fetchWorkspaces]() -> ui::Msg {
    auto listed = fetch(Context::Background());
    // A failed listing carries its error with an empty list; Update turns it into the error stage.
    if (!listed.ok()) return workspacesMsg{owner, {}, listed.error()};
    std::vector<wsItem> items;
    // Only the SID and name of each workspace are kept.
    for (const auto& w : listed.value()) items.push_back({w.SID, w.Name});
    return workspacesMsg{owner, std::move(items), {}};
  });
}

// Stores the choice off the loop, then reports the screen done.
ui::Cmd Model::chooseWorkspace(const std::string& sid) {
  // The stage shows success while the save is still running; a failed save comes back as a
  // loginDoneMsg with an error, which Update turns into stageError.
  stage_ = stageSuccess;
  return ui::Cmd([save = services_.saveWorkspaceID, sid, owner = id_]() -> ui::Msg {
    // A choice that was not stored would be asked again at the next start: say so now.
    if (auto err = save(sid)) return loginDoneMsg{owner, Wrap(err, "save workspace")};
    return DoneMsg{};
  });
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  // Messages owned by another screen fall through every branch and end with no command.
  if (auto* check = msg.As<authCheckResultMsg>(); check && check->owner == id_) {
    // forceLogin_ shows the prompt even when the stored sign-in is complete.
    if (check->loggedIn && !forceLogin_) return ui::Yield(DoneMsg{});
    stage_ = stagePrompt;
    email_ = check->email;
    return {};
  }
  if (auto* code = msg.As<deviceCodeReadyMsg>(); code && code->owner == id_) {
    stage_ = stageWaiting;
    userCode_ = code->userCode;
    verifyURL_ = code->verifyURL;
    // Stored only to be moved out again by waitLoginDoneCmd on the next line.
    loginErrCh_ = code->result;
    return waitLoginDoneCmd();
  }
  if (auto* done = msg.As<loginDoneMsg>(); done && done->owner == id_) {
    // A sign-in without an error moves on to listing workspaces.
    if (!done->err) return fetchWorkspacesCmd();
    stage_ = stageError;
    errMsg_ = done->err.Message();
    return {};
  }
  if (auto* listed = msg.As<workspacesMsg>(); listed && listed->owner == id_) {
    if (listed->err) {
      stage_ = stageError;
      errMsg_ = "Не удалось получить список workspace: " + listed->err.Message();
      return {};
    }
    if (listed->workspaces.empty()) {
      stage_ = stageError;
      errMsg_ = "Нет доступных workspace в вашем аккаунте Dust.";
      return {};
    }
    // A single workspace is chosen without asking.
    if (listed->workspaces.size() == 1) return chooseWorkspace(listed->workspaces[0].SID);
    workspaces_ = listed->workspaces;
    wsCursor_ = 0;
    stage_ = stageSelectWS;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return handleKey(key->name);
  return {};
}

ui::Cmd Model::handleKey(const std::string& key) {
  // Quits in every stage.
  if (key == "ctrl+c") return ui::Cmd::Quit();
  if (key == "up" || key == "k") {
    // Cursor moves only in the workspace list and stays within 0..size-1.
    if (stage_ == stageSelectWS && wsCursor_ > 0) --wsCursor_;
    return {};
  }
  if (key == "down" || key == "j") {
    if (stage_ == stageSelectWS && wsCursor_ + 1 < static_cast<int>(workspaces_.size())) ++wsCursor_;
    return {};
  }
  if (key == "enter" || key == " ") {
    // Enter retries from any error, including a failed listing or save, by restarting the whole
    // sign-in; the previous attempt's code and link are dropped. In the other stages Enter starts
    // nothing.
    if (stage_ == stagePrompt || stage_ == stageError) {
      stage_ = stageWaitCode;
      userCode_.clear();
      verifyURL_.clear();
      return startLoginCmd();
    }
    if (stage_ == stageSelectWS && !workspaces_.empty()) {
      return chooseWorkspace(workspaces_[static_cast<std::size_t>(wsCursor_)].SID);
    }
    return {};
  }
  if (key == "esc") {
    // Esc is ignored in the workspace list, so a workspace has to be picked. Elsewhere it leaves;
    // a sign-in still running goes on, and its messages no longer match any owner.
    if (stage_ == stageSelectWS) return {};
    return NavigateTo(back_);
  }
  return {};
}

std::string Model::workspaceLines() const {
  // As many rows as the terminal has room for, around the cursor.
  const int count = static_cast<int>(workspaces_.size());
  // Nine rows go to the title, prompt, footer and spacing; at least one workspace row, all of them
  // when the height is unknown.
  int rows = height_ > 0 ? std::max(1, height_ - 9) : count;
  rows = std::min(rows, count);
  // Centres the cursor and clamps so the window stays inside the list. Example: 20 workspaces,
  // height 15 gives 6 rows; cursor 10 shows 7..12, cursor 19 shows 14..19.
  int first = std::clamp(wsCursor_ - rows / 2, 0, count - rows);
  std::vector<std::string> lines;
  for (int i = first; i < first + rows; ++i) {
    const auto& ws = workspaces_[static_cast<std::size_t>(i)];
    const bool current = i == wsCursor_;
    std::string line = current ? theme::TextCyan().Render("▶ ") : "  ";
    line += current ? theme::TextCyan().Bold().Render(clean(ws.Name)) : theme::TextPrimary().Render(clean(ws.Name));
    // Names and SIDs come from the service and are cleaned before drawing.
    line += " " + theme::TextMuted().Render("[" + clean(ws.SID) + "]");
    lines.push_back(std::move(line));
  }
  return ui::JoinVertical(ui::Left, lines);
}

std::string Model::body() const {
  const auto& key = theme::KeyHintStyle();
  // A fixed glyph, not an animated spinner.
  auto spinnerLine = [](const std::string& text, const ui::Style& style) {
    return theme::SpinnerStyle().Render("◈") + " " + style.Render(text);
  };
  switch (stage_) {
    case stageChecking:
      return spinnerLine("Проверка авторизации Dust...", theme::TextSecondary());
    case stagePrompt:
      return ui::JoinVertical(
          ui::Left, {theme::TextSecondary().Render("Вы не авторизованы в Dust."), "",
                     theme::TextSecondary().Render("Нажмите") + " " + key.Render("Enter") + " " +
                         theme::TextSecondary().Render("— откроем браузер для входа."),
                     theme::TextMuted().Render("После входа автоматически вернётесь в zelvik."), "",
                     theme::FooterStyle().Render(key.Render("Enter") + " войти  " + key.Render("Esc") + " назад")});
    case stageWaitCode:
      return spinnerLine("Запрашиваем код авторизации...", theme::TextSecondary());
    case stageWaiting: {
      std::vector<std::string> lines = {
          spinnerLine("Браузер открыт для авторизации", theme::TextCyan()), "",
          theme::TextSecondary().Render("Если браузер не открылся, перейдите по ссылке:"),
          theme::TextCyan().Render("  " + clean(verifyURL_.empty() ? DefaultVerifyURL() : verifyURL_))};
      if (!userCode_.empty()) {
        lines.push_back("");
        lines.push_back(theme::TextSecondary().Render("Код подтверждения: ") +
                        theme::TextBold().Render(clean(userCode_)));
      }
      lines.push_back("");
      lines.push_back(theme::TextMuted().Render("Ожидаем подтверждения..."));
      return ui::JoinVertical(ui::Left, lines);
    }
    case stageSelectWS:
      return ui::JoinVertical(ui::Left, {theme::TextSecondary().Render("Выберите workspace:"), "", workspaceLines(), "",
                                         theme::FooterStyle().Render(key.Render("↑↓") + " выбрать  " +
                                                                     key.Render("Enter") + " подтвердить")});
    case stageSuccess: {
      std::vector<std::string> lines = {theme::TextCyan().Render("✓ Авторизация прошла успешно!")};
      if (!email_.empty()) lines.push_back(theme::TextMuted().Render("  " + clean(email_)));
      return ui::JoinVertical(ui::Left, lines);
    }
    case stageError:
    // Covers stageError and any other value of stage_.
    default: {
      auto style = theme::TextError();
      // The text is cut first, then cleaned for the terminal.
      const std::string shown = "✖ " + clean(text::Truncate(errMsg_, kMaxErrorShown, "…"));
      // A long text is wrapped to the terminal rather than drawn past its edge.
      if (width_ > 0 && ui::Width(shown) > width_ - 4) style = style.Width(std::max(20, width_ - 4));
      return ui::JoinVertical(
          ui::Left, {style.Render(shown), "",
                     theme::FooterStyle().Render(key.Render("Enter") + " повторить  " + key.Render("Esc") + " назад")});
    }
  }
}

std::string Model::View() const {
  auto view = ui::JoinVertical(ui::Left, {theme::TextBold().Render("Dust — Авторизация"), "", body()});
  // Without a known size the view is returned unplaced.
  if (width_ == 0 || height_ == 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::dustauth
