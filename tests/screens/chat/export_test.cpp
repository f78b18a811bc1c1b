// Conversation export: the Markdown and HTML texts, the HTML fragment rules, and files
// that stay in the export folder whatever the conversation holds.
#include "screens/chat/export.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <ctime>
#include <fstream>

#include "platform/atomic_file.h"
#include "support/temp_home.h"

namespace zelvik::screens::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Local time is UTC for the test, and the zone is read again once the variable is back.
struct ZoneRestore {
  // This runs after the ScopedEnv has put TZ back, so the C library reads the restored zone rather
  // than keeping UTC.
  ~ZoneRestore() { tzset(); }
};
struct UTCZone {
  // Setting TZ alone is not enough: tzset makes the local-time calls see UTC, so names and stamps
  // built from `when` are fixed whatever the machine's zone.
  UTCZone() {
    env.Set("TZ", "UTC");
    tzset();
  }
  // Members are destroyed in reverse order, so env restores TZ first and restore's tzset runs
  // after it. Swapping the two lines would reread the zone while TZ is still UTC.
  ZoneRestore restore;
  zelvik::testing::ScopedEnv env;
};

// 04:30:05 on 15 Dec 2026 in UTC. Because the zone is UTC, the same clock digits appear in the
// file names and timestamps below.
const Time when = Time(sys_days{2026y / 12 / 15}) + 4h + 30min + 5s;

// The turns cover each role plus two edge cases: an assistant turn with a label but no text, and a
// labelled notice.
ExportConversation sample() {
  ExportConversation c;
  c.title = "Chat / gpt";
  c.providerName = "Groq";
  c.modelName = "gpt";
  c.modelID = "openai/gpt";
  c.exportedAt = when;
  c.turns = {
      {ExportRole::User, "", "Hello"},
      {ExportRole::Assistant, "", "Hi **there**"},
      {ExportRole::Tool, "⚙ read_file", "line one\nline two"},
      {ExportRole::Assistant, "zelvik", ""},
      {ExportRole::Assistant, "zelvik", "notice"},
  };
  return c;
}

// zone_ is built before home_ and destroyed after it, so the UTC zone holds for the fixture's
// whole life.
class ExportTest : public ::testing::Test {
 protected:
  UTCZone zone_;
  zelvik::testing::TempHome home_;
};

TEST_F(ExportTest, FileNamesComeFromTheLocalTime) {
  // The two formats spell the same instant differently: compact digits after "zelvik-" for
  // Markdown, and dashes with an underscore after "chat-" for HTML.
  EXPECT_EQ(MarkdownFileName(when), "zelvik-20261215-043005.md");
  EXPECT_EQ(HTMLFileName(when), "chat-2026-12-15_04-30-05.html");
}

TEST_F(ExportTest, MarkdownHasHeadingMetaAndOneSectionPerTurn) {
  // An unlabelled assistant turn is headed by modelName. A tool turn becomes a quote of its label
  // and only the first content line. The empty labelled turn still gets its heading and a blank
  // body.
  EXPECT_EQ(RenderMarkdown(sample()),
            "# Chat / gpt\n\n"
            "*Provider: Groq | Model: gpt*\n\n"
            "*Exported: 2026-12-15 04:30*\n\n---\n\n"
            "**You**\n\nHello\n\n"
            "**gpt**\n\nHi **there**\n\n"
            "> ⚙ read_file\n> line one\n\n"
            "**zelvik**\n\n\n\n"
            "**zelvik**\n\nnotice\n\n");
  // With no turns, only the heading, meta lines and rule remain.
  ExportConversation empty = sample();
  empty.turns.clear();
  EXPECT_EQ(RenderMarkdown(empty),
            "# Chat / gpt\n\n*Provider: Groq | Model: gpt*\n\n*Exported: 2026-12-15 04:30*\n\n---\n\n");
}

// rfind with position 0 only matches at the start, so this checks that the page begins with the
// doctype.
TEST_F(ExportTest, HTMLLeavesOutToolAndEmptyTurns) {
  const std::string html = RenderHTML(sample());
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"ru\">", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("content=\"width=device-width,initial-scale=1\""), std::string::npos);
  EXPECT_NE(html.find("<title>Chat / gpt</title>"), std::string::npos);
  // Unlike Markdown, the HTML meta shows modelID rather than modelName, and the date as "15 Dec
  // 2026 04:30".
  EXPECT_NE(html.find("<div class=\"meta\">Groq &middot; openai/gpt &middot; 15 Dec 2026 04:30</div><br>"),
            std::string::npos);
  EXPECT_NE(
      html.find("<div class=\"turn user\"><div class=\"label\">You</div><div class=\"bubble\">Hello\n</div></div>\n"),
      std::string::npos);
  EXPECT_NE(html.find("<div class=\"turn ai\"><div class=\"label\">openai/gpt</div><div class=\"bubble\">"
                      "Hi <strong>there</strong>\n</div></div>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"label\">zelvik</div><div class=\"bubble\">notice\n"), std::string::npos);
  // Neither the tool turn's label nor its content reaches the page.
  EXPECT_EQ(html.find("read_file"), std::string::npos);
  // The assistant turn with empty content leaves no empty bubble behind.
  EXPECT_EQ(html.find("<div class=\"bubble\"></div>"), std::string::npos);
  EXPECT_NE(html.find("<footer>Exported by zelvik &middot; 2026-12-15 04:30:05</footer>\n</body>\n</html>\n"),
            std::string::npos);
}

// The same script text goes into every field a user or service controls: title, provider, model
// id, labels, plain text, inline code, bold and a fenced block.
TEST_F(ExportTest, HTMLEscapesEveryConversationText) {
  const std::string evil = "<script>alert('x')</script>";
  ExportConversation c = sample();
  c.title = evil;
  c.providerName = evil;
  c.modelID = "m<" + evil;
  c.turns = {{ExportRole::User, "", evil},
             {ExportRole::Assistant, evil, "`" + evil + "` and **" + evil + "**"},
             {ExportRole::Assistant, "", "```html\n" + evil + "\n```"}};
  const std::string html = RenderHTML(c);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Single quotes are escaped as well (&#39;), so not even a quoted fragment of the script
  // survives.
  EXPECT_EQ(html.find("alert('"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("&middot; m&lt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<code>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</code>"), std::string::npos);
}

TEST(FormatHTMLContent, FencesCodeAndBold) {
  // A marker without a partner stays literal (a lone `, a single **, an empty `` pair). Inside a
  // fence the language tag is dropped and ** is left alone. An unclosed fence is closed at the
  // end, and empty input gives a lone newline.
  const std::pair<std::string, std::string> cases[] = {
      {"plain & <b>", "plain &amp; &lt;b&gt;\n"},
      {"use `x<y` now", "use <code>x&lt;y</code> now\n"},
      {"**a** and **b**", "<strong>a</strong> and <strong>b</strong>\n"},
      {"single ** stays", "single ** stays\n"},
      {"lone ` tick", "lone ` tick\n"},
      {"empty `` pair", "empty `` pair\n"},
      {"say \"hi\"", "say &#34;hi&#34;\n"},
      {"```go\nif a < b {\n**not bold**\n```\nafter", "<pre><code>if a &lt; b {\n**not bold**\n</code></pre>after\n"},
      {"```\nunclosed", "<pre><code>unclosed\n</code></pre>"},
      {"", "\n"},
  };
  // Streaming the input into the failure message names which case broke.
  for (const auto& [text, html] : cases) EXPECT_EQ(formatHTMLContent(text), html) << text;
}

TEST_F(ExportTest, HostileTitlesNeverLeaveTheExportFolder) {
  // The titles try parent traversal, absolute and backslash paths, an embedded NUL (hence the
  // explicit length of 10), terminal controls, 5000 characters, and non-ASCII text ending in "..".
  const std::string titles[] = {
      "../../etc/passwd",
      "/abs/path\\win\\..\\x",
      std::string("nul\0inside", 10),
      "line\nbreak\r\x1b[31mred\x07",
      std::string(5000, 'x'),
      "Проверка: экспорт «чата» / ..",
  };
  const fs::path dir = ExportDir();
  // File names come from the time, not the title, so each title is exported one second later.
  // Otherwise every export would overwrite the last and the count below would not reach 12.
  int second = 0;
  for (const auto& title : titles) {
    ExportConversation c = sample();
    c.title = title;
    c.exportedAt = when + seconds(second++);
    // Both writers take a conversation and return a path result, so one loop checks both.
    for (auto write : {ExportMarkdown, ExportHTML}) {
      auto path = write(c);
      ASSERT_TRUE(path.ok()) << path.error().Message();
      EXPECT_TRUE(path.value().is_absolute());
      EXPECT_EQ(path.value().parent_path(), dir);
      EXPECT_TRUE(fs::is_regular_file(path.value()));
    }
    const std::string markdown = platform::ReadFile(dir / MarkdownFileName(c.exportedAt)).value();
    // The heading runs up to the first blank line. The search set is built with length 5 so that
    // the NUL is one of the characters looked for.
    EXPECT_EQ(markdown.substr(0, markdown.find("\n\n")).find_first_of(std::string("\n\r\x1b\x07\0", 5)),
              std::string::npos)
        << "the heading stays one clean line";
  }
  // Nothing was written anywhere else in the home folder.
  int files = 0;
  // The walk covers the whole temporary home, so any stray file, even one outside the export
  // folder, is caught.
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(entry.path().parent_path(), dir) << entry.path();
  }
  // Six titles written in two formats each make 12 files.
  EXPECT_EQ(files, 12);
}

TEST_F(ExportTest, TheFolderFollowsTheXDGDocumentsFolder) {
  EXPECT_EQ(ExportDir(), home_.root() / "Documents" / "zelvik-exports");
  fs::create_directories(home_.configHome());
  // ExportDir rereads this file on each call, and "$HOME" in it is expanded to the home root.
  std::ofstream(home_.configHome() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
  EXPECT_EQ(ExportDir(), home_.root() / "Документы" / "zelvik-exports");
  auto path = ExportMarkdown(sample());
  ASSERT_TRUE(path.ok()) << path.error().Message();
  EXPECT_EQ(path.value(), home_.root() / "Документы" / "zelvik-exports" / "zelvik-20261215-043005.md");
  EXPECT_EQ(ExportStatusText(path), "✓ Saved: " + path.value().string());
}

// Same exportedAt means same file name, so the second export must replace the first rather than
// fail or add a file.
TEST_F(ExportTest, ASecondExportReplacesTheFileOfTheSameName) {
  ExportConversation c = sample();
  ASSERT_TRUE(ExportHTML(c).ok());
  c.title = "Renamed";
  auto path = ExportHTML(c);
  ASSERT_TRUE(path.ok());
  EXPECT_NE(platform::ReadFile(path.value()).value.find("<h1>Renamed</h1>"), std::string::npos);
  EXPECT_EQ(ShareNoticeText(path), "✓ HTML сохранён:\n" + path.value().string());
}

TEST_F(ExportTest, AFolderThatCannotBeMadeIsAnError) {
  fs::create_directories(home_.root() / "Documents");
  // A regular file where the folder should be makes folder creation fail for both writers.
  std::ofstream(home_.root() / "Documents" / "zelvik-exports") << "a file in the way";
  auto markdown = ExportMarkdown(sample());
  ASSERT_FALSE(markdown.ok());
  // Only the prefix is fixed; the rest is the system's own error text.
  EXPECT_EQ(ExportStatusText(markdown).rfind("✗ Export error: ", 0), 0u);
  auto html = ExportHTML(sample());
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(ShareNoticeText(html), "Ошибка: " + html.error().Message());
}

// An export copies a conversation, so it is as private as the conversation: owner-only,
// whatever the process's umask would give a new file.
TEST_F(ExportTest, ExportsAreOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no mode bits: the profile's own ACLs keep the files private";
#else
  // Umask 022 would normally give 0644 files and a 0755 folder, so the checked modes must come
  // from the exporter itself.
  const mode_t previous = ::umask(022);
  auto markdown = ExportMarkdown(sample());
  auto html = ExportHTML(sample());
  ::umask(previous);
  // The umask is restored before any ASSERT can return early, so a failure here cannot leave it
  // changed for later tests.
  ASSERT_TRUE(markdown.ok()) << markdown.error().Message();
  ASSERT_TRUE(html.ok()) << html.error().Message();
  for (const fs::path& path : {markdown.value(), html.value()}) {
    // Masking with perms::all drops the set-id and sticky bits, so only the nine permission bits
    // are compared.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << path;
  }
  EXPECT_EQ(fs::status(ExportDir()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

}  // namespace
}  // namespace zelvik::screens::chat
