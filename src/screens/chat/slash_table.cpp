// The one table of slash commands, in menu order, and the dispatcher. The menu, the
// dispatcher and /help are all drawn from this table.
#include <algorithm>

#include "screens/chat/slash_handlers.h"

namespace zelvik::screens::chat {

namespace {

// The table is built once, on the first call, as a function-local static, and shared by reference.
// Each row gives the trigger, the argument hint, the description, the provider-specific flag, the
// /help lines and the handler. Rows flagged true are offered only when the session's traits name
// their trigger. "attach" and "context" both run LoadContext.
const std::vector<slashCmd>& table() {
  static const std::vector<slashCmd> commands = {
      {"help", "", "Справка по командам", false, {{"/help", "справка"}}, &slash::Help},
      {"stats", "", "Статистика разговора", false, {}, &slash::Stats},
      {"compact", "", "Сжать контекст (AI суммаризует историю)", false, {}, &slash::Compact},
      {"clear",
       "[n]",
       "Очистить историю (или последние n сообщений)",
       false,
       {{"/clear [n]", "очистить чат (или последние n сообщений)"}},
       &slash::Clear},
      {"share",
       "",
       "Экспорт чата в HTML-файл",
       false,
       {{"/share", "экспорт чата в красивый HTML-файл"}},
       &slash::Share},
      {"retry",
       "",
       "Повторить последний запрос",
       false,
       {{"/retry", "повторить последний запрос заново"}},
       &slash::Retry},
      {"undo",
       "",
       "Отменить последнее сообщение",
       false,
       {{"/undo", "отменить последнее сообщение (user + AI ответ)"}},
       &slash::Undo},
      {"context",
       "<path>",
       "Добавить содержимое файла(ов) в чат",
       false,
       {{"/context <path>", "добавить файл(ы) в контекст (glob поддерживается)"}},
       &slash::LoadContext},
      {"copy",
       "[n]",
       "Скопировать ответ AI в буфер обмена",
       false,
       {{"/copy [n]", "скопировать последний ответ AI (или n-й)"}},
       &slash::Copy},
      {"export",
       "",
       "Экспорт чата в Markdown",
       false,
       {{"/export", "экспорт в Markdown (~/Documents/zelvik-exports)"}},
       &slash::Export},
      {"model",
       "[list|<id>]",
       "Модель: инфо, список, переключение",
       false,
       {{"/model", "инфо о модели"},
        {"/model list", "список моделей провайдера"},
        {"/model <id>", "переключить модель (история сохраняется)"}},
       &slash::ModelInfo},
      {"prompt",
       "[list|<name>|save <name>|del <name>|file <path>]",
       "Системные промпты-пресеты",
       false,
       {{"/prompt list", "список пресетов системных промптов"},
        {"/prompt <name>", "применить пресет"},
        {"/prompt save <name>", "сохранить текущий промпт"},
        {"/prompt del <name>", "удалить пресет"},
        {"/prompt file <path>", "загрузить системный промпт из файла"}},
       &slash::Prompt},
      {"new",
       "",
       "Новый чат (Dust: новый conversation; другие: service picker)",
       false,
       {{"/new", "новый чат"}},
       &slash::New},
      {"exit", "", "Выйти к выбору сервиса", false, {}, &slash::Exit},
      {"skills", "[list]", "Список активных скиллов", false, {}, &slash::Skills},
      // The provider-specific commands: offered only when the provider's traits list them.
      {"switch", "[<agent_id>]", "Сменить агента Dust", true, {}, &slash::Switch},
      {"resume",
       "[<conversation_id>]",
       "Возобновить Dust conversation",
       true,
       {{"/resume <id>", "возобновить conversation"}},
       &slash::Resume},
      {"conversation",
       "new|id",
       "Управление Dust conversation",
       true,
       {{"/conversation new", "новый conversation"}, {"/conversation id", "текущий conversation ID"}},
       &slash::ConversationCmd},
      {"agents", "", "Список доступных Dust агентов", true, {{"/agents", "список агентов"}}, &slash::AgentsList},
      {"attach", "<path>", "Добавить файл к сообщению (alias /context)", true, {}, &slash::LoadContext},
      {"auto", "", "Переключить авто-одобрение tool calls", true, {}, &slash::Auto},
  };
  // Callers get the same vector each time; filterSlashCmds copies the rows it lists.
  return commands;
}

}  // namespace

const std::vector<slashCmd>& allSlashCmds() { return table(); }

// The offer is built fresh from the session on each call, so a change of provider shows at once.
// Its tag is the provider's ID, used in the menu's "[tag]", and its name heads the provider's
// section in /help.
SlashOffer OfferOf(const ChatSession& session) {
  return {session.Traits().slashCommands, session.ProviderID(), session.ProviderName()};
}

SlashOffer SlashContext::Offer() const { return OfferOf(session); }

// The notice is added to the conversation at once, and the empty command lets a handler end with
// "return ctx.Notice(...)" when nothing else needs to run.
ui::Cmd SlashContext::Notice(const std::string& text, bool isError) const {
  session.Conv().AddNotice(text, isError);
  return {};
}

// The trigger must match exactly, case included: the menu filter lowercases, but this does not.
// The first matching row that the offer includes runs with the args as given.
ui::Cmd RunSlashCommand(SlashContext& ctx, const std::string& trigger, const std::string& args) {
  const auto offer = ctx.Offer();
  for (const auto& c : table()) {
    if (c.Trigger == trigger && offer.Offers(c)) return c.handler(ctx, args);
  }
  // An unknown trigger, or a provider-specific one this chat does not offer, does nothing.
  return {};
}

ui::Cmd HandleSlashMsg(SlashContext& ctx, const ui::Msg& msg, bool& handled) {
  // handled starts true and is cleared only when no message type matched, so the caller can pass
  // any other message on.
  handled = true;
  if (auto* e = msg.As<slashExecuteMsg>()) return RunSlashCommand(ctx, e->trigger, e->args);
  // Background commands that only produce text report through slashResultMsg; the others return
  // their own message types to handlers that need the context.
  if (auto* r = msg.As<slashResultMsg>()) return ctx.Notice(r->content, r->isError);
  if (auto* read = msg.As<promptFileReadMsg>()) return slash::PromptFileRead(ctx, *read);
  if (auto* preset = msg.As<promptPresetMsg>()) return slash::PromptPreset(ctx, *preset);
  if (auto* switched = msg.As<agentSwitchedMsg>()) return slash::AgentSwitched(ctx, *switched);
  if (auto* loaded = msg.As<contextLoadedMsg>()) return slash::ContextLoaded(ctx, *loaded);
  if (auto* done = msg.As<compactDoneMsg>()) return slash::CompactDone(ctx, *done);
  handled = false;
  return {};
}

}  // namespace zelvik::screens::chat
