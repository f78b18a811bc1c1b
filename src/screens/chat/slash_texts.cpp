/*
 * Builds the texts the slash commands show: /help drawn from the command table for the chat's
 * offer, conversation statistics with a rough token and cost estimate, the split of a typed line
 * into command word and arguments, an unknown-command reply that suggests the nearest trigger by
 * edit distance, and lists of prompts, skills, models and agents. Outside text goes through clean
 * before it is shown. Help and Stats add their notice directly; Skills reads the store inside a
 * command and answers with a slashResultMsg.
 */
#include <algorithm>
#include <cstdio>

#include "core/edit_distance.h"
#include "screens/chat/slash_handlers.h"
#include "skills/local.h"
#include "store/prefs/prefs.h"

namespace zelvik::screens::chat {

using slash::clean;
using slash::format;

std::string helpText(const SlashOffer& offer) {
  // Drawn from the command table: every command the menu offers is explained here.
  auto line = [](const std::string& usage, const std::string& meaning) {
    // Usages are padded so each meaning starts at code point 17: "/help" (5) gets 12 spaces, and
    // "/clear [n]" (10) gets 7. A usage of 16 or more code points gets just 2 spaces.
    constexpr std::size_t column = 17;
    std::size_t width = text::CodePointCount(usage);
    return usage + std::string(width < column - 1 ? column - width : 2, ' ') + meaning;
  };
  std::string general = "── zelvik слеш-команды ──";
  std::string own;  // the provider's own commands
  for (const auto& c : allSlashCmds()) {
    if (!offer.Offers(c)) continue;
    // Provider-specific commands are gathered apart and added under their own heading only if at
    // least one is offered.
    std::string& out = c.ProviderSpecific ? own : general;
    // A command with HelpLines shows only those lines; a command without them gets one line built
    // from its trigger, hint and description.
    if (c.HelpLines.empty()) {
      out += "\n" + line("/" + c.Trigger + (c.ArgsHint.empty() ? "" : " " + c.ArgsHint), c.Description);
    }
    for (const auto& [usage, meaning] : c.HelpLines) out += "\n" + line(usage, meaning);
  }
  if (!own.empty()) general += "\n\n── команды " + clean(offer.name) + " ──" + own;
  return general;
}

std::string statsText(const std::vector<providers::ChatMessage>& history, const std::string& providerName,
                      const std::string& modelID) {
  // Only the "user" and "assistant" roles are counted; any other role is left out of every total,
  // and characters are counted in code points.
  long userCount = 0, aiCount = 0, charsIn = 0, charsOut = 0;
  for (const auto& msg : history) {
    if (msg.Role == "user") {
      ++userCount;
      charsIn += static_cast<long>(text::CodePointCount(msg.Content));
    } else if (msg.Role == "assistant") {
      ++aiCount;
      charsOut += static_cast<long>(text::CodePointCount(msg.Content));
    }
  }
  // Tokens are estimated as characters / 4 with integer division, so 10 characters give 2. Cost is
  // $5 per million input tokens and $15 per million output tokens: 1,000,000 in and 200,000 out
  // give $5 + $3 = $8.
  long tokIn = charsIn / 4, tokOut = charsOut / 4;
  double cost = static_cast<double>(tokIn) * 5 / 1e6 + static_cast<double>(tokOut) * 15 / 1e6;
  // The cost line is left out when both sides have fewer than 4 characters, which gives zero
  // tokens.
  std::string costText = cost > 0 ? format("\nСтоимость (~GPT-4o): $%.4f", cost) : "";
  return format(
      "Разговор: %ld сообщений (%ld user, %ld AI)\nСимволов: %ld вход + %ld выход = %ld всего\nТокенов ~: %ld вход + "
      "%ld выход = %ld всего%s\n\nПровайдер: %s\nМодель:    %s",
      userCount + aiCount, userCount, aiCount, charsIn, charsOut, charsIn + charsOut, tokIn, tokOut, tokIn + tokOut,
      costText.c_str(), clean(providerName).c_str(), clean(modelID).c_str());
}

// The word runs from after "/" to the first space only, and the arguments are the trimmed rest:
// "/copy  2 " gives ("copy", "2"). Text spanning several lines is never a command.
std::optional<std::pair<std::string, std::string>> commandWord(std::string_view input) {
  std::string_view text = text::TrimSpace(input);
  if (!text.starts_with("/") || text.find('\n') != std::string_view::npos) return std::nullopt;
  auto end = text.find(' ');
  std::string_view word = text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  // A path ("/etc/hosts", "/tmp/a.txt") is text to send, not a command.
  if (word.empty() || word.find_first_of("/\\.~:") != std::string_view::npos) return std::nullopt;
  std::string args = end == std::string_view::npos ? "" : std::string(text::TrimSpace(text.substr(end)));
  return std::make_pair(std::string(word), args);
}

// The typed word is lowercased and compared with each offered trigger. The strict "<" keeps the
// earlier command in table order on a tie, and best stays null only when nothing is offered.
std::string unknownCommandText(const std::string& word, const SlashOffer& offer) {
  const auto lowered = text::ToLower(word);
  const slashCmd* best = nullptr;
  std::size_t bestDistance = 0;
  for (const auto& c : allSlashCmds()) {
    if (!offer.Offers(c)) continue;
    auto d = EditDistance(lowered, c.Trigger);
    if (!best || d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  std::string out = "Неизвестная команда /" + clean(word) + " — сообщение не отправлено.";
  if (best) out += "\nБлижайшая: /" + best->Trigger + " — " + best->Description;
  return out + "\n/help — список команд";
}

// The map is ordered by key, so presets are listed in name order, each body shortened by
// text::Truncate at 60 with an ellipsis.
std::string promptListText(const std::map<std::string, std::string>& prompts) {
  if (prompts.empty()) {
    return "Нет сохранённых промптов.\n\n/prompt save <name>  — сохранить текущий системный промпт\n/prompt <name>     "
           "  — "
           "применить пресет";
  }
  std::string out = format("Пресеты системных промптов (%d):\n", int(prompts.size()));
  for (const auto& [name, body] : prompts) {
    out += "  • " + clean(name) + "\n    " + clean(text::Truncate(body, 60, "…")) + "\n";
  }
  return out +
         "\n/prompt <name>          — применить\n/prompt save <name>     — сохранить текущий\n/prompt del <name>      "
         "— "
         "удалить";
}

std::string skillsText(const std::vector<skills::InstalledSkill>& installed, const std::vector<std::string>& active) {
  std::string out = "## Skills\n\n";
  // Active slugs are listed even without a matching installed skill. Installed skills are then
  // each marked as on if their slug is among the active ones.
  if (!active.empty()) {
    out += "**Активные скиллы** (инъектируются в системный промпт):\n";
    for (const auto& slug : active) out += "- ✔ `" + clean(slug) + "`\n";
    out += "\n";
  } else {
    out += "ℹ Нет активных скиллов.\n";
  }
  if (!installed.empty()) {
    out += "**Установленные скиллы**:\n";
    for (const auto& s : installed) {
      bool on = std::find(active.begin(), active.end(), s.Slug) != active.end();
      out += std::string(on ? "✔" : "○") + " `" + clean(s.Slug) + "`  " + clean(s.Name) + "\n";
    }
    out += "\n";
  }
  return out + "_Для управления скиллами: главное меню → вкладка Skills_";
}

std::string modelListText(const std::vector<providers::Model>& models, const std::string& providerName,
                          const std::string& current) {
  std::string out = format("Модели %s (%d):\n", clean(providerName).c_str(), int(models.size()));
  int i = 0;
  for (const auto& m : models) {
    // The list is numbered from 1, and the current model is marked by an exact ID match.
    out += format("  %2d. %s%s\n", ++i, clean(m.ID).c_str(), m.ID == current ? "  ◀ текущая" : "");
  }
  return out + "\n/model <id> — переключиться";
}

std::string switchListText(const std::vector<providers::Model>& agents, const std::string& current) {
  std::string out = "Доступные агенты Dust:\n";
  for (const auto& a : agents) {
    // Names are padded to 24 so the sId column lines up for names that fit.
    out += "  • " + text::PadRight(clean(a.Name), 24) + "  sId: " + clean(a.ID) +
           (a.ID == current ? "  ◀ текущий" : "") + "\n";
  }
  return out + "\n/switch <sId>  — переключиться";
}

std::string agentsListText(const std::vector<providers::Model>& agents) {
  std::string out = "Доступные агенты (чтобы сменить: выберите Dust снова):\n";
  for (const auto& a : agents) {
    out += "  • " + clean(a.Name) + "\n    ID: " + clean(a.ID) +
           (a.Description.empty() ? "" : "\n    " + clean(a.Description)) + "\n";
  }
  return out + "\n/switch <agent_id>  — переключиться";
}

namespace slash {

ui::Cmd Help(SlashContext& ctx, Args) { return ctx.Notice(helpText(ctx.Offer())); }

ui::Cmd Stats(SlashContext& ctx, Args) {
  return ctx.Notice(statsText(ctx.session.Conv().History(), ctx.session.ProviderName(), ctx.session.ModelID()));
}

ui::Cmd Skills(SlashContext&, Args) {
  return ui::Cmd([]() -> ui::Msg {
    auto installed = skills::ListInstalled();
    // A failed listing of installed skills is shown as none installed, not as an error.
    return slashResultMsg{skillsText(installed.ok() ? installed.value : std::vector<skills::InstalledSkill>{},
                                     store::prefs::GetActiveSkills()),
                          false};
  });
}

}  // namespace slash

}  // namespace zelvik::screens::chat
