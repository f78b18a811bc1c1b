// The short-code table: the names answers actually use, not the whole Unicode catalogue.
#include "ui/markdown/emoji.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelvik::markdown {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by name for binary search.
constexpr std::array kEmoji = std::to_array<Entry>({
    {"+1", "👍"},
    {"-1", "👎"},
    {"100", "💯"},
    {"bangbang", "‼️"},
    {"bell", "🔔"},
    {"blush", "😊"},
    {"books", "📚"},
    {"boom", "💥"},
    {"brain", "🧠"},
    {"bug", "🐛"},
    {"bulb", "💡"},
    {"calendar", "📆"},
    {"chart_with_upwards_trend", "📈"},
    {"check", "✔️"},
    {"clap", "👏"},
    {"clipboard", "📋"},
    {"clock3", "🕒"},
    {"cloud", "☁️"},
    {"computer", "💻"},
    {"construction", "🚧"},
    {"cool", "🆒"},
    {"cry", "😢"},
    {"dart", "🎯"},
    {"disappointed", "😞"},
    {"eyes", "👀"},
    {"file_folder", "📁"},
    {"fire", "🔥"},
    {"gear", "⚙️"},
    {"globe_with_meridians", "🌐"},
    {"grin", "😁"},
    {"grinning", "😀"},
    {"hammer", "🔨"},
    {"hammer_and_wrench", "🛠️"},
    {"heart", "❤️"},
    {"heavy_check_mark", "✔️"},
    {"hourglass", "⌛"},
    {"information_source", "ℹ️"},
    {"joy", "😂"},
    {"key", "🔑"},
    {"laughing", "😆"},
    {"link", "🔗"},
    {"lock", "🔒"},
    {"mag", "🔍"},
    {"memo", "📝"},
    {"muscle", "💪"},
    {"no_entry", "⛔"},
    {"ok_hand", "👌"},
    {"package", "📦"},
    {"pencil", "📝"},
    {"point_right", "👉"},
    {"pray", "🙏"},
    {"pushpin", "📌"},
    {"question", "❓"},
    {"rocket", "🚀"},
    {"rotating_light", "🚨"},
    {"see_no_evil", "🙈"},
    {"shield", "🛡️"},
    {"slightly_smiling_face", "🙂"},
    {"smile", "😄"},
    {"smiley", "😃"},
    {"sparkles", "✨"},
    {"star", "⭐"},
    {"stop_sign", "🛑"},
    {"sunglasses", "😎"},
    {"tada", "🎉"},
    {"thinking", "🤔"},
    {"thumbsdown", "👎"},
    {"thumbsup", "👍"},
    {"trophy", "🏆"},
    {"warning", "⚠️"},
    {"wave", "👋"},
    {"white_check_mark", "✅"},
    {"wink", "😉"},
    {"wrench", "🔧"},
    {"x", "❌"},
    {"zap", "⚡"},
});

// EmojiFor's binary search relies on this order, so an entry added out of place stops the build
// instead of silently failing lookups.
static_assert(std::is_sorted(kEmoji.begin(), kEmoji.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }),
              "EmojiFor searches the table by name");

// Short-code names are only lower-case letters, digits, '_', '+' and '-', so text like "a: b"
// never scans far.
bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

std::string_view EmojiFor(std::string_view name) {
  auto it = std::lower_bound(kEmoji.begin(), kEmoji.end(), name,
                             [](const Entry& e, std::string_view n) { return e.first < n; });
  // lower_bound gives the first entry not less than `name`, so the names must also match exactly.
  // An empty name matches nothing.
  if (it == kEmoji.end() || it->first != name) return {};
  return it->second;
}

std::string ReplaceEmojiShortcodes(std::string_view text) {
  // Text without a colon is copied unchanged without scanning.
  if (text.find(':') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != ':') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && NameCharacter(text[end])) ++end;
    // The run of name characters must end in a colon and contain at least one character, so "::"
    // is left as it is.
    if (end < text.size() && text[end] == ':' && end > i + 1) {
      if (auto emoji = EmojiFor(text.substr(i + 1, end - i - 1)); !emoji.empty()) {
        out.append(emoji);
        i = end + 1;
        continue;
      }
    }
    // Not a short-code: keep the colon and look for one starting at the next colon.
    out.push_back(':');
    ++i;
  }
  return out;
}

}  // namespace zelvik::markdown
