// The Markdown and HTML exports of a conversation.
#include "screens/chat/export.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace zelvik::screens::chat {

namespace fs = std::filesystem;

namespace {

struct LocalTime {
  int year = 0;
  unsigned month = 0, day = 0;
  long hour = 0, minute = 0, second = 0;
};

// Adds the local UTC offset to the time floored to seconds, then splits at midnight: the days part
// gives the date, the remainder hours, minutes and seconds, e.g. an offset of 3600 turns 23:30 UTC
// into 00:30 of the next day.
LocalTime localTime(Time t) {
  using namespace std::chrono;
  const auto local = floor<seconds>(t) + seconds(LocalUTCOffsetSeconds(t));
  const auto days = floor<std::chrono::days>(local);
  const year_month_day date(days);
  const hh_mm_ss clock(local - days);
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<long>(clock.hours().count()),
          static_cast<long>(clock.minutes().count()),
          static_cast<long>(clock.seconds().count())};
}

// "2026-12-15 04:30"
std::string dateMinute(const LocalTime& l) {
  return text::Sprintf("%04d-%02u-%02u %02ld:%02ld", l.year, l.month, l.day, l.hour, l.minute);
}

// "15 Dec 2026 04:30"
std::string englishDate(const LocalTime& l) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Maps months 1 to 12 onto indexes 0 to 11, e.g. 1→0 and 12→11; a month of 0 would give 11
  // rather than read past the table.
  return text::Sprintf("%02u %s %04d %02ld:%02ld", l.day, months[(l.month + 11) % 12], l.year, l.hour, l.minute);
}

// A title is one line: a line break (or any other control character) in it would break
// the heading it is written into.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only single bytes below 0x20 and DEL are replaced; UTF-8 multibyte bytes are all 0x80 or
    // above, so non-ASCII titles stay intact.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// With no line break find returns npos and substr keeps the whole text.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Replaces each `marker`...`marker` pair with text between by the two tags; an unpaired
// or empty pair stays as it is.
std::string wrapPairs(std::string line, std::string_view marker, std::string_view open, std::string_view close) {
  // Example with marker "`": "a `b` c" becomes "a <code>b</code> c"; searching resumes after the
  // replacement, so the inner text is not scanned again.
  std::size_t from = 0;
  while (true) {
    const std::size_t start = line.find(marker, from);
    if (start == std::string::npos) break;
    const std::size_t end = line.find(marker, start + marker.size());
    // An unpaired last marker ends the loop and is left in the line.
    if (end == std::string::npos) break;
    // An empty pair such as "``" is stepped over whole and stays as it is.
    if (end == start + marker.size()) {
      from = end + marker.size();
      continue;
    }
    const std::string inner = line.substr(start + marker.size(), end - start - marker.size());
    std::string replacement = std::string(open) + inner + std::string(close);
    line.replace(start, end + marker.size() - start, replacement);
    from = start + replacement.size();
  }
  return line;
}

constexpr const char* styleSheet = R"(*{box-sizing:border-box;margin:0;padding:0}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#0f0a17;color:#ede7ff;max-width:900px;margin:0 auto;padding:24px 16px}
h1{font-size:1.1rem;color:#9e92b8;border-bottom:1px solid #302748;padding-bottom:12px;margin-bottom:24px}
.meta{font-size:.75rem;color:#6b6085;margin-top:4px}
.turn{margin-bottom:20px}
.label{font-size:.7rem;font-weight:600;letter-spacing:.08em;text-transform:uppercase;margin-bottom:6px}
.user .label{color:#b48cff}
.ai .label{color:#7ec8e3}
.system .label{color:#6b6085}
.bubble{background:#151024;border:1px solid #302748;border-radius:10px;padding:14px 16px;line-height:1.65;font-size:.92rem;white-space:pre-wrap;word-break:break-word;overflow-wrap:anywhere}
.user .bubble{border-color:#b48cff33}
.ai .bubble{border-color:#7ec8e333}
code{background:#1e1730;border-radius:4px;padding:1px 5px;font-family:ui-monospace,"Cascadia Code",Consolas,monospace;font-size:.85em;color:#b48cff}
pre{background:#1e1730;border:1px solid #302748;border-radius:8px;padding:12px 14px;overflow-x:auto;margin:8px 0}
pre code{background:none;padding:0;color:#ede7ff}
footer{margin-top:40px;font-size:.72rem;color:#6b6085;border-top:1px solid #302748;padding-top:12px}
)";

Result<fs::path> writeExport(const std::string& fileName, const std::string& content) {
  // An export is a copy of a conversation, so it is kept as private as the conversation.
  const fs::path dir = ExportDir();
  // The folder and the file are both created owner-only.
  if (Error err = platform::CreateDirs(dir, platform::FileAccess::OwnerOnly)) return err;
  const fs::path path = dir / fileName;
  if (Error err = platform::WriteFileAtomic(path, content, platform::FileAccess::OwnerOnly)) return err;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // When the absolute form cannot be made, the path as built is returned instead of an error.
  return ec ? path : absolute;
}

}  // namespace

fs::path ExportDir() { return platform::DocumentsDir() / "zelvik-exports"; }

std::string MarkdownFileName(Time t) {
  const LocalTime l = localTime(t);
  // Seconds are part of the name, so exports in different seconds never collide; two in the same
  // second share a name and the later replaces the earlier.
  return text::Sprintf("zelvik-%04d%02u%02u-%02ld%02ld%02ld.md", l.year, l.month, l.day, l.hour, l.minute, l.second);
}

std::string HTMLFileName(Time t) {
  const LocalTime l = localTime(t);
  return text::Sprintf("chat-%04d-%02u-%02u_%02ld-%02ld-%02ld.html", l.year, l.month, l.day, l.hour, l.minute,
                       l.second);
}

std::string RenderMarkdown(const ExportConversation& c) {
  // Only the title is made one line; provider, model and turn contents go in as they are.
  std::string out = "# " + oneLine(c.title) + "\n\n";
  out += "*Provider: " + c.providerName + " | Model: " + c.modelName + "*\n\n";
  out += "*Exported: " + dateMinute(localTime(c.exportedAt)) + "*\n\n---\n\n";
  for (const ExportTurn& turn : c.turns) {
    switch (turn.role) {
      case ExportRole::User:
        out += "**You**\n\n" + turn.content + "\n\n";
        break;
      case ExportRole::Assistant:
        out += "**" + (turn.label.empty() ? c.modelName : turn.label) + "**\n\n" + turn.content + "\n\n";
        break;
      case ExportRole::Tool:
        // Only the first line of a tool's content is quoted, so later lines without "> " cannot
        // run on outside the quote.
        out += "> " + turn.label + "\n> " + firstLine(turn.content) + "\n\n";
        break;
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  // The reserve is a lower bound: each escaped character grows to several bytes.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formatHTMLContent(std::string_view text) {
  std::string out;
  bool inBlock = false;
  std::size_t start = 0;
  // The <= bound lets an empty text or a trailing line break still produce a final empty line,
  // e.g. "a\n" gives "a\n\n".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Any line starting with three backticks toggles the block, and the rest of that line, such as
    // a language name, is dropped.
    if (line.substr(0, 3) == "```") {
      out += inBlock ? "</code></pre>" : "<pre><code>";
      inBlock = !inBlock;
    } else if (inBlock) {
      out += EscapeHTML(line) + "\n";
    } else {
      // Escaping runs before the spans are wrapped, so the inserted tags themselves stay
      // unescaped.
      std::string html = wrapPairs(EscapeHTML(line), "`", "<code>", "</code>");
      out += wrapPairs(std::move(html), "**", "<strong>", "</strong>") + "\n";
    }
    // Stopping at the text's end keeps start from moving past size.
    if (end == text.size()) break;
    start = end + 1;
  }
  // A block left open at the end is closed so the bubble's markup stays balanced.
  if (inBlock) out += "</code></pre>";
  return out;
}

std::string RenderHTML(const ExportConversation& c) {
  const LocalTime when = localTime(c.exportedAt);
  const std::string title = EscapeHTML(oneLine(c.title));
  std::string out = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n<style>\n" + styleSheet + "</style>\n</head>\n<body>\n";
  out += "<h1>" + title + "</h1>\n";
  // The meta line names the model by modelID, where Markdown uses modelName.
  out += "<div class=\"meta\">" + EscapeHTML(c.providerName) + " &middot; " + EscapeHTML(c.modelID) + " &middot; " +
         EscapeHTML(englishDate(when)) + "</div><br>\n";
  for (const ExportTurn& turn : c.turns) {
    // Tool turns and empty turns are left out of the page, whereas Markdown shows tool turns as
    // quotes.
    if (turn.role == ExportRole::Tool || turn.content.empty()) continue;
    const bool user = turn.role == ExportRole::User;
    const std::string label = user ? "You" : (turn.label.empty() ? c.modelID : turn.label);
    out += std::string("<div class=\"turn ") + (user ? "user" : "ai") + "\"><div class=\"label\">" + EscapeHTML(label) +
           "</div><div class=\"bubble\">" + formatHTMLContent(turn.content) + "</div></div>\n";
  }
  // The footer gives the time to the second, while the meta line stops at the minute.
  out += "<footer>Exported by zelvik &middot; " +
         text::Sprintf("%04d-%02u-%02u %02ld:%02ld:%02ld", when.year, when.month, when.day, when.hour, when.minute,
                       when.second) +
         "</footer>\n</body>\n</html>\n";
  return out;
}

Result<fs::path> ExportMarkdown(const ExportConversation& conversation) {
  return writeExport(MarkdownFileName(conversation.exportedAt), RenderMarkdown(conversation));
}

Result<fs::path> ExportHTML(const ExportConversation& conversation) {
  return writeExport(HTMLFileName(conversation.exportedAt), RenderHTML(conversation));
}

std::string ExportStatusText(const Result<fs::path>& result) {
  if (!result.ok()) return "✗ Export error: " + result.err.Message();
  // The u8string's bytes are copied as they are, so a non-ASCII path reaches the status text as
  // UTF-8.
  const std::u8string path = result.value.u8string();
  return "✓ Saved: " + std::string(path.begin(), path.end());
}

std::string ShareNoticeText(const Result<fs::path>& result) {
  // On failure only the error's message follows the prefix; no path is shown.
  if (!result.ok()) return "Ошибка: " + result.err.Message();
  const std::u8string path = result.value.u8string();
  return "✓ HTML сохранён:\n" + std::string(path.begin(), path.end());
}

}  // namespace zelvik::screens::chat
