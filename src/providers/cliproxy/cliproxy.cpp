/*
 * Implements the cliproxy provider by delegating to an Anthropic-compatible adapter aimed at the
 * proxy, while a Manager built from the same settings supplies the resolved address and key. Model
 * IDs are trimmed and mapped through resolveModelAlias before preflight and chat, and ListModels
 * can fall back to a fixed list. Chat hands the adapter's chunk channel to a pooled task that
 * relays every chunk into a fresh channel, turning a refused connection into a final error that
 * tells the user to start the proxy.
 */
#include "providers/cliproxy/cliproxy.h"

#include "core/task_pool.h"
#include "core/text.h"
#include "net/client.h"

namespace zelvik::providers::cliproxy {

namespace {

// Chunks the relay channel can hold ahead of the reader.
constexpr std::size_t kRelayCapacity = 64;
constexpr std::chrono::seconds kHealthDialLimit{2};

#ifdef _WIN32
// On Windows the chat error names both the Windows and the Mac program; other builds name the
// command.
constexpr const char* kChatStartHint = "start CLIProxyAPI.exe (Windows) or VibeProxy.app (Mac) first";
#else
constexpr const char* kChatStartHint = "start cli-proxy-api first";
#endif

// Used by the health check and the relay, so their hint follows ProgramName, e.g. "start
// cli-proxy-api" followed by "first" on non-Windows builds.
std::string StartHint() { return std::string("start ") + ProgramName + " first"; }

}  // namespace

// Served when the proxy lists no models or refuses the connection; its first entry is also the
// model Chat sends when the request names none.
const std::vector<Model>& fallbackModels() {
  static const std::vector<Model> models = {
      {.ID = "claude-sonnet-4-6", .Name = "Claude Sonnet 4.6"},
      {.ID = "claude-opus-4-6-thinking", .Name = "Claude Opus 4.6 + Thinking"},
      {.ID = "gemini-3-pro-high", .Name = "Gemini 3 Pro"},
      {.ID = "gemini-3-flash", .Name = "Gemini 3 Flash"},
  };
  return models;
}

// Exact, case-sensitive match only: "gemini-claude-opus-4-5-thinking" becomes
// "claude-opus-4-6-thinking", while an ID with surrounding spaces or any unknown ID comes back as
// given, which is why callers trim first.
std::string resolveModelAlias(std::string_view id) {
  static const std::vector<std::pair<std::string_view, std::string_view>> aliases = {
      {"gemini-claude-sonnet-4-5", "claude-sonnet-4-6"},
      {"gemini-claude-sonnet-4-5-thinking", "claude-sonnet-4-6"},
      {"gemini-claude-opus-4-5-thinking", "claude-opus-4-6-thinking"},
      {"gemini-3-pro-image-preview", "gemini-3-pro-high"},
  };
  for (const auto& [from, to] : aliases) {
    if (id == from) return std::string(to);
  }
  return std::string(id);
}

bool isConnRefused(const Error& err) { return err.Is(ErrorKind::ConnectionRefused); }

// custom_ is judged on the caller's raw BaseURL, before WithDefaults fills in the default, so a
// blank or whitespace-only setting counts as not custom.
Provider::Provider(Settings settings) : custom_(!text::TrimSpace(settings.BaseURL).empty()) {
  manager_ = std::make_shared<Manager>(std::move(settings));
  // The adapter and baseURL_ both take the manager's defaulted settings, so all three agree on
  // address and key.
  const Settings& resolved = manager_->settings();
  baseURL_ = resolved.BaseURL;
  adapter_ = anthropiccompat::New(anthropiccompat::Config{.ID = "cliproxy",
                                                          .Name = "CLIProxy / Antigravity",
                                                          .Kind = KindChat,
                                                          .BaseURL = resolved.BaseURL,
                                                          .APIKey = resolved.APIKey,
                                                          .RequiresKey = false});
}

std::shared_ptr<Provider> New(Settings settings) { return std::make_shared<Provider>(std::move(settings)); }

Error Provider::CheckHealth(const Context& ctx) {
  // A TCP dial bounded by two seconds; it shows that something listens on host:port, not that it
  // is the proxy or that it is signed in.
  if (auto err = net::DialTCP(ctx, extractHost(baseURL_), kHealthDialLimit)) {
    return Error::WithText(err, "CLIProxy not running on " + baseURL_ + " — " + StartHint());
  }
  return {};
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto listed = adapter_->ListModels(ctx);
  // A non-empty listing wins; an empty listing or a refused connection yields the fixed list, and
  // any other error is passed up unchanged.
  if (listed.ok() && !listed.value().empty()) return listed;
  if (listed.ok() || isConnRefused(listed.error())) return fallbackModels();
  return listed.error();
}

Error Provider::PreflightModel(const Context& ctx, const std::string& model) {
  return adapter_->PreflightModel(ctx, resolveModelAlias(text::TrimSpace(model)));
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  ChatRequest sent = request;
  // An empty model takes the first fallback entry; the trimmed name then goes through the alias
  // table, e.g. "gemini-claude-sonnet-4-5" is sent as "claude-sonnet-4-6".
  std::string model = sent.Model.empty() ? fallbackModels().front().ID : sent.Model;
  sent.Model = resolveModelAlias(text::TrimSpace(model));
  auto upstream = adapter_->Chat(ctx, sent);
  if (!upstream.ok()) {
    // Only a refused connection gets the start hint; other failures are returned as the adapter
    // made them.
    if (isConnRefused(upstream.error())) {
      return Error::WithText(upstream.error(), "CLIProxy not running on " + baseURL_ + " — " + kChatStartHint);
    }
    return upstream.error();
  }
  auto [sender, receiver] = MakeChunkChannel(kRelayCapacity);
  // Copies every chunk; ends when the adapter's channel closes, the context ends or our
  // reader leaves (dropping `from` then abandons the adapter's channel too).
  TaskPool::Shared().Submit([ctx, from = std::move(upstream.value()), to = std::move(sender)]() mutable {
    for (;;) {
      auto got = from.Receive(ctx);
      if (got.status != ReceiveStatus::Value) return;
      auto chunk = std::move(*got.value);
      // A refused connection mid-stream ends the relay with one Done chunk carrying the hint in
      // place of the adapter's own error.
      if (chunk.Err && isConnRefused(chunk.Err)) {
        ChatChunk last;
        last.Err = Error::WithText(chunk.Err, "CLIProxy not running — " + StartHint());
        last.Done = true;
        to.Send(ctx, std::move(last));
        return;
      }
      // Any send result other than Sent ends the task, so it stops once the reader is gone or the
      // context ends.
      if (to.Send(ctx, std::move(chunk)) != SendResult::Sent) return;
    }
  });
  return receiver;
}

}  // namespace zelvik::providers::cliproxy
