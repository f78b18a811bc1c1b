/*
 * Talks to any OpenAI-compatible HTTP service. Model listing, health and key checks all fetch
 * BaseURL/models with bearer headers built from a key snapshot. PreflightModel sends one small
 * completion request and turns HTTP refusals or rerouting into errors. Chat packages the request
 * into a self-contained job for a pool worker, which streams or sends a single answer over a
 * channel. The key is the only mutable state, and it is read under keyMutex_.
 */
#include "providers/openaicompat/adapter.h"

#include "core/task_pool.h"
#include "core/text.h"
#include "net/json_http.h"
#include "net/status_error.h"
#include "providers/openaicompat/model_id.h"
#include "providers/openaicompat/worker.h"

namespace zelvik::providers::openaicompat {

namespace {
// Room for 32 chunks lets a streaming worker get ahead of a slow reader before its sends must
// wait.
constexpr std::size_t kChunkCapacity = 32;
// The preflight only needs the status and the "model" field, so at most 4096 bytes of its body are
// read.
constexpr std::size_t kPreflightReadLimit = 4096;
}  // namespace

// Gives ": body" for appending to messages, or nothing when the body is empty, so messages never
// end in a dangling colon.
std::string formatBodySuffix(const std::string& body) { return body.empty() ? std::string() : ": " + body; }

Adapter::Adapter(Config config) : config_(std::move(config)), client_(net::NewClient()), apiKey_(config_.APIKey) {}

std::shared_ptr<Adapter> New(Config config) { return std::make_shared<Adapter>(std::move(config)); }

void Adapter::SetKey(const std::string& key) {
  std::lock_guard lock(keyMutex_);
  apiKey_ = key;
}

net::ExtraHeaders Adapter::authHeadersFor(const std::string& key) const {
  // Starts from the configured extra headers. With an empty key they are returned unchanged,
  // including any configured Authorization header.
  net::ExtraHeaders headers = config_.ExtraHeaders;
  if (!key.empty()) {
    // Any spelling of the header would reach the wire as the same header, so the key
    // replaces all of them rather than racing with one.
    std::erase_if(headers, [](const auto& kv) { return net::EqualFoldASCII(kv.first, "Authorization"); });
    headers["Authorization"] = "Bearer " + key;
  }
  return headers;
}

net::ExtraHeaders Adapter::authHeaders() const {
  // The key is copied under the lock, and the headers are built after the lock is released.
  std::string key;
  {
    std::lock_guard lock(keyMutex_);
    key = apiKey_;
  }
  return authHeadersFor(key);
}

Result<std::vector<ModelObject>> Adapter::fetchModels(const Context& ctx, const std::string& key) const {
  Json answer;
  // GET BaseURL + "/models" with the given key; any transport, status or JSON error is returned
  // before decoding starts.
  if (auto err = net::GetJSON(ctx, client_, config_.BaseURL + "/models", authHeadersFor(key), answer)) return err;
  return DecodeModelsResponse(answer);
}

Error Adapter::CheckHealth(const Context& ctx) {
  std::string key;
  {
    std::lock_guard lock(keyMutex_);
    key = apiKey_;
  }
  return fetchModels(ctx, key).error();
}

// The candidate key is used for this request only; the stored key is left unchanged.
Error Adapter::ValidateKey(const Context& ctx, const std::string& key) { return fetchModels(ctx, key).error(); }

Result<std::vector<Model>> Adapter::ListModels(const Context& ctx) {
  std::string key;
  {
    std::lock_guard lock(keyMutex_);
    key = apiKey_;
  }
  auto listed = fetchModels(ctx, key);
  if (!listed.ok()) return listed.error();
  std::vector<Model> models;
  for (const auto& m : listed.value()) {
    // A model with no type is kept as a chat model. Non-chat types are kept only when
    // IncludeNonChatModels is set.
    if (config_.IncludeNonChatModels || m.type.empty() || m.type == "chat") {
      // The service supplies only an ID, so it is used as the display name too.
      models.push_back(Model{.ID = m.id, .Name = m.id});
    }
  }
  return models;
}

Error Adapter::PreflightModel(const Context& ctx, const std::string& model) {
  net::Request request;
  request.method = "POST";
  request.url = config_.BaseURL + "/chat/completions";
  request.headers.Set("Content-Type", "application/json");
  request.headers.Set("User-Agent", std::string(net::kUserAgent));
  request.headers.SetAll(authHeaders());
  request.body = json::Dump(BuildPreflightRequest(model));
  // A malformed request, for example from a bad BaseURL, fails here before anything is sent.
  if (auto err = net::ValidateRequest(request)) return err;

  auto response = client_.Do(ctx, request, kPreflightReadLimit);
  if (!response.ok()) return Wrap(response.error(), "preflight request failed");

  const std::string body(text::TrimSpace(response.value().body));
  std::string served;
  // A body that is not a JSON object, or has no "model" field, leaves served empty.
  if (auto decoded = json::Parse(body); decoded.ok() && decoded.value().is_object()) {
    served = std::string(text::TrimSpace(json::GetString(decoded.value(), "model")));
  }
  const int status = response.value().status;
  const std::string suffix = formatBodySuffix(body);
  // The texts are this check's own; the status stays attached (As<net::HTTPStatusError>)
  // so callers classify the refusal by it.
  auto refusal = [&](const std::string& message) {
    return Error::WithText(net::FriendlyHTTPError(status, body), message);
  };
  // 402, 403 and 404 get their own explanation. Other 4xx statuses get a generic message, and any
  // status outside 400-499 moves on to the model comparison.
  switch (status) {
    case 402:
      return refusal("model " + model + " is unavailable due to billing/credits on " + config_.Name + " (HTTP 402)" +
                     suffix);
    case 403:
      return refusal("model " + model + " is forbidden on " + config_.Name + " (HTTP 403)" + suffix);
    case 404:
      return refusal("model " + model + " was not found on " + config_.Name + " (HTTP 404)" + suffix);
    default:
      break;
  }
  if (status >= 400 && status <= 499) {
    return refusal("model " + model + " preflight failed on " + config_.Name + " (HTTP " + std::to_string(status) +
                   ")" + suffix);
  }
  // A success still fails when the service answered with a model that isModelEquivalent does not
  // accept as the one requested.
  if (isModelEquivalent(model, served)) return {};
  return Error::New("provider " + config_.Name + " routed model " + text::Quote(model) + " to " + text::Quote(served) +
                    " during preflight");
}

Result<ChunkReceiver> Adapter::Chat(const Context& ctx, const ChatRequest& request) {
  // Everything the worker needs, including the headers built from the current key, is copied into
  // the job now. A SetKey made later does not affect this request.
  ChatJob job{.ctx = ctx,
              .providerName = config_.Name,
              .url = config_.BaseURL + "/chat/completions",
              .headers = authHeaders(),
              .body = BuildChatRequest(request),
              .model = request.Model,
              .client = client_};
  auto [sender, receiver] = MakeChunkChannel(kChunkCapacity);
  // The worker owns the sender (closing the channel however it ends) and copies of all it
  // reads, so it neither outlives anything it refers to nor blocks an adapter's end.
  TaskPool::Shared().Submit([job = std::move(job), out = std::move(sender), stream = request.Stream]() mutable {
    // request.Stream picks the worker: streaming sends many chunks, otherwise one answer is sent
    // whole.
    if (stream) {
      RunStreamingWorker(job, out);
    } else {
      RunSingleAnswerWorker(job, out);
    }
  });
  return std::move(receiver);
}

}  // namespace zelvik::providers::openaicompat
