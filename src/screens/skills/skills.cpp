/*
 * Implements the skills screen declared in skills.h. Init reads the stored marketplace key in a
 * command. Its keyLoadedMsg either opens the key stage or starts a search together with a listing
 * of installed skills. Every outside call goes through a copy of services_ captured by a command,
 * and its outcome returns as a message that Update folds into the model's fields. Until keyKnown_
 * is set, only esc and ctrl+c do anything. View draws the current stage and then fits it to the
 * terminal line by line.
 */
#include "screens/skills/skills.h"

#include <algorithm>

#include "core/text.h"
#include "platform/browser.h"
#include "screens/msgs.h"
#include "skills/client.h"
#include "skills/install.h"
#include "skills/local.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::skills {

namespace {

// Preferred inner widths of the key, list and detail boxes; each view shrinks its box to the
// terminal width minus 2, down to a minimum.
constexpr int listWidth = 70;
constexpr int keyBoxWidth = 60;
constexpr int detailWidth = 64;

// Outside text on one line: cleaned for the terminal, line breaks and tabs as spaces.
std::string oneLine(std::string_view outside) {
  // Sanitizing comes first, so the replacement only sees characters that survive cleaning.
  std::string clean = ui::SanitizeForDisplay(outside);
  for (char& c : clean) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return clean;
}

// The first `keep` characters and "…" when `s` has more than `over` characters.
std::string cut(const std::string& s, std::size_t keep, std::size_t over) {
  // Counts code points, not bytes. With keep 35 and over 36, a 36-character name stays whole and a
  // 37-character one becomes 35 characters plus "…".
  if (text::CodePointCount(s) <= over) return s;
  return text::CutCodePoints(s, keep) + "…";
}

std::map<std::string, bool> listInstalled(const Services& s) {
  // Maps slug to its active flag; isInstalled tests presence and isActive tests the value.
  std::map<std::string, bool> out;
  auto list = s.listInstalled();
  if (!list.ok()) return out;  // a listing error shows nothing installed
  for (const auto& skill : list.value()) out[skill.Slug] = skill.Active;
  return out;
}

// Joins the parts with single line breaks and no trailing break; an empty string part yields an
// empty line.
std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += "\n";
    out += part;
    first = false;
  }
  return out;
}

}  // namespace

Services DefaultServices() {
  Services s;
  // Each field wraps one library call; the lambdas capture nothing, so copies of Services made by
  // commands stay cheap and independent of the model.
  s.loadKey = [] { return zelvik::skills::StoredAPIKey(); };
  s.saveKey = [](const std::string& key) { return store::secrets::Set(zelvik::skills::APIKeySecret, key); };
  s.search = [](const Context& ctx, const std::string& key, const std::string& query, const SearchOpts& opts) {
    return zelvik::skills::New(key).Search(ctx, query, opts);
  };
  s.listInstalled = [] { return zelvik::skills::ListInstalled(); };
  s.install = [](const Context& ctx, const Skill& skill) { return zelvik::skills::Install(ctx, skill); };
  s.toggle = [](const std::string& slug) { return store::prefs::ToggleSkill(slug); };
  s.openURL = [](const std::string& url) { return platform::OpenBrowser(url); };
  s.skillPageURL = [](const std::string& slug) { return zelvik::skills::SkillPageURL(slug); };
  // The key page address is read once, when the services are built, not per view.
  s.keyPageURL = zelvik::skills::APIKeyPageURL();
  return s;
}

int pageCount(long long total) {
  // Zero or negative totals still give one page, so "стр.1/1" shows for an empty result.
  if (total <= 0) return 1;
  // Ceiling division by pageLimit: a total equal to pageLimit gives 1 page, one more gives 2.
  return static_cast<int>((total + zelvik::skills::pageLimit - 1) / zelvik::skills::pageLimit);
}

// Starts nothing; stage_ defaults to stageSearch but keys are ignored until Init's keyLoadedMsg
// sets keyKnown_.
Model::Model(Services services, int width, int height)
    : services_(std::move(services)), width_(width), height_(height) {}

// The stored key is read in a command; until it arrives the search stage shows its
// loading line.
ui::Cmd Model::Init() {
  // Makes the search stage show its loading line if it is drawn before the key arrives.
  loading_ = true;
  return ui::Cmd([load = services_.loadKey]() -> ui::Msg { return keyLoadedMsg{load()}; });
}

// ---- commands ----

ui::Cmd Model::startWithKey(std::string key) {
  // Used both for a key read from the store and for one just saved; clears any earlier key-stage
  // error.
  apiKey_ = std::move(key);
  stage_ = stageSearch;
  loading_ = true;
  apiKeyErr_.clear();
  // The installed listing and the search run as separate commands, so their messages may arrive in
  // either order.
  return ui::Batch(refreshCmd(), searchCmd());
}

ui::Cmd Model::searchCmd() {
  loading_ = true;
  SearchOpts opts;
  opts.Page = page_;
  opts.SortBy = sortStars_ ? "stars" : "recent";
  std::string query(text::TrimSpace(query_));
  // A blank or all-space query searches for "*" rather than sending an empty string.
  if (query.empty()) query = "*";
  // Captures copies of the search function, key, query and options, so the command never reads the
  // model while it runs.
  return ui::Cmd([search = services_.search, key = apiKey_, query, opts]() -> ui::Msg {
    // The context ends after searchLimit; cancel releases it once the search returns either way.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), searchLimit);
    auto result = search(ctx, key, query, opts);
    cancel();
    searchResultMsg msg;
    // The requested page travels with the result, and Update takes page_ from it on success.
    msg.page = opts.Page;
    if (!result.ok()) {
      msg.err = result.error();
      return msg;
    }
    msg.skills = std::move(result.value().Data);
    msg.total = result.value().Total;
    return msg;
  });
}

ui::Cmd Model::refreshCmd() const {
  return ui::Cmd([s = services_]() -> ui::Msg { return installedMsg{listInstalled(s)}; });
}

ui::Cmd Model::installCmd(const Skill& skill) {
  // Without a GitHub address no command runs; only the status line explains why.
  if (text::TrimSpace(skill.GithubURL).empty()) {
    status_ = "✖ Нет GitHub URL";
    return {};
  }
  // installing_ makes statusLine show the spinner until installResultMsg clears it.
  installing_ = true;
  status_.clear();
  return ui::Cmd([s = services_, skill]() -> ui::Msg {
    auto result = s.install(Context::Background(), skill);
    // On failure the slug is empty and err is set; the installed listing is refreshed in both
    // cases.
    return installResultMsg{result.value_or({}), result.error(), listInstalled(s)};
  });
}

ui::Cmd Model::toggleCmd(const Skill& skill) {
  // Toggling an uninstalled skill only sets a hint, which statusStyled draws in the success colour
  // because it does not start with "✖".
  if (!isInstalled(skill.Slug)) {
    status_ = "ℹ Сначала установите (I)";
    return {};
  }
  return ui::Cmd([s = services_, slug = skill.Slug]() -> ui::Msg {
    // toggle reports the new state, and the listing taken right after keeps the list marks in step
    // with it.
    bool active = s.toggle(slug);
    return toggleResultMsg{slug, active, listInstalled(s)};
  });
}

ui::Cmd Model::openCmd(const Skill& skill) const {
  return ui::Cmd([s = services_, slug = skill.Slug]() -> ui::Msg {
    (void)s.openURL(s.skillPageURL(slug));  // no browser: nothing to do about it here
    return {};
  });
}

const Skill* Model::selected() const {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(skills_.size())) return nullptr;
  return &skills_[cursor_];
}

bool Model::isActive(const std::string& slug) const {
  // False both for a slug that is not installed and for one installed but switched off.
  auto it = installed_.find(slug);
  return it != installed_.end() && it->second;
}

// ---- update ----

ui::Cmd Model::Update(const ui::Msg& msg) {
  // Only the stored size changes; the views read width_ and height_ when drawn.
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) {
    // Works at every stage, even before the key has been read.
    if (key->name == "ctrl+c") return ui::Cmd::Quit();
    // While the key is still loading, esc leaves for the service picker and every other key is
    // dropped.
    if (!keyKnown_) return key->name == "esc" ? NavigateTo(ScreenServicePicker) : ui::Cmd();
    switch (stage_) {
      case stageAPIKey:
        return updateKeyStage(*key);
      case stageSearch:
        return updateSearchStage(*key);
      case stageDetail:
        return updateDetailStage(*key);
    }
    return {};
  }
  if (auto* loaded = msg.As<keyLoadedMsg>()) {
    keyKnown_ = true;
    std::string key(text::TrimSpace(loaded->key));
    // An empty or whitespace-only stored key sends the user to the key stage with loading cleared.
    if (key.empty()) {
      stage_ = stageAPIKey;
      loading_ = false;
      return {};
    }
    return startWithKey(std::move(key));
  }
  if (auto* saved = msg.As<keySavedMsg>()) {
    savingKey_ = false;
    // A save finishing after the user left the key stage, for example with K undone, changes
    // nothing further.
    if (stage_ != stageAPIKey) return {};
    if (saved->err) {
      apiKeyErr_ = "Ошибка: " + saved->err.Message();
      return {};
    }
    // A new key starts again from the first page.
    page_ = 1;
    return startWithKey(saved->key);
  }
  if (auto* result = msg.As<searchResultMsg>()) {
    // loading_ ends on success and failure alike. On failure skills_ and page_ are left as they
    // were, and the view shows the error instead of the list.
    loading_ = false;
    if (result->err) {
      errMsg_ = result->err.Message();
      return {};
    }
    errMsg_.clear();
    skills_ = result->skills;
    total_ = result->total;
    page_ = result->page;
    // Each new page puts the highlight back on its first entry.
    cursor_ = 0;
    return {};
  }
  if (auto* list = msg.As<installedMsg>()) {
    installed_ = list->installed;
    return {};
  }
  if (auto* done = msg.As<installResultMsg>()) {
    installing_ = false;
    installed_ = done->installed;
    // The "✖" prefix on failures is what statusStyled uses to pick the error colour.
    status_ = done->err ? "✖ " + done->err.Message() : "✔ Установлен: " + done->slug;
    return {};
  }
  if (auto* toggled = msg.As<toggleResultMsg>()) {
    installed_ = toggled->installed;
    status_ = (toggled->active ? "● Активирован: " : "○ Деактивирован: ") + toggled->slug;
    return {};
  }
  return {};
}

ui::Cmd Model::updateKeyStage(const ui::KeyMsg& key) {
  if (key.name == "esc") return NavigateTo(ScreenServicePicker);
  // While a save runs, typing and enter are ignored, though esc still leaves.
  if (savingKey_) return {};
  if (key.name == "enter") {
    // Surrounding spaces are trimmed before the emptiness check and before saving.
    std::string typed(text::TrimSpace(apiKeyInput_));
    if (typed.empty()) {
      apiKeyErr_ = "Ключ не может быть пустым";
      return {};
    }
    savingKey_ = true;
    return ui::Cmd([save = services_.saveKey, typed]() -> ui::Msg { return keySavedMsg{typed, save(typed)}; });
  }
  if (key.name == "backspace") {
    // Backspace drops the last code point, so a multi-byte character goes away whole.
    if (!apiKeyInput_.empty()) apiKeyInput_ = text::CutCodePoints(apiKeyInput_, text::CodePointCount(apiKeyInput_) - 1);
    apiKeyErr_.clear();
    return {};
  }
  if (key.kind == ui::KeyKind::Runes) {
    // A pasted key may end in a line break; it is no part of the key.
    for (char c : key.text) {
      // Drops control bytes below 0x20 and DEL, keeping bytes 0x80 and above so UTF-8 text passes
      // through.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) apiKeyInput_ += c;
    }
    apiKeyErr_.clear();
  }
  return {};
}

ui::Cmd Model::updateSearchStage(const ui::KeyMsg& key) {
  // While the query has focus, letters such as j, k or i are typed into it instead of acting as
  // commands.
  if (queryFocus_) {
    if (key.name == "enter") {
      queryFocus_ = false;
      page_ = 1;
      errMsg_.clear();
      status_.clear();
      return searchCmd();
    }
    if (key.name == "esc") {
      queryFocus_ = false;
      return {};
    }
    if (key.name == "backspace") {
      if (!query_.empty()) query_ = text::CutCodePoints(query_, text::CodePointCount(query_) - 1);
      return {};
    }
    // Pasted text is flattened to one line before it joins the query.
    if (key.kind == ui::KeyKind::Runes) query_ += oneLine(key.text);
    return {};
  }
  const std::string& k = key.name;
  int count = static_cast<int>(skills_.size());
  if (k == "down" || k == "j") {
    // With no entries count-1 is -1, so the cursor stays at 0.
    if (cursor_ < count - 1) ++cursor_;
  } else if (k == "up" || k == "k") {
    if (cursor_ > 0) --cursor_;
  } else if (k == "right" || k == "l") {
    // page_ is advanced before the request, and searchCmd sends the new page.
    if (page_ < pageCount(total_)) {
      ++page_;
      return searchCmd();
    }
  } else if (k == "left" || k == "h") {
    // Page 1 is the lowest, so left on page 1 does nothing.
    if (page_ >= 2) {
      --page_;
      return searchCmd();
    }
  } else if (k == "r" || k == "R") {
    errMsg_.clear();
    return searchCmd();
  } else if (k == "tab") {
    // Changing the sort order restarts at page 1, since pages of the old order no longer apply.
    sortStars_ = !sortStars_;
    page_ = 1;
    status_.clear();
    return searchCmd();
  } else if (k == "s" || k == "/") {
    queryFocus_ = true;
    status_.clear();
  } else if (k == "enter") {
    if (const Skill* skill = selected()) {
      detail_ = *skill;
      stage_ = stageDetail;
      status_.clear();
    }
  } else if (k == " ") {
    if (const Skill* skill = selected()) return toggleCmd(*skill);
  } else if (k == "i" || k == "I") {
    if (const Skill* skill = selected()) return installCmd(*skill);
  } else if (k == "K") {
    // Opens the key stage with empty input; apiKey_ keeps its old value until a new key is saved.
    stage_ = stageAPIKey;
    apiKeyInput_.clear();
    apiKeyErr_.clear();
  } else if (k == "esc") {
    return NavigateTo(ScreenServicePicker);
  }
  return {};
}

ui::Cmd Model::updateDetailStage(const ui::KeyMsg& key) {
  const std::string& k = key.name;
  // The detail stage acts on its own copy of the skill, which stays fixed even when a later search
  // replaces skills_.
  if (k == " ") return toggleCmd(detail_);
  if (k == "i" || k == "I") return installCmd(detail_);
  if (k == "o" || k == "O") return openCmd(detail_);
  if (k == "q" || k == "esc") {
    stage_ = stageSearch;
    status_.clear();
  }
  return {};
}

// ---- view ----

namespace {

std::string spinnerLine(const char* label) {
  return "  " + theme::SpinnerStyle().Render("◈") + " " + theme::TextSecondary().Render(label);
}

std::string statusStyled(const std::string& status) {
  std::string clean = oneLine(status);
  // rfind with position 0 tests whether the status starts with "✖"; anything else is drawn as
  // success.
  bool failed = status.rfind("✖", 0) == 0;
  return (failed ? theme::TextError() : theme::TextSuccess()).Render(clean);
}

}  // namespace

std::string Model::keyView() const {
  int inner = keyBoxWidth;
  // The box is at least 10 wide even on a narrower terminal; View's truncation keeps it on screen.
  if (width_ > 0) inner = std::max(10, std::min(inner, width_ - 2));
  // Allows for the box's 4-cell padding on each side. For a 40-wide terminal, inner is 38 and
  // inputWidth 30.
  int inputWidth = std::max(1, std::min(50, inner - 8));
  // The typed key is never drawn: one dot per character, the latest ones when it is long.
  std::size_t typed = text::CodePointCount(apiKeyInput_);
  // One cell stays free for the cursor block. With 40 characters typed and inputWidth 30, 29 dots
  // are drawn.
  std::size_t shown = std::min<std::size_t>(typed, static_cast<std::size_t>(std::max(0, inputWidth - 1)));
  std::string dots;
  for (std::size_t i = 0; i < shown; ++i) dots += "•";
  std::string input = theme::InputFocusedStyle().Width(inputWidth).Render(dots + "█");
  std::string body = lines({theme::TextBold().Render("▶ SkillsMP — API ключ"), "",
                            theme::TextMuted().Render("Получите ключ: " + oneLine(services_.keyPageURL)),
                            theme::TextMuted().Render("(сохраняется в зашифрованном хранилище)"), "", input});
  if (!apiKeyErr_.empty()) body += "\n" + theme::TextError().Render("✖ " + oneLine(apiKeyErr_));
  const auto& hint = theme::KeyHintStyle();
  body += "\n\n" + theme::FooterStyle().Render(hint.Render("Enter") + " сохранить  " + hint.Render("Esc") + " назад");
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColCyan())
      .Padding(2, 4)
      .Width(inner)
      .Render(body);
}

std::string Model::statusLine(bool blankLine) const {
  std::string sep = blankLine ? "\n\n" : "\n";
  // The install spinner hides any status text until the install finishes.
  if (installing_) return sep + spinnerLine("Устанавливаю...");
  if (!status_.empty()) return sep + "  " + statusStyled(status_);
  return "";
}

std::string Model::listView() const {
  int inner = listWidth;
  if (width_ > 0) inner = std::max(20, std::min(inner, width_ - 2));
  // The 3-cell padding on each side leaves inner minus 6 cells for text.
  int textWidth = inner - 6;  // the padding
  if (skills_.empty()) {
    return ui::Style()
        .Border(ui::RoundedBorder())
        .BorderForeground(theme::ColBorder())
        .Padding(1, 3)
        .Width(inner)
        .Render(theme::TextMuted().Render("Нет результатов — попробуйте другой запрос"));
  }
  std::vector<std::string> entries;
  for (int i = 0; i < static_cast<int>(skills_.size()); ++i) {
    const Skill& skill = skills_[i];
    bool on = i == cursor_;
    std::string line = on ? theme::TextCyan().Render("▶ ") : "  ";
    std::string name = cut(oneLine(skill.Name), 35, 36);
    line += on ? theme::TextCyan().Bold().Render(name) : theme::TextPrimary().Render(name);
    if (isActive(skill.Slug)) {
      line += " " + theme::TextSuccess().Render("✔");
    } else if (isInstalled(skill.Slug)) {
      line += " " + theme::TextMuted().Render("↓");
    }
    if (skill.Stars > 0) line += "  " + theme::TextMuted().Render(text::Sprintf("★%lld", skill.Stars));
    if (!skill.Author.empty()) line += "  " + theme::TextMuted().Render("@" + oneLine(skill.Author));
    // Truncates by terminal cells after styling, so wide characters and styling codes do not
    // overflow the box.
    line = ui::TruncateCells(line, textWidth, "…");
    if (!skill.Description.empty()) {
      std::string desc = cut(oneLine(skill.Description), 59, 60);
      // Four cells fewer, for the indent put before the description.
      desc = ui::TruncateCells(desc, textWidth - 4, "…");
      line += "\n    " + (on ? theme::TextSecondary() : theme::TextMuted()).Render(desc);
    }
    entries.push_back(std::move(line));
  }
  // Only as many entries as the terminal has room for, keeping the highlighted one in
  // view: the box has four lines of border and padding, the rest of the stage ten and
  // the search bar's frame.
  int first = 0, last = static_cast<int>(entries.size());
  if (height_ > 0) {
    // For a 40-line terminal and a 3-line search box: 40 - 4 - (10 + 3 - 1) = 24 rows for entries.
    int room = height_ - 4 - (10 + ui::Height(theme::InputStyle().Render("/")) - 1);
    // An entry costs its lines plus the blank line that separates it from the next one; room+1
    // allows for the last entry having no separator.
    auto cost = [&](int i) { return ui::Height(entries[i]) + 1; };
    // The window starts at the highlighted entry, which is always shown even if it alone exceeds
    // room.
    first = cursor_;
    last = cursor_ + 1;
    int used = cost(cursor_);
    // Each pass tries one entry below, then one above, until neither fits; the window therefore
    // grows around the cursor.
    while (true) {
      bool grew = false;
      if (last < static_cast<int>(entries.size()) && used + cost(last) <= room + 1) {
        used += cost(last++);
        grew = true;
      }
      if (first > 0 && used + cost(first - 1) <= room + 1) {
        used += cost(--first);
        grew = true;
      }
      if (!grew) break;
    }
  }
  std::string body;
  for (int i = first; i < last; ++i) {
    if (i > first) body += "\n\n";
    body += entries[i];
  }
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColBorder())
      .Padding(1, 3)
      .Width(inner)
      .Render(body);
}

std::string Model::searchView() const {
  const auto& hint = theme::KeyHintStyle();
  std::string head = theme::TextBold().Render("▶ SkillsMP") + "  " +
                     theme::TextMuted().Render(std::string("sort:") + (sortStars_ ? "★ stars" : "recent")) + "  " +
                     theme::TextMuted().Render(text::Sprintf("стр.%d/%d", page_, pageCount(total_)));
  std::string query = oneLine(query_);
  std::string box;
  if (queryFocus_) {
    box = theme::InputFocusedStyle().Render(query + "█");
  } else if (!query.empty()) {
    box = theme::InputStyle().Render(query);
  } else {
    box = theme::InputStyle().Render(theme::TextMuted().Render("поиск скиллов..."));
  }
  // The slash sits beside the middle of the box, whose borders stay in line.
  std::string bar = ui::JoinHorizontal(ui::Center, {theme::TextCyan().Render("/") + " ", box});
  std::string body;
  if (loading_) {
    body = spinnerLine("Загрузка...");
  } else if (!errMsg_.empty()) {
    // The error is sanitized, then wrapped to at most listWidth cells once the width is known.
    std::string err = ui::SanitizeForDisplay("✖ " + errMsg_);
    if (width_ > 4) err = ui::Wrap(err, std::min(listWidth, width_ - 2));
    body = theme::TextError().Render(err) + "\n  " + theme::TextMuted().Render("r — повторить");
  } else {
    body = listView();
  }
  std::string footer = hint.Render("/") + " поиск  " + hint.Render("↑↓") + " выбрать  " + hint.Render("Enter") +
                       " детали  " + hint.Render("I") + " install  " + hint.Render("Space") + " вкл/выкл  " +
                       hint.Render("Tab") + " сорт  " + hint.Render("←→") + " стр  " + hint.Render("K") + " ключ  " +
                       hint.Render("Esc") + " назад";
  // The status line sits between the list and the footer, with no blank line before it.
  return head + "\n\n" + bar + "\n\n" + body + statusLine(false) + "\n\n" + theme::FooterStyle().Render(footer);
}

std::string Model::detailView() const {
  int inner = detailWidth;
  if (width_ > 0) inner = std::max(20, std::min(inner, width_ - 2));
  const Skill& s = detail_;
  std::string title = theme::TextBold().Render(oneLine(s.Name));
  if (isActive(s.Slug)) {
    title += "  " + theme::TextSuccess().Render("✔ Активен");
  } else if (isInstalled(s.Slug)) {
    title += "  " + theme::TextMuted().Render("↓ Установлен");
  }
  std::string body = title + "\n";
  // Each row appends the muted label and the styled value on a new line.
  auto row = [&](const char* label, const std::string& value, const ui::Style& style) {
    body += "\n" + theme::TextMuted().Render(label) + style.Render(value);
  };
  if (!s.Author.empty()) row("Автор:     ", "@" + oneLine(s.Author), theme::TextSecondary());
  if (!s.Category.empty()) row("Категория: ", oneLine(s.Category), theme::TextSecondary());
  if (s.Stars > 0) row("Звёзды:   ", text::Sprintf("★ %lld", s.Stars), theme::TextSecondary());
  if (!s.GithubURL.empty()) row("GitHub:   ", oneLine(s.GithubURL), theme::TextCyan());
  if (!s.Description.empty()) {
    // The description keeps its line breaks; it is only sanitized, not flattened like the other
    // fields.
    body += "\n\n" + theme::TextSecondary().Render(ui::SanitizeForDisplay(s.Description));
  }
  body += statusLine(true);
  const auto& hint = theme::KeyHintStyle();
  body += "\n\n" + theme::FooterStyle().Render(hint.Render("I") + " install  " + hint.Render("Space") + " вкл/выкл  " +
                                               hint.Render("O") + " браузер  " + hint.Render("Esc") + " назад");
  return ui::Style()
      .Border(ui::RoundedBorder())
      .BorderForeground(theme::ColCyan())
      .Padding(1, 4)
      .Width(inner)
      .Render(body);
}

std::string Model::View() const {
  std::string view;
  switch (stage_) {
    case stageAPIKey:
      view = keyView();
      break;
    case stageSearch:
      view = searchView();
      break;
    case stageDetail:
      view = detailView();
      break;
  }
  // Before any size is known, the view is returned as drawn.
  if (width_ <= 0 || height_ <= 0) return view;
  // Whatever the content, the frame stays inside the terminal.
  std::string fitted;
  int row = 0;
  // Keeps at most height_ lines, each cut to width_ cells, then centres the result in the
  // terminal.
  for (auto line : ui::Lines(view)) {
    if (row == height_) break;
    if (row++ > 0) fitted += "\n";
    fitted += ui::TruncateCells(line, width_);
  }
  return ui::Place(width_, height_, ui::Center, ui::Center, fitted);
}

}  // namespace zelvik::screens::skills
