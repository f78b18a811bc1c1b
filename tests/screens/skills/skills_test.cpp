// The skills screen through the headless driver: with scripted services (key prompt,
// paging, install and toggle, details, what is drawn and how it fits the terminal), and
// against a loopback marketplace, a bare git repository and the real skills folder and
// preferences.
#include "screens/skills/skills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/text.h"
#include "platform/process.h"
#include "screens/msgs.h"
#include "skills/install.h"
#include "skills/local.h"
#include "store/prefs/prefs.h"
#include "support/emitted.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/layout.h"
#include "ui/style/width.h"
#include "ui/theme/styles.h"

namespace zelvik::screens::skills {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelvik::testing::LastEmitted;

// Fixed author, stars and category let render checks look for "@ann" and "★ 7"; an empty name
// falls back to the slug, and an empty github string gives a skill the screen refuses to install.
Skill MakeSkill(const std::string& slug, const std::string& name = "", std::string github = "https://github.com/a/b") {
  Skill s;
  s.Slug = slug;
  s.Name = name.empty() ? slug : name;
  s.Author = "ann";
  s.Stars = 7;
  s.Category = "dev";
  s.Description = "Does " + slug;
  s.GithubURL = std::move(github);
  return s;
}

// One recorded call to the search service, so tests can check the key, query, page and sort the
// screen asked for.
struct SearchCall {
  std::string key, query;
  SearchOpts opts;
};

// Scripted answers; the commands run on the test's thread.
struct Script {
  // What loadKey returns at start; a blank or whitespace-only key sends the screen to the key
  // prompt.
  std::string storedKey;
  // Returned by every saveKey call; while set, the screen stays on the key stage.
  Error saveErr;
  std::vector<std::string> saved;
  std::vector<SearchCall> searches;
  // Default answer: alpha and beta on a single page; tests replace it to script paging, empty
  // results or failures.
  std::function<Result<SearchResult>(const SearchCall&)> answer = [](const SearchCall&) {
    SearchResult r;
    r.Data = {MakeSkill("alpha"), MakeSkill("beta")};
    r.Total = 2;
    return Result<SearchResult>(r);
  };
  std::map<std::string, bool> installed;  // slug → active
  std::vector<std::string> installs;
  // When set, install records the attempt and returns this error without touching installed.
  Error installErr;
  std::vector<std::string> opened;

  // The lambdas capture this, so the Script must outlive the Model holding them; script_ is
  // declared before model_ and so is destroyed after it.
  Services services() {
    Services s;
    s.loadKey = [this] { return storedKey; };
    s.saveKey = [this](const std::string& key) {
      saved.push_back(key);
      return saveErr;
    };
    s.search = [this](const Context&, const std::string& key, const std::string& query, const SearchOpts& opts) {
      searches.push_back({key, query, opts});
      // The answer receives the call just recorded, so it can depend on the requested page.
      return answer(searches.back());
    };
    s.listInstalled = [this] {
      std::vector<InstalledSkill> out;
      // Each installed skill reports its slug as both slug and name, with a path under "/skills/".
      for (auto& [slug, active] : installed) out.push_back({slug, slug, "/skills/" + slug, active});
      return Result<std::vector<InstalledSkill>>(out);
    };
    s.install = [this](const Context&, const Skill& skill) -> Result<std::string> {
      installs.push_back(skill.Slug);
      if (installErr) return installErr;
      // A second install of a slug counts as an update; emplace leaves an existing entry's active
      // flag alone, so re-installing keeps an active skill active while a new one starts inactive.
      bool update = installed.count(skill.Slug) > 0;
      installed.emplace(skill.Slug, false);
      return update ? skill.Slug + " (обновлён)" : skill.Slug;
    };
    // operator[] inserts an unknown slug as inactive before flipping it; the returned value is the
    // new state.
    s.toggle = [this](const std::string& slug) { return installed[slug] = !installed[slug]; };
    s.openURL = [this](const std::string& url) {
      opened.push_back(url);
      return Error();
    };
    s.skillPageURL = [](const std::string& slug) { return "https://skillsmp.test/skills/" + slug; };
    s.keyPageURL = "https://skillsmp.test/settings/api";
    return s;
  }
};

// h_ is declared after model_, so it is destroyed first, before the model it was built from.
class SkillsScreenTest : public ::testing::Test {
 protected:
  // A screen started with `key` stored, its first answers delivered.
  void Open(std::string key = "k-123", int width = 100, int height = 60) {
    // The key must be in place before Start, since the stage chosen at start depends on what
    // loadKey returns.
    script_.storedKey = std::move(key);
    model_ = std::make_unique<Model>(script_.services(), width, height);
    h_ = std::make_unique<ui::Headless>(*model_);
    h_->Start();
    // Runs the commands Start queued, so the first search has answered before the test looks.
    h_->RunTasks();
  }
  // Runs the key's commands to completion, so assertions see the outcome of any search, install or
  // toggle it started; h_->Key alone leaves them pending.
  void Press(std::string_view key) {
    h_->Key(key);
    h_->RunTasks();
  }

  Script script_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<ui::Headless> h_;
};

// With a key stored, the screen searches for everything ("*") at once, page 1, sorted by recent.
TEST_F(SkillsScreenTest, StoredKeyOpensOnTheSearchOfRecentSkills) {
  Open("k-123");
  EXPECT_EQ(model_->Stage(), stageSearch);
  ASSERT_EQ(script_.searches.size(), 1u);
  EXPECT_EQ(script_.searches[0].key, "k-123");
  EXPECT_EQ(script_.searches[0].query, "*");
  EXPECT_EQ(script_.searches[0].opts.Page, 1);
  EXPECT_EQ(script_.searches[0].opts.SortBy, "recent");
  EXPECT_THAT(h_->Plain(), HasSubstr("▶ alpha"));
  EXPECT_THAT(h_->Plain(), HasSubstr("sort:recent  стр.1/1"));
}

TEST_F(SkillsScreenTest, KeyStageRefusesABlankKeyAndShowsAStoreFailure) {
  // Whitespace alone counts as no key, so no search is made.
  Open("   ");
  EXPECT_EQ(model_->Stage(), stageAPIKey);
  EXPECT_TRUE(script_.searches.empty());
  EXPECT_THAT(h_->Plain(), HasSubstr("Получите ключ: https://skillsmp.test/settings/api"));

  h_->Type("   ");
  Press("enter");
  EXPECT_EQ(model_->APIKeyErr(), "Ключ не может быть пустым");
  EXPECT_THAT(h_->Plain(), HasSubstr("✖ Ключ не может быть пустым"));
  EXPECT_TRUE(script_.saved.empty());

  h_->Type("sk9");  // typing clears the error; the key itself is never drawn
  EXPECT_EQ(model_->APIKeyErr(), "");
  // The field still holds the three earlier spaces plus "sk9", six characters and so six bullets;
  // the key saved below is "sk9", so it is trimmed before saving.
  EXPECT_THAT(h_->Plain(), HasSubstr("••••••█"));
  EXPECT_THAT(h_->Plain(), Not(HasSubstr("sk9")));

  // A failed save is shown and the stage stays, so Enter can retry with the same text.
  script_.saveErr = Error::New("vault is locked");
  Press("enter");
  EXPECT_EQ(model_->APIKeyErr(), "Ошибка: vault is locked");
  EXPECT_EQ(model_->Stage(), stageAPIKey);

  script_.saveErr = {};
  Press("enter");
  // Both attempts reach saveKey, but only the successful one leads to a search, made with the new
  // key.
  ASSERT_EQ(script_.saved, (std::vector<std::string>{"sk9", "sk9"}));
  EXPECT_EQ(model_->Stage(), stageSearch);
  ASSERT_EQ(script_.searches.size(), 1u);
  EXPECT_EQ(script_.searches[0].key, "sk9");
  EXPECT_EQ(script_.searches[0].query, "*");
}

// 45 results are expected to give three pages; each page's single skill is named after its page so
// the page drawn can be checked.
TEST_F(SkillsScreenTest, PagesStopAtBothEnds) {
  script_.answer = [](const SearchCall& call) {
    SearchResult r;
    r.Data = {MakeSkill("p" + std::to_string(call.opts.Page))};
    r.Total = 45;
    return Result<SearchResult>(r);
  };
  Open();
  EXPECT_THAT(h_->Plain(), HasSubstr("стр.1/3"));
  // Left on page 1 sends no search.
  Press("left");
  EXPECT_EQ(script_.searches.size(), 1u);
  // Right and "l" both go forward, to pages 2 and 3, making searches two and three.
  Press("right");
  Press("l");
  EXPECT_EQ(model_->Page(), 3);
  EXPECT_THAT(h_->Plain(), HasSubstr("стр.3/3"));
  EXPECT_THAT(h_->Plain(), HasSubstr("p3"));
  // On the last page Right sends nothing, so the count stays at three; "h" then goes back to page
  // 2.
  Press("right");
  EXPECT_EQ(script_.searches.size(), 3u);
  Press("h");
  EXPECT_EQ(script_.searches.back().opts.Page, 2);

  Press("tab");  // sorting starts again from page 1
  EXPECT_EQ(script_.searches.back().opts.SortBy, "stars");
  EXPECT_EQ(script_.searches.back().opts.Page, 1);
  EXPECT_THAT(h_->Plain(), HasSubstr("sort:★ stars"));
}

// A result with Total 0 still shows page 1 of 1; Enter and Space find no skill, so stage and
// status stay unchanged.
TEST_F(SkillsScreenTest, NoMatchesShowPageOneOfOne) {
  script_.answer = [](const SearchCall&) { return Result<SearchResult>(SearchResult{}); };
  Open();
  EXPECT_THAT(h_->Plain(), HasSubstr("стр.1/1"));
  EXPECT_THAT(h_->Plain(), HasSubstr("Нет результатов — попробуйте другой запрос"));
  Press("enter");  // nothing to show in detail
  Press(" ");
  EXPECT_EQ(model_->Stage(), stageSearch);
  EXPECT_EQ(model_->Status(), "");
}

TEST_F(SkillsScreenTest, QueryIsTypedAndSearchedFromPageOne) {
  Open();
  Press("right");  // one page only: nothing
  // "/" focuses the query field, where letters such as "j" are typed instead of moving the cursor.
  Press("/");
  h_->Type("go rev");
  Press("backspace");
  EXPECT_THAT(h_->Plain(), HasSubstr("go re█"));
  Press("j");  // typed, not a cursor move
  // Enter searches the typed query from page 1 and hands focus back to the list.
  Press("enter");
  ASSERT_EQ(script_.searches.size(), 2u);
  EXPECT_EQ(script_.searches[1].query, "go rej");
  EXPECT_EQ(script_.searches[1].opts.Page, 1);
  Press("j");  // focus left: a cursor move now
  EXPECT_EQ(model_->Cursor(), 1);
  // With two results the cursor stops at index 1.
  Press("j");
  EXPECT_EQ(model_->Cursor(), 1);
}

TEST_F(SkillsScreenTest, SearchFailureKeepsTheLastResults) {
  Open();
  // The cursor moves to beta first, so the detail below shows the old list and cursor survived the
  // failure.
  Press("down");
  script_.answer = [](const SearchCall&) -> Result<SearchResult> {
    return Error::New("skillsmp: неверный API ключ (401)");
  };
  Press("r");
  EXPECT_THAT(h_->Plain(), HasSubstr("✖ skillsmp: неверный API ключ (401)"));
  EXPECT_THAT(h_->Plain(), HasSubstr("r — повторить"));
  Press("enter");  // the results from before the failure are still there
  EXPECT_EQ(model_->Stage(), stageDetail);
  EXPECT_THAT(h_->Plain(), HasSubstr("Does beta"));
}

TEST_F(SkillsScreenTest, InstallThenToggleAndTheirRefusals) {
  script_.answer = [](const SearchCall&) {
    SearchResult r;
    r.Data = {MakeSkill("alpha"), MakeSkill("nogit", "", "")};
    r.Total = 2;
    return Result<SearchResult>(r);
  };
  Open();
  // Space on a skill that is not installed only shows a hint, drawn in the success style.
  Press(" ");
  EXPECT_EQ(model_->Status(), "ℹ Сначала установите (I)");
  EXPECT_THAT(h_->View(), HasSubstr(theme::TextSuccess().Render("ℹ Сначала установите (I)")));

  // "↓" marks a skill installed but inactive; "✔" below marks it active.
  Press("i");
  EXPECT_EQ(script_.installs, std::vector<std::string>{"alpha"});
  EXPECT_EQ(model_->Status(), "✔ Установлен: alpha");
  EXPECT_THAT(h_->Plain(), HasSubstr("▶ alpha ↓"));

  Press("I");  // again: an update
  EXPECT_EQ(model_->Status(), "✔ Установлен: alpha (обновлён)");

  Press(" ");
  EXPECT_EQ(model_->Status(), "● Активирован: alpha");
  EXPECT_THAT(h_->Plain(), HasSubstr("▶ alpha ✔"));
  Press(" ");
  EXPECT_EQ(model_->Status(), "○ Деактивирован: alpha");

  // On nogit the install is refused before the service is called, so only alpha's two installs are
  // recorded.
  Press("down");
  Press("i");
  EXPECT_EQ(model_->Status(), "✖ Нет GitHub URL");
  EXPECT_EQ(script_.installs.size(), 2u);
  EXPECT_THAT(h_->View(), HasSubstr(theme::TextError().Render("✖ Нет GitHub URL")));

  // The install error also surfaces in the detail view, opened on alpha by Up and Enter.
  script_.installErr = Error::New("git clone: exit status 128");
  Press("up");
  Press("enter");
  Press("i");
  EXPECT_EQ(model_->Status(), "✖ git clone: exit status 128");
  EXPECT_THAT(h_->Plain(), HasSubstr("✖ git clone: exit status 128"));
}

TEST_F(SkillsScreenTest, InstallingShowsItsSpinnerUntilTheResult) {
  Open();
  // Without RunTasks the install stays queued; TakePending hands it to the test, so the spinner
  // can be checked before its result is sent.
  h_->Key("i");
  auto pending = h_->TakePending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(model_->Installing());
  EXPECT_THAT(h_->Plain(), HasSubstr("◈ Устанавливаю..."));
  h_->Send(pending[0].RunTask());
  EXPECT_FALSE(model_->Installing());
  EXPECT_THAT(h_->Plain(), HasSubstr("✔ Установлен: alpha"));
}

TEST_F(SkillsScreenTest, DetailShowsTheSkillAndOpensItsPage) {
  // alpha is installed and active, so the detail header shows "Активен" and Space deactivates it.
  script_.installed = {{"alpha", true}};
  Open();
  Press("enter");
  ASSERT_EQ(model_->Stage(), stageDetail);
  std::string plain = h_->Plain();
  EXPECT_THAT(plain, HasSubstr("alpha  ✔ Активен"));
  EXPECT_THAT(plain, HasSubstr("Автор:     @ann"));
  EXPECT_THAT(plain, HasSubstr("Категория: dev"));
  EXPECT_THAT(plain, HasSubstr("Звёзды:   ★ 7"));
  EXPECT_THAT(plain, HasSubstr("GitHub:   https://github.com/a/b"));
  // "o" opens the marketplace page from skillPageURL, not the GitHub URL.
  Press("o");
  EXPECT_EQ(script_.opened, std::vector<std::string>{"https://skillsmp.test/skills/alpha"});
  Press(" ");
  EXPECT_EQ(model_->Status(), "○ Деактивирован: alpha");
  Press("q");
  EXPECT_EQ(model_->Stage(), stageSearch);
  EXPECT_EQ(model_->Status(), "");
}

TEST_F(SkillsScreenTest, EscLeavesAndKGoesBackToTheKey) {
  Open();
  // "K" returns to the key prompt even with a key stored.
  Press("K");
  EXPECT_EQ(model_->Stage(), stageAPIKey);
  EXPECT_THAT(h_->Plain(), HasSubstr("▶ SkillsMP — API ключ"));
  // Esc hands a NavMsg to the root instead of quitting; ctrl+c quits.
  h_->Key("esc");
  auto nav = LastEmitted<NavMsg>(*h_);
  ASSERT_TRUE(nav.has_value());
  EXPECT_EQ(nav->Screen, ScreenServicePicker);
  Press("ctrl+c");
  EXPECT_TRUE(h_->Quitted());
}

TEST_F(SkillsScreenTest, LongAndHostileTextsAreCutAndCleaned) {
  // The 40-character name is cut to 36 columns, 35 letters and "…"; the 61-character description
  // to 60, 59 letters and "…".
  std::string name40(40, 'n');
  script_.answer = [&](const SearchCall&) {
    Skill s = MakeSkill("x", name40);
    s.Description = std::string(61, 'd');
    // Escape sequences in the name and author are removed, leaving their plain letters, and none
    // reach the drawn view.
    Skill evil = MakeSkill("evil", "Evil\x1b]52;c;cHduZWQ=\x07Name");
    evil.Author = "mal\x1b[2Jlory";
    SearchResult r;
    r.Data = {s, evil};
    r.Total = 2;
    return Result<SearchResult>(r);
  };
  Open();
  std::string plain = h_->Plain();
  EXPECT_THAT(plain, HasSubstr(std::string(35, 'n') + "…"));
  EXPECT_THAT(plain, Not(HasSubstr(std::string(36, 'n'))));
  EXPECT_THAT(plain, HasSubstr(std::string(59, 'd') + "…"));
  EXPECT_THAT(plain, HasSubstr("EvilName"));
  EXPECT_THAT(plain, HasSubstr("@mallory"));
  EXPECT_THAT(h_->View(), Not(HasSubstr("]52;")));
  EXPECT_THAT(h_->View(), Not(HasSubstr("\x1b[2J")));
}

TEST_F(SkillsScreenTest, EveryFrameFitsTheTerminal) {
  // Twenty skills out of 200, with long names and descriptions, so every frame has more than fits.
  script_.answer = [](const SearchCall&) {
    SearchResult r;
    for (int i = 0; i < 20; ++i) {
      Skill s = MakeSkill("s" + std::to_string(i), "Skill number " + std::to_string(i) + " with a long name");
      s.Description = std::string(200, 'w');
      r.Data.push_back(s);
    }
    r.Total = 200;
    return Result<SearchResult>(r);
  };
  struct Size {
    int w, h;
  };
  // Each size gets a new Model over the same Script.
  for (Size size : {Size{30, 10}, Size{60, 20}, Size{80, 24}, Size{200, 60}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    Open("k", size.w, size.h);
    auto check = [&] {
      std::string view = h_->View();
      EXPECT_LE(ui::Height(view), size.h);
      EXPECT_LE(ui::Width(view), size.w);
    };
    check();
    // Twelve Downs put the cursor on "Skill number 12"; below 24 rows only the size limits are
    // checked.
    for (int i = 0; i < 12; ++i) Press("down");
    check();
    if (size.h >= 24) {
      EXPECT_THAT(h_->Plain(), HasSubstr("▶ Skill number 12"));
    }
    // Detail, then Esc back and K to the key prompt, so every stage is measured at each size.
    Press("enter");
    check();
    Press("esc");
    Press("K");
    check();
  }
}

// ---- against a loopback marketplace, a bare repository and the real skills folder ----

void git(const std::vector<std::string>& args, const std::filesystem::path& dir = {}) {
  // Identity and default branch are passed with -c, so commits work without user configuration;
  // output is combined so a failure shows git's message. ASSERT here returns only from this
  // helper.
  platform::ProcessOptions run;
  run.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "init.defaultBranch=main"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.dir = dir.string();
  run.combineOutput = true;
  auto result = platform::Run(Context::Background(), run);
  ASSERT_TRUE(result.ok()) << result.err.Message() << "\n" << result.output.out;
}

TEST(SkillsScreenLoopbackTest, SearchInstallActivateReachesTheSkillsPrompt) {
  // TempHome gives the test its own home and environment, so the skills folder and preferences it
  // writes are temporary; the URL variable points the default search at the loopback server.
  zelvik::testing::TempHome home;
  zelvik::testing::LoopbackServer market;
  home.env().Set("ZELVIK_SKILLSMP_URL", market.URL());

  auto work = home.root() / "work", bare = home.root() / "tidy.git";
  std::filesystem::create_directories(work);
  git({"init", "--bare", bare.string()});
  git({"init"}, work);
  std::ofstream(work / "CLAUDE.md") << "# Tidy Writer\n\nAlways answer in haiku.\n";
  git({"add", "CLAUDE.md"}, work);
  git({"commit", "-m", "first"}, work);
  git({"push", bare.string(), "HEAD:refs/heads/main"}, work);

  Json answer = {{"success", true},
                 {"total", 1},
                 {"page", 1},
                 {"limit", 20},
                 {"data",
                  {{{"id", "7"},
                    {"name", "Tidy Writer"},
                    {"slug", "tidy-writer"},
                    {"author", "ann"},
                    {"stars", 12},
                    {"description", "Writes tidily"},
                    {"github_url", "file://" + bare.string()}}}}};
  // Atomic because the handler runs on the server's thread while the test changes it; any status
  // but 200 answers with no body.
  std::atomic<int> status{200};
  market.Get("/api/v1/skills/search", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (status == 200) res.set_content(answer.dump(), "application/json");
  });

  // Only key storage and install are replaced; search, listing and toggling use the defaults.
  Services services = DefaultServices();
  std::string stored;
  services.loadKey = [&] { return stored; };
  services.saveKey = [&](const std::string& key) {
    stored = key;
    return Error();
  };
  services.install = [](const Context& ctx, const Skill& skill) {
    // The file protocol must be allowed for the clone from the bare repository.
    return zelvik::skills::Install(ctx, skill, {.allowedProtocols = {"file"}, .timeout = std::chrono::seconds(60)});
  };
  Model model(services, 100, 40);
  ui::Headless h(model);
  h.Start();
  h.RunTasks();
  ASSERT_EQ(model.Stage(), stageAPIKey);
  h.Type("mk-1");
  h.Key("enter");
  h.RunTasks();
  ASSERT_EQ(model.Stage(), stageSearch);
  EXPECT_EQ(stored, "mk-1");
  EXPECT_THAT(h.Plain(), HasSubstr("▶ Tidy Writer  ★12  @ann"));
  auto requests = market.Requests();
  ASSERT_FALSE(requests.empty());
  // The stored key is sent as a Bearer token.
  EXPECT_EQ(requests.back().Header("Authorization"), "Bearer mk-1");

  h.Key("i");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "✔ Установлен: tidy-writer");
  EXPECT_TRUE(zelvik::skills::IsInstalled("tidy-writer"));
  EXPECT_THAT(h.Plain(), HasSubstr("Tidy Writer ↓"));
  EXPECT_EQ(zelvik::skills::BuildSkillsPrompt(), "");  // installing does not switch it on

  h.Key(" ");
  h.RunTasks();
  EXPECT_EQ(model.Status(), "● Активирован: tidy-writer");
  EXPECT_TRUE(store::prefs::IsSkillActive("tidy-writer"));
  EXPECT_THAT(h.Plain(), HasSubstr("Tidy Writer ✔"));
  // Activating puts the skill's CLAUDE.md into the prompt under its slug, with the file's trailing
  // newline gone.
  EXPECT_EQ(zelvik::skills::BuildSkillsPrompt(),
            "## Active Skills\n\n# Skill: tidy-writer\n\n# Tidy Writer\n\nAlways answer in haiku.");

  // A marketplace that fails: the error is shown, the list stays.
  status = 429;
  // A 429 from the marketplace becomes the daily-limit message, while the list stays.
  h.Key("r");
  h.RunTasks();
  EXPECT_THAT(h.Plain(), HasSubstr("✖ skillsmp: дневной лимит запросов исчерпан (429)"));
}

}  // namespace
}  // namespace zelvik::screens::skills
