// The service picker: the registered providers, the saved sessions that can be resumed
// and the skills marketplace card, on three tabs. Choosing something only emits a message;
// the root decides what opens next. The root keeps one picker for the whole run so the
// tab, the cursors and the hidden-beta switch survive leaving and coming back.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "contract/registry.h"
#include "store/sessions/session.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::servicepicker {

enum Tab { tabProviders = 0, tabSessions = 1, tabSkills = 2 };

class Model : public ui::Model {
 public:
  Model(providers::RegistryPtr reg, int width, int height);

  void SetSize(int width, int height);
  // Loads the saved sessions and which custom services are off; run again on every entry.
  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  int ActiveTab() const { return tab_; }
  int Cursor() const { return cursor_; }
  int SessionCursor() const { return sessCursor_; }
  bool ShowHiddenBeta() const { return showHiddenBeta_; }
  const std::vector<providers::ProviderPtr>& List() const { return list_; }
  const std::vector<store::sessions::Session>& Sessions() const { return sessions_; }
  // A session deletion waits for "y" (the session's ID; empty when nothing is asked).
  const std::string& PendingDelete() const { return confirmDelete_; }

 private:
  void rebuildProviderList();
  ui::Cmd updateKey(const ui::KeyMsg& key);
  ui::Cmd deleteSession(const std::string& id);
  std::string tabBar() const;
  std::string providersBody() const;
  // The rows a list's items may take inside its box (0: no limit).
  int listRoom() const;
  std::string sessionsBody() const;
  std::string skillsBody() const;
  std::string footer() const;

  providers::RegistryPtr reg_;
  std::vector<providers::ProviderPtr> list_;
  int cursor_ = 0;
  bool showHiddenBeta_ = false;
  std::vector<store::sessions::Session> sessions_;
  int sessCursor_ = 0;
  bool sessLoading_ = true;
  std::string sessErr_;
  std::string confirmDelete_;
  std::set<std::string> disabled_;
  int tab_ = tabProviders;
  int width_ = 0;
  int height_ = 0;
};

// "05 Mar 14:07" in local time: how the picker dates a session.
std::string FormatSessionTime(Time t);

}  // namespace zelvik::screens::servicepicker
