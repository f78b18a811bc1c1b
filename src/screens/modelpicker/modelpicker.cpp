/*
 * Lets the user pick a model of one provider from a paged, filterable list. Update takes the
 * loaded models or a load error, keys and preflight results; keys go to updateSearchKey while the
 * filter bar is focused and to updateKey otherwise, and are ignored while loading except ctrl+c.
 * applyFilter rebuilds filtered_ from allModels_, and paging works on filtered_ with pageSize_
 * rows per page. Choosing a row yields ModelSelectedMsg at once, or first runs the preflight check
 * in a command when one is set. View shows loading, a connection failure with start and retry
 * actions, a plain error, or the list.
 */
#include "screens/modelpicker/modelpicker.h"

#include <algorithm>

#include "core/text.h"
#include "screens/list_window.h"
#include "screens/msgs.h"
#include "ui/style/border.h"
#include "ui/style/layout.h"
#include "ui/style/sanitize.h"
#include "ui/style/width.h"
#include "ui/style/wrap.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::modelpicker {

namespace {

// The list box's width, and the width of its text inside the padding.
constexpr int listWidth = 62;
constexpr int listText = listWidth - 6;

// A listing failure because nothing answered at the address (a local server not started,
// a name that does not resolve, a port where nothing replies in time), told by the kind the
// transport gave it, never by its wording.
bool meansNothingAnswered(const Error& err) {
  // These kinds set connRefused_, which is what offers the [S] start action.
  return err.Is(ErrorKind::ConnectionRefused) || err.Is(ErrorKind::HostNotFound) || err.Is(ErrorKind::Timeout) ||
         err.Is(ErrorKind::DeadlineExceeded);
}

// Pasted or typed text for the filter, without control characters.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Drops bytes below 32 and DEL; bytes of 128 and above are kept, so multi-byte UTF-8
    // characters pass whole.
    if (c >= 32 && c != 127) out += static_cast<char>(c);
  }
  return out;
}

// Error texts can be long (a service's whole answer): wrapped to the terminal so no line
// runs past its edge.
std::string wrappedError(std::string_view text, int width) {
  // Four cells under the width, kept within 20..100; 76 when the width is unknown. Example: width
  // 50 gives 46, width 200 gives 100, width 10 gives 20.
  int limit = width > 0 ? std::clamp(width - 4, 20, 100) : 76;
  return ui::Wrap(ui::SanitizeForDisplay(text), limit);
}

}  // namespace

// The Dust provider gets its own page size.
Model::Model(std::string providerID, std::string providerName, int width, int height)
    : providerID_(std::move(providerID)),
      providerName_(std::move(providerName)),
      pageSize_(providerID_ == "dust" ? pageSizeDust : pageSize),
      width_(width),
      height_(height) {}

// Returns the model for chaining; only a function set before choose is called takes effect.
Model& Model::SetPreflight(PreflightFunc fn) {
  preflightFn_ = std::move(fn);
  return *this;
}

int Model::PageCount() const {
  int n = static_cast<int>(filtered_.size());
  // Ceiling division with at least one page, even with no models. Example: 25 models at 10 a page
  // give 3 pages.
  return std::max(1, (n + pageSize_ - 1) / pageSize_);
}

int Model::rowsOnPage() const {
  int n = static_cast<int>(filtered_.size());
  // Rows on the current page: 25 models at 10 a page give 5 on page index 2, and 0 on any page
  // past the end.
  return std::clamp(n - page_ * pageSize_, 0, pageSize_);
}

void Model::applyFilter() {
  // Position is reset because the old row may not exist in the new result.
  cursor_ = 0;
  page_ = 0;
  if (query_.empty()) {
    filtered_ = allModels_;
    return;
  }
  auto needle = text::ToLower(query_);
  filtered_.clear();
  for (const auto& model : allModels_) {
    // Case-insensitive substring match on ID, name or description; an empty query keeps all
    // models.
    if (text::Contains(text::ToLower(model.ID), needle) || text::Contains(text::ToLower(model.Name), needle) ||
        text::Contains(text::ToLower(model.Description), needle)) {
      filtered_.push_back(model);
    }
  }
}

ui::Cmd Model::choose(int row) {
  // The row counts within the current page; out of range, including an empty page, nothing
  // happens.
  if (row < 0 || row >= rowsOnPage()) return {};
  const int index = page_ * pageSize_ + row;
  const auto& model = filtered_[static_cast<std::size_t>(index)];
  preflightErr_.clear();
  if (!preflightFn_) return ui::Yield(ModelSelectedMsg{providerID_, model.ID, model.Name});
  // View shows the checking line until preflightResultMsg arrives; the command holds copies of the
  // function and the model's id and name.
  preflighting_ = true;
  return ui::Cmd([check = preflightFn_, id = model.ID, name = model.Name]() -> ui::Msg {
    return preflightResultMsg{id, name, check(Context::Background(), id)};
  });
}

ui::Cmd Model::Update(const ui::Msg& msg) {
  if (auto* loaded = msg.As<ModelsLoadedMsg>()) {
    loading_ = false;
    // A failed load keeps the previous list; only the error and connRefused_ change.
    if (loaded->Err) {
      errMsg_ = loaded->Err.Message();
      connRefused_ = meansNothingAnswered(loaded->Err);
    } else {
      errMsg_.clear();
      connRefused_ = false;
      allModels_ = loaded->Models;
      // New models reapply the current query, which also puts the cursor on the first row of the
      // first page.
      applyFilter();
    }
    return {};
  }
  if (auto* failed = msg.As<ServerLaunchErrMsg>()) {
    loading_ = false;
    // A failed server start is shown as a plain error, so [S] is not offered again; R still
    // retries the listing.
    connRefused_ = false;
    errMsg_ = failed->Err;
    return {};
  }
  if (auto* result = msg.As<preflightResultMsg>()) {
    preflighting_ = false;
    // A failed preflight keeps the list on screen with the error below it, and nothing is
    // selected.
    if (result->err) {
      preflightErr_ = result->err.Message();
      return {};
    }
    return ui::Yield(ModelSelectedMsg{providerID_, result->modelID, result->modelName});
  }
  if (auto* size = msg.As<ui::WindowSizeMsg>()) {
    width_ = size->width;
    height_ = size->height;
    return {};
  }
  if (auto* key = msg.As<ui::KeyMsg>()) {
    // Quits even while loading.
    if (key->name == "ctrl+c") return ui::Cmd::Quit();
    if (loading_) return {};
    return searching_ ? updateSearchKey(*key) : updateKey(*key);
  }
  return {};
}

ui::Cmd Model::updateSearchKey(const ui::KeyMsg& key) {
  if (key.name == "enter") {
    searching_ = false;
    cursor_ = 0;
    // applyFilter already put page_ at 0, so this picks the first match; with none, choose does
    // nothing.
    return choose(0);
  }
  if (key.name == "esc") {
    // Leaving search keeps the query and its filter.
    searching_ = false;
    return {};
  }
  if (key.name == "backspace") {
    if (!query_.empty()) {
      // Removes the last code point, not the last byte, so a multi-byte character goes whole.
      auto cut = text::CodePointCount(query_) - 1;
      query_ = text::CutCodePoints(query_, cut);
      applyFilter();
    }
    return {};
  }
  // Alt-modified keys are not typed into the query.
  if (key.kind == ui::KeyKind::Runes && !key.alt) {
    auto added = printable(key.text);
    if (!added.empty()) {
      query_ += added;
      applyFilter();
    }
  }
  return {};
}

ui::Cmd Model::updateKey(const ui::KeyMsg& key) {
  const auto& k = key.name;
  int rows = rowsOnPage();
  int lastPage = PageCount() - 1;
  if (k == "down" || k == "j") {
    // Down past the page's last row moves to the first row of the next page; on the last row of
    // the last page it stays.
    if (cursor_ < rows - 1) {
      ++cursor_;
    } else if (page_ < lastPage) {
      ++page_;
      cursor_ = 0;
    }
  } else if (k == "up" || k == "k") {
    if (cursor_ > 0) {
      --cursor_;
    } else if (page_ > 0) {
      --page_;
      // Recomputed after the page change, so the cursor lands on the previous page's last row.
      cursor_ = rowsOnPage() - 1;
    }
  } else if (k == "right" || k == "l") {
    if (page_ < lastPage) {
      ++page_;
      cursor_ = 0;
    }
  } else if (k == "left" || k == "h") {
    if (page_ > 0) {
      --page_;
      cursor_ = 0;
    }
  } else if (k == "/") {
    searching_ = true;
  } else if (k == "enter" || k == " ") {
    return choose(cursor_);
  } else if (k == "s" || k == "S") {
    // Offered only after a connection failure; loading_ stays set until a ModelsLoadedMsg or
    // ServerLaunchErrMsg reaches Update.
    if (!connRefused_) return {};
    loading_ = true;
    errMsg_.clear();
    connRefused_ = false;
    return ui::Yield(StartServerMsg{providerID_});
  } else if (k == "r" || k == "R") {
    // Retry only after an error; loading_ is set until the next ModelsLoadedMsg or
    // ServerLaunchErrMsg.
    if (errMsg_.empty()) return {};
    loading_ = true;
    errMsg_.clear();
    connRefused_ = false;
    return ui::Yield(RetryModelsMsg{});
  } else if (k == "esc") {
    // With a filter, Esc clears it first; a second Esc goes back to the service picker.
    if (query_.empty()) return NavigateTo(ScreenServicePicker);
    query_.clear();
    applyFilter();
  }
  return {};
}

std::string Model::title() const {
  return theme::TextBold().Render("Выберите модель — " + ui::SanitizeForDisplay(providerName_));
}

std::string Model::pager() const {
  int pages = PageCount();
  // No pager for a single page.
  if (pages < 2) return "";
  auto label = [&](int p) {
    return p == page_ ? theme::TextCyan().Bold().Render("[" + std::to_string(p + 1) + "]")
                      : theme::TextSecondary().Render(std::to_string(p + 1));
  };
  int first = 0, last = pages - 1;
  if (pages > 5) {
    // Five page numbers around the current one, then the last. Example: 12 pages on page index 6
    // gives "5 | 6 | [7] | 8 | 9 | ... | 12".
    first = std::clamp(page_ - 2, 0, pages - 5);
    last = first + 4;
  }
  std::string sep = theme::TextMuted().Render(" | ");
  std::string out = "  ";
  for (int p = first; p <= last; ++p) out += (p > first ? sep : "") + label(p);
  if (last < pages - 1) out += sep + theme::TextMuted().Render("...") + sep + label(pages - 1);
  out += theme::TextMuted().Render("  (" + std::to_string(page_ + 1) + "/" + std::to_string(pages) + ")");
  return out;
}

std::string Model::listView() const {
  std::string bar;
  if (query_.empty() && !searching_) {
    bar = "/ " + theme::TextMuted().Render("поиск…");
  } else {
    // The query is shown as typed, with a block cursor while searching.
    bar = "/ " + query_ + (searching_ ? "█" : "");
  }
  bar = (searching_ ? theme::InputFocusedStyle() : theme::InputStyle()).Width(44).Render(bar);

  std::vector<std::string> entries;
  int rows = rowsOnPage();
  for (int row = 0; row < rows; ++row) {
    const int index = page_ * pageSize_ + row;
    const auto& model = filtered_[static_cast<std::size_t>(index)];
    bool current = row == cursor_;
    std::string entry = current ? theme::TextCyan().Render("▶ ") : "  ";
    // Names and descriptions come from the service (a Dust agent's, say): drawn cleaned,
    // each on one line of the box.
    const std::string name = ui::TruncateCells(ui::SanitizeForDisplay(model.Name), listText - 2, "…");
    entry += current ? theme::TextCyan().Bold().Render(name) : theme::TextPrimary().Render(name);
    if (model.ContextWindow > 0) {
      // Integer division by 1000: 128000 shows as 128k, 1500 as 1k.
      entry += theme::TextMuted().Render("  " + std::to_string(model.ContextWindow / 1000) + "k ctx");
    }
    if (!model.Description.empty()) {
      const auto& style = current ? theme::TextSecondary() : theme::TextMuted();
      std::string description = ui::SanitizeForDisplay(model.Description);
      // Descriptions are kept to one line so each entry has at most two rows.
      std::replace(description.begin(), description.end(), '\n', ' ');
      entry += "\n    " + style.Render(ui::TruncateCells(description, listText - 4, "…"));
    }
    entries.push_back(std::move(entry));
  }

  std::string check;
  if (preflighting_) {
    check = "\n" + theme::TextSecondary().Render("◈ Проверяю доступ к модели...");
  } else if (!preflightErr_.empty()) {
    // Wrapped narrower than the list: a width of 120 gives min(120, 66) - 4 = 62 cells.
    check = "\n" + theme::TextError().Render(wrappedError("✗ " + preflightErr_, std::min(width_, 66)));
  }

  const auto& key = theme::KeyHintStyle();
  std::string footer;
  if (searching_) {
    footer = key.Render("Esc") + " exit search  " + key.Render("Enter") + " select first";
  } else {
    footer = key.Render("/") + " search  " + key.Render("Up/Dn") + " select  " + key.Render("Lt/Rt") + " page  " +
             key.Render("Enter") + " open";
    if (!query_.empty()) footer += "  " + key.Render("Esc") + " clear filter";
    footer += "  " + key.Render("Esc") + " back";
  }
  const std::string foot = theme::FooterStyle().Render(footer);
  // The rows of the page that fit with everything else on the screen: the title, the search
  // bar, the pager, the check line, the footer and the empty lines between them, and the
  // box's border and padding.
  int room = 0;
  if (height_ > 0) {
    // The 4 is the box's border and padding rows, the 1s the empty lines between the blocks; with
    // no known height room stays 0, which WindowedList treats as no limit.
    room = std::max(1, height_ - (ui::Height(title()) + 1 + ui::Height(bar) + 1 + 4 + 1 + ui::Height(pager()) +
                                  ui::Height(check) + ui::Height(foot)));
  }
  std::string list =
      rows == 0 ? theme::TextMuted().Render("(нет совпадений)") : WindowedList(entries, cursor_, room, 1);
  auto listBox = ui::Style()
                     .Border(ui::RoundedBorder())
                     .BorderForeground(theme::ColBorder())
                     .Padding(1, 3)
                     .Width(listWidth)
                     .Render(list);
  return ui::JoinVertical(ui::Left, {title(), "", bar, "", listBox, "", pager(), check, foot});
}

std::string Model::View() const {
  const std::string name = ui::SanitizeForDisplay(providerName_);
  std::string view;
  if (loading_) {
    view = ui::JoinVertical(
        ui::Center,
        {title(), "", theme::SpinnerStyle().Render("⧾") + " " + theme::TextSecondary().Render("Загрузка моделей…")});
  } else if (!errMsg_.empty() && connRefused_) {
    // Nothing answered at the address: the error comes with the [S] start and [R] retry actions.
    view = ui::JoinVertical(
        ui::Left, {title(), "", theme::TextError().Render("✗ Не удалось подключиться к " + name), "",
                   theme::TextMuted().Render(wrappedError(errMsg_, width_)), "",
                   theme::KeyHintStyle().Render("[S]") + " Запустить " + name,
                   theme::KeyHintStyle().Render("[R]") + " Повторить", theme::TextMuted().Render("[Esc] Назад")});
  } else if (!errMsg_.empty()) {
    // Other errors show only the wrapped text; R retries and Esc goes back.
    view = theme::TextError().Render(wrappedError("✗ " + errMsg_, width_));
  } else {
    view = listView();
  }
  // Placed in the middle of the terminal only when both sizes are known.
  if (width_ <= 0 || height_ <= 0) return view;
  return ui::Place(width_, height_, ui::Center, ui::Center, view);
}

}  // namespace zelvik::screens::modelpicker
