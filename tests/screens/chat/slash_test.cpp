// The slash menu and commands: which commands a query lists, the menu's keys and window,
// and the commands that cut, summarise, extend and describe the conversation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "chat_fixture.h"
#include "screens/chat/slash_commands.h"
#include "screens/msgs.h"
#include "store/prefs/prefs.h"
#include "store/sessions/history.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

using testing::Delta;
using testing::Done;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::ScriptedProvider;
namespace fs = std::filesystem;

// Reduces commands to their triggers so whole lists can be compared in order.
std::vector<std::string> triggers(const std::vector<slashCmd>& cmds) {
  std::vector<std::string> out;
  out.reserve(cmds.size());
  for (const auto& c : cmds) out.push_back(c.Trigger);
  return out;
}

// A query matches a trigger, the arguments or a description, with case ignored ("MO" finds model).
// Commands tied to provider ID "dust" are offered only for that ID, so "auto" lists nothing for
// "openai". Extra words after a trigger narrow the list to that command alone.
TEST(SlashFilter, ListsByTriggerArgumentsAndDescription) {
  struct Case {
    std::string query, provider;
    std::vector<std::string> want;
  } cases[] = {
      {"co", "openai", {"compact", "context", "copy", "new"}},
      {"co", "dust", {"compact", "context", "copy", "new", "resume", "conversation", "attach"}},
      {"context ./src/*.go", "openai", {"context"}},
      {"mo", "openai", {"model"}},
      {"markdown", "openai", {"export"}},
      {"MO", "openai", {"model"}},
      {"zzz", "openai", {}},
      {"auto", "openai", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(triggers(filterSlashCmds(c.query, c.provider)), ElementsAreArray(c.want))
        << c.query << " " << c.provider;
  }
  // The "dust" ID adds six commands to the fifteen every provider gets.
  EXPECT_EQ(filterSlashCmds("", "openai").size(), 15u);
  EXPECT_EQ(filterSlashCmds("", "dust").size(), 21u);
}

// Seven Downs put the cursor at 7 and slide the window one row, showing rows 1 to 7. That leaves
// one row above and 21 - 7 - 1 = 13 below.
TEST(SlashMenuWindow, CursorScrollsAWindowOfSeven) {
  SlashMenu menu;
  menu.Refresh("/", "dust");
  ASSERT_TRUE(menu.Lists());
  for (int i = 0; i < 7; ++i) menu.Down();
  EXPECT_EQ(menu.Cursor(), 7);
  EXPECT_EQ(menu.Offset(), 1);
  std::string drawn = ui::StripAnsi(menu.Render(100));
  EXPECT_THAT(drawn, HasSubstr("↑ ещё 1"));
  EXPECT_THAT(drawn, HasSubstr("↓ ещё 13"));
  EXPECT_THAT(drawn, HasSubstr("▶ /context"));
  for (int i = 0; i < 30; ++i) menu.Down();
  // The cursor stops at the last of the 21 items, index 20.
  EXPECT_EQ(menu.Cursor(), 20);
  for (int i = 0; i < 7; ++i) menu.Up();
  EXPECT_EQ(menu.Cursor(), 13);
  // Going up, the window top follows the cursor, so cursor and offset both land on 13.
  EXPECT_EQ(menu.Offset(), 13);
  // A command with no arguments completes bare, while /prompt completes with a trailing space for
  // its arguments.
  EXPECT_EQ(*menu.Completion(), "/exit");
  menu.Up();
  menu.Up();
  EXPECT_EQ(*menu.Completion(), "/prompt ");

  // Runs of spaces between trigger and arguments, and a trailing space, are dropped from the
  // selection.
  menu.Refresh("/model   list ", "dust");
  EXPECT_EQ(menu.Selection()->trigger, "model");
  EXPECT_EQ(menu.Selection()->args, "list");
  // Input with a line break is no command, so the menu closes and draws nothing.
  menu.Refresh("/a\nb", "dust");
  EXPECT_FALSE(menu.Active());
  EXPECT_EQ(menu.Render(100), "");
}

// Each test gets a chat screen on a scripted provider at 120x40, started with its Init tasks
// already run. A temporary home holds whatever it writes.
class SlashScreenTest : public ::testing::Test {
 protected:
  void Make(std::string providerID = "scripted") {
    provider = std::make_shared<ScriptedProvider>(std::move(providerID));
    chat = std::make_unique<Model>(provider, "vendor/model-x", "", 120, 40, ScreenServicePicker);
    h = std::make_unique<ui::Headless>(*chat);
    h->Start();
    h->RunTasks();
  }
  void SetUp() override { Make(); }
  // The runner is released before the model it was built on.
  void TearDown() override {
    h.reset();
    chat.reset();
  }
  void Enter(const std::string& text) {
    h->Type(text);
    h->Key("enter");
    h->RunTasks();
  }
  // One exchange: the user's text and a scripted answer.
  void Exchange(const std::string& text, const std::string& answer) {
    // The provider answers from its queued scripts, so the answer must be queued before the text
    // is sent.
    provider->scripts.push_back({Delta(answer), Done()});
    Enter(text);
  }
  const turn& Last() const { return chat->Turns().back(); }

  zelvik::testing::TempHome home;
  std::shared_ptr<ScriptedProvider> provider;
  std::unique_ptr<Model> chat;
  std::unique_ptr<ui::Headless> h;
};

TEST_F(SlashScreenTest, MenuOpensFiltersAndRunsTheHighlightedCommand) {
  h->Type("/co");
  EXPECT_THAT(triggers(chat->Slash().Items()), ElementsAre("compact", "context", "copy", "new"));
  EXPECT_THAT(h->Plain(), HasSubstr("▶ /compact"));
  // Esc closes the menu but leaves the typed text. Two backspaces then leave "/", and typing "mo"
  // narrows the list to the model command.
  h->Key("esc");
  EXPECT_FALSE(chat->Slash().Active());
  EXPECT_EQ(chat->InputValue(), "/co");
  h->Key("backspace");
  h->Key("backspace");
  h->Type("mo");
  h->Key("enter");
  h->RunTasks();
  EXPECT_EQ(chat->InputValue(), "");
  EXPECT_FALSE(chat->Slash().Active());
  EXPECT_EQ(Last().label, "zelvik");
  EXPECT_THAT(Last().content, HasSubstr("Модель:    vendor/model-x\nСообщений: 0"));
  // /model with no argument only shows a notice and adds nothing to the history.
  EXPECT_TRUE(chat->History().empty());

  h->Type("/ski");
  h->Key("tab");
  EXPECT_EQ(chat->InputValue(), "/skills ");
}

TEST_F(SlashScreenTest, UndoRetryAndClear) {
  Enter("/undo");
  EXPECT_TRUE(Last().isError);
  EXPECT_EQ(Last().content, "Нечего отменять — история пуста");

  Exchange("first", "one");
  Exchange("second question that is quite a bit longer than forty chars", "two");
  Enter("/undo");
  // The undone question is cut to 40 characters, ending at "long", followed by "…".
  EXPECT_EQ(Last().content,
            "↩ Отменено: «second question that is quite a bit long…»\nСледующий ответ AI будет пересчитан.");
  // Undo removed the last user message and its answer, taking the history from 4 to 2.
  ASSERT_EQ(chat->History().size(), 2u);
  EXPECT_EQ(chat->Turns().size(), 4u);  // error notice, user, answer, notice

  provider->scripts.push_back({Delta("again"), Done()});
  // Retry asks the last remaining question again and replaces its answer, so "one" becomes "again"
  // and the history length stays 2.
  h->Key("ctrl+r");
  h->RunTasks();
  ASSERT_EQ(chat->History().size(), 2u);
  EXPECT_EQ(chat->History()[0].Content, "first");
  EXPECT_EQ(chat->History()[1].Content, "again");
  EXPECT_EQ(provider->requests.back().Messages.back().Content, "first");

  Exchange("third", "three");
  Enter("/stats");  // a notice is not counted by /clear
  // /clear 2 removes the "third" exchange and leaves the history at the retried pair.
  Enter("/clear 2");
  EXPECT_EQ(Last().content, "↩ Удалено 2 сообщений");
  ASSERT_EQ(chat->History().size(), 2u);
  EXPECT_EQ(chat->History()[1].Content, "again");

  ASSERT_FALSE(chat->SessID().empty());
  // With no count, /clear wipes the screen and history, drops the session and resets the title.
  Enter("/clear");
  EXPECT_TRUE(chat->History().empty());
  EXPECT_TRUE(chat->Turns().empty());
  EXPECT_EQ(chat->SessID(), "");
  EXPECT_EQ(chat->Title(), "Chat / model-x");
}

TEST_F(SlashScreenTest, ClearCountsNeitherNoticesNorStoppedAnswers) {
  Exchange("a", "b");
  Exchange("c", "d");
  // A stopped answer and a failed one stay on screen but are no messages.
  h->Type("e");
  h->Key("enter");
  // One step leaves the stream open, so a partial delta can arrive before Esc stops it.
  testing::StepOnce(*h);
  provider->open->Send(Context::Background(), Delta("cut short"));
  testing::StepOnce(*h);
  h->Key("esc");
  h->RunTasks();
  provider->open.reset();
  // The next chat request fails with "refused", so "f" gets a failure on screen but no answer
  // message.
  provider->failChat = [] { return Error::New("refused"); };
  Enter("f");
  provider->failChat = nullptr;
  Enter("/help");
  // The history holds the six user and model messages and nothing else.
  ASSERT_EQ(chat->History().size(), 6u);  // a b c d e f

  Enter("/clear 3");
  EXPECT_EQ(Last().content, "↩ Удалено 3 сообщений");
  // Removed: the notice, the failure, "f", the stopped answer, "e" and "d".
  ASSERT_EQ(chat->History().size(), 3u);
  EXPECT_EQ(chat->History().back().Content, "c");
  ASSERT_EQ(chat->Turns().size(), 4u);  // a b c, the notice of /clear
  EXPECT_EQ(chat->Turns()[2].content, "c");
}

TEST_F(SlashScreenTest, CompactReplacesTheHistoryAndKeepsWhatCameMeanwhile) {
  Exchange("a", "b");
  h->Type("/compact");
  h->Key("enter");
  h->RunTasks();
  // Fewer than 4 messages is reported as a plain notice, not an error.
  EXPECT_EQ(Last().content, "Not enough history to compact (need at least 4 messages).");
  EXPECT_FALSE(Last().isError);

  Exchange("c", "d");
  chat->Settings().SystemPrompt = "be brief";
  provider->scripts.push_back({Delta("Summary: "), Delta("all of it"), Done()});
  h->Type("/compact");
  h->Key("enter");
  // The compact tasks are taken out and run by hand, so their results can be delivered after a
  // later exchange.
  testing::StepOnce(*h);  // the command starts; its result is held back below
  auto pending = h->TakePending();
  std::vector<ui::Msg> results;
  // Walks nested batch commands and runs every task it finds, collecting the messages they
  // produce.
  std::function<void(const ui::Cmd&)> run = [&](const ui::Cmd& c) {
    if (c.GetKind() == ui::Cmd::Kind::Task) results.push_back(c.RunTask());
    for (const auto& child : c.Children()) run(child);
  };
  for (const auto& c : pending) run(c);
  const auto& request = provider->requests.back();
  // The request holds the system prompt, the four messages and the summary instruction, and it
  // offers no tools.
  ASSERT_EQ(request.Messages.size(), 6u);
  EXPECT_EQ(request.Messages.front().Content, "be brief");
  EXPECT_THAT(request.Messages.back().Content, HasSubstr("Start with: 'Summary:'"));
  EXPECT_TRUE(request.Tools.empty());

  Exchange("e", "f");  // arrives while the summary was being made
  for (const auto& m : results) h->Send(m);
  h->RunTasks();
  const auto& history = chat->History();
  // The summary replaces only the messages it covered. The "e" and "f" exchange, which came in
  // meanwhile, follows it.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].Role, "system");
  EXPECT_EQ(history[1].Content, "Summary: all of it");
  EXPECT_EQ(history[2].Content, "e");
  EXPECT_EQ(history[3].Content, "f");
  EXPECT_THAT(Last().content, HasSubstr("---Summary---\nSummary: all of it"));
}

TEST_F(SlashScreenTest, CompactErrorsKeepTheHistory) {
  Exchange("a", "b");
  Exchange("c", "d");
  auto before = chat->History();
  // A summary made only of whitespace counts as an error.
  provider->scripts.push_back({Delta("  \n"), Done()});
  Enter("/compact");
  EXPECT_TRUE(Last().isError);
  EXPECT_THAT(Last().content, HasSubstr("Compact error: "));
  providers::ChatChunk failed;
  failed.Err = Error::New("boom");
  failed.Done = true;
  // A chunk that ends with an error fails the compact with that error's text, even though some
  // text arrived first.
  provider->scripts.push_back({Delta("Summary"), failed});
  Enter("/compact");
  EXPECT_EQ(Last().content, "Compact error: boom");
  EXPECT_EQ(chat->History(), before);
}

TEST_F(SlashScreenTest, ContextLimitsOnFilesAndBytes) {
  fs::path many = home.root() / "many";
  fs::create_directories(many / "sub");
  // With 25 files, only the first 20 by name are loaded (f00 to f19); the empty "sub" directory
  // adds nothing.
  for (int i = 0; i < 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    std::ofstream(many / name) << "file " << i;
  }
  auto loaded = loadContext(many.string(), home.root());
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  EXPECT_EQ(loaded.value().summary, "📎 Загружено файлов: 20, ~1 KB");
  EXPECT_THAT(loaded.value().content, HasSubstr("// File: many/f19.txt\nfile 19\n```\n"));
  EXPECT_EQ(loaded.value().content.find("f20.txt"), std::string::npos);

  fs::path big = home.root() / "big";
  fs::create_directories(big);
  // Five files of 40 KB each: each is cut to 32 KB with a note. After four, the 128 KB cap is
  // reached and the fifth is skipped with a closing note.
  for (int i = 0; i < 5; ++i) std::ofstream(big / ("b" + std::to_string(i) + ".go")) << std::string(40 * 1024, 'x');
  loaded = loadContext((big / "*.go").string(), home.root());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().summary, "📎 Загружено файлов: 4, ~129 KB");
  std::string cut = "[... файл обрезан, показано 32 KB из 41 KB]\n";
  std::size_t notes = 0;
  for (auto at = loaded.value().content.find(cut); at != std::string::npos; at = loaded.value().content.find(cut, at + 1))
    ++notes;
  EXPECT_EQ(notes, 4u);
  EXPECT_TRUE(loaded.value().content.ends_with("\n[... достигнут лимит 128 KB, остальные файлы пропущены]"));

  // An existing but empty directory reports "not found", while a pattern that matches nothing
  // reports a read error.
  fs::create_directories(home.root() / "empty");
  EXPECT_EQ(loadContext((home.root() / "empty").string(), home.root()).error().Message(),
            "Файлы не найдены: " + (home.root() / "empty").string());
  EXPECT_EQ(loadContext((home.root() / "nope*.c").string(), home.root()).error().Message(),
            "Не удалось прочитать файлы: " + (home.root() / "nope*.c").string());

  // Through the screen: the files join the conversation as a user message, unsent.
  Enter("/context " + (many / "f01.txt").string());
  ASSERT_EQ(chat->History().size(), 1u);
  EXPECT_THAT(chat->History()[0].Content, HasSubstr("file 1\n"));
  EXPECT_EQ(Last().content, "📎 Загружено файлов: 1, ~1 KB");
  EXPECT_TRUE(provider->requests.empty());
}

TEST_F(SlashScreenTest, PromptPresets) {
  // An empty system prompt is saved as a placeholder text, and the count is 25 characters, not
  // bytes.
  Enter("/prompt save empty");
  EXPECT_EQ(Last().content, "✓ Сохранён пресет \"empty\" (25 симв.)");
  EXPECT_EQ(store::prefs::GetPrompts()["empty"], "(пустой системный промпт)");
  // The surrounding spaces are trimmed when the preset is saved.
  chat->Settings().SystemPrompt = "  Answer in verse.  ";
  Enter("/prompt save poet");
  Enter("/prompt list");
  EXPECT_THAT(Last().content, HasSubstr("Пресеты системных промптов (2):\n  • empty\n"));
  chat->Settings().SystemPrompt.clear();
  Enter("/prompt poet");
  EXPECT_EQ(chat->Settings().SystemPrompt, "Answer in verse.");
  Enter("/prompt del poet");
  Enter("/prompt poet");
  EXPECT_TRUE(Last().isError);
  EXPECT_EQ(Last().content, "Пресет \"poet\" не найден. /prompt list — список доступных");

  std::ofstream(home.root() / "sys.md") << "\n  Be terse.\n";
  // The doubled slash and "./" are normalised in the reported path, and the file's text is trimmed
  // to 9 characters.
  Enter("/prompt file " + home.root().string() + "//./sys.md");
  EXPECT_EQ(chat->Settings().SystemPrompt, "Be terse.");
  EXPECT_EQ(Last().content,
            "✓ Системный промпт загружен из файла \"" + (home.root() / "sys.md").string() + "\" (9 симв.)");
  Enter("/prompt file " + home.root().string() + "/missing.md");
  EXPECT_THAT(Last().content, HasSubstr("Ошибка чтения файла: "));
}

TEST_F(SlashScreenTest, ModelSwitchAndListing) {
  // The model name is the part after the last slash, and the full ID is remembered as the
  // provider's last model.
  Enter("/model other/new-model");
  EXPECT_EQ(chat->ModelID(), "other/new-model");
  EXPECT_EQ(chat->ModelName(), "new-model");
  EXPECT_EQ(store::prefs::GetLastModel("scripted"), "other/new-model");
  Enter("/model list");
  EXPECT_EQ(Last().content, "Модели Scripted (0):\n\n/model <id> — переключиться");
  // The current ID is marked, and the escape sequence in the second ID is removed from the
  // listing.
  EXPECT_EQ(modelListText({{"a", "A", 0, ""}, {"b\x1b]52;c;x\x07", "B", 0, ""}}, "P", "a"),
            "Модели P (2):\n   1. a  ◀ текущая\n   2. b\n\n/model <id> — переключиться");
}

TEST_F(SlashScreenTest, DustCommandsUseTheProvidersCapabilities) {
  // Rebuilds the screen for provider ID "dust", which enables its extra commands. The scripted
  // provider records conversation changes but cannot switch agents.
  Make("dust");
  provider->conversationID = "conv-7";
  Enter("/conversation id");
  EXPECT_EQ(Last().content, "Conversation ID: conv-7");
  Enter("/resume abc");
  EXPECT_EQ(provider->setConversation, "abc");
  Enter("/switch agent-1");
  EXPECT_EQ(Last().content, "Провайдер не поддерживает /switch");
  Enter("/auto");
  EXPECT_EQ(Last().content, "✓ Авто-одобрение tool calls: включено");
  EXPECT_TRUE(chat->AutoApproveTools());
  Enter("/new");
  EXPECT_THAT(Last().content, HasSubstr("✓ Новый conversation с тем же агентом."));
}

// Adds agent listing and switching to the scripted provider. Listing fails while listErr is set,
// and switching fails for the ID "bad".
class AgentProvider : public ScriptedProvider, public providers::Agents {
 public:
  AgentProvider() : ScriptedProvider("dust") {}
  Error listErr;
  std::string switched;
  Result<std::vector<providers::Model>> ListModels(const Context&) override {
    if (listErr) return listErr;
    // The screen-clearing sequence in a description must not survive into the listing.
    return std::vector<providers::Model>{{"a1", "Helper", 0, "Answers\x1b[2J questions"}, {"a2", "Coder", 0, ""}};
  }
  Error SwitchAgent(const Context&, const std::string& id) override {
    if (id == "bad") return Error::New("no such agent");
    switched = id;
    return {};
  }
};

TEST_F(SlashScreenTest, AgentListingAndSwitching) {
  auto agents = std::make_shared<AgentProvider>();
  provider = agents;
  // The model ID "a2" makes Coder the current agent.
  chat = std::make_unique<Model>(provider, "a2", "", 120, 40, ScreenServicePicker);
  h = std::make_unique<ui::Headless>(*chat);
  h->Start();
  h->RunTasks();

  Enter("/agents");
  EXPECT_EQ(
      Last().content,
      "Доступные агенты (чтобы сменить: выберите Dust снова):\n  • Helper\n    ID: a1\n    Answers questions\n  • "
      "Coder\n    ID: a2\n\n/switch <agent_id>  — переключиться");
  Enter("/switch");
  // /switch with no ID lists agents, marking the current one.
  EXPECT_THAT(Last().content, HasSubstr("  • Coder                     sId: a2  ◀ текущий\n"));
  Enter("/switch bad");
  EXPECT_EQ(Last().content, "Ошибка: no such agent");
  EXPECT_TRUE(Last().isError);
  Enter("/switch a1");
  EXPECT_EQ(agents->switched, "a1");
  EXPECT_EQ(chat->ModelID(), "a1");
  // A successful switch changes the model ID and stores it as the last model for "dust".
  EXPECT_EQ(store::prefs::GetLastModel("dust"), "a1");
  agents->listErr = Error::New("offline");
  Enter("/agents");
  EXPECT_EQ(Last().content, "Ошибка загрузки агентов: offline");
  EXPECT_TRUE(Last().isError);
}

TEST_F(SlashScreenTest, ShareWritesThePageAndSaysWhere) {
  Exchange("hello", "world");
  Enter("/share");
  ASSERT_TRUE(Last().content.starts_with("✓ HTML сохранён:\n")) << Last().content;
  // The page path is whatever follows the fixed header line.
  fs::path page(Last().content.substr(std::string("✓ HTML сохранён:\n").size()));
  EXPECT_TRUE(fs::exists(page));
  EXPECT_EQ(page.parent_path().filename(), "zelvik-exports");
}

TEST_F(SlashScreenTest, NewAndExitLeaveForTheServicePicker) {
  Enter("/exit");
  bool left = false;
  // Leaving shows up as a navigation message to the service picker among the delivered messages.
  for (const auto& m : h->Delivered()) {
    if (auto* nav = m.As<NavMsg>(); nav && nav->Screen == ScreenServicePicker) left = true;
  }
  EXPECT_TRUE(left);
}

TEST(SlashTexts, StatsAndSkills) {
  // Characters are counted as characters, so the four Cyrillic letters count 4. Tokens are
  // characters / 4: 8 gives 2 and 4 gives 1.
  std::vector<providers::ChatMessage> history = {{"user", "12345678", "", {}}, {"assistant", "абвг", "", {}}};
  EXPECT_EQ(
      statsText(history, "P", "m"),
      "Разговор: 2 сообщений (1 user, 1 AI)\nСимволов: 8 вход + 4 выход = 12 всего\nТокенов ~: 2 вход + 1 выход = 3 "
      "всего\nСтоимость (~GPT-4o): $0.0000\n\nПровайдер: P\nМодель:    m");
  EXPECT_EQ(
      skillsText({{"a", "Alpha", "", true}, {"b", "Beta", "", false}}, {"a"}),
      "## Skills\n\n**Активные скиллы** (инъектируются в системный промпт):\n- ✔ `a`\n\n**Установленные скиллы**:\n✔ "
      "`a`  Alpha\n○ `b`  Beta\n\n_Для управления скиллами: главное меню → вкладка Skills_");
}

TEST(SlashHelp, IsDrawnFromTheCommandTable) {
  auto help = helpText();
  EXPECT_TRUE(help.starts_with("── zelvik слеш-команды ──\n/help            справка\n"));
  EXPECT_THAT(help, HasSubstr("\n/prompt save <name>  сохранить текущий промпт\n"));
  EXPECT_THAT(help, HasSubstr("\n\n── команды Dust ──\n"));
  // Every command of the table is explained, each under its own section.
  const auto dust = help.find("── команды Dust ──");
  // Every command in the table appears in the help. Those tied to "dust" appear after its heading
  // and all others before it, and each has a handler.
  for (const auto& c : allSlashCmds()) {
    auto at = help.find("\n/" + c.Trigger);
    ASSERT_NE(at, std::string::npos) << c.Trigger;
    EXPECT_EQ(at > dust, c.ProviderID == "dust") << c.Trigger;
    EXPECT_NE(c.handler, nullptr) << c.Trigger;
  }
}

TEST_F(SlashScreenTest, AWordThatIsNoCommandIsNotSent) {
  struct Case {
    std::string typed, closest;
  } cases[] = {
      {"/hlep", "/help"},
      {"/modle gpt-4", "/model"},
      {"/CLAER", "/clear"},
  };
  for (const auto& c : cases) {
    // Ctrl+U clears the input kept by the previous case.
    h->Key("ctrl+u");
    Enter(c.typed);
    EXPECT_TRUE(provider->requests.empty()) << c.typed;
    EXPECT_TRUE(Last().IsNotice()) << c.typed;
    EXPECT_TRUE(Last().isError) << c.typed;
    auto word = c.typed.substr(0, c.typed.find(' '));
    EXPECT_THAT(Last().content, HasSubstr("Неизвестная команда " + word)) << c.typed;
    EXPECT_THAT(Last().content, HasSubstr("Ближайшая: " + c.closest + " ")) << c.typed;
    // The unknown command is answered with an error notice and a suggestion; nothing is sent, and
    // the text stays in the input.
    EXPECT_EQ(chat->InputValue(), c.typed) << "kept for correcting";
  }
  EXPECT_TRUE(chat->History().empty());

  // A command typed in full runs even with the menu closed by Esc.
  h->Key("ctrl+u");
  // Esc closes the menu, yet a complete command typed in full still runs on Enter.
  h->Type("/stats");
  h->Key("esc");
  h->Key("enter");
  h->RunTasks();
  EXPECT_THAT(Last().content, HasSubstr("Разговор: 0 сообщений"));
  EXPECT_EQ(chat->InputValue(), "");

  // A path is a message.
  Exchange("/etc/hosts is missing", "ok");
  ASSERT_EQ(provider->requests.size(), 1u);
  EXPECT_EQ(chat->History()[0].Content, "/etc/hosts is missing");

  // A Dust command is no command for another service.
  h->Key("ctrl+u");
  // The scripted provider is not "dust", so /agents is unknown here.
  Enter("/agents");
  EXPECT_THAT(Last().content, HasSubstr("Неизвестная команда /agents"));
  EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(SlashScreenTest, NoticesKeepTheirLines) {
  Enter("/help");
  std::string plain = h->Plain();
  // Each line of the help is a row of its own, not a reflowed paragraph.
  EXPECT_THAT(plain, HasSubstr("│ ── zelvik слеш-команды ──"));
  EXPECT_THAT(plain, HasSubstr("│ /retry           повторить последний запрос заново"));
  EXPECT_THAT(plain, HasSubstr("│ /undo            отменить последнее сообщение"));
  EXPECT_EQ(Last().renderedMD, "") << "not rendered as Markdown";

  // Nor are Markdown marks of a notice taken as formatting.
  Enter("/skills");
  EXPECT_THAT(h->Plain(), HasSubstr("│ ## Skills"));
}

TEST_F(SlashScreenTest, AMultiLineMessageKeepsItsLines) {
  provider->scripts.push_back({Done("ok")});
  h->Type("first line");
  // Ctrl+J adds a line break instead of sending, and the message keeps both lines.
  h->Key("ctrl+j");
  h->Type("second line");
  h->Key("enter");
  h->RunTasks();
  ASSERT_EQ(chat->History()[0].Content, "first line\nsecond line");
  std::string plain = h->Plain();
  EXPECT_THAT(plain, HasSubstr("│ first line"));
  EXPECT_THAT(plain, HasSubstr("│ second line"));
}

TEST_F(SlashScreenTest, CopyTakesTheModelsAnswerNeverANotice) {
  // A clipboard program that keeps what it is given.
  const fs::path bin = home.root() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "wl-copy");
    script << "#!/bin/sh\ncat > \"" << (home.root() / "copied.txt").string() << "\"\n";
  }
  fs::permissions(bin / "wl-copy", fs::perms::owner_all);
  home.env().Set("PATH", bin.string() + ":/usr/bin:/bin");
  auto copied = [&] {
    std::ifstream in(home.root() / "copied.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  Enter("/copy");
  // With only a notice on screen there is no answer to copy.
  EXPECT_EQ(Last().content, "Нет ответов для копирования") << "a notice is no answer";

  Exchange("q1", "one");
  Exchange("q2", "two");
  Enter("/help");
  Enter("/copy");
  EXPECT_EQ(copied(), "two");
  // /copy takes the last model answer and skips the later help notice; "two" is 3 characters.
  EXPECT_EQ(chat->SaveStatus(), "✓ Copied 3 chars to clipboard");
  Enter("/copy 1");
  EXPECT_EQ(copied(), "one");
  // An index past the answers falls back to the last one.
  Enter("/copy 9");
  EXPECT_EQ(copied(), "two");
}

TEST_F(SlashScreenTest, CompactedConversationGoesOnAsANewSession) {
  Exchange("a", "b");
  Exchange("c", "d");
  const std::string before = chat->SessID();
  ASSERT_FALSE(before.empty());
  provider->scripts.push_back({Delta("Summary: short"), Done()});
  Enter("/compact");
  // After compacting, the history is the system message and the summary.
  ASSERT_EQ(chat->History().size(), 2u);
  Exchange("e", "f");

  // The full conversation is still on disk, under its own identifier.
  auto full = store::sessions::Load(before);
  ASSERT_TRUE(full.ok()) << full.error().Message();
  ASSERT_EQ(full.value().Messages.size(), 4u);
  EXPECT_EQ(full.value().Messages[3].Content, "d");
  ASSERT_NE(chat->SessID(), before);
  auto compacted = store::sessions::Load(chat->SessID());
  ASSERT_TRUE(compacted.ok()) << compacted.error().Message();
  ASSERT_EQ(compacted.value().Messages.size(), 4u);
  EXPECT_EQ(compacted.value().Messages[1].Content, "Summary: short");
  EXPECT_EQ(compacted.value().Messages[3].Content, "f");
}

}  // namespace
}  // namespace zelvik::screens::chat
