#include "providers/devin/devin.h"

#include <functional>
#include <mutex>
#include <utility>

#include "core/json.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "net/client.h"
#include "net/json_http.h"
#include "net/status_error.h"
#include "net/url.h"
#include "platform/hosts.h"
#include "providers/devin/session_text.h"
#include "providers/devin/turn.h"

namespace zelvik::providers::devin {

struct Provider::State {
  Settings settings;
  net::Client client;

  mutable std::mutex mu;  // guards the three below; never held across a request
  std::string apiKey;
  std::string sessionID;
  std::string sessionURL;

  std::string key() const {
    std::lock_guard lock(mu);
    return apiKey;
  }
  std::string url() const {
    std::lock_guard lock(mu);
    return sessionURL;
  }
};

namespace {

using State = Provider::State;

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

net::ExtraHeaders authHeaders(const std::string& key) {
  if (key.empty()) return {};
  return {{"Authorization", "Bearer " + key}};
}

Error listSessions(const State& state, const Context& ctx, const std::string& key) {
  Json answer;
  auto err = net::GetJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions?limit=1&offset=0", authHeaders(key),
                          answer);
  if (err) return wrapDevinErr(state.settings, "list sessions", err);
  return {};
}

// The session's address: the identifier checked once more and escaped, whatever its source.
Result<std::string> sessionAddress(const State& state, const std::string& id) {
  if (!isSafeSessionID(id)) {
    return Error::New("Devin v1: unusable session_id " + text::Quote(id), ErrorKind::InvalidInput);
  }
  return state.settings.BaseURL + "/v1/sessions/" + net::EscapePathSegment(id);
}

Result<Json> getSessionDetails(State& state, const Context& ctx, const std::string& id) {
  auto address = sessionAddress(state, id);
  if (!address.ok()) return address.err;
  Json details;
  auto err = net::GetJSON(ctx, state.client, address.value, authHeaders(state.key()), details);
  if (err) return wrapDevinErr(state.settings, "get session", err);
  auto url = trimmed(json::GetString(details, "url"));
  if (!url.empty()) {
    std::lock_guard lock(state.mu);
    if (state.sessionID == id) state.sessionURL = url;
  }
  return details;
}

struct Prepared {
  std::string sessionID;
  TurnStart start;
  bool created = false;  // a new session: its link goes with the first answer
};

Result<Prepared> prepareSession(State& state, const Context& ctx, const std::string& message, bool fresh) {
  std::string id;
  {
    std::lock_guard lock(state.mu);
    if (fresh) {
      state.sessionID.clear();
      state.sessionURL.clear();
    }
    id = state.sessionID;
  }
  if (!id.empty()) {
    auto details = getSessionDetails(state, ctx, id);
    if (!details.ok()) return details.err;
    Prepared prepared{id, turnStartOf(details.value)};
    auto address = sessionAddress(state, id);
    if (!address.ok()) return address.err;
    auto err = net::PostJSON(ctx, state.client, address.value + "/message", authHeaders(state.key()),
                             Json{{"message", message}}, nullptr);
    // The session is kept after a failed post: the next message goes to it again.
    if (err) return wrapDevinErr(state.settings, "send message", err);
    return prepared;
  }
  Json created;
  auto err = net::PostJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions", authHeaders(state.key()),
                           Json{{"prompt", message}, {"idempotent", false}}, &created);
  if (err) return wrapDevinErr(state.settings, "create session", err);
  id = trimmed(json::GetString(created, "session_id"));
  if (id.empty()) return Error::New("Devin v1: empty session_id in create response");
  if (!isSafeSessionID(id)) {
    return Error::New("Devin v1: unusable session_id " + text::Quote(id) + " in create response",
                      ErrorKind::InvalidInput);
  }
  {
    std::lock_guard lock(state.mu);
    state.sessionID = id;
    state.sessionURL = trimmed(json::GetString(created, "url"));
  }
  return Prepared{id, {}, true};
}

// A web link fit to be shown: http(s), no spaces, controls or angle brackets.
std::string showableLink(const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return {};
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>') return {};
  }
  return url;
}

Error describeTerminalWithoutText(const State& state, const Json& details) {
  auto status = trimmed(json::GetString(details, "status_enum"));
  if (status.empty()) status = trimmed(json::GetString(details, "status"));
  if (status.empty()) status = "unknown";
  auto link = trimmed(json::GetString(details, "url"));
  if (link.empty()) link = state.url();
  if (link.empty()) return Error::New("Devin session ended (" + status + ") without text output in API response");
  return Error::New("Devin session ended (" + status + ") without text output in API response. Open session: " + link);
}

// A Devin message shown while Devin works, in the chat's "running <what>..." form: its
// first line, cut short.
std::string progressLine(const std::string& message) {
  auto clean = text::StripEscapes(sanitizeForTerminal(message));
  std::string_view first = text::TrimSpace(clean);
  first = first.substr(0, first.find('\n'));
  std::string line(text::TrimSpace(first));
  if (text::CodePointCount(line) > 100) line = text::CutCodePoints(line, 100) + "…";
  return "running Devin: " + line + "...";
}

// False once nobody reads the answer any more.
using Progress = std::function<bool(const std::string& message)>;

Result<std::string> finishTurn(const State& state, const Turn& turn, const Json& details) {
  auto answer = turn.Answer();
  if (answer.empty()) return describeTerminalWithoutText(state, details);
  return sanitizeForTerminal(answer);
}

Result<std::string> waitForTurnEnd(State& state, const Context& ctx, const Prepared& prepared,
                                   const Progress& progress) {
  auto [polling, cancel] = Context::WithTimeout(ctx, state.settings.AnswerWaitLimit);
  Turn turn(prepared.start);
  auto observe = [&](const Json& details) {
    auto messages = turn.Observe(details);
    // The message that ends the turn is its answer, not progress.
    if (turn.Ended() && !messages.empty()) messages.pop_back();
    for (const auto& message : messages) {
      if (!progress(message)) return false;
    }
    return true;
  };
  while (polling.SleepFor(state.settings.PollInterval)) {
    auto details = getSessionDetails(state, polling, prepared.sessionID);
    if (!details.ok()) {
      if (polling.Done()) break;
      if (isTransientPollErr(details.err)) continue;
      cancel();
      return details.err;
    }
    if (!observe(details.value)) {
      cancel();
      return Error::New("answer abandoned", ErrorKind::Cancelled);
    }
    if (turn.Ended()) {
      cancel();
      return finishTurn(state, turn, details.value);
    }
  }
  Error limit = polling.Err();
  cancel();

  // One last look with the caller's own context: the turn may have ended meanwhile.
  auto last = getSessionDetails(state, ctx, prepared.sessionID);
  if (last.ok() && observe(last.value) && turn.Ended()) return finishTurn(state, turn, last.value);
  if (!limit) limit = ctx.Err();
  auto link = showableLink(state.url());
  // Devin goes on in its session: the user can follow it there.
  if (!link.empty()) return Wrap(limit, "timed out waiting for Devin response (session goes on: " + link + ")");
  return Wrap(limit, "timed out waiting for Devin response");
}

std::string joinPrefixes(const Settings& settings, std::string_view suffix, std::string_view separator) {
  return settings.LegacyUserPrefix + std::string(suffix) + std::string(separator) + settings.LegacyPrefix +
         std::string(suffix);
}

bool hasPrefixFolded(const std::string& foldedKey, const std::string& prefix) {
  return !prefix.empty() && foldedKey.starts_with(text::ToLower(prefix));
}

}  // namespace

Error validateLegacyKeyFormat(const Settings& settings, const std::string& key) {
  auto folded = text::ToLower(text::TrimSpace(key));
  if (folded.empty()) return Error::New("Devin: API key is empty", ErrorKind::InvalidInput);
  if (hasPrefixFolded(folded, settings.ServiceUserPrefix)) {
    return Error::New("Devin v1 требует legacy key с префиксом " + joinPrefixes(settings, "", " или ") +
                          " (service-user " + settings.ServiceUserPrefix + "* не подходит)",
                      ErrorKind::InvalidInput);
  }
  if (hasPrefixFolded(folded, settings.LegacyUserPrefix) || hasPrefixFolded(folded, settings.LegacyPrefix)) return {};
  return Error::New("Devin v1 ожидает ключ формата " + joinPrefixes(settings, "...", " или "), ErrorKind::InvalidInput);
}

Error wrapDevinErr(const Settings& settings, const std::string& operation, const Error& err) {
  if (!err) return {};
  const std::string head = "Devin v1 " + operation + ": ";
  if (const auto* status = err.As<net::HTTPStatusError>()) {
    switch (status->Status) {
      case 401:
        return Error::WithText(
            err, head + "unauthorized (401) - проверьте legacy API key " + joinPrefixes(settings, "", "/"));
      case 403:
        if (text::Contains(text::ToLower(status->Msg), "unauthorized")) {
          return Error::WithText(err, head + "forbidden (403) - ключ не имеет доступа к v1 endpoints");
        }
        return Error::WithText(err, head + "forbidden (403)");
      case 402:
        return Error::WithText(err, head + "payment required (402) - проверьте биллинг");
      case 404:
        return Error::WithText(err, head + "not found (404) - session_id не найден");
      case 429:
        return Error::WithText(err, head + "rate limited (429)");
      default:
        break;
    }
  }
  return Wrap(err, "Devin v1 " + operation);
}

bool isTransientPollErr(const Error& err) {
  return err.Is(ErrorKind::Timeout) || err.Is(ErrorKind::UnexpectedEOF) || net::IsTransientHTTP(err);
}

std::string extractLastUserMessage(const ChatRequest& request) {
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user" && !text::TrimSpace(it->Content).empty()) return it->Content;
  }
  return {};
}

bool isFreshChat(const ChatRequest& request) {
  int users = 0;
  for (const auto& message : request.Messages) {
    if (message.Role == "user") {
      ++users;
    } else if (message.Role != "system") {
      return false;
    }
  }
  return users <= 1;
}

Provider::Provider(const std::string& apiKey, Settings settings) : state_(std::make_shared<State>()) {
  state_->client = net::Client(net::ClientOptions{.timeout = settings.RequestTimeout});
  state_->settings = std::move(settings);
  state_->apiKey = trimmed(apiKey);
}

void Provider::SetKey(const std::string& key) {
  std::lock_guard lock(state_->mu);
  state_->apiKey = trimmed(key);
}

std::string Provider::ConversationID() const {
  std::lock_guard lock(state_->mu);
  return state_->sessionID;
}

void Provider::SetConversationID(const std::string& id) {
  auto wanted = trimmed(id);
  std::lock_guard lock(state_->mu);
  state_->sessionID = isSafeSessionID(wanted) ? wanted : std::string();
  state_->sessionURL.clear();
}

void Provider::ResetConversation() {
  std::lock_guard lock(state_->mu);
  state_->sessionID.clear();
  state_->sessionURL.clear();
}

Error Provider::CheckHealth(const Context& ctx) {
  auto key = state_->key();
  if (auto err = validateLegacyKeyFormat(state_->settings, key)) return err;
  return listSessions(*state_, ctx, key);
}

Error Provider::ValidateKey(const Context& ctx, const std::string& key) {
  if (auto err = validateLegacyKeyFormat(state_->settings, key)) return err;
  return listSessions(*state_, ctx, trimmed(key));
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  if (auto err = CheckHealth(ctx)) return Wrap(err, "failed to connect to Devin API v1");
  return std::vector<Model>{
      {"devin", "Devin", 0,
       "Devin v1 sessions (legacy API key). Model preset is managed by Devin workspace/playbook."}};
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto message = extractLastUserMessage(request);
  if (message.empty()) return Error::New("no user message to send to Devin");
  const bool fresh = isFreshChat(request);
  auto [sender, receiver] = MakeChunkChannel(8);
  // The worker shares the provider's state, so a registry swap while Devin thinks is safe;
  // it ends with its context and closes the channel on every path.
  TaskPool::Shared().Submit([state = state_, ctx, message, fresh, out = std::move(sender)] {
    ChatChunk chunk;
    chunk.Done = true;
    auto prepared = prepareSession(*state, ctx, message, fresh);
    if (!prepared.ok()) {
      chunk.Err = prepared.err;
    } else {
      // A status line is worth nothing once late: a full channel drops it rather than
      // holding Devin's polling up.
      auto progress = [&out](const std::string& text) {
        return out.TrySend(ChatChunk{.StatusLine = progressLine(text)}) != SendResult::Abandoned;
      };
      auto answer = waitForTurnEnd(*state, ctx, prepared.value, progress);
      if (answer.ok()) {
        chunk.Delta = std::move(answer.value);
        auto link = showableLink(state->url());
        if (prepared.value.created && !link.empty()) chunk.Delta = "Сессия Devin: " + link + "\n\n" + chunk.Delta;
      } else {
        chunk.Err = answer.err;
      }
    }
    // The one final chunk goes out even after the request's context ended: a time limit is
    // reported to a reader that still listens; a reader that left makes the send fail.
    out.Send(Context::Background(), std::move(chunk));
  });
  return std::move(receiver);
}

std::shared_ptr<Provider> New(const std::string& apiKey, std::chrono::milliseconds answerWaitLimit) {
  Settings settings;
  settings.BaseURL = platform::HostURL("DEVIN", DefaultBaseURL);
  settings.AnswerWaitLimit = answerWaitLimit;
  return std::make_shared<Provider>(apiKey, std::move(settings));
}

}  // namespace zelvik::providers::devin
