// The handlers the command table points at, one group per file, and the small helpers
// they share. Only the slash command files include this.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.h"
#include "screens/chat/slash_commands.h"
#include "ui/style/sanitize.h"

namespace zelvik::screens::chat::slash {

using Args = const std::string&;

// Outside text (names from a service, file names, a model's summary) as it may be drawn.
inline std::string clean(std::string_view s) { return ui::SanitizeForDisplay(s); }
inline std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }
inline std::string format(const char* fmt, auto... args) { return text::Sprintf(fmt, args...); }
inline std::string pathText(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The whole number a text starts with (0 when none), as /copy reads its argument.
inline int leadingInt(std::string_view s) {
  int n = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000; ++i) n = n * 10 + (s[i] - '0');
  return i == 0 ? 0 : n;
}
// A whole number > 0 written alone, or 0, as /clear reads its argument.
inline int wholeNumber(std::string_view s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return leadingInt(s);
}

// slash_texts.cpp
ui::Cmd Help(SlashContext& ctx, Args args);
ui::Cmd Stats(SlashContext& ctx, Args args);
ui::Cmd Skills(SlashContext& ctx, Args args);

// slash_context_files.cpp
ui::Cmd LoadContext(SlashContext& ctx, Args args);
ui::Cmd ContextLoaded(SlashContext& ctx, const contextLoadedMsg& loaded);

// slash_compact.cpp
ui::Cmd Compact(SlashContext& ctx, Args args);
ui::Cmd CompactDone(SlashContext& ctx, const compactDoneMsg& done);

// slash_history.cpp
ui::Cmd Clear(SlashContext& ctx, Args args);
ui::Cmd Retry(SlashContext& ctx, Args args);
ui::Cmd Undo(SlashContext& ctx, Args args);

// slash_export.cpp
ui::Cmd Copy(SlashContext& ctx, Args args);
ui::Cmd Export(SlashContext& ctx, Args args);
ui::Cmd Share(SlashContext& ctx, Args args);

// slash_conversation.cpp
ui::Cmd ModelInfo(SlashContext& ctx, Args args);
ui::Cmd New(SlashContext& ctx, Args args);
ui::Cmd Exit(SlashContext& ctx, Args args);
ui::Cmd Switch(SlashContext& ctx, Args args);
ui::Cmd Resume(SlashContext& ctx, Args args);
ui::Cmd ConversationCmd(SlashContext& ctx, Args args);
ui::Cmd AgentsList(SlashContext& ctx, Args args);
ui::Cmd Auto(SlashContext& ctx, Args args);
ui::Cmd AgentSwitched(SlashContext& ctx, const agentSwitchedMsg& switched);

// slash_prompt.cpp
ui::Cmd Prompt(SlashContext& ctx, Args args);
ui::Cmd PromptFileRead(SlashContext& ctx, const promptFileReadMsg& read);
ui::Cmd PromptPreset(SlashContext& ctx, const promptPresetMsg& preset);

}  // namespace zelvik::screens::chat::slash
