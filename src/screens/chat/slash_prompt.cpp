// /prompt: the system prompt's presets and prompt files.
#include "screens/chat/slash_handlers.h"
#include "store/prefs/prefs.h"

namespace zelvik::screens::chat::slash {

namespace fs = std::filesystem;

ui::Cmd Prompt(SlashContext& ctx, Args args) {
  std::string a = trimmed(args);
  if (a.empty() || a == "list") {
    // The store is read inside the returned command, not while dispatching, and the list comes
    // back as a slashResultMsg that HandleSlashMsg turns into a notice.
    return ui::Cmd([]() -> ui::Msg { return slashResultMsg{promptListText(store::prefs::GetPrompts()), false}; });
  }
  // The prefixes include their trailing space, so a bare "/prompt save" has none after trimming
  // and falls through to the lookup of a preset named "save".
  if (a.starts_with("save ")) {
    std::string name = trimmed(a.substr(5));
    if (name.empty()) return ctx.Notice("Использование: /prompt save <name>", true);
    // The body is taken from the settings now, when the command is typed, not when the command
    // runs; an empty prompt is stored as a placeholder text.
    std::string body = trimmed(ctx.settings.SystemPrompt);
    if (body.empty()) body = "(пустой системный промпт)";
    return ui::Cmd([name, body]() -> ui::Msg {
      store::prefs::SetPrompt(name, body);
      return slashResultMsg{
          format("✓ Сохранён пресет %s (%d симв.)", clean(text::Quote(name)).c_str(), int(text::CodePointCount(body))),
          false};
    });
  }
  if (a.starts_with("del ")) {
    std::string name = trimmed(a.substr(4));
    // The removal is reported whether or not a preset of that name existed, since DeletePrompt's
    // outcome is not looked at.
    return ui::Cmd([name]() -> ui::Msg {
      store::prefs::DeletePrompt(name);
      return slashResultMsg{"✓ Пресет " + clean(text::Quote(name)) + " удалён", false};
    });
  }
  if (a.starts_with("file ")) {
    std::string path = trimmed(a.substr(5));
    if (path.empty()) return ctx.Notice("Использование: /prompt file <path>", true);
    // The bytes are read as UTF-8 and the path is normalized lexically, without touching the disk:
    // "docs/../p.md" becomes "p.md", and "a/./b/" becomes "a/b/".
    std::string cleaned = pathText(fs::path(std::u8string(path.begin(), path.end())).lexically_normal());
    // A trailing separator is dropped unless the path is that one character, so "/" stays as it
    // is.
    if (cleaned.size() > 1 && (cleaned.ends_with("/") || cleaned.ends_with("\\"))) cleaned.pop_back();
    // The read result goes back through the loop to PromptFileRead by way of HandleSlashMsg.
    return ui::Cmd([cleaned]() -> ui::Msg { return promptFileReadMsg{cleaned, ReadPromptFile(cleaned)}; });
  }
  // Any other text is taken whole as a preset name, matched exactly against the map key;
  // PromptPreset applies the answer.
  return ui::Cmd([a]() -> ui::Msg {
    auto prompts = store::prefs::GetPrompts();
    auto it = prompts.find(a);
    if (it == prompts.end()) return promptPresetMsg{a, false, ""};
    return promptPresetMsg{a, true, it->second};
  });
}

ui::Cmd PromptFileRead(SlashContext& ctx, const promptFileReadMsg& read) {
  if (!read.file.ok()) return ctx.Notice("Ошибка чтения файла: " + clean(read.file.err.Message()), true);
  // The settings take the file's text and shown path first, and the trim follows so that the count
  // below matches the prompt in use.
  ctx.settings.PromptFileRead(read.file.value.text, read.file.value.shownPath);
  // The panel keeps a file's text as it is; a command-loaded prompt goes in trimmed.
  ctx.settings.SystemPrompt = trimmed(ctx.settings.SystemPrompt);
  return ctx.Notice(format("✓ Системный промпт загружен из файла %s (%d симв.)", clean(text::Quote(read.path)).c_str(),
                           int(text::CodePointCount(ctx.settings.SystemPrompt))));
}

// A found preset replaces the system prompt with its stored body as it is, with no trim.
ui::Cmd PromptPreset(SlashContext& ctx, const promptPresetMsg& preset) {
  const auto& name = preset.name;
  if (!preset.found) {
    return ctx.Notice("Пресет " + clean(text::Quote(name)) + " не найден. /prompt list — список доступных", true);
  }
  ctx.settings.SystemPrompt = preset.body;
  return ctx.Notice("✓ Применён пресет " + clean(text::Quote(name)) +
                    "\nСистемный промпт активен для следующих сообщений.");
}

}  // namespace zelvik::screens::chat::slash
