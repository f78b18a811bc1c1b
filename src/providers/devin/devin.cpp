/*
 * Turns a chat request into one exchange with a Devin v1 session. Chat picks the last user
 * message, decides whether the chat starts fresh and hands the work to a pool task. That task
 * prepares a session, either by creating one or by posting into the stored one, then polls the
 * session's details until a new output text, a terminal status or a time limit. Every function
 * works on one State reached through a shared pointer, and the worker sends exactly one Done chunk
 * carrying the answer or the error. Key-format checks and HTTP error wording are shared by the
 * health check, key validation and model listing.
 */
#include "providers/devin/devin.h"

#include <mutex>
#include <utility>

#include "core/json.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "net/client.h"
#include "net/json_http.h"
#include "net/status_error.h"
#include "platform/hosts.h"
#include "providers/devin/session_text.h"

namespace zelvik::providers::devin {

// Settings and client are written only in the constructor. The strings after mu change from
// SetKey, prepareSession and getSessionDetails, possibly while a worker is polling.
struct Provider::State {
  Settings settings;
  net::Client client;

  mutable std::mutex mu;  // guards the three below; never held across a request
  std::string apiKey;
  std::string sessionID;
  std::string sessionURL;

  // Returns a copy taken under the lock, so the caller can keep using the key while another thread
  // runs SetKey.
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

// An empty key sends no Authorization header at all rather than a bare "Bearer ".
net::ExtraHeaders authHeaders(const std::string& key) {
  if (key.empty()) return {};
  return {{"Authorization", "Bearer " + key}};
}

// The call only tests whether the key is accepted: one session, first page, and the body is never
// looked at. The key is passed in explicitly so ValidateKey can test a key that has not been
// stored.
Error listSessions(const State& state, const Context& ctx, const std::string& key) {
  Json answer;
  auto err = net::GetJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions?limit=1&offset=0", authHeaders(key),
                          answer);
  if (err) return wrapDevinErr(state.settings, "list sessions", err);
  return {};
}

// As a side effect it remembers a non-blank url from the details, so later error texts can link
// the session; a blank url keeps the one already stored. The key is read anew on each call, so a
// SetKey during polling applies from the next tick.
Result<Json> getSessionDetails(State& state, const Context& ctx, const std::string& id) {
  Json details;
  auto err =
      net::GetJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions/" + id, authHeaders(state.key()), details);
  if (err) return wrapDevinErr(state.settings, "get session", err);
  auto url = trimmed(json::GetString(details, "url"));
  if (!url.empty()) {
    std::lock_guard lock(state.mu);
    state.sessionURL = url;
  }
  return details;
}

// Taken before the message is posted, so waitForAssistantMessage can tell a new answer and a
// changed status from what was already there.
sessionSnapshot takeSnapshot(const Json& details) {
  return sessionSnapshot{
      .UpdatedAt = trimmed(json::GetString(details, "updated_at")),
      .Status = trimmed(json::GetString(details, "status")),
      .StatusEnum = trimmed(json::GetString(details, "status_enum")),
      .OutputText = extractOutputText(details),
  };
}

struct Prepared {
  std::string sessionID;
  sessionSnapshot snapshot;
};

// With fresh set, the stored session is dropped first, so the first message of a new chat always
// creates a session. The stored ID is copied under the lock, and the lock is released before any
// request.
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
  // Details are read before the post. A snapshot taken after it could already hold the new answer,
  // which newText would then treat as old.
  if (!id.empty()) {
    auto details = getSessionDetails(state, ctx, id);
    if (!details.ok()) return details.error();
    Prepared prepared{id, takeSnapshot(details.value())};
    auto err = net::PostJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions/" + id + "/message",
                             authHeaders(state.key()), Json{{"message", message}}, nullptr);
    // The session is kept after a failed post: the next message goes to it again.
    if (err) return wrapDevinErr(state.settings, "send message", err);
    return prepared;
  }
  Json created;
  // The message becomes the prompt of the new session instead of a separate post. The new
  // session's snapshot stays empty, because it has no earlier answer to skip.
  auto err = net::PostJSON(ctx, state.client, state.settings.BaseURL + "/v1/sessions", authHeaders(state.key()),
                           Json{{"prompt", message}, {"idempotent", false}}, &created);
  if (err) return wrapDevinErr(state.settings, "create session", err);
  id = trimmed(json::GetString(created, "session_id"));
  // Without an ID there is nothing to poll, so nothing is stored and the turn fails.
  if (id.empty()) return Error::New("Devin v1: empty session_id in create response");
  {
    // ID and URL are stored together only after creation worked. A failed create leaves no
    // session, so the next message tries to create one again.
    std::lock_guard lock(state.mu);
    state.sessionID = id;
    state.sessionURL = trimmed(json::GetString(created, "url"));
  }
  return Prepared{id, {}};
}

// Status comes from status_enum, else status, else "unknown"; the link comes from the details'
// url, else the remembered one. For example, a blank status_enum, status "finished" and no url
// anywhere give "Devin session ended (finished) without text output in API response".
Error describeTerminalWithoutText(const State& state, const Json& details) {
  auto status = trimmed(json::GetString(details, "status_enum"));
  if (status.empty()) status = trimmed(json::GetString(details, "status"));
  if (status.empty()) status = "unknown";
  auto link = trimmed(json::GetString(details, "url"));
  if (link.empty()) link = state.url();
  if (link.empty()) return Error::New("Devin session ended (" + status + ") without text output in API response");
  return Error::New("Devin session ended (" + status + ") without text output in API response. Open session: " + link);
}

bool terminal(const Json& details) {
  return isTerminalStatus(json::GetString(details, "status_enum"), json::GetString(details, "status"));
}

// A text is an answer only when it is new: the answer already there when the message was
// posted is never handed out again.
std::string newText(const Json& details, const sessionSnapshot& snapshot) {
  auto text = extractOutputText(details);
  // An empty text is never an answer, even when the snapshot was empty too.
  if (text.empty() || text == snapshot.OutputText) return {};
  return text;
}

Result<std::string> waitForAssistantMessage(State& state, const Context& ctx, const std::string& id,
                                            const sessionSnapshot& snapshot) {
  // Without a caller deadline the wait is capped at WaitLimit (six minutes by default). With a
  // deadline, polling is the caller's own context.
  Context polling = ctx;
  CancelFunc cancel;
  if (!ctx.Deadline()) std::tie(polling, cancel) = Context::WithTimeout(ctx, state.settings.WaitLimit);

  // A session that answered earlier sits in a terminal state ("blocked": waiting for the
  // user) until it picks the new message up. Its status ends the wait only once it has been
  // seen doing something else since the message was posted.
  const bool snapshotTerminal = isTerminalStatus(snapshot.StatusEnum, snapshot.Status);
  // For a session that was not terminal when the message was posted, the first terminal reading
  // ends the wait.
  bool moved = !snapshotTerminal;
  // The first reading comes only after one PollInterval, and the loop ends once SleepFor reports
  // the context done.
  while (polling.SleepFor(state.settings.PollInterval)) {
    auto details = getSessionDetails(state, polling, id);
    // A spent polling context goes on to the last look below. Transient failures wait for the next
    // tick, and any other failure ends the wait with the wrapped error.
    if (!details.ok()) {
      if (polling.Done()) break;
      if (isTransientPollErr(details.error())) continue;
      cancel();
      return details.error();
    }
    // New text is checked before status, so a session that answered and ended in the same reading
    // returns its answer.
    auto text = newText(details.value(), snapshot);
    if (!text.empty()) {
      cancel();
      return sanitizeForTerminal(text);
    }
    // moved is set by a non-terminal reading, or by a terminal one whose status or status_enum
    // differs from the snapshot. For example, with a snapshot of "blocked", readings "blocked",
    // "blocked" keep waiting, while "working" then "blocked" ends the wait.
    bool ended = terminal(details.value());
    if (!ended || trimmed(json::GetString(details.value(), "status")) != snapshot.Status ||
        trimmed(json::GetString(details.value(), "status_enum")) != snapshot.StatusEnum) {
      moved = true;
    }
    if (ended && moved) {
      cancel();
      return describeTerminalWithoutText(state, details.value());
    }
  }
  Error limit = polling.Err();
  cancel();

  // One last look with the caller's own context: the answer may have landed meanwhile.
  auto last = getSessionDetails(state, ctx, id);
  // If the last look fails, the time-limit error below is reported instead.
  if (last.ok()) {
    auto text = newText(last.value(), snapshot);
    if (!text.empty()) return sanitizeForTerminal(text);
    if (terminal(last.value())) return describeTerminalWithoutText(state, last.value());
  }
  // If the polling context reports no error, the caller's context error is used.
  if (!limit) limit = ctx.Err();
  return Wrap(limit, "timed out waiting for Devin response");
}

// Joins the two accepted prefixes, each followed by the suffix. With the defaults, suffix "..."
// and separator " или " give "apk_user_... или apk_...".
std::string joinPrefixes(const Settings& settings, std::string_view suffix, std::string_view separator) {
  return settings.LegacyUserPrefix + std::string(suffix) + std::string(separator) + settings.LegacyPrefix +
         std::string(suffix);
}

// The key arrives already lowercased and only the prefix is lowered here. An empty prefix never
// matches, so blanking a prefix in Settings turns that check off.
bool hasPrefixFolded(const std::string& foldedKey, const std::string& prefix) {
  return !prefix.empty() && foldedKey.starts_with(text::ToLower(prefix));
}

}  // namespace

// Service-user keys are refused before the legacy prefixes are tried. For example, "  APK_user_x"
// trims and folds to "apk_user_x" and passes. Only the format is checked; the server is not asked.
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

// Only an HTTPStatusError with 401, 402, 403, 404 or 429 gets a tailored text. Other statuses and
// non-HTTP errors get the plain wrap, and WithText keeps err as the cause.
Error wrapDevinErr(const Settings& settings, const std::string& operation, const Error& err) {
  // An empty error stays empty, so callers may wrap any result without testing it first.
  if (!err) return {};
  const std::string head = "Devin v1 " + operation + ": ";
  if (const auto* status = err.As<net::HTTPStatusError>()) {
    switch (status->Status) {
      case 401:
        return Error::WithText(
            err, head + "unauthorized (401) - проверьте legacy API key " + joinPrefixes(settings, "", "/"));
      case 403:
        // A 403 whose message contains "unauthorized" in any letter case is worded as a key
        // without v1 access.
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

// Scans from the end, so a blank last user message is passed over for an earlier non-blank one.
// The content is returned untrimmed.
std::string extractLastUserMessage(const ChatRequest& request) {
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user" && !text::TrimSpace(it->Content).empty()) return it->Content;
  }
  return {};
}

// Any message that is neither user nor system makes the chat a continuation at once. For example,
// [system, user] is fresh and [user, assistant, user] is not; a request with no user message also
// counts as fresh.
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

// The client takes RequestTimeout from settings before settings is moved away. The key is stored
// trimmed, as SetKey does.
Provider::Provider(const std::string& apiKey, Settings settings) : state_(std::make_shared<State>()) {
  state_->client = net::Client(net::ClientOptions{.timeout = settings.RequestTimeout});
  state_->settings = std::move(settings);
  state_->apiKey = trimmed(apiKey);
}

// Each request reads the key anew, so a running worker uses the new key from its next request on.
void Provider::SetKey(const std::string& key) {
  std::lock_guard lock(state_->mu);
  state_->apiKey = trimmed(key);
}

std::string Provider::SessionID() const {
  std::lock_guard lock(state_->mu);
  return state_->sessionID;
}

// The format is checked first, so a malformed key never reaches the network.
Error Provider::CheckHealth(const Context& ctx) {
  auto key = state_->key();
  if (auto err = validateLegacyKeyFormat(state_->settings, key)) return err;
  return listSessions(*state_, ctx, key);
}

// Tests a candidate key without storing it, trimmed for the request the same way SetKey would
// store it.
Error Provider::ValidateKey(const Context& ctx, const std::string& key) {
  if (auto err = validateLegacyKeyFormat(state_->settings, key)) return err;
  return listSessions(*state_, ctx, trimmed(key));
}

// The one fixed model is returned only after the health check passes, so listing models also
// checks the key.
Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  if (auto err = CheckHealth(ctx)) return Wrap(err, "failed to connect to Devin API v1");
  return std::vector<Model>{
      {"devin", "Devin", 0,
       "Devin v1 sessions (legacy API key). Model preset is managed by Devin workspace/playbook."}};
}

// Only the last non-blank user message is sent. A request without one fails before any worker
// starts.
Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto message = extractLastUserMessage(request);
  if (message.empty()) return Error::New("no user message to send to Devin");
  const bool fresh = isFreshChat(request);
  auto [sender, receiver] = MakeChunkChannel(1);
  // The worker shares the provider's state, so a registry swap while Devin thinks is safe;
  // it ends with its context and closes the channel on every path.
  TaskPool::Shared().Submit([state = state_, ctx, message, fresh, out = std::move(sender)] {
    ChatChunk chunk;
    // Every outcome is sent as the final chunk, so Done is set before the work starts.
    chunk.Done = true;
    auto prepared = prepareSession(*state, ctx, message, fresh);
    if (!prepared.ok()) {
      chunk.Err = prepared.error();
    } else {
      auto answer = waitForAssistantMessage(*state, ctx, prepared.value().sessionID, prepared.value().snapshot);
      if (answer.ok()) {
        chunk.Delta = std::move(answer.value);
      } else {
        chunk.Err = answer.error();
      }
    }
    // The one chunk goes out even after the request's context ended: a time limit is
    // reported to a reader that still listens, and the channel's room means it never waits.
    out.Send(Context::Background(), std::move(chunk));
  });
  return std::move(receiver);
}

std::shared_ptr<Provider> New(const std::string& apiKey) {
  Settings settings;
  settings.BaseURL = platform::HostURL("DEVIN", DefaultBaseURL);
  return std::make_shared<Provider>(apiKey, std::move(settings));
}

}  // namespace zelvik::providers::devin
