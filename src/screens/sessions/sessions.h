// The sessions screen: the saved conversations, newest first, to resume, rename, delete
// (after a one-line y/n question) or filter by text. The root loads the list when it opens
// the screen; renames and deletions are written by commands and not reported back, so the
// list shows the change at once and the next load shows what the disk holds.
#pragma once

#include <string>
#include <vector>

#include "store/sessions/session.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::sessions {

using store::sessions::Session;

class Model : public ui::Model {
 public:
  // `back` is where Esc leads: the welcome screen, or the chat the screen was opened from.
  Model(int width, int height, int back);

  ui::Cmd Init() override { return {}; }
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // State, for tests.
  bool Loading() const { return loading_; }
  const std::vector<Session>& Sessions() const { return sessions_; }
  std::vector<Session> Shown() const { return filteredSessions(); }
  int Cursor() const { return cursor_; }
  int ScrollOff() const { return scrollOff_; }
  bool ConfirmingDelete() const { return confirmDel_; }
  bool Searching() const { return searchMode_; }
  bool Renaming() const { return renameMode_; }
  const std::string& Query() const { return searchQuery_; }
  int Back() const { return back_; }

 private:
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd renameKey(const ui::KeyMsg& key);
  void searchKey(const ui::KeyMsg& key);
  ui::Cmd deleteHighlighted();
  std::vector<Session> filteredSessions() const;
  int visibleCount() const;
  std::string listBox(const std::vector<Session>& shown, int cursor) const;
  std::string footer() const;

  std::vector<Session> sessions_;
  int cursor_ = 0;
  int scrollOff_ = 0;
  bool loading_ = true;
  std::string errMsg_;
  bool confirmDel_ = false;
  bool searchMode_ = false;
  std::string searchQuery_;
  bool renameMode_ = false;
  std::string renameInput_;
  int width_ = 0;
  int height_ = 0;
  int back_;
};

// How many entries fit: (height − 12) / 4 from height 13 on, at least 1 and at most
// `entries`; below 13 one.
int visibleCount(int height, int entries);

}  // namespace zelvik::screens::sessions
