/*
 * Splits a skill file into its front-matter block and its body, reading only the top-level name
 * and description. ParseFrontMatter strips a byte order mark and splits the lines, then needs
 * "---" on the first line and a later unindented "---" or "...". For each unindented "key:" line,
 * readValue collects the indented continuation lines and reads a block (| or >), quoted (via
 * unquote) or plain value. The body is found by stepping past line breaks up to and including the
 * closing line.
 */
#include "skills/front_matter.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace zelvik::skills {

namespace {

// The lines of `text`, without their line breaks (CR LF or LF).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR before the LF is dropped. A final newline adds no empty last line, because the loop
    // stops at the end of the text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

bool blank(std::string_view line) { return text::TrimSpace(line).empty(); }

// A plain value without its comment (" #" starts one).
std::string_view withoutComment(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    // "#" starts a comment only at the start or after a space or tab. "a#b" stays whole, while "a
    // #b" becomes "a ".
    if (value[i] == '#' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) return value.substr(0, i);
  }
  return value;
}

// The value of a quoted scalar that may run over several lines (joined with spaces).
std::string unquote(std::string_view quoted) {
  // The caller passes text that begins with a quote character, so front() is never taken on an
  // empty view.
  const char quote = quoted.front();
  std::string out;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == quote) {
      // Inside single quotes, '' stands for one quote. Any other matching quote ends the value,
      // and text after it is ignored.
      if (quote == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      break;
    }
    if (quote == '"' && c == '\\' && i + 1 < quoted.size()) {
      char next = quoted[++i];
      // Only \n and \t are translated; any other escaped character is kept as itself, so \" gives
      // ".
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
      continue;
    }
    // The line breaks added when joining continuation lines are turned back into spaces here.
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// The value of `key` whose first line (after "key:") is `first`, continued on the lines
// from `next` on that are more indented than the key; `next` moves past them.
std::string readValue(std::string_view first, const std::vector<std::string_view>& lines, std::size_t& next) {
  std::vector<std::string_view> more;
  while (next < lines.size() && (blank(lines[next]) || indentOf(lines[next]) > 0)) more.push_back(lines[next++]);
  while (!more.empty() && blank(more.back())) more.pop_back();

  first = text::TrimSpace(first);
  if (!first.empty() && (first.front() == '|' || first.front() == '>')) {
    const bool literal = first.front() == '|';
    // A "+" indicator keeps trailing line breaks. Without it, all trailing breaks are removed.
    const bool keepEnd = first.find('+') != std::string_view::npos;
    // The smallest indent among non-blank lines is cut from each line. For "  a" and "    b" that
    // gives "a" and "  b".
    std::size_t indent = std::string_view::npos;
    for (auto line : more) {
      if (!blank(line)) indent = std::min(indent, indentOf(line));
    }
    std::string out;
    bool lineBreak = true;  // a folded block starts no line with a space
    for (auto line : more) {
      std::string_view content = blank(line) ? std::string_view() : line.substr(std::min(indent, line.size()));
      if (literal) {
        out += std::string(content) + "\n";
      } else if (content.empty()) {
        out += "\n";
        lineBreak = true;
      } else {
        if (!lineBreak) out += ' ';
        out += content;
        lineBreak = false;
      }
    }
    if (keepEnd) return out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  if (!first.empty() && (first.front() == '"' || first.front() == '\'')) {
    std::string quoted(first);
    // Continuation lines are trimmed and joined with line breaks, which unquote then turns into
    // spaces.
    for (auto line : more) quoted += "\n" + std::string(text::TrimSpace(line));
    return unquote(quoted);
  }
  // A plain value, folded over its continuation lines.
  std::string out(text::TrimSpace(withoutComment(first)));
  for (auto line : more) {
    auto part = text::TrimSpace(withoutComment(line));
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace

FrontMatter ParseFrontMatter(std::string_view input) {
  FrontMatter result;
  std::string_view textView = input;
  if (textView.starts_with("\xEF\xBB\xBF")) textView.remove_prefix(3);  // a byte order mark
  // The whole input, byte order mark included, is the body whenever there is no complete block.
  result.body = std::string(input);
  auto lines = splitLines(textView);
  auto isFence = [](std::string_view line, bool closing) {
    auto trimmed = text::TrimSpace(line);
    return trimmed == "---" || (closing && trimmed == "...");
  };
  // The opening fence must be unindented and must be "---"; "..." can only close a block.
  if (lines.empty() || !isFence(lines[0], false) || indentOf(lines[0]) > 0) return result;
  std::size_t close = 1;
  while (close < lines.size() && !(indentOf(lines[close]) == 0 && isFence(lines[close], true))) ++close;
  if (close == lines.size()) return result;

  result.present = true;
  std::vector<std::string_view> block(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(close));
  std::size_t i = 0;
  while (i < block.size()) {
    std::string_view line = block[i++];
    // Indented lines belong to nested values and lines starting with "#" are comments; both are
    // passed over.
    if (blank(line) || indentOf(line) > 0 || text::TrimSpace(line).starts_with("#")) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key(text::TrimSpace(line.substr(0, colon)));
    std::size_t next = i;
    std::string value = readValue(line.substr(colon + 1), block, next);
    // readValue has moved next past the continuation lines it consumed, so they are not read as
    // keys.
    i = next;
    // A repeated key overwrites the earlier value, so the last one wins.
    if (key == "name") result.name = value;
    if (key == "description") result.description = value;
  }

  // The body: everything after the closing line.
  std::size_t offset = 0;
  // This loop runs close+1 times, skipping the opening line through the closing line. If the
  // closing line has no line break after it, the body is empty.
  for (std::size_t line = 0; line <= close; ++line) {
    std::size_t end = textView.find('\n', offset);
    offset = end == std::string_view::npos ? textView.size() : end + 1;
  }
  result.body = std::string(textView.substr(offset));
  return result;
}

}  // namespace zelvik::skills
