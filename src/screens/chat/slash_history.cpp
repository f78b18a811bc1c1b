// /clear, /retry and /undo: cutting the conversation back.
#include "screens/chat/slash_handlers.h"

namespace zelvik::screens::chat::slash {

ui::Cmd Clear(SlashContext& ctx, Args args) {
  int n = wholeNumber(args);
  if (n > 0) {
    int removed = ctx.session.Conv().ClearLast(n);
    return ctx.Notice(format("↩ Удалено %d сообщений", removed));
  }
  // Everything goes, without a notice: the view shows the empty chat.
  ctx.session.Clear();
  return {};
}

ui::Cmd Retry(SlashContext& ctx, Args) {
  auto text = ctx.session.Conv().CutForRetry();
  if (!text) return ctx.Notice("Нечего повторять — история пуста", true);
  return ctx.screen.Send(*text);
}

ui::Cmd Undo(SlashContext& ctx, Args) {
  auto removed = ctx.session.Conv().CutLastUserTurn();
  if (!removed) return ctx.Notice("Нечего отменять — история пуста", true);
  return ctx.Notice("↩ Отменено: «" + clean(text::Truncate(*removed, 40, "…")) +
                    "»\nСледующий ответ AI будет пересчитан.");
}

}  // namespace zelvik::screens::chat::slash
