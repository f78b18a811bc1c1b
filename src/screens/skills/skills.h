// The skills screen: the user's window on the SkillsMP marketplace. It lists search results
// page by page with their installed and active state (without a key where the marketplace
// allows it; "K" stores one), shows one skill in detail, installs or updates a skill,
// switches installed skills on or off and removes them after asking, and lists the
// installed skills on their own ("L"). Everything that touches the secrets store, the
// network, the disk or a process is a service handed in by the root and runs in a command.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "skills/skill.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"

namespace zelvik::screens::skills {

using zelvik::skills::InstalledSkill;
using zelvik::skills::SearchOpts;
using zelvik::skills::SearchResult;
using zelvik::skills::Skill;

// What the screen does to the outside world. ServicesFor builds the real ones; tests give
// their own.
struct Services {
  // The stored marketplace key, trimmed; "" when none is stored.
  std::function<std::string()> loadKey;
  std::function<Error(const std::string& key)> saveKey;
  std::function<Result<SearchResult>(const Context&, const std::string& key, const std::string& query,
                                     const SearchOpts&)>
      search;
  std::function<Result<std::vector<InstalledSkill>>()> listInstalled;
  // Installs or updates; the slug to show (with " (обновлён)" after an update).
  std::function<Result<std::string>(const Context&, const Skill&)> install;
  // Switches the slug on or off in the preferences; true when it is now on.
  std::function<bool(const std::string& slug)> toggle;
  // Deletes the installed skill and switches it off.
  std::function<Error(const std::string& slug)> remove;
  std::function<Error(const std::string& url)> openURL;
  // The marketplace page of a skill, and where a key is obtained.
  std::function<std::string(const std::string& slug)> skillPageURL;
  std::string keyPageURL;
};

// The marketplace client, the skills folder and the preferences; links open in the
// system browser.
Services DefaultServices();

enum stage : int { stageAPIKey = 0, stageSearch = 1, stageDetail = 2 };

// The bound of one search, on top of the client's own request timeout.
inline constexpr std::chrono::seconds searchLimit{12};

// Messages the screen sends itself.
struct keyLoadedMsg {
  std::string key;
};
struct keySavedMsg {
  std::string key;
  Error err;
};
struct searchResultMsg {
  std::vector<Skill> skills;
  long long total = 0;
  int page = 1;
  Error err;
};
// The installed skills, in name order (empty when they cannot be listed).
struct installedMsg {
  std::vector<InstalledSkill> installed;
};
struct installResultMsg {
  std::string slug;
  Error err;
  std::vector<InstalledSkill> installed;
};
struct toggleResultMsg {
  std::string slug;
  bool active = false;
  std::vector<InstalledSkill> installed;
};
struct removeResultMsg {
  std::string slug;
  Error err;
  std::vector<InstalledSkill> installed;
};

// Result pages for `total` matches: at least 1.
int pageCount(long long total);

class Model : public ui::Model {
 public:
  Model(Services services, int width, int height);

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  stage Stage() const { return stage_; }
  int Page() const { return page_; }
  int Cursor() const { return cursor_; }
  bool Loading() const { return loading_; }
  bool Installing() const { return installing_; }
  const std::string& Status() const { return status_; }
  const std::string& ErrMsg() const { return errMsg_; }
  const std::string& APIKeyErr() const { return apiKeyErr_; }
  // The installed skills are listed instead of the marketplace's.
  bool ShowingInstalled() const { return showInstalled_; }
  // The skill whose removal waits for "y"; empty when none.
  const std::string& PendingRemoval() const { return removeSlug_; }

 private:
  ui::Cmd updateKeyStage(const ui::KeyMsg& key);
  ui::Cmd updateSearchStage(const ui::KeyMsg& key);
  ui::Cmd updateDetailStage(const ui::KeyMsg& key);
  ui::Cmd startWithKey(std::string key);
  ui::Cmd searchCmd();
  ui::Cmd refreshCmd() const;
  ui::Cmd installCmd(const Skill& skill);
  ui::Cmd toggleCmd(const Skill& skill);
  ui::Cmd askRemoval(const Skill& skill);
  ui::Cmd removeCmd(const std::string& slug);
  void setInstalled(std::vector<InstalledSkill> list);
  // The entries of the list shown: the marketplace's page or the installed skills.
  const std::vector<Skill>& shown() const { return showInstalled_ ? installedSkills_ : skills_; }
  ui::Cmd openCmd(const Skill& skill) const;
  const Skill* selected() const;
  bool isInstalled(const std::string& slug) const { return installed_.count(slug) > 0; }
  bool isActive(const std::string& slug) const;

  std::string keyView() const;
  std::string searchView() const;
  // `room`: the rows the list's box may take (0 or less: as many as it needs).
  std::string listView(int room) const;
  std::string footer(const std::vector<std::string>& hints, int width) const;
  std::string detailView() const;
  std::string statusLine(bool blankLine) const;

  Services services_;
  int width_ = 0;
  int height_ = 0;
  stage stage_ = stageSearch;
  bool keyKnown_ = false;  // the stored key has been read
  std::string apiKey_;
  std::string apiKeyInput_;
  std::string apiKeyErr_;
  bool savingKey_ = false;
  std::string query_;
  bool queryFocus_ = false;
  bool sortStars_ = false;
  int page_ = 1;
  std::vector<Skill> skills_;
  long long total_ = 0;
  int cursor_ = 0;
  bool loading_ = false;
  std::string errMsg_;
  std::map<std::string, bool> installed_;  // slug → active
  std::vector<Skill> installedSkills_;     // the installed skills as list entries
  bool showInstalled_ = false;
  bool keyNeeded_ = false;  // the last search failed for want of a key
  std::string removeSlug_;
  std::string status_;
  bool installing_ = false;
  Skill detail_;
};

}  // namespace zelvik::screens::skills
