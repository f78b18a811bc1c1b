// The chat screen's conversation: sending, the request it builds, streaming, stopping,
// errors, the paste confirmation, saving and resuming, and leaving.
#include "screens/chat/chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "net/status_error.h"
#include "providers/agentrouter/agentrouter.h"
#include "providers/dust/auth.h"
#include "screens/chat/display.h"
#include "screens/msgs.h"
#include "store/sessions/history.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"
#include "ui/style/width.h"

namespace zelvik::screens::chat {
namespace {

using testing::Delta;
using testing::Done;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedProvider;

// Each test gets a temporary home, which store::sessions reads and writes, a scripted provider,
// and a 120 by 40 chat screen driven by the headless runtime.
class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ScreenServicePicker is where Esc from an idle chat navigates to, as
    // EscWhileIdleLeavesTheScreen checks.
    chat = std::make_unique<Model>(provider, "vendor/model-x", "", 120, 40, ScreenServicePicker);
    h = std::make_unique<ui::Headless>(*chat);
    h->Start();
    // The start-up tasks are run so each test begins with an idle screen.
    h->RunTasks();
  }
  void TearDown() override {
    // The driver, built on a reference to the screen, is released before the screen.
    h.reset();
    chat.reset();
  }
  // RunTasks, unlike StepOnce, also runs the tasks that follow from the messages, so with a
  // scripted reply the answer streams in, completes and is saved before this returns.
  void Send(const std::string& text) {
    h->Type(text);
    h->Key("enter");
    h->RunTasks();
  }
  // Looks through every message the driver delivered for a NavMsg naming the given screen.
  bool NavigatedTo(int screen) const {
    for (const auto& m : h->Delivered()) {
      if (auto* nav = m.As<NavMsg>(); nav && nav->Screen == screen) return true;
    }
    return false;
  }
  // Sessions and workspace open over the chat: the root keeps it.
  bool OpenedOverChat(int screen) const {
    for (const auto& m : h->Delivered()) {
      if (auto* over = m.As<OverChatMsg>(); over && over->Screen == screen) return true;
    }
    return false;
  }
  // The conversation view's whole content, without styling.
  std::string ViewText() const {
    // Reads every line of the conversation view with styling stripped, so checks do not depend on
    // colours or on what is scrolled into view.
    std::string out;
    const auto& view = chat->Conversation();
    for (int i = 0; i < view.TotalLines(); ++i) out += ui::StripAnsi(view.Line(i)) + "\n";
    return out;
  }

  zelvik::testing::TempHome home;
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::unique_ptr<Model> chat;
  std::unique_ptr<ui::Headless> h;
};

TEST_F(ChatTest, NewScreenShowsTheEmptyChatAndShortModelName) {
  // The short name is the last path segment: shortModelName("a/b/c", "Pretty/Name") gives "Name",
  // and "c" when the display name is the ID itself.
  EXPECT_EQ(chat->ModelName(), "model-x");
  EXPECT_EQ(chat->Title(), "Chat / model-x");
  EXPECT_THAT(h->Plain(), HasSubstr("Start a chat - type something and press Enter"));
  EXPECT_THAT(h->Plain(), HasSubstr("You >"));
  EXPECT_THAT(h->Plain(), HasSubstr("Ctrl+J newline"));
  EXPECT_EQ(shortModelName("a/b/c", "Pretty/Name"), "Name");
  EXPECT_EQ(shortModelName("a/b/c", "a/b/c"), "c");

  // A width and height of 0 mean the screen has no size yet, and it draws only "Loading...".
  Model notSized(provider, "m", "", 0, 0, ScreenWelcome);
  EXPECT_EQ(ui::StripAnsi(notSized.View()), "Loading...");
}

TEST_F(ChatTest, AnswerStreamsIsRecordedAndSaved) {
  // "Hel", "lo " and "there" assemble into "Hello there", the 11 characters LastCharCount reports.
  provider->scripts.push_back({Delta("Hel"), Delta("lo "), Done("there")});
  // The prompt is trimmed to "be brief" and follows the identity prompt after a blank line.
  chat->Settings().SystemPrompt = "  be brief \n";
  Send("hi");

  ASSERT_EQ(provider->requests.size(), 1u);
  const auto& request = provider->requests[0];
  EXPECT_EQ(request.Model, "vendor/model-x");
  EXPECT_TRUE(request.Stream);
  EXPECT_FALSE(request.Tools.empty());
  ASSERT_EQ(request.Messages.size(), 2u);
  EXPECT_EQ(request.Messages[0].Role, "system");
  EXPECT_EQ(request.Messages[0].Content, std::string(identityPrompt) + "\n\nbe brief");
  EXPECT_EQ(request.Messages[1].Content, "hi");

  // The history holds the user and assistant messages but not the system message, so it has 2
  // entries after one exchange.
  ASSERT_EQ(chat->History().size(), 2u);
  EXPECT_EQ(chat->History()[1].Role, "assistant");
  EXPECT_EQ(chat->History()[1].Content, "Hello there");
  EXPECT_FALSE(chat->Streaming());
  EXPECT_EQ(chat->LastCharCount(), 11);
  EXPECT_EQ(chat->InputValue(), "");
  EXPECT_THAT(ViewText(), HasSubstr("Hello there"));

  // Saved once the answer completed, under the identifier the screen now keeps.
  ASSERT_FALSE(chat->SessID().empty());
  EXPECT_EQ(chat->SaveStatus(), "saved");
  auto saved = store::sessions::Load(chat->SessID());
  ASSERT_TRUE(saved.ok()) << saved.error().Message();
  EXPECT_EQ(saved.value().Messages, chat->History());
  EXPECT_EQ(saved.value().ProviderID, "scripted");
  // The "saved" status clears once 3 seconds have passed.
  h->Advance(std::chrono::seconds(3));
  EXPECT_EQ(chat->SaveStatus(), "");

  // The next answer goes to the same file.
  provider->scripts.push_back({Done("again")});
  // The same session ID is reused, so the list still holds one session, now with two questions and
  // two answers.
  Send("more");
  auto all = store::sessions::List();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 1u);
  EXPECT_EQ(all.value()[0].Messages.size(), 4u);
}

TEST_F(ChatTest, ToolsOffSendsNoToolDefinitions) {
  chat->SetToolsEnabled(false);
  provider->scripts.push_back({Done("ok")});
  Send("x");
  ASSERT_EQ(provider->requests.size(), 1u);
  EXPECT_TRUE(provider->requests[0].Tools.empty());
}

TEST_F(ChatTest, TitleAndSessionTitleCuts) {
  // 53 characters: the screen title keeps 52 and adds "...", while the saved title keeps 50 and
  // adds a single ellipsis character.
  std::string text(53, 'a');
  provider->scripts.push_back({Done("ok")});
  Send(text);
  EXPECT_EQ(chat->Title(), std::string(52, 'a') + "...");
  auto saved = store::sessions::Load(chat->SessID());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value().Title, std::string(50, 'a') + "…");
}

TEST_F(ChatTest, PasteConfirmationAbove300Characters) {
  provider->scripts.push_back({Done("ok")});
  // Exactly 300 characters is sent without asking; 301 is the first length that needs confirming.
  h->Paste(std::string(300, 'x'));
  h->Key("enter");
  h->RunTasks();
  EXPECT_FALSE(chat->PasteMode());
  ASSERT_EQ(provider->requests.size(), 1u);

  h->Paste(std::string(301, 'y'));
  h->Key("enter");
  EXPECT_TRUE(chat->PasteMode());
  EXPECT_THAT(h->Plain(), HasSubstr("Paste 301 chars  Enter = send   Esc = cancel"));
  h->Key("esc");
  EXPECT_FALSE(chat->PasteMode());
  // Cancelling keeps the pasted text in the input, so Enter shows the confirmation again and a
  // second Enter sends it.
  EXPECT_EQ(chat->InputValue(), std::string(301, 'y'));
  EXPECT_FALSE(NavigatedTo(ScreenServicePicker)) << "Esc in paste mode only leaves paste mode";

  h->Key("enter");
  provider->scripts.push_back({Done("ok")});
  h->Key("enter");
  h->RunTasks();
  ASSERT_EQ(provider->requests.size(), 2u);
  EXPECT_EQ(provider->requests[1].Messages.back().Content, std::string(301, 'y'));
  EXPECT_EQ(chat->InputValue(), "");

  // Sizes: characters below 1 KB, kilobytes above.
  h->Paste(std::string(500, 'z') + std::string(250, ' ') + std::string(250, 'z'));
  h->Key("enter");
  EXPECT_THAT(h->Plain(), HasSubstr("Paste 1000 chars"));
  h->Key("esc");
  h->Key("ctrl+u");
  h->Paste(std::string(2048, 'q'));
  h->Key("enter");
  EXPECT_THAT(h->Plain(), HasSubstr("Paste 2.0KB"));
}

TEST_F(ChatTest, EmptyAndWhitespaceAnswers) {
  provider->scripts.push_back({Delta("  \n "), Done()});
  Send("a");
  EXPECT_EQ(chat->History().back().Content, "[empty response from model]");
  EXPECT_EQ(chat->Turns().back().content, "[empty response from model]");

  // Calls while tools are off: a plain answer; with no text it reads "(empty response)".
  chat->SetToolsEnabled(false);
  // With tools off the call is ignored: the answer has no calls, nothing is pending and the screen
  // stays in chat mode.
  provider->scripts.push_back({Done("", {{"c1", "read_file", "{}"}})});
  Send("b");
  EXPECT_EQ(chat->History().back().Content, "(empty response)");
  EXPECT_TRUE(chat->History().back().ToolCalls.empty());
  EXPECT_EQ(chat->PendingCalls(), 0u);
  EXPECT_EQ(chat->Mode(), modeChat);
}

TEST_F(ChatTest, ClosedChannelWithoutDoneCompletesTheAnswer) {
  // The scripted channel closes right after its last chunk, and that close completes the answer
  // even though no Done chunk came.
  provider->scripts.push_back({Delta("partial but final")});
  Send("q");
  EXPECT_FALSE(chat->Streaming());
  EXPECT_EQ(chat->History().back().Content, "partial but final");
}

TEST_F(ChatTest, EscMidStreamStopsStaysAndSavesWithoutThePartialAnswer) {
  h->Type("hello");
  h->Key("enter");
  // No script is queued, so the request gets an open channel; StepOnce is used because a full run
  // would wait on a read only the test can satisfy.
  testing::StepOnce(*h);  // the request: the stream starts
  ASSERT_TRUE(provider->open.has_value());
  provider->open->Send(Context::Background(), Delta("first words"));
  testing::StepOnce(*h);  // one read
  EXPECT_TRUE(chat->Streaming());
  EXPECT_EQ(chat->StreamBuf(), "first words");
  // While streaming, a "|" cursor follows the text and the status bar shows the character count
  // and a typing marker.
  EXPECT_THAT(h->Plain(), HasSubstr("first words|"));
  EXPECT_THAT(h->Plain(), HasSubstr("model-x 11 chars"));
  EXPECT_THAT(h->Plain(), HasSubstr("model-x typing..."));

  // Esc cancels the request's context at once, before any task runs.
  h->Key("esc");
  EXPECT_FALSE(chat->Streaming());
  EXPECT_TRUE(provider->contexts[0].Done()) << "the request is cancelled";
  h->RunTasks();  // the read gives up at once; the save runs
  EXPECT_FALSE(NavigatedTo(ScreenServicePicker)) << "Esc stops the answer, it does not leave";
  ASSERT_EQ(chat->History().size(), 1u) << "the partial answer is not history";
  EXPECT_EQ(chat->Turns().back().label, "model-x [interrupted]");
  EXPECT_EQ(chat->Turns().back().content, "first words");
  EXPECT_THAT(h->Plain(), HasSubstr("model-x [interrupted]"));
  EXPECT_THAT(h->Plain(), HasSubstr("hello"));

  // Saved: the question, without the cut answer.
  ASSERT_FALSE(chat->SessID().empty());
  auto saved = store::sessions::Load(chat->SessID());
  ASSERT_TRUE(saved.ok()) << saved.error().Message();
  ASSERT_EQ(saved.value().Messages.size(), 1u);
  EXPECT_EQ(saved.value().Messages[0].Content, "hello");

  // A chunk of the stopped stream is ignored.
  chunkMsg late;
  for (const auto& m : h->Delivered()) {
    if (auto* c = m.As<chunkMsg>()) late = *c;
  }
  late.chunk = Done(" more");
  h->Send(late);
  EXPECT_EQ(chat->History().size(), 1u);
  EXPECT_EQ(chat->Turns().size(), 2u);

  // The input is ready: the next question goes out with the first, not the cut answer.
  provider->scripts.push_back({Done("full answer")});
  Send("again");
  ASSERT_EQ(provider->requests.size(), 2u);
  const auto& messages = provider->requests[1].Messages;
  // System, "hello", "again": the interrupted answer never reaches the provider.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].Content, "hello");
  EXPECT_EQ(messages[2].Content, "again");

  // Esc while idle leaves.
  h->Key("esc");
  h->RunTasks();
  EXPECT_TRUE(NavigatedTo(ScreenServicePicker));
}

TEST_F(ChatTest, EscWhileIdleLeavesTheScreen) {
  h->Key("esc");
  h->RunTasks();
  EXPECT_TRUE(NavigatedTo(ScreenServicePicker));
}

TEST_F(ChatTest, LeavingByAnyRouteCancelsTheRequest) {
  // Ctrl+N goes to the service picker, while Ctrl+W and Ctrl+S open the workspace and sessions
  // over the chat; each one cancels the request in flight at once.
  for (std::string key : {"ctrl+n", "ctrl+w", "ctrl+s"}) {
    // Dropping the previous round's sender closes its channel, and the new request sets a fresh
    // one.
    provider->open.reset();
    h->Type("q");
    h->Key("enter");
    testing::StepOnce(*h);
    ASSERT_FALSE(provider->contexts.empty());
    auto ctx = provider->contexts.back();
    EXPECT_FALSE(ctx.Done());
    h->Key(key);
    EXPECT_TRUE(ctx.Done()) << key;
    EXPECT_FALSE(chat->Streaming()) << key;
    h->RunTasks();
  }
  EXPECT_TRUE(NavigatedTo(ScreenServicePicker));
  EXPECT_TRUE(OpenedOverChat(ScreenWorkspace));
  EXPECT_TRUE(OpenedOverChat(ScreenSessions));

  // A screen that goes away mid-answer cancels it too.
  h->Type("q");
  h->Key("enter");
  testing::StepOnce(*h);
  auto ctx = provider->contexts.back();
  // Destroying the screen mid-answer also cancels the request's context.
  h.reset();
  chat.reset();
  EXPECT_TRUE(ctx.Done());
}

TEST_F(ChatTest, ErrorChunkAddsAnErrorTurnAndNothingToHistory) {
  providers::ChatChunk failed;
  // A 429 status, wrapped and with a styled body: the shown text follows the status code, not the
  // body.
  failed.Err = Wrap(Error::Make(net::HTTPStatusError{429, "\x1b[31mslow down\x1b[0m"}), "stream");
  failed.Done = true;
  provider->scripts.push_back({Delta("abc"), failed});
  Send("hi");
  EXPECT_FALSE(chat->Streaming());
  ASSERT_EQ(chat->History().size(), 1u);
  EXPECT_TRUE(chat->Turns().back().isError);
  EXPECT_EQ(chat->Turns().back().content, "x API rate limit or credits exhausted (429).");
  // What had arrived before the failure stays visible, marked as cut short.
  EXPECT_EQ(chat->Turns()[chat->Turns().size() - 2].content, "abc");
  EXPECT_EQ(chat->Turns()[chat->Turns().size() - 2].label, "model-x [interrupted]");
  EXPECT_EQ(chat->SessID(), "") << "nothing is saved";

  // Chat fails before any channel exists; the error turn shows the message after "x ", and the
  // request's context is cancelled too.
  provider->failChat = [] { return Error::New("dial tcp: connection refused"); };
  Send("again");
  EXPECT_EQ(chat->Turns().back().content, "x dial tcp: connection refused");
  EXPECT_TRUE(provider->contexts.back().Done());
}

// The wording depends on the provider ID and the kind of error found through any wrapping: status
// code, unauthorized-client body or typed error.
TEST(ChatErrorText, Table) {
  auto status = [](int code, std::string msg) { return Error::Make(net::HTTPStatusError{code, std::move(msg)}); };
  const auto unavailable = Wrap(status(503, ""), "http do");
  const auto unauthorized = status(401, "bad key");
  struct Case {
    std::string provider;
    Error err;
    std::string want;
  } cases[] = {
      {"groq", status(400, "Unauthorized_Client: nope"),
       "Server rejected this client type (unauthorized_client). This is not an API key issue."},
      {"agentrouter", Error::Make(providers::UnauthorizedClientError{"x"}),
       "Server rejected this client type (unauthorized_client). This is not an API key issue."},
      {"dust", providers::dust::parseDust429("too many"), "Dust 429: too many (OAuth active — not an API key issue)"},
      {"dust", status(429, ""),
       "Dust rate-limited the request (429). OAuth session is active; this is not a programmatic credits issue. Wait a "
       "moment and retry."},
      {"groq", status(429, "slow"), "API rate limit or credits exhausted (429)."},
      {"groq", unavailable, unavailable.Message() + " [!] Temporary provider outage. Auto-retry was attempted once."},
      {"groq", unauthorized, unauthorized.Message() + " [!] Check the API key: Настройки → API Keys → [Update]"},
      {"dust", unauthorized, unauthorized.Message() + " [!] Dust: sign in again (open Dust provider in picker)"},
      // Only the kind of failure counts, never its wording.
      {"groq", Error::New("401 Unauthorized: status 429 503"), "401 Unauthorized: status 429 503"},
      {"groq", Error::New("unauthorized_client"), "unauthorized_client"},
      {"groq", Error::New("\x1b[1mboom\x1b]0;title\x07!\x1bM"), "boom!"},
  };
  for (const auto& c : cases) EXPECT_EQ(chatErrorText(c.provider, c.err), c.want) << c.err.Message();
}

TEST_F(ChatTest, StatusLinesAreCompactedAndClearedByText) {
  providers::ChatChunk status;
  status.StatusLine = "running web_search...";
  h->Type("q");
  h->Key("enter");
  testing::StepOnce(*h);
  provider->open->Send(Context::Background(), status);
  testing::StepOnce(*h);
  EXPECT_EQ(chat->StatusLine(), "Running web_search");
  // The screen draws the status with a leading "* " and a trailing "...", and the next text delta
  // clears it.
  EXPECT_THAT(h->Plain(), HasSubstr("* Running web_search..."));
  provider->open->Send(Context::Background(), Delta("answer"));
  testing::StepOnce(*h);
  EXPECT_EQ(chat->StatusLine(), "");
  EXPECT_THAT(h->Plain(), Not(HasSubstr("Running web_search")));
  // Dropping the sender closes the channel, and the run that follows completes the answer as
  // "answer".
  provider->open.reset();
  h->RunTasks();
  EXPECT_EQ(chat->History().back().Content, "answer");
}

TEST_F(ChatTest, ResumedSessionRebuildsTurnsAndHandsOverTheConversation) {
  store::sessions::Session sess;
  sess.ID = "123";
  sess.Messages = {{"system", "s", "", {}},
                   {"user", "u1", "", {}},
                   {"assistant", "a1", "", {{"c", "read_file", "{}"}}},
                   {"tool", "result", "c", {}}};
  sess.ProviderState["dust_conversation_id"] = "conv-9";
  // Four messages give three turns, because the system message is not drawn; the assistant turn
  // carries the short model name and the tool turn "Tool".
  chat->LoadSession(sess);
  EXPECT_EQ(chat->SessID(), "123");
  EXPECT_EQ(chat->History().size(), 4u);
  ASSERT_EQ(chat->Turns().size(), 3u);
  EXPECT_EQ(chat->Turns()[1].label, "model-x");
  EXPECT_EQ(chat->Turns()[2].label, "Tool");
  // The stored dust_conversation_id is handed to the provider; a session without that key makes no
  // such call, so other stays empty.
  EXPECT_EQ(provider->setConversation, "conv-9");

  auto other = std::make_shared<ScriptedProvider>();
  Model fresh(other, "m", "", 100, 30, ScreenSessions);
  sess.ProviderState.clear();
  fresh.LoadSession(sess);
  EXPECT_EQ(other->setConversation, "");

  // The conversation identifier goes into the saved provider state.
  provider->conversationID = "conv-10";
  provider->scripts.push_back({Done("ok")});
  Send("next");
  auto saved = store::sessions::Load("123");
  ASSERT_TRUE(saved.ok());
  // After the next answer, the provider's current conversation ID is written under the same key in
  // session "123".
  EXPECT_EQ(saved.value().ProviderState.at("dust_conversation_id"), "conv-10");
}

TEST_F(ChatTest, AnswersAreDrawnWithoutTheirControlSequences) {
  std::string hostile = "ok\x1b]52;c;aGVsbG8=\x07 \x1b[2J\x1b[Hdone";
  // The sequence is split across chunks, as a stream may split it.
  provider->scripts.push_back({Delta("ok\x1b]52;c;aGV"), Delta("sbG8=\x07 \x1b["), Delta("2J\x1b[Hdone")});
  h->Type("look");
  h->Key("enter");
  testing::StepOnce(*h);  // request
  // One read per delta, each drawing the text received so far.
  for (int i = 0; i < 3; ++i) testing::StepOnce(*h);
  auto live = h->View();
  EXPECT_THAT(live, Not(HasSubstr("]52;")));
  EXPECT_THAT(live, Not(HasSubstr("\x1b[2J")));
  // Only the visible text survives, drawn with the live cursor after it.
  EXPECT_THAT(h->Plain(), HasSubstr("ok done|"));
  h->RunTasks();
  // After the answer completes, the stored text is unchanged, and the view still shows no
  // sequence.
  EXPECT_EQ(chat->History().back().Content, hostile) << "the history keeps the answer as sent";
  EXPECT_THAT(h->View(), Not(HasSubstr("]52;")));

  // The user's own pasted text is drawn clean as well.
  provider->scripts.push_back({Done("fine")});
  h->Paste("title\x1b]0;pwned\x07 here");
  h->Key("enter");
  h->RunTasks();
  EXPECT_THAT(h->View(), Not(HasSubstr("\x1b]0;")));
}

TEST_F(ChatTest, SavesOneAtATime) {
  provider->scripts.push_back({Done("one")});
  h->Type("a");
  h->Key("enter");
  // Run everything but the save: hold the save back while a second answer completes.
  testing::StepOnce(*h);  // request
  testing::StepOnce(*h);  // read: done, save asked for
  // TakePending removes the first save task from the driver, so it cannot run until the test sends
  // its result.
  auto firstSave = h->TakePending();
  provider->scripts.push_back({Done("two")});
  h->Type("b");
  h->Key("enter");
  testing::StepOnce(*h);
  testing::StepOnce(*h);
  // While the first save is outstanding, the second answer's save is not even queued.
  EXPECT_FALSE(h->HasPendingTasks()) << "the second save waits for the first";
  // Delivering the held save's result releases the waiting save, which writes to the same session:
  // one file with four messages.
  for (const auto& c : firstSave) {
    if (c.GetKind() == ui::Cmd::Kind::Task) h->Send(c.RunTask());
  }
  h->RunTasks();
  auto all = store::sessions::List();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 1u);
  EXPECT_EQ(all.value()[0].Messages.size(), 4u);
}

}  // namespace
}  // namespace zelvik::screens::chat

namespace zelvik::screens::chat {
namespace {

TEST_F(ChatTest, SettingsPanelTakesKeysAndHandsBackTheToolSwitch) {
  // Ctrl+P opens the settings panel, which takes every key while it is open.
  h->Key("ctrl+p");
  ASSERT_EQ(chat->Mode(), modeSettings);
  EXPECT_TRUE(chat->Settings().ToolsEnabled);
  // Enter toggles the first item, tools, and the screen's own switch follows at once.
  h->Key("enter");  // the first item: tools
  EXPECT_FALSE(chat->ToolsEnabled());
  EXPECT_EQ(chat->InputValue(), "") << "keys reach only the panel";
  // Esc closes the panel back to chat mode and does not leave the screen, so later requests go out
  // without tools.
  h->Key("esc");
  EXPECT_EQ(chat->Mode(), modeChat);
  h->RunTasks();
  EXPECT_FALSE(NavigatedTo(ScreenServicePicker));
  provider->scripts.push_back({Done("ok")});
  Send("q");
  ASSERT_EQ(provider->requests.size(), 1u);
  EXPECT_TRUE(provider->requests[0].Tools.empty());
}

}  // namespace
}  // namespace zelvik::screens::chat
