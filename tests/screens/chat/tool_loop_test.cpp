// The tool-call loop: decisions per tool, the dialog's keys, results back to the model and
// the follow-up request, and remote actions approved in the middle of a stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "chat_fixture.h"
#include "screens/chat/chat.h"
#include "screens/chat/tool_text.h"
#include "screens/msgs.h"
#include "support/temp_home.h"
#include "ui/runtime/headless.h"

namespace zelvik::screens::chat {
namespace {

using testing::Delta;
using testing::Done;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedProvider;

// A scripted provider that also validates remote actions: it records every request passed to
// ValidateRemoteAction in order and returns validationErr each time.
class ValidatingProvider : public ScriptedProvider, public providers::RemoteActions {
 public:
  std::vector<providers::ActionValidationRequest> validations;
  // Returned unchanged from each validation; it stays default-constructed until a test sets it.
  Error validationErr;
  Error ValidateRemoteAction(const Context&, const providers::ActionValidationRequest& request) override {
    validations.push_back(request);
    return validationErr;
  }
};

class ToolLoopTest : public ::testing::Test {
 protected:
  // The file gets a known body so a read_file result can be compared with "file body".
  void SetUp() override {
    file = home.root() / "notes.txt";
    std::ofstream(file) << "file body";
    Open(std::make_shared<ScriptedProvider>());
  }
  // The old driver is dropped before the provider and model are replaced, and the new driver is
  // started and its startup tasks run before the test acts.
  void Open(std::shared_ptr<ScriptedProvider> p) {
    h.reset();
    provider = std::move(p);
    // The screen is 120 columns by 40 rows; later tests check that the dialog never draws more
    // than these 40 rows.
    chat = std::make_unique<Model>(provider, "m", "", 120, 40, ScreenServicePicker);
    h = std::make_unique<ui::Headless>(*chat);
    h->Start();
    h->RunTasks();
  }
  // The path is pasted into the JSON text unescaped.
  providers::ToolCall Read(std::string id) {
    return {std::move(id), "read_file", R"({"path":")" + file.string() + R"("})"};
  }
  providers::ToolCall List(std::string id) {
    return {std::move(id), "list_directory", R"({"path":")" + home.root().string() + R"("})"};
  }
  // Two replies are queued: the first streams text and ends with the given calls, the second is
  // the follow-up sent once every call has a result. Sending "go" starts the first.
  void Ask(const std::vector<providers::ToolCall>& calls,
           std::vector<providers::ChatChunk> followUp = {Done("after")}) {
    provider->scripts.push_back({Delta("Let me look."), Done("", calls)});
    provider->scripts.push_back(std::move(followUp));
    h->Type("go");
    h->Key("enter");
    h->RunTasks();
  }
  void Press(const std::string& key) {
    h->Key(key);
    h->RunTasks();
  }
  // Keeps history entries whose role is "tool", in history order.
  std::vector<providers::ChatMessage> ToolMessages() const {
    std::vector<providers::ChatMessage> out;
    for (const auto& m : chat->History()) {
      if (m.Role == "tool") out.push_back(m);
    }
    return out;
  }

  zelvik::testing::TempHome home;
  std::filesystem::path file;
  std::shared_ptr<ScriptedProvider> provider;
  std::unique_ptr<Model> chat;
  std::unique_ptr<ui::Headless> h;
};

// Three calls arrive in one answer: c1 reads the file, while c2 and c3 both list the directory, so
// the decision on c2 also covers c3.
TEST_F(ToolLoopTest, ThreeCallsWithADenialInTheMiddle) {
  Ask({Read("c1"), List("c2"), List("c3")});
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_THAT(h->Plain(), HasSubstr(">> TOOL REQUEST"));
  EXPECT_THAT(h->Plain(), HasSubstr("read_file"));
  EXPECT_THAT(h->Plain(), HasSubstr("path:"));
  EXPECT_THAT(h->Plain(), HasSubstr("[4] Авто-подтверждение всегда"));
  // The answer's text and its calls are in the history before any result.
  EXPECT_EQ(chat->History()[1].Content, "Let me look.");
  EXPECT_EQ(chat->History()[1].ToolCalls.size(), 3u);

  Press("x");  // other keys are ignored
  EXPECT_EQ(chat->Mode(), modePerm);
  // "1" allows c1 once, so the file is read and the dialog moves on to c2.
  Press("1");
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_EQ(chat->PermDialog().ToolCall.ID, "c2");
  Press("3");  // the third call is the same tool: refused without asking

  EXPECT_EQ(chat->Mode(), modeChat);
  auto results = ToolMessages();
  // One result per call, in call order, including both refusals.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].ToolCallID, "c1");
  EXPECT_EQ(results[0].Content, "file body");
  EXPECT_EQ(results[1].Content, "[tool denied by user]");
  EXPECT_EQ(results[2].Content, "[tool denied (session)]");

  std::vector<std::string> shown;
  for (const auto& t : chat->Turns()) {
    if (t.role == roleTool) shown.push_back(t.label + " | " + t.content + (t.isError ? " !" : ""));
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("[tool] read_file | Tool read_file completed",
                                            "[tool] list_directory | Tool list_directory denied !",
                                            "[tool] list_directory | Tool list_directory denied !"));

  // After the last result the whole history goes out again and the follow-up streams in.
  ASSERT_EQ(provider->requests.size(), 2u);
  const auto& resent = provider->requests[1].Messages;
  // One leading message, the user's and assistant's turns, then the three results: index 2 is the
  // assistant message with the calls and index 5 is the last result.
  ASSERT_EQ(resent.size(), 1u + 2u + 3u);
  EXPECT_EQ(resent[2].ToolCalls.size(), 3u);
  EXPECT_EQ(resent[5].ToolCallID, "c3");
  EXPECT_EQ(chat->History().back().Content, "after");
  EXPECT_FALSE(chat->SessID().empty()) << "saved after the final answer";
}

// "2" records DecisionSession for read_file only; other tools still ask.
TEST_F(ToolLoopTest, AllowForTheChatIsRememberedPerTool) {
  Ask({Read("c1")});
  Press("2");
  EXPECT_EQ(chat->Perms().Get("read_file"), tools::DecisionSession);
  EXPECT_EQ(ToolMessages().size(), 1u);

  // c2 is read_file and runs at once, so the dialog that opens belongs to c3.
  Ask({Read("c2"), {"c3", "write_file", R"({"path":"x","content":"y"})"}});
  ASSERT_EQ(chat->Mode(), modePerm) << "write_file still asks";
  EXPECT_EQ(chat->PermDialog().ToolCall.Name, "write_file");
  EXPECT_EQ(ToolMessages().size(), 2u) << "read_file ran without asking";
  // Esc answers the waiting call as cancelled, and the loop still sends the follow-up request.
  Press("esc");
  EXPECT_EQ(ToolMessages().back().Content, "[tool cancelled]");
  EXPECT_EQ(chat->Turns().back().role, roleAssistant);  // the follow-up answer
  bool cancelledLine = false;
  for (const auto& t : chat->Turns()) cancelledLine |= t.content == "Tool call write_file cancelled" && t.isError;
  EXPECT_TRUE(cancelledLine);
}

// Tools start disabled; answering "4" both turns on auto-approve and enables tools.
TEST_F(ToolLoopTest, AutoApproveRunsEverythingFromThenOn) {
  chat->Settings().ToolsEnabled = false;
  Ask({List("c1")});
  Press("4");
  EXPECT_TRUE(chat->Perms().AutoApprove);
  EXPECT_TRUE(chat->Settings().ToolsEnabled);
  // With auto-approve on, even c3 with arguments that are not JSON runs, and its error becomes the
  // tool result.
  Ask({Read("c2"), {"c3", "list_directory", "not json"}});
  EXPECT_EQ(chat->Mode(), modeChat);
  auto results = ToolMessages();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_THAT(results[2].Content, HasSubstr("Error: invalid args JSON"));
  // The second-to-last turn is the error line; the last one is the follow-up answer.
  EXPECT_TRUE(chat->Turns()[chat->Turns().size() - 2].isError);
  EXPECT_THAT(chat->Turns()[chat->Turns().size() - 2].content,
              HasSubstr("Tool error list_directory: invalid args JSON"));
}

TEST_F(ToolLoopTest, DialogArgumentsAreDrawnClean) {
  Ask({{"c1", "read_file", "{\"path\":\"safe.txt\\u001b[2K\\u001b[1Arm -rf /\"}"}});
  ASSERT_EQ(chat->Mode(), modePerm);
  auto view = h->View();
  EXPECT_THAT(view, Not(HasSubstr("\x1b[2K")));
  EXPECT_THAT(view, Not(HasSubstr("\x1b[1A")));
  EXPECT_THAT(h->Plain(), HasSubstr("safe.txtrm -rf /")) << "the hidden part is shown, not acted on";
}

// The screen's rows, split.
std::vector<std::string> ScreenRows(const std::string& plain) {
  // Splits on '\n'; text ending in a newline gives an empty last row, and the number of rows is
  // compared with the 40-row screen.
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (true) {
    auto end = plain.find('\n', start);
    rows.push_back(plain.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

TEST_F(ToolLoopTest, ArgumentsThatDoNotFitAreCutWithACountAndShownWholeOnRequest) {
  // Many lines, one very long line, and a 2 MB argument: the options stay on screen, the
  // cut is announced, and "v" scrolls through everything that was cut.
  std::string manyLines, longLine(3000, 'x'), huge;
  for (int i = 0; i < 200; ++i) manyLines += "line " + std::to_string(i) + "\n";
  longLine += "END";
  for (int i = 0; huge.size() < 2 * 1024 * 1024; ++i) huge += "row " + std::to_string(i) + " of the huge text\n";
  huge += "LAST";
  // Each value ends in a marker, LAST or END, that lies in the cut part and must appear only after
  // scrolling to the end.
  for (const std::string& value : {manyLines + "LAST", longLine, huge}) {
    SCOPED_TRACE(value.substr(0, 20));
    const std::string tail = value.ends_with("LAST") ? "LAST" : "END";
    Json args = {{"command", value}};
    // The value is wrapped in a JSON object so the dialog lays it out as a "command:" field.
    Ask({{"c1", "run_command", json::Dump(args)}});
    ASSERT_EQ(chat->Mode(), modePerm);
    auto rows = ScreenRows(h->Plain());
    EXPECT_LE(rows.size(), 40u);
    const std::string plain = h->Plain();
    for (const char* option :
         {"[1] Разрешить один раз", "[3] Запретить", "[4] Авто-подтверждение всегда", "[Esc] Отмена"})
      EXPECT_THAT(plain, HasSubstr(option));
    // The cut is announced as "… (N more lines)".
    EXPECT_THAT(plain, ::testing::ContainsRegex("… \\([0-9]+ more lines\\)"));
    EXPECT_THAT(plain, Not(HasSubstr(tail)));
    // "v" opens the full view inside the same dialog: the notice goes, the options stay.
    Press("v");
    EXPECT_EQ(chat->Mode(), modePerm);
    EXPECT_THAT(h->Plain(), Not(HasSubstr("more lines")));
    EXPECT_THAT(h->Plain(), HasSubstr("[1] Разрешить один раз"));
    // "end" scrolls to the last row, showing the marker within the screen; "home" goes back and
    // "v" returns to the cut view.
    Press("end");
    EXPECT_THAT(h->Plain(), HasSubstr(tail));
    EXPECT_LE(ScreenRows(h->Plain()).size(), 40u);
    Press("home");
    EXPECT_THAT(h->Plain(), Not(HasSubstr(tail)));
    Press("v");
    EXPECT_THAT(h->Plain(), HasSubstr("more lines"));
    // The answer keys still answer.
    Press("3");
    EXPECT_EQ(chat->Mode(), modeChat);
    ASSERT_FALSE(ToolMessages().empty());
    EXPECT_EQ(ToolMessages().back().Content, "[tool denied by user]");
    // "3" refused run_command for the chat, so the decision is set back to asking; otherwise the
    // next value would be refused without a dialog.
    chat->Perms().Set("run_command", tools::DecisionAsk);
  }
}

// 100 rows l0 to l99 with no trailing newline; the notice must count exactly the rows that are not
// drawn.
TEST_F(ToolLoopTest, TheHiddenRowCountIsExact) {
  std::string value;
  for (int i = 0; i < 100; ++i) value += "l" + std::to_string(i) + (i < 99 ? "\n" : "");
  Ask({{"c1", "run_command", value}});  // not JSON: shown raw, one row per line
  ASSERT_EQ(chat->Mode(), modePerm);
  const std::string plain = h->Plain();
  int shown = 0;
  for (int i = 0; i < 100; ++i)
    if (plain.find(" l" + std::to_string(i) + " ") != std::string::npos) ++shown;
  ASSERT_GT(shown, 0);
  EXPECT_THAT(plain, HasSubstr("… (" + std::to_string(100 - shown) + " more lines)"));
}

TEST_F(ToolLoopTest, ArgumentsNestedFarTooDeepAreShownRaw) {
  // 100000 levels of nested arrays: prettyArgs returns the text unchanged, and the dialog draws it
  // raw and cut.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(prettyArgs(deep), deep);
  Ask({{"c1", "read_file", deep}});
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_THAT(h->Plain(), HasSubstr("{\"a\":[[[["));
  EXPECT_THAT(h->Plain(), HasSubstr("more lines"));
  Press("esc");
  EXPECT_EQ(chat->Mode(), modeChat);
}

TEST_F(ToolLoopTest, RemoteActionApprovalResumesTheStream) {
  auto validating = std::make_shared<ValidatingProvider>();
  Open(validating);
  providers::ChatChunk withAction;
  withAction.Delta = "ignored text";
  providers::ActionRequest action;
  action.Name = "search_web";
  action.InputJSON = R"({"query":"weather"})";
  action.Stake = "high";
  action.ConversationID = "conv";
  action.MessageID = "msg";
  action.ActionID = "act";
  withAction.Actions = {action};
  h->Type("go");
  h->Key("enter");
  testing::StepOnce(*h);  // request
  // open is the provider's channel for the running stream; each Send pushes one chunk to the chat.
  validating->open->Send(Context::Background(), Delta("Checking. "));
  validating->open->Send(Context::Background(), withAction);
  // One step for each chunk sent.
  testing::StepOnce(*h);
  testing::StepOnce(*h);
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_EQ(chat->StreamBuf(), "Checking. ") << "an action chunk's text is not used";
  EXPECT_THAT(h->Plain(), HasSubstr("» DUST TOOL REQUEST"));
  EXPECT_THAT(h->Plain(), HasSubstr("⚠ Высокий уровень доверия (high stake)"));
  EXPECT_THAT(h->Plain(), HasSubstr("query:"));
  EXPECT_FALSE(h->HasPendingTasks()) << "no read while the dialog is open";

  // Approving with this error set shows the validation failing as a line in the conversation.
  validating->validationErr = Error::New("forbidden");
  // "y" approves: the dialog closes at once, and the validation runs as a task on the next step.
  h->Key("y");
  EXPECT_EQ(chat->Mode(), modeChat);
  testing::StepOnce(*h);  // the validation
  ASSERT_EQ(validating->validations.size(), 1u);
  EXPECT_TRUE(validating->validations[0].Approved);
  EXPECT_EQ(validating->validations[0].ActionID, "act");
  EXPECT_EQ(chat->Turns().back().content, "x Validation error: forbidden");
  EXPECT_EQ(chat->Turns().back().label, "[remote] search_web");

  // The stream resumes on the same channel.
  validating->open->Send(Context::Background(), Done("done."));
  // Closing the channel ends the stream, so RunTasks finishes.
  validating->open.reset();
  h->RunTasks();
  // The text from before the dialog and the text after it join into one answer.
  EXPECT_EQ(chat->History().back().Content, "Checking. done.");
}

// The default ScriptedProvider has no RemoteActions, so a rejection has no validator to call. Two
// actions in one chunk are asked about one after the other.
TEST_F(ToolLoopTest, RemoteActionRejectionWithoutValidatorJustReadsOn) {
  providers::ChatChunk withAction;
  providers::ActionRequest a, b;
  a.Name = "one";
  a.Stake = "low";
  b.Name = "two";
  withAction.Actions = {a, b};
  h->Type("go");
  h->Key("enter");
  testing::StepOnce(*h);
  provider->open->Send(Context::Background(), withAction);
  testing::StepOnce(*h);
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_THAT(h->Plain(), HasSubstr("ℹ Низкий уровень доверия (low stake)"));
  // "q" is not an answer key, so the dialog stays.
  h->Key("q");
  EXPECT_EQ(chat->Mode(), modePerm);
  // "n" rejects the first action, and the second is shown next.
  h->Key("n");
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_EQ(chat->PermDialog().Action.Name, "two");
  h->Key("esc");
  EXPECT_EQ(chat->Mode(), modeChat);
  provider->open->Send(Context::Background(), Done("fine"));
  provider->open.reset();
  h->RunTasks();
  EXPECT_EQ(chat->History().back().Content, "fine");
}

}  // namespace
}  // namespace zelvik::screens::chat

namespace zelvik::screens::chat {
namespace {

TEST_F(ToolLoopTest, AResultArrivingAfterLeavingStartsNoRequest) {
  Ask({Read("c1")});
  ASSERT_EQ(chat->Mode(), modePerm);
  h->Key("1");
  // TakePending takes the queued commands without running them, so the tool's result can be
  // delivered after ctrl+n.
  auto running = h->TakePending();  // the tool runs; the user leaves meanwhile
  h->Key("ctrl+n");
  for (const auto& c : running) {
    // Only task commands are run by hand, and their messages are delivered.
    if (c.GetKind() == ui::Cmd::Kind::Task) h->Send(c.RunTask());
  }
  h->RunTasks();
  EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(ToolLoopTest, EscWhileAToolRunsStopsItAndStaysInTheChat) {
  Ask({Read("c1"), List("c2")}, {Done("next")});
  ASSERT_EQ(chat->Mode(), modePerm);
  h->Key("1");
  auto running = h->TakePending();  // c1 runs; the user presses Esc meanwhile
  // While the tool runs, the status line offers Esc as a way to stop it.
  EXPECT_THAT(h->Plain(), HasSubstr("⚙ read_file running…  Esc = stop"));
  h->Key("esc");
  h->RunTasks();
  for (const auto& m : h->Delivered()) EXPECT_FALSE(m.Is<NavMsg>()) << "Esc while a tool runs does not leave";
  EXPECT_EQ(chat->Mode(), modeChat);
  // The running call and the one still waiting are answered, so the next request is valid.
  auto results = ToolMessages();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].ToolCallID, "c1");
  EXPECT_EQ(results[0].Content, "[tool cancelled]");
  EXPECT_EQ(results[1].ToolCallID, "c2");
  EXPECT_THAT(h->Plain(), HasSubstr("You >"));

  // The stopped run's result is dropped when it comes, and nothing is sent on its own.
  for (const auto& c : running) {
    if (c.GetKind() == ui::Cmd::Kind::Task) h->Send(c.RunTask());
  }
  h->RunTasks();
  EXPECT_EQ(ToolMessages().size(), 2u);
  EXPECT_EQ(provider->requests.size(), 1u);

  // The user goes on: the history sent has every call answered once.
  h->Type("again");
  Press("enter");
  ASSERT_EQ(provider->requests.size(), 2u);
  const auto& sent = provider->requests[1].Messages;
  // One leading message, the user and assistant turns, the two cancelled results, then the new
  // message "again"; index 4 is c2's result.
  ASSERT_EQ(sent.size(), 1u + 2u + 2u + 1u);
  EXPECT_EQ(sent[4].ToolCallID, "c2");
  EXPECT_EQ(sent.back().Content, "again");
  EXPECT_EQ(chat->History().back().Content, "next");

  Press("esc");  // idle again: Esc leaves
  bool left = false;
  for (const auto& m : h->Delivered()) left = left || m.Is<NavMsg>();
  EXPECT_TRUE(left);
}

TEST_F(ToolLoopTest, ADenialForTheChatIsShownAndCanBeLifted) {
  Ask({Read("c1")});
  ASSERT_EQ(chat->Mode(), modePerm);
  EXPECT_THAT(h->Plain(), HasSubstr("[3] Запретить в этом чате"));
  Press("3");
  // The side panel says which tool is refused.
  EXPECT_THAT(h->Plain(), HasSubstr("denied: read_file"));

  // The next call of the tool is refused without asking.
  Ask({Read("c2")});
  EXPECT_EQ(chat->Mode(), modeChat);
  EXPECT_EQ(ToolMessages().back().Content, "[tool denied (session)]");

  // The settings panel shows the refusal and lifts it.
  h->Key("ctrl+p");
  EXPECT_THAT(h->Plain(), HasSubstr("Denied tools"));
  EXPECT_THAT(h->Plain(), HasSubstr("read_file"));
  // Four steps down reach the refused tool's entry, and enter lifts the refusal.
  for (int i = 0; i < 4; ++i) h->Key("down");
  Press("enter");
  EXPECT_THAT(h->Plain(), Not(HasSubstr("read_file")));
  h->Key("esc");
  EXPECT_THAT(h->Plain(), Not(HasSubstr("denied:")));
  Ask({Read("c3")});
  EXPECT_EQ(chat->Mode(), modePerm) << "the tool asks again";
}

}  // namespace
}  // namespace zelvik::screens::chat
