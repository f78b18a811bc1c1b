/*
 * Drives the service picker screen: three tabs over the registry's providers, the saved sessions
 * and a fixed skills card. Init starts two background loads, and their results come back as
 * messages that Update stores. Update sends key presses to updateKey, which moves the tab and the
 * two cursors and emits selection messages through ui::Yield instead of opening anything itself.
 * The provider list is rebuilt from the registry whenever the hidden-beta switch flips. View
 * stacks the tab bar, the body of the active tab and the footer, centred once a size is known.
 */
#include "screens/servicepicker/servicepicker.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "core/text.h"
#include "screens/msgs.h"
#include "store/services/config.h"
#include "store/sessions/history.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::servicepicker {

namespace {

// Fixed width of every box on this screen, also the wrap width of the session error text.
constexpr int boxWidth = 70;
// A title longer than 46 code points is cut to 45 plus "…", so a 50-point title is drawn in 46.
constexpr std::size_t titleLimit = 46;

// The rounded, bordered box shared by the tab bodies; providers and skills use padding (1,3),
// sessions (1,2).
ui::Style box(int vertical, int horizontal) {
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColBorder())
      .Padding(vertical, horizontal)
      .Width(boxWidth);
}

}  // namespace

// The sessions screen calls FormatDayMonthClock directly, so both screens date a session the same
// way.
std::string FormatSessionTime(Time t) { return FormatDayMonthClock(t); }

// The provider list is built here, so List and Cursor are valid before Init; sessLoading_ starts
// true, so the sessions tab reads as loading until the first SessionsLoadedMsg.
Model::Model(providers::RegistryPtr reg, int width, int height) : reg_(std::move(reg)), width_(width), height_(height) {
  rebuildProviderList();
}

void Model::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

namespace {

// Which custom services are switched off, read from services.json off the loop.
struct disabledServicesMsg {
  // Only IDs of entries with Enabled false: an ID that is absent counts as switched on.
  std::set<std::string> ids;
};

// The listing runs inside the command; on failure the message carries an empty list plus the
// error, and Update then keeps the sessions it already had.
ui::Cmd loadSessions() {
  return ui::Cmd([]() -> ui::Msg {
    auto list = store::sessions::List();
    return SessionsLoadedMsg{std::move(list).value_or({}), list.error()};
  });
}

ui::Cmd loadDisabledServices() {
  return ui::Cmd([]() -> ui::Msg {
    // A configuration that cannot be read counts as having no entries: every custom
    // provider then shows "custom".
    disabledServicesMsg out;
    auto config = store::services::Load();
    if (config.ok()) {
      for (const auto& entry : config.value().Services) {
        if (!entry.Enabled) out.ids.insert(entry.ID);
      }
    }
    return out;
  });
}

}  // namespace

// The two loads are independent and may finish in either order; Update handles each message on its
// own.
ui::Cmd Model::Init() { return ui::Batch(loadSessions(), loadDisabledServices()); }

void Model::rebuildProviderList() {
  list_.clear();
  if (reg_) {
    // Visible gets the switch, and hidden-beta IDs are filtered again here while the switch is
    // off.
    for (auto& provider : reg_->Visible(showHiddenBeta_)) {
      if (!showHiddenBeta_ && providers::IsHiddenBeta(provider->ID())) continue;
      list_.push_back(provider);
    }
  }
  // Keeps the cursor on a row after the list shrinks: with 5 providers and the cursor on 4, hiding
  // 2 leaves 3 and the cursor on 2; an empty list gives 0.
  cursor_ = std::clamp(cursor_, 0, std::max(0, static_cast<int>(list_.size()) - 1));
}

// Removes the session from the local list first, so the view changes at once, and leaves the store
// deletion to the returned command.
ui::Cmd Model::deleteSession(const std::string& id) {
  auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.ID == id; });
  // An ID no longer listed gives no command and touches no file.
  if (found == sessions_.end()) return {};
  sessions_.erase(found);
  // The cursor keeps its index, which now points at the next session; only when the last row went
  // does it step back, e.g. 3 sessions with the cursor on 2 become 2 with the cursor on 1.
  if (sessCursor_ >= static_cast<int>(sessions_.size()) && sessCursor_ > 0) --sessCursor_;
  // A failed deletion is not reported: the entry comes back with the next load.
  return ui::Cmd([id]() -> ui::Msg {
    (void)store::sessions::Delete(id);
    return {};
  });
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* loaded = msg.As<SessionsLoadedMsg>()) {
    sessLoading_ = false;
    sessErr_.clear();
    // On error the previous sessions stay in memory, but the body shows the error instead of them.
    if (loaded->Err) {
      sessErr_ = loaded->Err.Message();
    } else {
      sessions_ = loaded->Sessions;
      sessCursor_ = std::clamp(sessCursor_, 0, std::max(0, static_cast<int>(sessions_.size()) - 1));
    }
    return {};
  }
  if (auto* disabled = msg.As<disabledServicesMsg>()) {
    // Replaces the whole set, so a service switched back on loses its "off" badge.
    disabled_ = disabled->ids;
    return {};
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    SetSize(size->width, size->height);
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) return updateKey(*key);
  return {};
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  // Checked before everything else, so it works on any tab and even while a deletion waits for its
  // answer, which stays pending.
  if (IsHiddenBetaToggle(key)) {
    showHiddenBeta_ = !showHiddenBeta_;
    rebuildProviderList();
    return {};
  }
  const auto& k = key.name;
  if (k == "ctrl+c") return ui::Cmd::Quit();
  // While a question is open, every key other than ctrl+c and the beta toggle is taken as its
  // answer.
  if (!confirmDelete_.empty()) {
    // A deleted session is gone for good: only "y" deletes, any other key cancels.
    auto id = std::exchange(confirmDelete_, std::string());
    if (k == "y" || k == "Y") return deleteSession(id);
    return {};
  }
  if (k == "esc") return NavigateTo(ScreenWelcome);
  if (k == "tab") {
    // Steps forward through the three tabs: 0, 1, 2, then back to 0.
    tab_ = (tab_ + 1) % 3;
    return {};
  }
  if (k == "shift+tab") {
    // Adding 2 modulo 3 steps back without going negative: 0 becomes 2.
    tab_ = (tab_ + 2) % 3;
    return {};
  }
  int lastSession = std::max(0, static_cast<int>(sessions_.size()) - 1);
  if (k == "up" || k == "k") {
    if (tab_ == tabProviders) {
      if (cursor_ > 0) --cursor_;
    } else if (sessCursor_ > 0) {
      --sessCursor_;
    }
    return {};
  }
  if (k == "down" || k == "j") {
    if (tab_ == tabProviders) {
      // With an empty list the bound is -1, so the cursor never moves.
      if (cursor_ < static_cast<int>(list_.size()) - 1) ++cursor_;
    } else if (sessCursor_ < lastSession) {
      ++sessCursor_;
    }
    return {};
  }
  if (k == "enter" || k == " ") {
    switch (tab_) {
      case tabProviders:
        if (list_.empty()) return {};
        return ui::Yield(ProviderSelectedMsg{list_[static_cast<std::size_t>(cursor_)]->ID()});
      case tabSessions:
        // Guards against a cursor left past the end by a reload or a deletion.
        if (sessions_.empty() || sessCursor_ >= static_cast<int>(sessions_.size())) return {};
        return ui::Yield(SessionResumedMsg{sessions_[static_cast<std::size_t>(sessCursor_)]});
      default:
        // Only the skills tab reaches here; it opens the skills screen.
        return NavigateTo(ScreenSkills);
    }
  }
  if (tab_ == tabSessions && (k == "d" || k == "delete")) {
    // Ignored while a load is running, so the question never names a session that a reload is
    // about to replace.
    if (!sessLoading_ && sessCursor_ < static_cast<int>(sessions_.size())) {
      confirmDelete_ = sessions_[static_cast<std::size_t>(sessCursor_)].ID;
    }
    return {};
  }
  if (tab_ == tabSessions && k == "r") {
    // Marks loading so the body shows the waiting text and "d" is ignored until the new list
    // arrives.
    sessLoading_ = true;
    return loadSessions();
  }
  return {};
}

std::string Model::tabBar() const {
  // Indexed by the tab value, which is why the enum starts at 0 with no gaps.
  static const char* labels[] = {"▶ Провайдеры", "▶ Сессии", "▶ Skills"};
  std::vector<std::string> rendered;
  for (int i = 0; i < 3; ++i) {
    auto style = i == tab_ ? ui::Style().Bold().Foreground(theme::ColBgBase()).Background(theme::ColCyan())
                           : ui::Style().Foreground(theme::ColTextMuted());
    rendered.push_back(style.Padding(0, 2).Render(labels[i]));
  }
  return rendered[0] + " " + rendered[1] + " " + rendered[2] + "  " + theme::TextMuted().Render("[Tab ↔ switch]");
}

std::string Model::providersBody() const {
  if (list_.empty()) return box(1, 3).Render(theme::TextMuted().Render("(нет доступных провайдеров)"));
  std::string rows;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    const auto& provider = list_[i];
    bool current = static_cast<int>(i) == cursor_;
    std::vector<std::string> badges;
    if (providers::IsHiddenBeta(provider->ID())) badges.push_back(theme::BadgeWarning("beta"));
    // Only custom services get a badge, "off" when their ID is in the disabled set and "custom"
    // otherwise.
    if (reg_ && reg_->IsCustom(provider->ID())) {
      bool off = disabled_.count(provider->ID()) > 0;
      badges.push_back(off ? theme::BadgeError("off") : theme::BadgeViolet("custom"));
    }
    std::string row = current ? theme::TextCyan().Render("▶ ") : "  ";
    // A custom service's name is the user's file's text: drawn cleaned like any outside text.
    const auto name = ui::SanitizeForDisplay(provider->Name());
    row += current ? theme::TextCyan().Bold().Render(name) : theme::TextPrimary().Render(name);
    row += "  " + theme::TextMuted().Render("[" + ui::SanitizeForDisplay(provider->GetKind()) + "]");
    if (!badges.empty()) {
      row += " ";
      for (std::size_t b = 0; b < badges.size(); ++b) row += (b ? " " : "") + badges[b];
    }
    // A newline only between rows, so the box has no empty last line.
    if (i > 0) rows += "\n";
    rows += row;
  }
  return box(1, 3).Render(rows);
}

std::string Model::sessionsBody() const {
  // Checked in this order: loading, then error, then empty, then the list.
  if (sessLoading_) return theme::TextMuted().Render("⏳ загружаем сессии...");
  if (!sessErr_.empty()) return theme::TextError().Render(ui::Wrap(ui::SanitizeForDisplay("✗ " + sessErr_), boxWidth));
  if (sessions_.empty()) return theme::TextMuted().Render("Нет сохранённых сессий");
  std::string entries;
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    const auto& session = sessions_[i];
    bool current = static_cast<int>(i) == sessCursor_;
    // Titles are the first words of a conversation, ids come from the session file.
    std::string title = ui::SanitizeForDisplay(session.Title);
    if (text::CodePointCount(title) > titleLimit) title = text::CutCodePoints(title, titleLimit - 1) + "…";
    std::string details = "   " + ui::SanitizeForDisplay(session.ProviderID) + " · " +
                          ui::SanitizeForDisplay(session.ModelID) + " · " + FormatSessionTime(session.UpdatedAt);
    if (i > 0) entries += "\n\n";
    entries += current ? theme::TextCyan().Render("▶ ") + theme::TextCyan().Bold().Render(title) + "\n" +
                             theme::TextSecondary().Render(details)
                       : "  " + theme::TextPrimary().Render(title) + "\n" + theme::TextMuted().Render(details);
  }
  return box(1, 2).Render(entries);
}

std::string Model::skillsBody() const {
  std::string card =
      theme::TextCyan().Bold().Render("SkillsMP") + " " + theme::TextMuted().Render("— 900 000+ agent skills") +
      "\n\n" + theme::TextSecondary().Render("Поиск, просмотр и установка скиллов для Claude Code, Codex, ChatGPT.") +
      "\n" + theme::TextMuted().Render("Ключевой и AI-семантический поиск, установка одним нажатием.") + "\n\n" +
      theme::KeyHintStyle().Render("Enter") + " — " + theme::TextSecondary().Render("открыть Skills Marketplace");
  return box(1, 3).Render(card);
}

std::string Model::footer() const {
  const auto& key = theme::KeyHintStyle();
  std::string tabs = theme::TextMuted().Render("Tab") + " " + theme::TextMuted().Render("↔ вкладки");
  std::string text;
  switch (tab_) {
    case tabProviders:
      text = key.Render("Enter") + " выбрать  " + tabs;
      break;
    case tabSessions:
      // The question replaces the usual hints; the title is looked up by ID, and if a reload
      // dropped that session it stays empty.
      if (!confirmDelete_.empty()) {
        std::string title;
        for (const auto& s : sessions_) {
          if (s.ID == confirmDelete_) title = ui::SanitizeForDisplay(s.Title);
        }
        if (text::CodePointCount(title) > titleLimit) title = text::CutCodePoints(title, titleLimit - 1) + "…";
        return theme::FooterStyle().Render(theme::TextWarning().Render("Удалить сессию «" + title + "»? (y/n)"));
      }
      text =
          key.Render("Enter") + " открыть  " + key.Render("d") + " удалить  " + key.Render("r") + " обновить  " + tabs;
      break;
    default:
      text = key.Render("Enter") + " открыть  " + tabs;
  }
  return theme::FooterStyle().Render(text);
}

std::string Model::View() const {
  std::string body = tab_ == tabProviders ? providersBody() : tab_ == tabSessions ? sessionsBody() : skillsBody();
  auto view = ui::JoinVertical(ui::Left, {tabBar(), "", body, "", footer()});
  // Width 0 means no size has arrived yet, so the view is returned unplaced.
  if (width_ == 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::servicepicker
