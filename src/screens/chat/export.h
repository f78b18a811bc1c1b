// Writing a conversation out of the program: a Markdown file (Ctrl+E, /export) and a
// styled HTML page (/share), both in the "zelvik-exports" folder of the user's documents
// folder. File names are made from the time alone, so nothing in a conversation can
// steer where a file goes; the HTML page escapes every piece of conversation text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timestamp.h"

namespace zelvik::screens::chat {

enum class ExportRole { User, Assistant, Tool };

// One turn as the conversation view shows it. Notices and error turns are Assistant turns.
struct ExportTurn {
  ExportRole role = ExportRole::User;
  std::string label;  // an answer's label (empty: the model), a tool turn's heading
  std::string content;
};

// A copy of what the chat shows, taken when the export is asked for.
struct ExportConversation {
  std::string title;
  std::string providerName;
  std::string modelName;  // labels unlabelled answers in Markdown
  std::string modelID;    // labels unlabelled answers in HTML and fills its meta line
  Time exportedAt;        // dates the text and names the file
  std::vector<ExportTurn> turns;
};

// <documents folder>/zelvik-exports (not created).
std::filesystem::path ExportDir();

// "zelvik-20261215-043005.md" and "chat-2026-12-15_04-30-05.html", in local time.
std::string MarkdownFileName(Time t);
std::string HTMLFileName(Time t);

std::string RenderMarkdown(const ExportConversation& conversation);
std::string RenderHTML(const ExportConversation& conversation);

// "&", "<", ">", "'" and '"' as character entities.
std::string EscapeHTML(std::string_view text);

// A turn's text as an HTML fragment: fenced blocks become <pre><code>, `code` and
// **bold** spans their tags; everything else is escaped text.
std::string formatHTMLContent(std::string_view text);

// Write the file into ExportDir (created with its parents), replacing a file of the same
// name; the file's absolute path.
Result<std::filesystem::path> ExportMarkdown(const ExportConversation& conversation);
Result<std::filesystem::path> ExportHTML(const ExportConversation& conversation);

// What the chat shows afterwards: the side-panel status of the Markdown export and the
// notice of the HTML export.
std::string ExportStatusText(const Result<std::filesystem::path>& result);
std::string ShareNoticeText(const Result<std::filesystem::path>& result);

}  // namespace zelvik::screens::chat
