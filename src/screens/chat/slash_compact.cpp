#include <algorithm>

#include "screens/chat/slash_handlers.h"

namespace zelvik::screens::chat {

using slash::clean;
using slash::format;

providers::ChatRequest compactRequest(const std::string& systemPrompt,
                                      const std::vector<providers::ChatMessage>& history, const std::string& modelID) {
  providers::ChatRequest request;
  request.Model = modelID;
  request.Stream = true;
  if (!systemPrompt.empty()) request.Messages.push_back({"system", systemPrompt, "", {}});
  request.Messages.insert(request.Messages.end(), history.begin(), history.end());
  request.Messages.push_back({"user",
                              "Summarize this conversation in 5-8 sentences preserving key decisions, code, and "
                              "conclusions. Start with: 'Summary:'",
                              "",
                              {}});
  return request;
}

Result<std::string> collectSummary(const Context& ctx, providers::Provider& provider,
                                   const providers::ChatRequest& request) {
  auto started = provider.Chat(ctx, request);
  if (!started.ok()) return Error::New("Compact failed: " + started.err.Message());
  std::string summary;
  while (true) {
    auto got = started.value.Receive(ctx);
    if (!got.value) {
      if (ctx.Err()) return Error::New("Compact error: " + ctx.Err().Message());
      break;  // closed
    }
    if (got.value->Err) return Error::New("Compact error: " + got.value->Err.Message());
    summary += got.value->Delta;
    if (got.value->Done) break;
  }
  // A blank summary would replace the whole conversation with nothing.
  if (text::TrimSpace(summary).empty()) return Error::New("Compact error: пустой ответ модели");
  return summary;
}

int compactTokens(const std::vector<providers::ChatMessage>& history) {
  int total = 0;
  for (const auto& msg : history) total += static_cast<int>(text::CodePointCount(msg.Content) / 4);
  return total;
}

namespace slash {

ui::Cmd Compact(SlashContext& ctx, Args) {
  const auto& history = ctx.session.Conv().History();
  if (history.size() < 4) return ctx.Notice("Not enough history to compact (need at least 4 messages).");
  auto copy = history;
  int before = compactTokens(copy);
  auto request = compactRequest(ctx.settings.SystemPrompt, copy, ctx.session.ModelID());
  return ui::Cmd([provider = ctx.provider, life = ctx.life, request, copy = std::move(copy), before]() -> ui::Msg {
    auto summary = collectSummary(life, *provider, request);
    if (!summary.ok()) return slashResultMsg{clean(summary.err.Message()), true};
    return compactDoneMsg{summary.value, before, copy};
  });
}

ui::Cmd CompactDone(SlashContext& ctx, const compactDoneMsg& done) {
  auto& conv = ctx.session.Conv();
  // The history may have moved on while the summary was made: what was added after
  // the summarised copy stays; a history cut meanwhile no longer matches the summary.
  const auto& history = conv.History();
  if (history.size() < done.compacted.size() ||
      !std::equal(done.compacted.begin(), done.compacted.end(), history.begin())) {
    return ctx.Notice("Compact error: история изменилась во время сжатия", true);
  }
  conv.ReplaceHistoryPrefix(done.compacted.size(),
                            {{"system", ctx.settings.SystemPrompt, "", {}}, {"assistant", done.summary, "", {}}});
  // The full conversation stays in its saved session, which can still be resumed; the
  // compacted one goes on as a new session from the next save.
  ctx.session.DetachFromSavedSession();
  int saved = std::max(0, done.toksBefore - static_cast<int>(text::CodePointCount(done.summary) / 4));
  return ctx.Notice(
      format("Context compacted. Saved ~%d tokens.\n\n---Summary---\n%s", saved, clean(done.summary).c_str()));
}

}  // namespace slash

}  // namespace zelvik::screens::chat
