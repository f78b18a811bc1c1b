// /copy, /export (also Ctrl+E) and /share: the conversation out of the program.
#include "screens/chat/answer_copy.h"
#include "screens/chat/chat_commands.h"
#include "screens/chat/export.h"
#include "screens/chat/slash_handlers.h"

namespace zelvik::screens::chat {

namespace {

// A copy of what the chat shows, taken when the export is asked for.
ExportConversation exportCopy(const ChatSession& session) {
  ExportConversation c;
  c.title = session.Title();
  c.providerName = session.ProviderName();
  c.modelName = session.ModelName();
  c.modelID = session.ModelID();
  c.exportedAt = Now();
  for (const auto& t : session.Conv().Turns()) {
    ExportRole role = t.role == roleUser   ? ExportRole::User
                      : t.role == roleTool ? ExportRole::Tool
                                           : ExportRole::Assistant;
    c.turns.push_back({role, t.label, t.content});
  }
  return c;
}

}  // namespace

ui::Cmd ExportMarkdownCmd(const ChatSession& session) {
  return ui::Cmd([conversation = exportCopy(session)]() -> ui::Msg {
    auto result = ExportMarkdown(conversation);
    if (!result.ok()) return exportErrMsg{result.err};
    return exportDoneMsg{slash::pathText(result.value)};
  });
}

namespace slash {

ui::Cmd Copy(SlashContext& ctx, Args args) {
  // Only the model's answers: never a notice, a failure or a stopped answer.
  auto target = ctx.session.Conv().Answer(leadingInt(args));
  if (!target) return ctx.Notice("Нет ответов для копирования", true);
  return ui::Cmd([life = ctx.life, text = *target]() -> ui::Msg {
    auto copied = CopyText(life, text);
    if (!copied.ok()) return clipboardErrMsg{copied.err};
    return clipboardDoneMsg{copied.value};
  });
}

ui::Cmd Export(SlashContext& ctx, Args) { return ExportMarkdownCmd(ctx.session); }

ui::Cmd Share(SlashContext& ctx, Args) {
  return ui::Cmd([conversation = exportCopy(ctx.session)]() -> ui::Msg {
    auto result = ExportHTML(conversation);
    return slashResultMsg{clean(ShareNoticeText(result)), !result.ok()};
  });
}

}  // namespace slash

}  // namespace zelvik::screens::chat
