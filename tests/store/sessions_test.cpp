// Saved conversations: one file per session, listed newest first, never destroyed when
// unreadable, and reachable only through identifiers the store issues.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "store/sessions/history.h"
#include "support/temp_home.h"

namespace zelvik::store::sessions {
namespace {

namespace fs = std::filesystem;
using providers::ChatMessage;
using providers::ToolCall;
using zelvik::testing::TempHome;

// Builds an unsaved session with two fixed messages; it sets no ID and no times, so the first Save
// has to issue them.
Session NewSession(const std::string& title) {
  Session session;
  session.ProviderID = "groq";
  session.ModelID = "llama-3.3-70b";
  session.Title = title;
  session.Messages = {{"user", "привет", "", {}}, {"assistant", "здравствуйте", "", {}}};
  return session;
}

// Collects titles in list order, so ordering checks can compare plain string vectors.
std::vector<std::string> Titles(const std::vector<Session>& sessions) {
  std::vector<std::string> titles;
  titles.reserve(sessions.size());
  for (const auto& s : sessions) titles.push_back(s.Title);
  return titles;
}

// Writes raw bytes past the store, creating the folder first. The temporary stream is flushed and
// closed at the end of the statement, before the next line reads or lists the file.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A store that was never written must list as empty without error, and listing must not create the
// folder. The path check pins where the folder lives under the config home.
TEST(Sessions, NoFolderMeansNoSessionsAndNothingCreated) {
  TempHome home;
  auto listed = List();
  ASSERT_TRUE(listed.ok()) << listed.err.Message();
  EXPECT_TRUE(listed.value.empty());
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_EQ(dir(), home.configHome() / "korwen" / "zelvik" / "sessions");
}

TEST(Sessions, SaveAssignsIdentityAndKeepsTheFirstCreationTime) {
  TempHome home;
  Session session = NewSession("first");
  ASSERT_TRUE(Save(session).ok());
  ASSERT_TRUE(ValidID(session.ID));
  // Issued identifiers are at least 19 characters, the length of "1700000000000000000" used below.
  EXPECT_GE(session.ID.size(), 19u);
  EXPECT_EQ(session.CreatedAt, session.UpdatedAt);
  const Time created = session.CreatedAt;
  const Time firstUpdate = session.UpdatedAt;

  // The pause makes the second save's UpdatedAt strictly later than the first, so the EXPECT_GT
  // below cannot fail on a tie.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  session.Messages.push_back({"user", "ещё", "", {}});
  ASSERT_TRUE(Save(session).ok());
  EXPECT_EQ(session.CreatedAt, created);
  EXPECT_GT(session.UpdatedAt, firstUpdate);

  auto listed = List();
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0].ID, session.ID);
  EXPECT_EQ(listed.value[0].CreatedAt, created);
  EXPECT_EQ(listed.value[0].UpdatedAt, session.UpdatedAt);
  EXPECT_EQ(listed.value[0].Messages.size(), 3u);

  // 0600 gives the owner read and write access and gives nobody else any access.
  EXPECT_EQ(zelvik::testing::FileMode(dir() / (session.ID + ".json")), 0600u);
}

TEST(Sessions, SaveWithoutCreationTimeKeepsTheStoredOne) {
  TempHome home;
  Session original = NewSession("t");
  ASSERT_TRUE(Save(original).ok());

  Session renamed;  // as built by a screen that only knows the identifier
  renamed.ID = original.ID;
  renamed.Title = "renamed";
  // The session passed to Save has no CreatedAt; the test expects Save to take the stored file's
  // creation time instead of the save time.
  ASSERT_TRUE(Save(renamed).ok());
  EXPECT_EQ(renamed.CreatedAt, original.CreatedAt);

  Session fresh;  // a known-format identifier with no file yet
  fresh.ID = "1700000000000000000";
  ASSERT_TRUE(Save(fresh).ok());
  // With no file for the identifier there is nothing to inherit, so the creation and update times
  // are both the save time.
  EXPECT_EQ(fresh.CreatedAt, fresh.UpdatedAt);
}

TEST(Sessions, FileFormat) {
  TempHome home;
  Session session = NewSession("a <b> & c");
  session.Messages = {
      {"user", "run <ls> & tell", "", {}},
      {"assistant", "", "", {{"call_1", "run_command", R"({"command":"ls"})"}}},
      {"tool", "file.txt", "call_1", {}},
  };
  session.ProviderState = {{"dust_conversation_id", "conv-9"}};
  ASSERT_TRUE(Save(session).ok());
  const std::string text = platform::ReadFile(dir() / (session.ID + ".json")).value;

  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(text.find('&'), std::string::npos);
  EXPECT_NE(text.find("\"title\": \"a \\u003cb\\u003e \\u0026 c\""), std::string::npos);
  auto parsed = json::Parse(text);
  ASSERT_TRUE(parsed.ok());
  const Json& root = parsed.value;
  std::vector<std::string> keys;
  // The expected key order is not alphabetical, so this checks the order in which the file writes
  // its members.
  for (const auto& [key, value] : root.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "provider_id", "model_id", "title", "created_at", "updated_at",
                                            "messages", "provider_state"}));
  // Messages use capitalized member names, and a message without tool calls writes ToolCalls as
  // null rather than as an empty list.
  EXPECT_EQ(root["messages"][0], Json::parse(R"({"Role":"user","Content":"run <ls> & tell","ToolCallID":"",
                                                   "ToolCalls":null})"));
  EXPECT_EQ(root["messages"][1]["ToolCalls"],
            Json::parse(R"([{"ID":"call_1","Name":"run_command","Arguments":"{\"command\":\"ls\"}"}])"));
  EXPECT_EQ(root["messages"][2]["ToolCallID"], "call_1");
  EXPECT_TRUE(ParseRFC3339(root["created_at"].get<std::string>()).ok());

  // Round trip: messages, tool call arguments, provider state, title and update time must all come
  // back equal.
  auto loaded = Load(session.ID);
  ASSERT_TRUE(loaded.ok()) << loaded.err.Message();
  EXPECT_EQ(loaded.value.Messages, session.Messages);
  EXPECT_EQ(loaded.value.ProviderState, session.ProviderState);
  EXPECT_EQ(loaded.value.Title, session.Title);
  EXPECT_EQ(loaded.value.UpdatedAt, session.UpdatedAt);

  // No provider state: the member is left out.
  Session plain = NewSession("plain");
  ASSERT_TRUE(Save(plain).ok());
  EXPECT_EQ(platform::ReadFile(dir() / (plain.ID + ".json")).value.find("provider_state"), std::string::npos);
}

TEST(Sessions, ListSkipsForeignAndBrokenFilesAndLeavesThemOnDisk) {
  TempHome home;
  Session good = NewSession("good");
  ASSERT_TRUE(Save(good).ok());
  const std::string copy = platform::ReadFile(dir() / (good.ID + ".json")).value;
  // Both copies carry good's identifier and title, so listing either would show "good" twice.
  // notes.JSON is skipped because the extension differs in case, and x.json.bak because its
  // extension is .bak.
  Write(dir() / "notes.JSON", copy);
  Write(dir() / "x.json.bak", copy);
  // broken.json stops mid-array and wrongtype.json holds messages as a string. Both are skipped,
  // yet both must stay on disk, as the last two checks require.
  Write(dir() / "broken.json", "{\"id\": \"1\", \"messages\": [");
  Write(dir() / "wrongtype.json", R"({"id": "2", "messages": "not a list"})");
  // A directory named like a session file must be skipped, not read.
  fs::create_directories(dir() / "folder.json");

  auto listed = List();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(Titles(listed.value), std::vector<std::string>{"good"});
  EXPECT_TRUE(fs::exists(dir() / "broken.json"));
  EXPECT_TRUE(fs::exists(dir() / "wrongtype.json"));
}

TEST(Sessions, NewestFirstAndRenameMovesToTheTop) {
  TempHome home;
  std::vector<Session> sessions;
  for (const char* title : {"one", "two", "three"}) {
    sessions.push_back(NewSession(title));
    ASSERT_TRUE(Save(sessions.back()).ok());
    // The pause gives each save a distinct update time, so the order below is fixed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Newest first by update time: the session saved last heads the list.
  EXPECT_EQ(Titles(List().value), (std::vector<std::string>{"three", "two", "one"}));
  sessions[0].Title = "one renamed";
  // Resaving refreshes UpdatedAt, so the renamed first session moves ahead of "three" and "two".
  ASSERT_TRUE(Save(sessions[0]).ok());
  EXPECT_EQ(Titles(List().value), (std::vector<std::string>{"one renamed", "three", "two"}));
}

TEST(Sessions, AutoTitle) {
  const std::string sixty = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "ж";
    return s;
  }();
  // CutCodePoints counts code points, not bytes. Each "ж" takes two bytes in UTF-8, so fifty holds
  // 50 characters in 100 bytes.
  const std::string fifty = text::CutCodePoints(sixty, 50);
  struct Case {
    std::vector<ChatMessage> messages;
    std::string expected;
  };
  // A 60-code-point message is cut to 50 code points plus an ellipsis, and one of exactly 50 stays
  // whole. With no user message at all (no messages, or only system and assistant), the result is
  // the fixed default title. An empty user message is passed over in favour of the next user
  // message.
  const std::vector<Case> cases = {
      {{{"user", sixty, "", {}}}, fifty + "…"},
      {{{"user", fifty, "", {}}}, fifty},
      {{}, "Новый чат"},
      {{{"system", "be brief", "", {}}, {"assistant", "hi", "", {}}}, "Новый чат"},
      {{{"user", "", "", {}}, {"assistant", "?", "", {}}, {"user", "второй", "", {}}}, "второй"},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoTitle(c.messages), c.expected);
}

TEST(Sessions, ARenameOutlivesLaterSavesOfTheConversation) {
  TempHome home;
  std::vector<ChatMessage> messages = {{"user", "what is the weather", "", {}}, {"assistant", "sunny", "", {}}};
  // With no identifier there is no stored title to keep, so the automatic title from the first
  // user message is used.
  EXPECT_EQ(TitleForResave("", messages), "what is the weather") << "a new conversation";
  Session session = NewSession("x");
  session.Messages = messages;
  session.Title = AutoTitle(messages);
  ASSERT_TRUE(Save(session).ok());
  messages.push_back({"user", "and tomorrow?", "", {}});
  // The stored title still equals the automatic title of the stored messages, so it counts as not
  // renamed, and the new messages' automatic title is returned; here both give "what is the
  // weather".
  EXPECT_EQ(TitleForResave(session.ID, messages), "what is the weather");

  session.Title = "weather report";  // renamed on the sessions screen
  ASSERT_TRUE(Save(session).ok());
  // The stored title no longer matches its automatic one, so the test expects it kept over the
  // automatic title.
  EXPECT_EQ(TitleForResave(session.ID, messages), "weather report");

  // A conversation cleared and begun anew under the same identifier takes its new title.
  session.Title = AutoTitle(session.Messages);
  // Resetting the stored title to its automatic value makes the conversation count as not renamed
  // again, so the new messages' automatic title wins.
  ASSERT_TRUE(Save(session).ok());
  EXPECT_EQ(TitleForResave(session.ID, {{"user", "new topic", "", {}}}), "new topic");
  // A file that is gone or unreadable leaves the automatic title.
  EXPECT_EQ(TitleForResave("123", messages), "what is the weather");
}

TEST(Sessions, IdentifiersOutsideTheStoreAreRefused) {
  TempHome home;
  Write(home.configHome() / "korwen" / "zelvik" / "prefs.json", "{}");
  Write(dir() / "keep.json", "{}");
  // Path escapes, absolute paths and non-numeric names such as "12a" must all be refused as
  // invalid input. This includes "keep", whose file exists. The two files written above must
  // survive every attempt.
  for (const char* raw : {"", "../prefs", "..", "1/../../prefs", "12a", "/etc/passwd", "keep"}) {
    const std::string id = raw;
    auto loaded = Load(id);
    EXPECT_TRUE(loaded.err.Is(ErrorKind::InvalidInput)) << id;
    EXPECT_TRUE(Delete(id).Is(ErrorKind::InvalidInput)) << id;
    Session session = NewSession("x");
    session.ID = id;
    // An empty identifier is how Save is asked to issue a new one, as in the earlier tests, so
    // only Load and Delete are required to refuse it.
    if (!id.empty()) {
      EXPECT_TRUE(Save(session).Is(ErrorKind::InvalidInput)) << id;
    }
  }
  EXPECT_TRUE(fs::exists(home.configHome() / "korwen" / "zelvik" / "prefs.json"));
  EXPECT_TRUE(fs::exists(dir() / "keep.json"));
}

TEST(Sessions, LoadAndDelete) {
  TempHome home;
  Session session = NewSession("t");
  ASSERT_TRUE(Save(session).ok());
  // "1234567890" has a valid form but no file, so the result is NotFound rather than InvalidInput.
  EXPECT_TRUE(Load("1234567890").err.Is(ErrorKind::NotFound));
  ASSERT_TRUE(Delete(session.ID).ok());
  // A second delete of the same identifier finds nothing and reports NotFound.
  EXPECT_TRUE(Delete(session.ID).Is(ErrorKind::NotFound));
  EXPECT_TRUE(List().value.empty());

  // A file that decodes only partly gives its error and what could be read.
  Write(dir() / "42.json", R"({"id": "42", "title": "partial", "messages": [{"Role": 7}]})");
  // Role 7 is not a string, so decoding fails inside messages. The result carries that error
  // together with the title decoded before it.
  auto partial = Load("42");
  EXPECT_FALSE(partial.ok());
  EXPECT_EQ(partial.value.Title, "partial");
}

TEST(Sessions, ConcurrentSavesKeepEveryFileWhole) {
  TempHome home;
  Session shared = NewSession("shared");
  ASSERT_TRUE(Save(shared).ok());
  constexpr int kThreads = 6;
  // Each thread saves its own session ten times: the first save issues the identifier and the rest
  // reuse it. Each thread also overwrites the shared session ten times, with a title whose length
  // and letter depend on the thread (1000 'a' for thread 0, 1100 'b' for thread 1). Bytes from two
  // writers mixed in one file would therefore not form a valid session.
  zelvik::testing::RunInThreads(kThreads, [id = shared.ID](int t) {
    Session own = NewSession("own " + std::to_string(t));
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(Save(own).ok());
      Session rename = NewSession(std::string(1000 + 100 * t, 'a' + t));
      rename.ID = id;
      EXPECT_TRUE(Save(rename).ok());
    }
  });
  auto listed = List();
  ASSERT_TRUE(listed.ok());
  // Six sessions of their own plus the shared one: no save may add a stray file or lose one.
  EXPECT_EQ(listed.value.size(), static_cast<std::size_t>(kThreads + 1));
  auto last = Load(shared.ID);
  ASSERT_TRUE(last.ok()) << last.err.Message();
  // The overwriting sessions carry no creation time, so every overwrite must have kept the shared
  // session's original one.
  EXPECT_EQ(last.value.CreatedAt, shared.CreatedAt);
}

}  // namespace
}  // namespace zelvik::store::sessions
