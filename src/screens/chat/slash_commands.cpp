/*
 * Implements the chat screen's slash commands: a static table of triggers, each with its help
 * lines and a handler, plus the text builders and file readers those handlers use. Keys and
 * messages arrive through HandleKey and HandleMsg; a matched trigger is run through Run, which
 * calls the handler against the chat Model. Handlers that touch the network, the disk or the
 * preferences return a ui::Cmd that runs off the loop and sends back a message (slashResultMsg,
 * contextLoadedMsg, compactDoneMsg and others). HandleMsg then applies that message to the Model.
 * Each handler ends with Notice or TurnsCut so the viewport is redrawn after the conversation
 * changes.
 */
#include "screens/chat/slash_commands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "core/text.h"
#include "screens/chat/clipboard.h"
#include "screens/chat/export.h"
#include "screens/msgs.h"
#include "skills/local.h"
#include "store/prefs/prefs.h"
#include "tools/glob.h"
#include "ui/style/sanitize.h"

namespace zelvik::screens::chat {

namespace fs = std::filesystem;

namespace {

// Thin wrapper so the formatting calls below read as printf-style calls; the arguments go
// unchanged to text::Sprintf.
std::string format(const char* fmt, auto... args) { return text::Sprintf(fmt, args...); }

// Outside text (names from a service, file names, a model's summary) as it may be drawn.
std::string clean(std::string_view s) { return ui::SanitizeForDisplay(s); }

// Returns an owned copy because TrimSpace yields a view into the argument.
std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Copies the path's UTF-8 bytes into a std::string, so non-ASCII file names keep their bytes
// whatever the locale.
std::string pathText(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

// Commands with a ProviderID are gathered per provider and appended after the general block,
// ordered by provider ID because std::map sorts its keys.
std::string helpText() {
  // Drawn from the command table: every command the menu offers is explained here.
  auto line = [](const std::string& usage, const std::string& meaning) {
    // Usage text is padded with spaces to 17 code points: "/help" (5 wide) gets 12 spaces, so the
    // meaning starts at column 17; a usage 16 or more wide gets just two spaces.
    constexpr std::size_t column = 17;
    std::size_t width = text::CodePointCount(usage);
    return usage + std::string(width < column - 1 ? column - width : 2, ' ') + meaning;
  };
  std::string general = "── zelvik слеш-команды ──";
  std::map<std::string, std::string> byProvider;
  for (const auto& c : allSlashCmds()) {
    std::string& out = c.ProviderID.empty() ? general : byProvider[c.ProviderID];
    // A command with no HelpLines still gets one line built from "/" + Trigger, an optional
    // ArgsHint, and its Description.
    if (c.HelpLines.empty()) {
      out += "\n" + line("/" + c.Trigger + (c.ArgsHint.empty() ? "" : " " + c.ArgsHint), c.Description);
    }
    for (const auto& [usage, meaning] : c.HelpLines) out += "\n" + line(usage, meaning);
  }
  for (const auto& [provider, lines] : byProvider) {
    // Only the "dust" provider ID gets a capitalised heading; any other ID is shown as it stands.
    std::string name = provider == "dust" ? "Dust" : provider;
    general += "\n\n── команды " + name + " ──" + lines;
  }
  return general;
}

std::string statsText(const std::vector<providers::ChatMessage>& history, const std::string& providerName,
                      const std::string& modelID) {
  // Only "user" and "assistant" roles are counted; system and any other roles are skipped in both
  // counts and characters.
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
  // Tokens are estimated at four code points each, then priced at $5 per million input tokens and
  // $15 per million output tokens: 4000 input characters give 1000 tokens and $0.005.
  long tokIn = charsIn / 4, tokOut = charsOut / 4;
  double cost = static_cast<double>(tokIn) * 5 / 1e6 + static_cast<double>(tokOut) * 15 / 1e6;
  // The cost line is left out when the estimate is zero, for example in a conversation whose
  // messages are all shorter than four characters.
  std::string costText = cost > 0 ? format("\nСтоимость (~GPT-4o): $%.4f", cost) : "";
  return format(
      "Разговор: %ld сообщений (%ld user, %ld AI)\nСимволов: %ld вход + %ld выход = %ld всего\nТокенов ~: %ld вход + "
      "%ld выход = %ld всего%s\n\nПровайдер: %s\nМодель:    %s",
      userCount + aiCount, userCount, aiCount, charsIn, charsOut, charsIn + charsOut, tokIn, tokOut, tokIn + tokOut,
      costText.c_str(), clean(providerName).c_str(), clean(modelID).c_str());
}

namespace {

// Any of '*', '?' or '[' marks the last path element as a pattern for tools::MatchName.
bool hasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// The files a /context argument names, in order.
std::vector<fs::path> contextFiles(const std::string& path) {
  // Errors go into ec instead of throwing: an unreadable directory ends the listing early and
  // leaves whatever was collected.
  std::error_code ec;
  fs::path p(std::u8string(path.begin(), path.end()));
  std::vector<fs::path> files;
  // A directory gives its non-directory entries only (no recursion), sorted by file name bytes so
  // the order is stable between runs.
  if (fs::is_directory(p, ec)) {
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      std::error_code typeErr;
      if (!entry.is_directory(typeErr)) files.push_back(p / entry.path().filename());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().u8string() < b.filename().u8string(); });
    return files;
  }
  // Patterns are matched within one folder: the last element of the path.
  std::string name = pathText(p.filename());
  // Matching uses the parent folder, or "." for a bare pattern like "*.cpp"; matches are sorted by
  // full path.
  if (hasWildcard(name)) {
    fs::path dir = p.parent_path();
    for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
      std::string entryName = pathText(entry.path().filename());
      if (tools::MatchName(name, entryName)) files.push_back(dir / entry.path().filename());
    }
    std::sort(files.begin(), files.end());
  }
  // When nothing matched, the argument itself is kept, so a plain file name is tried as-is and a
  // missing file turns into a read failure later.
  if (files.empty()) files.push_back(p);
  return files;
}

}  // namespace

// Expands the argument into files and reads them; the argument text is what failure messages name.
Result<contextLoadedMsg> loadContext(const std::string& path, const fs::path& workDir) {
  auto files = contextFiles(path);
  if (files.empty()) return Error::New("Файлы не найдены: " + clean(path));
  return loadContextFiles(files, path, workDir);
}

Result<contextLoadedMsg> loadContextFiles(const std::vector<fs::path>& files, const std::string& what,
                                          const fs::path& workDir) {
  std::error_code ec;
  std::string content;
  std::vector<std::string> shownNames;
  std::size_t total = 0;
  int read = 0;
  int tried = 0;
  for (const auto& file : files) {
    // The contextMaxFiles limit counts every entry tried, including directories and files that
    // could not be opened.
    if (tried++ >= contextMaxFiles) break;
    if (fs::is_directory(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // At most contextMaxFileBytes are read; gcount then shrinks the buffer to what was actually
    // read.
    std::string bytes(contextMaxFileBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) continue;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // The on-disk size is used only for the truncation note; if it cannot be read, the bytes read
    // stand in.
    auto size = fs::file_size(file, ec);
    if (ec) size = bytes.size();
    // A file that would push the total past contextMaxTotalBytes is left out entirely, a notice is
    // appended, and the loop stops there.
    if (total + bytes.size() > contextMaxTotalBytes) {
      content += format("\n[... достигнут лимит %d KB, остальные файлы пропущены]", int(contextMaxTotalBytes / 1024));
      break;
    }
    fs::path shown = file;
    // Paths are shown relative to workDir when the relative path can be computed; otherwise they
    // stay as given.
    if (!workDir.empty()) {
      auto rel = fs::relative(fs::absolute(file, ec), workDir, ec);
      if (!ec && !rel.empty()) shown = rel;
    }
    content += "```\n// File: " + pathText(shown) + "\n" + bytes + "\n```\n";
    shownNames.push_back(pathText(shown));
    // The KB figures use size / 1024 + 1, so a 10,000-byte file is reported as 10 KB.
    if (size > contextMaxFileBytes) {
      content += format("[... файл обрезан, показано %d KB из %d KB]\n", int(contextMaxFileBytes / 1024),
                        int(size / 1024 + 1));
    }
    total += bytes.size();
    ++read;
  }
  // Fails only when no file at all could be read; partly failed sets still load what they could.
  if (read == 0) return Error::New("Не удалось прочитать файлы: " + clean(what));
  return contextLoadedMsg{format("📎 Загружено файлов: %d, ~%d KB", read, int(total / 1024 + 1)), content, shownNames};
}

// Used for files chosen outside a command line; their base names joined by commas become the text
// failure messages name.
Result<contextLoadedMsg> loadMarkedFiles(const std::vector<std::string>& files) {
  std::vector<fs::path> paths;
  std::string names;
  for (const auto& f : files) {
    paths.emplace_back(std::u8string(f.begin(), f.end()));
    names += (names.empty() ? "" : ", ") + pathText(paths.back().filename());
  }
  std::error_code ec;
  auto workDir = fs::current_path(ec);
  // If the working folder cannot be read, an empty workDir keeps the shown paths as given.
  auto loaded = loadContextFiles(paths, names, ec ? fs::path() : workDir);
  if (!loaded.ok()) return loaded;
  // The notice names what joined the context, as the files list did not come from a command line.
  std::string joined;
  for (const auto& name : loaded.value().files) joined += (joined.empty() ? "" : ", ") + name;
  loaded.value().summary += " — " + clean(joined);
  return loaded;
}

// Builds a streaming request: the system prompt first (when set), then the whole history, then a
// final user instruction asking for a summary.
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

// Collects the streamed deltas into one string until a chunk says Done or the stream closes.
Result<std::string> collectSummary(const Context& ctx, providers::Provider& provider,
                                   const providers::ChatRequest& request) {
  auto started = provider.Chat(ctx, request);
  if (!started.ok()) return Error::New("Compact failed: " + started.error().Message());
  std::string summary;
  while (true) {
    auto got = started.value().Receive(ctx);
    // An empty receive means the stream closed; if the context was cancelled or timed out, that
    // counts as a failure rather than a normal end.
    if (!got.value) {
      if (ctx.Err()) return Error::New("Compact error: " + ctx.Err().Message());
      break;  // closed
    }
    // An error carried inside a chunk aborts the compaction, and any text received so far is
    // dropped.
    if (got.value->Err) return Error::New("Compact error: " + got.value->Err.Message());
    summary += got.value->Delta;
    if (got.value->Done) break;
  }
  // A blank summary would replace the whole conversation with nothing.
  if (text::TrimSpace(summary).empty()) return Error::New("Compact error: пустой ответ модели");
  return summary;
}

// Rounds each message down on its own, so the total can be below statsText's estimate: three
// 3-character messages count as 0 tokens here.
int compactTokens(const std::vector<providers::ChatMessage>& history) {
  int total = 0;
  for (const auto& msg : history) total += static_cast<int>(text::CodePointCount(msg.Content) / 4);
  return total;
}

// With no presets, returns usage help instead of an empty list.
std::string promptListText(const std::map<std::string, std::string>& prompts) {
  if (prompts.empty()) {
    return "Нет сохранённых промптов.\n\n/prompt save <name>  — сохранить текущий системный промпт\n/prompt <name>     "
           "  — "
           "применить пресет";
  }
  std::string out = format("Пресеты системных промптов (%d):\n", int(prompts.size()));
  for (const auto& [name, body] : prompts) {
    // Preset bodies are cut to 60 characters with an ellipsis so the list stays one line per
    // preset.
    out += "  • " + clean(name) + "\n    " + clean(text::Truncate(body, 60, "…")) + "\n";
  }
  return out +
         "\n/prompt <name>          — применить\n/prompt save <name>     — сохранить текущий\n/prompt del <name>      "
         "— "
         "удалить";
}

// A skill is marked active when its slug appears in the active list; active slugs are listed even
// when no installed skill matches them.
std::string skillsText(const std::vector<skills::InstalledSkill>& installed, const std::vector<std::string>& active) {
  std::string out = "## Skills\n\n";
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
    // Numbers start at 1 and are right-aligned to two digits; the entry whose ID equals current
    // gets a marker.
    out += format("  %2d. %s%s\n", ++i, clean(m.ID).c_str(), m.ID == current ? "  ◀ текущая" : "");
  }
  return out + "\n/model <id> — переключиться";
}

std::string switchListText(const std::vector<providers::Model>& agents, const std::string& current) {
  std::string out = "Доступные агенты Dust:\n";
  for (const auto& a : agents) {
    // Agent names are padded to 24 columns so the sId values line up.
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

// ---- The commands against the chat screen ----

namespace {

// Builds a self-contained copy of the conversation so the export command can run off the loop
// without touching the Model.
ExportConversation exportCopy(const Model& m, const std::vector<turn>& turns, const std::string& providerName,
                              const std::string& modelID, const std::string& title) {
  ExportConversation c;
  c.title = title;
  c.providerName = providerName;
  c.modelName = m.ModelName();
  c.modelID = modelID;
  c.exportedAt = Now();
  for (const auto& t : turns) {
    // Any role other than user or tool is exported as an assistant turn.
    ExportRole role = t.role == roleUser   ? ExportRole::User
                      : t.role == roleTool ? ExportRole::Tool
                                           : ExportRole::Assistant;
    c.turns.push_back({role, t.label, t.content});
  }
  return c;
}

// Reads leading decimal digits: "12abc" gives 12, "abc" and "" give 0. Reading stops once n
// reaches 100000000, so the result stays below 1,000,000,000 and fits in an int.
int leadingInt(std::string_view s) {
  int n = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000; ++i) n = n * 10 + (s[i] - '0');
  return i == 0 ? 0 : n;
}

// A whole number > 0 written alone, or 0.
int wholeNumber(std::string_view s) {
  // Accepts only 1 to 9 digits and nothing else: "5" gives 5, "5x" and "1234567890" give 0, and
  // "0" gives 0.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return leadingInt(s);
}

}  // namespace

// Returns the command word and its trimmed arguments for single-line input starting with "/":
// "/clear 3" gives {"clear", "3"}. Only a space separates the word from the arguments.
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

namespace {

// Splits UTF-8 into code points; a decode length below 1 still advances one byte, so malformed
// input cannot stall the loop.
std::vector<int> codePoints(std::string_view s) {
  std::vector<int> out;
  for (std::size_t pos = 0; pos < s.size();) {
    int cp = 0;
    pos += static_cast<std::size_t>(std::max(text::DecodeRune(s, pos, cp), 1));
    out.push_back(cp);
  }
  return out;
}

// Edits (insertions, deletions, substitutions) between two texts, by code point.
std::size_t editDistance(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// Suggests the closest trigger among the general commands and those of the current provider. The
// typed word is lowercased, the triggers are compared as stored, and on a tie the earlier table
// entry wins because the comparison is strict.
std::string unknownCommandText(const std::string& word, std::string_view providerID) {
  const auto lowered = codePoints(text::ToLower(word));
  const slashCmd* best = nullptr;
  std::size_t bestDistance = 0;
  for (const auto& c : allSlashCmds()) {
    if (!c.ProviderID.empty() && c.ProviderID != providerID) continue;
    auto d = editDistance(lowered, codePoints(c.Trigger));
    if (!best || d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  std::string out = "Неизвестная команда /" + clean(word) + " — сообщение не отправлено.";
  if (best) out += "\nБлижайшая: /" + best->Trigger + " — " + best->Description;
  return out + "\n/help — список команд";
}

// Returns an empty command so a handler can end with "return Notice(...)".
ui::Cmd SlashCommands::Notice(Model& m, const std::string& content, bool isError) {
  m.conv_.AddNotice(content, isError);
  m.refreshViewport();
  m.followIfAuto();
  return {};
}

void SlashCommands::TurnsCut(Model& m) {
  // The conversation's revision tells the view that turns went: it draws anew.
  m.refreshViewport();
  m.followIfAuto();
}

ui::Cmd SlashCommands::HandleKey(Model& m, const ui::KeyMsg& key, bool& consumed) {
  // Keys are treated as consumed unless the end of this method is reached.
  consumed = true;
  const auto& k = key.name;
  if (k == "ctrl+r" || k == "ctrl+z") {
    // Retry and undo keys are swallowed while an answer streams, so they neither run nor reach the
    // text area.
    if (m.streaming_) return {};
    return Run(m, k == "ctrl+r" ? "retry" : "undo", "");
  }
  if (m.slash_.Active()) {
    if (k == "up") {
      m.slash_.Up();
      return {};
    }
    if (k == "down") {
      m.slash_.Down();
      return {};
    }
    if (k == "esc") {
      m.slash_.Close();
      return {};
    }
    // Tab is consumed even when the menu has no completion to offer.
    if (k == "tab") {
      if (auto text = m.slash_.Completion()) {
        m.textarea_.SetValue(*text);
        AfterInput(m);
      }
      return {};
    }
    // Enter picks the highlighted menu entry only when not streaming and the menu is listing
    // entries; the entry's message is sent back through the loop.
    if (k == "enter" && !m.streaming_ && m.slash_.Lists()) {
      auto selected = *m.slash_.Selection();
      m.textarea_.Reset();
      m.slash_.Close();
      return ui::Yield(ui::Msg(selected));
    }
  }
  // "/word" that the menu did not take is a command typed in full, or a mistyped one:
  // either way it is not a message for the model.
  if (k == "enter" && !m.streaming_ && !m.pasteMode_) {
    // A typed command runs only when its trigger is among the commands filterSlashCmds returns for
    // an empty prefix and this provider; the lookup is exact and case-sensitive.
    if (auto typed = commandWord(m.textarea_.Value())) {
      const std::string providerID = ProviderID(m);
      for (const auto& c : filterSlashCmds("", providerID)) {
        if (c.Trigger != typed->first) continue;
        m.textarea_.Reset();
        m.slash_.Close();
        return ui::Yield(ui::Msg(slashExecuteMsg{c.Trigger, typed->second}));
      }
      // An unknown command leaves the text in the input so it can be corrected.
      return Notice(m, unknownCommandText(typed->first, providerID), true);
    }
  }
  consumed = false;
  return {};
}

void SlashCommands::AfterInput(Model& m) {
  // Keeps the menu in step with the input; without a provider, the provider ID is empty.
  m.slash_.Refresh(m.textarea_.Value(), m.provider_ ? m.provider_->ID() : "");
}

namespace {

// Remembers the model last used with a provider; the preferences file is written off the loop.
ui::Cmd rememberModelCmd(const std::string& providerID, const std::string& model) {
  // The command produces an empty message, so nothing comes back to the screen when the write
  // finishes.
  return ui::Cmd([providerID, model]() -> ui::Msg {
    store::prefs::SetLastModel(providerID, model);
    return {};
  });
}

}  // namespace

ui::Cmd SlashCommands::HandleMsg(Model& m, const ui::Msg& msg, bool& handled) {
  // Messages not listed here fall through to the end, where handled is cleared.
  handled = true;
  if (auto* e = msg.As<slashExecuteMsg>()) return Run(m, e->trigger, e->args);
  if (auto* r = msg.As<slashResultMsg>()) return Notice(m, r->content, r->isError);
  if (auto* read = msg.As<promptFileReadMsg>()) {
    if (!read->file.ok()) return Notice(m, "Ошибка чтения файла: " + clean(read->file.error().Message()), true);
    // The system prompt is trimmed after PromptFileRead, and the count in the notice is taken
    // after trimming.
    m.settings_.PromptFileRead(read->file.value().text, read->file.value().shownPath);
    // The panel keeps a file's text as it is; a command-loaded prompt goes in trimmed.
    m.settings_.SystemPrompt = trimmed(m.settings_.SystemPrompt);
    return Notice(m,
                  format("✓ Системный промпт загружен из файла %s (%d симв.)", clean(text::Quote(read->path)).c_str(),
                         int(text::CodePointCount(m.settings_.SystemPrompt))));
  }
  if (auto* preset = msg.As<promptPresetMsg>()) {
    const auto& a = preset->name;
    if (!preset->found) {
      return Notice(m, "Пресет " + clean(text::Quote(a)) + " не найден. /prompt list — список доступных", true);
    }
    // A preset body is applied as stored, without trimming.
    m.settings_.SystemPrompt = preset->body;
    return Notice(m,
                  "✓ Применён пресет " + clean(text::Quote(a)) + "\nСистемный промпт активен для следующих сообщений.");
  }
  if (auto* switched = msg.As<agentSwitchedMsg>()) {
    if (switched->err) return Notice(m, "Ошибка: " + clean(switched->err.Message()), true);
    const auto& args = switched->agentID;
    // An agent switch records the agent ID as both model ID and model name.
    m.modelID_ = args;
    m.modelName_ = args;
    m.streamPane_.SetModelName(m.modelName_);
    return ui::Batch(
        Notice(m, "✓ Агент переключён: " + clean(args) + "\nСледующее сообщение создаст новый conversation."),
        rememberModelCmd(m.provider_ ? m.provider_->ID() : "", args));
  }
  if (auto* c = msg.As<contextLoadedMsg>()) {
    m.conv_.AddUser(c->content);
    return Notice(m, c->summary);
  }
  if (auto* d = msg.As<compactDoneMsg>()) {
    // The history may have moved on while the summary was made: what was added after
    // the summarised copy stays; a history cut meanwhile no longer matches the summary.
    const auto& history = m.conv_.History();
    // The summarised copy must still be an exact prefix of the live history; otherwise nothing is
    // replaced.
    if (history.size() < d->compacted.size() ||
        !std::equal(d->compacted.begin(), d->compacted.end(), history.begin())) {
      return Notice(m, "Compact error: история изменилась во время сжатия", true);
    }
    // The compacted prefix becomes two messages: the current system prompt and the summary as an
    // assistant turn; messages added after the copy stay after them.
    m.conv_.ReplaceHistoryPrefix(d->compacted.size(),
                                 {{"system", m.settings_.SystemPrompt, "", {}}, {"assistant", d->summary, "", {}}});
    // The full conversation stays in its saved session, which can still be resumed; the
    // compacted one goes on as a new session from the next save.
    m.sessID_.clear();
    // Saved tokens are the earlier estimate minus the summary's length / 4, never below 0: 1000
    // before and an 800-character summary give 800.
    int saved = std::max(0, d->toksBefore - static_cast<int>(text::CodePointCount(d->summary) / 4));
    return Notice(
        m, format("Context compacted. Saved ~%d tokens.\n\n---Summary---\n%s", saved, clean(d->summary).c_str()));
  }
  handled = false;
  return {};
}

ui::Cmd SlashCommands::ExportMarkdown(Model& m) {
  // The copy is taken on the loop; only the file write runs in the command.
  auto conversation = exportCopy(m, m.conv_.Turns(), m.providerName_, m.modelID_, m.title_);
  return ui::Cmd([conversation = std::move(conversation)]() -> ui::Msg {
    auto result = chat::ExportMarkdown(conversation);
    if (!result.ok()) return exportErrMsg{result.error()};
    return exportDoneMsg{pathText(result.value())};
  });
}

// Runs ListModels off the loop with a 10-second timeout derived from the Model's life context. The
// render function also runs in the command, so it captures copies of anything it needs.
ui::Cmd SlashCommands::Listing(Model& m, std::string failure,
                               std::function<std::string(const std::vector<providers::Model>&)> render) {
  auto provider = m.provider_;
  Context life = m.life_;
  return ui::Cmd([provider, life, failure = std::move(failure), render = std::move(render)]() -> ui::Msg {
    auto [ctx, cancel] = Context::WithTimeout(life, std::chrono::seconds(10));
    auto models = provider->ListModels(ctx);
    // The timeout's cancel is called right after the listing returns, on success and on failure.
    cancel();
    if (!models.ok()) return slashResultMsg{failure + clean(models.error().Message()), true};
    return slashResultMsg{render(models.value()), false};
  });
}

std::string SlashCommands::ProviderID(const Model& m) { return m.provider_ ? m.provider_->ID() : ""; }

// Each entry is trigger, argument hint, description, provider ID (empty for every provider), help
// lines, handler. The order sets the help order, the tie-break for suggestions and which entry Run
// finds first.
const std::vector<slashCmd>& SlashCommands::Table() {
  using Args = const std::string&;
  // Built once on first use and shared by Run, allSlashCmds and the help text.
  static const std::vector<slashCmd> table = {
      {"help",
       "",
       "Справка по командам",
       "",
       {{"/help", "справка"}},
       [](Model& m, Args) { return Notice(m, helpText()); }},
      {"stats",
       "",
       "Статистика разговора",
       "",
       {},
       [](Model& m, Args) { return Notice(m, statsText(m.conv_.History(), m.providerName_, m.modelID_)); }},
      {"compact",
       "",
       "Сжать контекст (AI суммаризует историю)",
       "",
       {},
       [](Model& m, Args) -> ui::Cmd {
         // Compaction needs at least four history messages.
         if (m.conv_.History().size() < 4) {
           return Notice(m, "Not enough history to compact (need at least 4 messages).");
         }
         // The history copy travels with compactDoneMsg so HandleMsg can check that it is still a
         // prefix of the live history.
         auto copy = m.conv_.History();
         int before = compactTokens(copy);
         auto request = compactRequest(m.settings_.SystemPrompt, copy, m.modelID_);
         auto provider = m.provider_;
         Context life = m.life_;
         return ui::Cmd([provider, life, request, copy = std::move(copy), before]() -> ui::Msg {
           auto summary = collectSummary(life, *provider, request);
           if (!summary.ok()) return slashResultMsg{clean(summary.error().Message()), true};
           return compactDoneMsg{summary.value(), before, copy};
         });
       }},
      {"clear",
       "[n]",
       "Очистить историю (или последние n сообщений)",
       "",
       {{"/clear [n]", "очистить чат (или последние n сообщений)"}},
       [](Model& m, Args args) -> ui::Cmd {
         // Only a plain whole number clears the last n messages; anything else, including "0" or
         // "abc", clears the whole conversation.
         int n = wholeNumber(args);
         if (n > 0) {
           int removed = m.conv_.ClearLast(n);
           TurnsCut(m);
           return Notice(m, format("↩ Удалено %d сообщений", removed));
         }
         // A full clear also drops the streaming buffer and the session ID, so the next save
         // starts a new session.
         m.conv_.Clear();
         m.streamBuf_.clear();
         m.sessID_.clear();
         m.title_ = "Chat / " + m.modelName_;
         TurnsCut(m);
         return {};
       }},
      {"share",
       "",
       "Экспорт чата в HTML-файл",
       "",
       {{"/share", "экспорт чата в красивый HTML-файл"}},
       [](Model& m, Args) {
         // The HTML export runs off the loop; ShareNoticeText turns either outcome into the
         // notice, flagged as an error when the export failed.
         auto conversation = exportCopy(m, m.conv_.Turns(), m.providerName_, m.modelID_, m.title_);
         return ui::Cmd([conversation = std::move(conversation)]() -> ui::Msg {
           auto result = chat::ExportHTML(conversation);
           return slashResultMsg{clean(ShareNoticeText(result)), !result.ok()};
         });
       }},
      {"retry",
       "",
       "Повторить последний запрос",
       "",
       {{"/retry", "повторить последний запрос заново"}},
       [](Model& m, Args) -> ui::Cmd {
         // The text CutForRetry returns is sent again through sendMessage after the view is
         // redrawn.
         auto text = m.conv_.CutForRetry();
         if (!text) return Notice(m, "Нечего повторять — история пуста", true);
         TurnsCut(m);
         return m.sendMessage(*text);
       }},
      {"undo",
       "",
       "Отменить последнее сообщение",
       "",
       {{"/undo", "отменить последнее сообщение (user + AI ответ)"}},
       [](Model& m, Args) -> ui::Cmd {
         auto removed = m.conv_.CutLastUserTurn();
         if (!removed) return Notice(m, "Нечего отменять — история пуста", true);
         TurnsCut(m);
         // The undone text is cut to 40 characters with an ellipsis for the notice.
         return Notice(
             m, "↩ Отменено: «" + clean(text::Truncate(*removed, 40, "…")) + "»\nСледующий ответ AI будет пересчитан.");
       }},
      {"context",
       "<path>",
       "Добавить содержимое файла(ов) в чат",
       "",
       {{"/context <path>", "добавить файл(ы) в контекст (glob поддерживается)"}},
       &SlashCommands::LoadContextCmd},
      {"copy",
       "[n]",
       "Скопировать ответ AI в буфер обмена",
       "",
       {{"/copy [n]", "скопировать последний ответ AI (или n-й)"}},
       [](Model& m, Args args) -> ui::Cmd {
         // Only the model's answers: never a notice, a failure or a stopped answer.
         auto target = m.conv_.Answer(leadingInt(args));
         if (!target) return Notice(m, "Нет ответов для копирования", true);
         Context life = m.life_;
         // The clipboard write runs off the loop with the text copied into the command.
         return ui::Cmd([life, text = *target]() -> ui::Msg {
           auto copied = CopyText(life, text);
           if (!copied.ok()) return clipboardErrMsg{copied.error()};
           return clipboardDoneMsg{copied.value()};
         });
       }},
      {"export",
       "",
       "Экспорт чата в Markdown",
       "",
       {{"/export", "экспорт в Markdown (~/Documents/zelvik-exports)"}},
       [](Model& m, Args) { return ExportMarkdown(m); }},
      {"model",
       "[list|<id>]",
       "Модель: инфо, список, переключение",
       "",
       {{"/model", "инфо о модели"},
        {"/model list", "список моделей провайдера"},
        {"/model <id>", "переключить модель (история сохраняется)"}},
       [](Model& m, Args args) -> ui::Cmd {
         // Without arguments, shows the provider, the model and the number of turns.
         if (args.empty()) {
           return Notice(
               m, format("Провайдер: %s\nМодель:    %s\nСообщений: %d\n\n/model list      — список доступных "
                         "моделей\n/model <id>      — переключиться на другую модель",
                         clean(m.providerName_).c_str(), clean(m.modelID_).c_str(), int(m.conv_.Turns().size())));
         }
         if (args == "list") {
           std::string name = m.providerName_, current = m.modelID_;
           return Listing(m, "Ошибка загрузки моделей: ", [name, current](const auto& models) {
             return modelListText(models, name, current);
           });
         }
         // Any other argument is taken as a model ID without checking it against the provider's
         // list.
         m.modelID_ = args;
         auto slash = args.rfind('/');
         // The shown name is the part after the last '/': "vendor/model-x" gives "model-x".
         m.modelName_ = slash == std::string::npos ? args : args.substr(slash + 1);
         m.streamPane_.SetModelName(m.modelName_);
         return ui::Batch(Notice(m, "✓ Модель переключена на: " + clean(args) + "\nИстория разговора сохранена."),
                          rememberModelCmd(ProviderID(m), args));
       }},
      {"prompt",
       "[list|<name>|save <name>|del <name>|file <path>]",
       "Системные промпты-пресеты",
       "",
       {{"/prompt list", "список пресетов системных промптов"},
        {"/prompt <name>", "применить пресет"},
        {"/prompt save <name>", "сохранить текущий промпт"},
        {"/prompt del <name>", "удалить пресет"},
        {"/prompt file <path>", "загрузить системный промпт из файла"}},
       &SlashCommands::PromptCmd},
      {"new",
       "",
       "Новый чат (Dust: новый conversation; другие: service picker)",
       "",
       {{"/new", "новый чат"}},
       [](Model& m, Args) -> ui::Cmd {
         // For "dust" the conversation is reset when the provider supports ConversationState, and
         // the screen stays; other providers go back to the service picker.
         if (ProviderID(m) == "dust") {
           if (auto r = providers::As<providers::ConversationState>(m.provider_)) r->ResetConversation();
           return Notice(m,
                         "✓ Новый conversation с тем же агентом.\nСледующее сообщение создаст новый conversation в "
                         "Dust.\nДля смены агента: /switch <agent_id>");
         }
         return m.leaveTo(ScreenServicePicker);
       }},
      {"exit", "", "Выйти к выбору сервиса", "", {}, [](Model& m, Args) { return m.leaveTo(ScreenServicePicker); }},
      {"skills",
       "[list]",
       "Список активных скиллов",
       "",
       {},
       [](Model&, Args) {
         // Listing the skills and reading the active list both run off the loop; a failed listing
         // shows as no installed skills.
         return ui::Cmd([]() -> ui::Msg {
           auto installed = skills::ListInstalled();
           return slashResultMsg{skillsText(installed.ok() ? installed.value() : std::vector<skills::InstalledSkill>{},
                                            store::prefs::GetActiveSkills()),
                                 false};
         });
       }},
      {"switch",
       "[<agent_id>]",
       "Сменить агента Dust",
       "dust",
       {},
       [](Model& m, Args args) -> ui::Cmd {
         if (args.empty()) {
           std::string current = m.modelID_;
           return Listing(m, "Ошибка загрузки агентов: ", [current](const auto& agents) {
             return switchListText(agents, current);
           });
         }
         // Switching needs the Agents interface; the service answer comes back as agentSwitchedMsg
         // and is applied in HandleMsg.
         auto switcher = providers::As<providers::Agents>(m.provider_);
         if (!switcher) return Notice(m, "Провайдер не поддерживает /switch", true);
         // The switch asks the service: it runs as a command and the answer comes back.
         return ui::Cmd([switcher, life = m.life_, args]() -> ui::Msg {
           return agentSwitchedMsg{args, switcher->SwitchAgent(life, args)};
         });
       }},
      {"resume",
       "[<conversation_id>]",
       "Возобновить Dust conversation",
       "dust",
       {{"/resume <id>", "возобновить conversation"}},
       [](Model& m, Args args) -> ui::Cmd {
         if (args.empty()) {
           return Notice(m,
                         "Использование: /resume <conversation_id>\nИдентификатор conversation виден в Dust web UI "
                         "или через /conversation id",
                         true);
         }
         // The conversation ID is set locally and not checked with the service.
         auto setter = providers::As<providers::ConversationState>(m.provider_);
         if (!setter) return Notice(m, "Провайдер не поддерживает /resume", true);
         setter->SetConversationID(args);
         return Notice(m, "✓ Conversation ID установлен: " + clean(args));
       }},
      {"conversation",
       "new|id",
       "Управление Dust conversation",
       "dust",
       {{"/conversation new", "новый conversation"}, {"/conversation id", "текущий conversation ID"}},
       [](Model& m, Args args) -> ui::Cmd {
         // Without ConversationState support, "id" gets a plain notice, not an error.
         if (args == "id") {
           auto ider = providers::As<providers::ConversationState>(m.provider_);
           if (!ider) return Notice(m, "Провайдер не поддерживает conversations");
           auto id = ider->ConversationID();
           return Notice(m,
                         "Conversation ID: " + (id.empty() ? std::string("(нет активного conversation)") : clean(id)));
         }
         if (args == "new") {
           // Resetting is skipped silently when the provider lacks ConversationState, but the
           // confirmation is still shown.
           if (auto r = providers::As<providers::ConversationState>(m.provider_)) r->ResetConversation();
           return Notice(m, "✓ Новый conversation будет создан при следующем сообщении");
         }
         return Notice(m, "Использование: /conversation new | /conversation id", true);
       }},
      {"agents",
       "",
       "Список доступных Dust агентов",
       "dust",
       {{"/agents", "список агентов"}},
       [](Model& m, Args) {
         return Listing(m, "Ошибка загрузки агентов: ", [](const auto& agents) { return agentsListText(agents); });
       }},
      {"attach", "<path>", "Добавить файл к сообщению (alias /context)", "dust", {}, &SlashCommands::LoadContextCmd},
      {"auto",
       "",
       "Переключить авто-одобрение tool calls",
       "dust",
       {},
       [](Model& m, Args) {
         // Toggles the flag and reports the new state.
         m.autoApproveTools_ = !m.autoApproveTools_;
         return Notice(m,
                       std::string("✓ Авто-одобрение tool calls: ") + (m.autoApproveTools_ ? "включено" : "выключено"));
       }},
  };
  return table;
}

ui::Cmd SlashCommands::LoadContextCmd(Model& m, const std::string& args) {
  // Arguments are trimmed; an empty path shows usage with examples instead of reading anything.
  std::string path = trimmed(args);
  if (path.empty()) {
    return Notice(
        m, "Использование: /context <путь>\nПримеры:\n  /context main.go\n  /context ./src/*.go\n  /context .", true);
  }
  // The working folder is read inside the command; when it cannot be read, the files are shown by
  // the paths as given.
  return ui::Cmd([path]() -> ui::Msg {
    std::error_code ec;
    auto workDir = fs::current_path(ec);
    auto loaded = loadContext(path, ec ? fs::path() : workDir);
    if (!loaded.ok()) return slashResultMsg{loaded.error().Message(), true};
    return loaded.value();
  });
}

ui::Cmd SlashCommands::PromptCmd(Model& m, const std::string& args) {
  std::string a = trimmed(args);
  // A bare "/prompt" lists presets, the same as "/prompt list".
  if (a.empty() || a == "list") {
    return ui::Cmd([]() -> ui::Msg { return slashResultMsg{promptListText(store::prefs::GetPrompts()), false}; });
  }
  // Subcommands need a following space: a bare "save", "del" or "file" falls through to the preset
  // lookup under that name.
  if (a.starts_with("save ")) {
    std::string name = trimmed(a.substr(5));
    if (name.empty()) return Notice(m, "Использование: /prompt save <name>", true);
    std::string body = trimmed(m.settings_.SystemPrompt);
    // An empty system prompt is saved as placeholder text, so the preset is never empty.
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
    return ui::Cmd([name]() -> ui::Msg {
      store::prefs::DeletePrompt(name);
      return slashResultMsg{"✓ Пресет " + clean(text::Quote(name)) + " удалён", false};
    });
  }
  if (a.starts_with("file ")) {
    std::string path = trimmed(a.substr(5));
    if (path.empty()) return Notice(m, "Использование: /prompt file <path>", true);
    // The path is normalised lexically ("./prompts/../p.txt" becomes "p.txt"), and one trailing
    // separator is removed unless the path is a single character.
    std::string cleaned = pathText(fs::path(std::u8string(path.begin(), path.end())).lexically_normal());
    if (cleaned.size() > 1 && (cleaned.ends_with("/") || cleaned.ends_with("\\"))) cleaned.pop_back();
    return ui::Cmd([cleaned]() -> ui::Msg { return promptFileReadMsg{cleaned, ReadPromptFile(cleaned)}; });
  }
  // Anything else is an exact preset name; the lookup runs off the loop and its outcome goes to
  // HandleMsg as promptPresetMsg.
  return ui::Cmd([a]() -> ui::Msg {
    auto prompts = store::prefs::GetPrompts();
    auto it = prompts.find(a);
    if (it == prompts.end()) return promptPresetMsg{a, false, ""};
    return promptPresetMsg{a, true, it->second};
  });
}

// Linear search through the table; the first entry with an equal trigger runs, and an unknown
// trigger yields an empty command.
ui::Cmd SlashCommands::Run(Model& m, const std::string& trigger, const std::string& args) {
  for (const auto& c : Table()) {
    if (c.Trigger == trigger) return c.handler(m, args);
  }
  return {};
}

// Gives code outside SlashCommands the same static table Run uses.
const std::vector<slashCmd>& allSlashCmds() { return SlashCommands::Table(); }

}  // namespace zelvik::screens::chat
