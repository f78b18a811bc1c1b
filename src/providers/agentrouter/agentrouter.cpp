/*
 * Builds the AgentRouter provider on top of an OpenAI-compatible adapter configured with
 * identifying client headers, and sends each call through that inner adapter. Errors that come
 * back pass through wrapErr, which rewrites an unauthorized-client refusal. Chat chunks are
 * relayed by a pool task so each chunk's error can be rewritten too. When a health check or key
 * validation fails in a way that looks like an auth refusal, the provider preflights models with a
 * fresh adapter for that key, first over preflightModels and then over the longer
 * keyAcceptanceModels, and treats an acceptance as success. The stored key is guarded by
 * keyMutex_, so currentKey and SetKey can run on different threads.
 */
#include "providers/agentrouter/agentrouter.h"

#include "core/task_pool.h"
#include "core/text.h"
#include "net/status_error.h"

namespace zelvik::providers::agentrouter {

namespace {

// Every adapter built here, whether for the constructor or for a per-key check, carries the same
// three headers; only the key differs.
openaicompat::Config configFor(const std::string& key, const ClientHeaders& headers) {
  auto config = presets::KeyedChatConfig("agentrouter", "AgentRouter", "AGENTROUTER", DefaultBaseURL, key);
  config.IncludeNonChatModels = true;
  config.ExtraHeaders = {
      {"Originator", headers.Originator}, {"Version", headers.Version}, {"User-Agent", headers.UserAgent}};
  return config;
}

}  // namespace

namespace {

// The service's own message of an HTTP refusal, lower-cased; empty for any other failure.
std::string serviceMessage(const Error& err) {
  const auto* status = err.As<net::HTTPStatusError>();
  return status ? text::ToLower(status->Msg) : std::string();
}

}  // namespace

// Either spelling is matched in the lowercased service message, and the new error carries the
// whole original message, lowercased.
Error wrapErr(const Error& err) {
  if (!err) return err;
  auto said = serviceMessage(err);
  if (text::Contains(said, "unauthorized_client") || text::Contains(said, "unauthorized client")) {
    return Error::Make(UnauthorizedClientError{
        "AgentRouter: server rejected this client type (unauthorized_client). This is NOT an API key issue. "
        "The server does not accept this connection type. Details: " +
        text::ToLower(err.Message())});
  }
  return err;
}

bool isAuthLikeErr(const Error& err) {
  if (!err) return false;
  const auto* status = err.As<net::HTTPStatusError>();
  if (status == nullptr) return false;
  // A 401 counts whatever its message. Other statuses count only when the body names a marker
  // below, so a 403 saying "invalid api key" is auth-like while a plain 500 is not.
  if (status->Status == 401) return true;
  auto said = serviceMessage(err);
  for (const char* marker : {"unauthorized", "invalid or expired api key", "invalid api key"}) {
    if (text::Contains(said, marker)) return true;
  }
  return false;
}

const std::vector<std::string>& preflightModels() {
  static const std::vector<std::string> models = {"deepseek-v3.2", "glm-5.1", "claude-opus-4-6", "gpt-5",
                                                  "glm4.5",        "glm-4.6", "deepseek-v3.1"};
  return models;
}

// Built once on first use: the seven preflight models followed by two more, so the acceptance
// check tries up to nine models in this order.
const std::vector<std::string>& keyAcceptanceModels() {
  static const std::vector<std::string> models = [] {
    auto list = preflightModels();
    list.push_back("claude-sonnet-4-5");
    list.push_back("qwen-3-235b-a22b");
    return list;
  }();
  return models;
}

// The key is trimmed both for the inner adapter and for the stored copy, so the two agree.
Provider::Provider(const std::string& apiKey, ClientHeaders headers)
    : Forwarding(openaicompat::New(configFor(std::string(text::TrimSpace(apiKey)), headers))),
      headers_(std::move(headers)),
      apiKey_(text::TrimSpace(apiKey)) {}

std::shared_ptr<Provider> New(const std::string& apiKey, ClientHeaders headers) {
  return std::make_shared<Provider>(apiKey, std::move(headers));
}

std::shared_ptr<openaicompat::Adapter> Provider::newAdapter(const std::string& key) const {
  return openaicompat::New(configFor(key, headers_));
}

std::string Provider::currentKey() const {
  std::lock_guard lock(keyMutex_);
  return apiKey_;
}

void Provider::SetKey(const std::string& key) {
  std::string trimmed(text::TrimSpace(key));
  {
    std::lock_guard lock(keyMutex_);
    apiKey_ = trimmed;
  }
  inner_->SetKey(trimmed);
}

Error Provider::PreflightModel(const Context& ctx, const std::string& model) {
  return wrapErr(inner_->PreflightModel(ctx, model));
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto upstream = inner_->Chat(ctx, request);
  if (!upstream.ok()) return wrapErr(upstream.error());
  auto [sender, receiver] = MakeChunkChannel(32);
  // Copies every chunk, rewording refusals; ends when the adapter's channel closes or our
  // reader leaves (dropping `from` then abandons the adapter's channel too).
  TaskPool::Shared().Submit([ctx, from = std::move(upstream.value()), to = std::move(sender)]() mutable {
    for (;;) {
      auto got = from.Receive(ctx);
      if (got.status != ReceiveStatus::Value) return;
      auto chunk = std::move(*got.value);
      chunk.Err = wrapErr(chunk.Err);
      if (to.Send(ctx, std::move(chunk)) != SendResult::Sent) return;
    }
  });
  return receiver;
}

Error Provider::preflightAnyModel(const Context& ctx, const std::string& key) const {
  auto adapter = newAdapter(key);
  Error last;
  for (const auto& model : preflightModels()) {
    last = adapter->PreflightModel(ctx, model);
    // Stops at the first model that accepts. A cancelled context ends the loop early and returns
    // the failure of the model tried last.
    if (!last) return {};
    if (ctx.Done()) break;
  }
  return last;
}

bool Provider::keyAcceptedByPreflight(const Context& ctx, const std::string& key, Error& lastErr) const {
  auto adapter = newAdapter(key);
  lastErr = Error();
  for (const auto& model : keyAcceptanceModels()) {
    auto err = adapter->PreflightModel(ctx, model);
    if (!err) {
      lastErr = Error();
      return true;
    }
    // A failure that is not about authorisation (an unknown model, a network error) means the key
    // got past the auth check, so it counts as accepted, with that failure kept in lastErr.
    if (!isAuthLikeErr(err)) {
      lastErr = err;
      return true;
    }
    lastErr = err;
    if (ctx.Done()) break;
  }
  return false;
}

Error Provider::CheckHealth(const Context& ctx) {
  auto err = wrapErr(inner_->CheckHealth(ctx));
  if (!err) return {};
  if (isAuthLikeErr(err)) {
    auto key = currentKey();
    // preflightAnyModel returns no error on success, hence the negation.
    if (!preflightAnyModel(ctx, key)) return {};
    Error last;
    if (keyAcceptedByPreflight(ctx, key, last)) return {};
  }
  return err;
}

Error Provider::ValidateKey(const Context& ctx, const std::string& key) {
  std::string candidate(text::TrimSpace(key));
  auto first = wrapErr(inner_->ValidateKey(ctx, candidate));
  if (!first) return {};
  if (!isAuthLikeErr(first)) return first;
  if (!preflightAnyModel(ctx, candidate)) return {};
  Error last;
  if (keyAcceptedByPreflight(ctx, candidate, last)) return {};
  // When every model refused on auth grounds, the last model's refusal, rewritten, is reported
  // instead of the validation's own error.
  if (last) return wrapErr(last);
  return first;
}

}  // namespace zelvik::providers::agentrouter
