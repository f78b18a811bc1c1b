// The conversation's model and the service's side of it: /model, /new, /exit, and the
// commands of providers that keep the conversation themselves or answer as agents
// (/switch, /resume, /conversation, /agents, /auto).
#include <functional>

#include "screens/chat/slash_handlers.h"
#include "screens/msgs.h"
#include "store/prefs/prefs.h"

namespace zelvik::screens::chat::slash {

namespace {

// The provider's models (or agents), listed in the background and shown by `render`.
ui::Cmd listing(SlashContext& ctx, std::string failure,
                std::function<std::string(const std::vector<providers::Model>&)> render) {
  // The provider and the chat's lifetime are captured by value, so the listing runs on after the
  // handler returns. A failure shows `failure` followed by the cleaned error.
  return ui::Cmd([provider = ctx.provider, life = ctx.life, failure = std::move(failure),
                  render = std::move(render)]() -> ui::Msg {
    // Each listing is cut off after 10 seconds, or sooner when the chat ends, and the timer is
    // released as soon as it returns.
    auto [listCtx, cancel] = Context::WithTimeout(life, std::chrono::seconds(10));
    auto models = provider->ListModels(listCtx);
    cancel();
    if (!models.ok()) return slashResultMsg{failure + clean(models.err.Message()), true};
    // The rendered list comes back as a plain notice.
    return slashResultMsg{render(models.value), false};
  });
}

// Remembers the model last used with a provider; the preferences file is written off the loop.
ui::Cmd rememberModelCmd(const std::string& providerID, const std::string& model) {
  // The empty message leaves nothing for the loop to handle.
  return ui::Cmd([providerID, model]() -> ui::Msg {
    store::prefs::SetLastModel(providerID, model);
    return {};
  });
}

}  // namespace

ui::Cmd ModelInfo(SlashContext& ctx, Args args) {
  auto& session = ctx.session;
  if (args.empty()) {
    // The count given is the conversation's turns, not the messages in its history.
    return ctx.Notice(format(
        "Провайдер: %s\nМодель:    %s\nСообщений: %d\n\n/model list      — список доступных "
        "моделей\n/model <id>      — переключиться на другую модель",
        clean(session.ProviderName()).c_str(), clean(session.ModelID()).c_str(), int(session.Conv().Turns().size())));
  }
  if (args == "list") {
    return listing(ctx, "Ошибка загрузки моделей: ",
                   [name = session.ProviderName(), current = session.ModelID()](const auto& models) {
                     return modelListText(models, name, current);
                   });
  }
  auto slashAt = args.rfind('/');
  // The argument is not checked against the listing. The second value is the text after the last
  // slash, so "org/model-x" gives "model-x", and an argument with no slash is used whole.
  session.SetModel(args, slashAt == std::string::npos ? args : args.substr(slashAt + 1));
  return ui::Batch(ctx.Notice("✓ Модель переключена на: " + clean(args) + "\nИстория разговора сохранена."),
                   rememberModelCmd(session.ProviderID(), args));
}

ui::Cmd New(SlashContext& ctx, Args) {
  // A provider that keeps the conversation starts a new one there; the chat stays.
  if (ctx.Traits().remoteConversation) {
    if (auto r = providers::As<providers::ConversationState>(ctx.provider)) r->ResetConversation();
    return ctx.Notice(
        "✓ Новый conversation с тем же агентом.\nСледующее сообщение создаст новый conversation в "
        "Dust.\nДля смены агента: /switch <agent_id>");
  }
  return ctx.screen.Leave(ScreenServicePicker);
}

ui::Cmd Exit(SlashContext& ctx, Args) { return ctx.screen.Leave(ScreenServicePicker); }

ui::Cmd Switch(SlashContext& ctx, Args args) {
  if (args.empty()) {
    return listing(ctx, "Ошибка загрузки агентов: ", [current = ctx.session.ModelID()](const auto& agents) {
      return switchListText(agents, current);
    });
  }
  auto switcher = providers::As<providers::Agents>(ctx.provider);
  // Without the Agents capability, nothing is sent to the service.
  if (!switcher) return ctx.Notice("Провайдер не поддерживает /switch", true);
  // The switch asks the service: it runs as a command and the answer comes back.
  return ui::Cmd([switcher, life = ctx.life, args]() -> ui::Msg {
    // The agent ID is sent exactly as typed.
    return agentSwitchedMsg{args, switcher->SwitchAgent(life, args)};
  });
}

ui::Cmd AgentSwitched(SlashContext& ctx, const agentSwitchedMsg& switched) {
  // On an error, the session keeps its model and nothing is remembered.
  if (switched.err) return ctx.Notice("Ошибка: " + clean(switched.err.Message()), true);
  const auto& agent = switched.agentID;
  // The model changes, and is remembered, only after the service accepts the switch.
  ctx.session.SetModel(agent, agent);
  return ui::Batch(
      ctx.Notice("✓ Агент переключён: " + clean(agent) + "\nСледующее сообщение создаст новый conversation."),
      rememberModelCmd(ctx.session.ProviderID(), agent));
}

ui::Cmd Resume(SlashContext& ctx, Args args) {
  if (args.empty()) {
    return ctx.Notice(
        "Использование: /resume <conversation_id>\nИдентификатор conversation виден в Dust web UI "
        "или через /conversation id",
        true);
  }
  auto setter = providers::As<providers::ConversationState>(ctx.provider);
  if (!setter) return ctx.Notice("Провайдер не поддерживает /resume", true);
  // The ID is stored as typed, without asking the service.
  setter->SetConversationID(args);
  return ctx.Notice("✓ Conversation ID установлен: " + clean(args));
}

ui::Cmd ConversationCmd(SlashContext& ctx, Args args) {
  auto state = providers::As<providers::ConversationState>(ctx.provider);
  // Only the exact words "id" and "new" are understood; anything else gets the usage error.
  if (args == "id") {
    if (!state) return ctx.Notice("Провайдер не поддерживает conversations");
    auto id = state->ConversationID();
    return ctx.Notice("Conversation ID: " + (id.empty() ? std::string("(нет активного conversation)") : clean(id)));
  }
  if (args == "new") {
    // Without the capability nothing is reset, yet the confirmation is still shown.
    if (state) state->ResetConversation();
    return ctx.Notice("✓ Новый conversation будет создан при следующем сообщении");
  }
  return ctx.Notice("Использование: /conversation new | /conversation id", true);
}

ui::Cmd AgentsList(SlashContext& ctx, Args) {
  return listing(ctx, "Ошибка загрузки агентов: ", [](const auto& agents) { return agentsListText(agents); });
}

ui::Cmd Auto(SlashContext& ctx, Args) {
  ctx.session.ToggleAutoApproveTools();
  // The notice reports the state read after the toggle.
  return ctx.Notice(std::string("✓ Авто-одобрение tool calls: ") +
                    (ctx.session.AutoApproveTools() ? "включено" : "выключено"));
}

}  // namespace zelvik::screens::chat::slash
