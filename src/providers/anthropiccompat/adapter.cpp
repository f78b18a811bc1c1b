/*
 * Implements the Anthropic-style provider over one shared HTTP client. The key lives in apiKey_
 * behind keyMutex_, so SetKey may run while requests are built, and every request takes its
 * headers from headersFor. Health checks, key checks and model listing share one GET of
 * {base}/v1/models. Preflight posts a one-token unstreamed message. Chat hands a streaming request
 * to a pooled worker and returns the reading end of the chunk channel at once.
 */
#include "providers/anthropiccompat/adapter.h"

#include "core/task_pool.h"
#include "core/text.h"
#include "net/json_http.h"
#include "providers/anthropiccompat/convert.h"
#include "providers/anthropiccompat/worker.h"

namespace zelvik::providers::anthropiccompat {

namespace {
constexpr std::size_t kChunkCapacity = 64;
constexpr int kChatMaxTokens = 4096;

// Replaces every spelling of `name` in `headers` by this one value.
void SetHeader(net::ExtraHeaders& headers, const std::string& name, std::string value) {
  // Names compare without regard to ASCII case, so "X-API-Key" and "x-api-key" are both removed
  // before the single entry under `name` is written.
  std::erase_if(headers, [&](const auto& kv) { return net::EqualFoldASCII(kv.first, name); });
  headers[name] = std::move(value);
}

bool HasHeader(const net::ExtraHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (net::EqualFoldASCII(key, name)) return true;
  }
  return false;
}
}  // namespace

// The base address is normalised once here, so every request can append "/v1/..." to it directly;
// the initial key is kept as given, while SetKey trims.
Adapter::Adapter(Config config) : config_(std::move(config)), client_(net::NewClient()) {
  config_.BaseURL = normalizeBaseURL(config_.BaseURL);
  apiKey_ = config_.APIKey;
}

std::shared_ptr<Adapter> New(Config config) { return std::make_shared<Adapter>(std::move(config)); }

void Adapter::SetKey(const std::string& key) {
  std::lock_guard lock(keyMutex_);
  apiKey_ = std::string(text::TrimSpace(key));
}

std::string Adapter::currentKey() const {
  std::lock_guard lock(keyMutex_);
  return apiKey_;
}

net::ExtraHeaders Adapter::headersFor(const std::string& key) const {
  net::ExtraHeaders headers = config_.ExtraHeaders;
  // With an empty key no x-api-key is added, but one already set in ExtraHeaders is left in place.
  if (!key.empty()) SetHeader(headers, "x-api-key", key);
  // A version the user configured (in any spelling) is kept.
  if (!HasHeader(headers, "anthropic-version")) headers["anthropic-version"] = kAnthropicVersion;
  return headers;
}

net::ExtraHeaders Adapter::headers() const { return headersFor(currentKey()); }

Result<Json> Adapter::fetchModels(const Context& ctx, const std::string& key) const {
  Json answer;
  if (auto err = net::GetJSON(ctx, client_, config_.BaseURL + "/v1/models", headersFor(key), answer)) return err;
  return answer;
}

Error Adapter::CheckHealth(const Context& ctx) { return fetchModels(ctx, currentKey()).error(); }

Error Adapter::ValidateKey(const Context& ctx, const std::string& key) {
  // The candidate key is trimmed and sent in place of the stored one; it is not stored.
  return fetchModels(ctx, std::string(text::TrimSpace(key))).error();
}

Result<std::vector<Model>> Adapter::ListModels(const Context& ctx) {
  auto listed = fetchModels(ctx, currentKey());
  if (!listed.ok()) return listed.error();
  std::vector<Model> models;
  const Json& data = json::Get(listed.value(), "data");
  // A missing or non-array "data" gives an empty list, not an error.
  if (!data.is_array()) return models;
  for (const Json& item : data) {
    std::string type = json::GetString(item, "type");
    // Entries with no type are kept and any type other than "model" or "chat" is skipped; a
    // missing display name falls back to the id.
    if (!type.empty() && type != "model" && type != "chat") continue;
    std::string id = json::GetString(item, "id");
    std::string name = json::GetString(item, "display_name");
    models.push_back(Model{.ID = id, .Name = name.empty() ? id : name});
  }
  return models;
}

Error Adapter::PreflightModel(const Context& ctx, const std::string& model) {
  ConvertedMessages probe{.items = {{"user", "hi"}}};
  Json answer;
  Error err = net::PostJSON(ctx, client_, config_.BaseURL + "/v1/messages", headers(),
                            BuildMessageRequest(model, probe, 1, false), &answer);
  // A null answer passes this check; any other JSON that is not an object is reported as a decode
  // error.
  if (!err && !answer.is_null() && !answer.is_object()) {
    err = Error::New("decode response: json: cannot unmarshal into messageResponse", ErrorKind::InvalidInput);
  }
  if (err) return Error::WithText(err, "model " + model + " unavailable via " + config_.Name + ": " + err.Message());
  // The model the service reports is compared with the request after both are trimmed and
  // lower-cased, so a service that serves another model fails preflight.
  std::string served(text::TrimSpace(json::GetString(answer, "model")));
  if (isModelEquivalent(model, served)) return {};
  return Error::New("provider " + config_.Name + " routed model " + text::Quote(model) + " to " + text::Quote(served) +
                    " during preflight");
}

Result<ChunkReceiver> Adapter::Chat(const Context& ctx, const ChatRequest& request) {
  ConvertedMessages converted = convertMessages(request.Messages);
  // Empty after conversion means there was no non-empty user, assistant or tool message; system
  // text alone is not enough.
  if (converted.items.empty()) {
    return Error::New("anthropic chat requires at least one user/assistant message", ErrorKind::InvalidInput);
  }
  ChatJob job{.ctx = ctx,
              .url = config_.BaseURL + "/v1/messages",
              .headers = headers(),
              .body = BuildMessageRequest(request.Model, converted, kChatMaxTokens, true)};
  auto [sender, receiver] = MakeChunkChannel(kChunkCapacity);
  // The worker owns the sender and copies of all it reads (see worker.h).
  TaskPool::Shared().Submit([job = std::move(job), out = std::move(sender)] { RunChatWorker(job, out); });
  // The receiver is returned before the worker sends anything; request failures arrive as the
  // final chunk.
  return std::move(receiver);
}

}  // namespace zelvik::providers::anthropiccompat
