/*
 * Runs a live end-to-end check of the AgentRouter provider through injected dependencies: it reads
 * the key, validates it, lists models, picks one, preflights it and sends one non-streamed chat.
 * Each step prints a STEP line and then an OK or FAIL line; the first failure returns 1, and
 * success returns 0. All network calls share one context bounded by deps.deadline, which is
 * cancelled when the function returns. Error and model text goes through ConsoleText before it is
 * printed.
 */
#include "app/agentrouter_e2e.h"

#include <algorithm>

#include "app/console_text.h"
#include "core/text.h"

namespace zelvik::app {

int RunAgentRouterE2E(const AgentRouterE2EDeps& deps, std::ostream& out) {
  auto secret = deps.getSecret("agentrouter");
  // A failed lookup and a key of only whitespace both count as missing; the trimmed key is the one
  // validated and used.
  std::string key = secret.ok() ? std::string(text::TrimSpace(secret.value())) : std::string();
  if (key.empty()) {
    out << "VALIDATE: FAIL secret: agentrouter key not found\n";
    return 1;
  }
  auto provider = deps.newProvider(key);
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), deps.deadline);
  // Cancels the deadline context on every return path, early failures included.
  struct CancelOnExit {
    CancelFunc fn;
    ~CancelOnExit() { fn(); }
  } cancelOnExit{cancel};

  out << "STEP validate key\n";
  if (auto err = provider->ValidateKey(ctx, key)) {
    out << "VALIDATE: FAIL: " << ConsoleText(err.Message()) << "\n";
    return 1;
  }
  out << "VALIDATE: OK\n";

  out << "STEP list models\n";
  auto models = deps.listInnerModels(provider, ctx);
  if (!models.ok()) {
    out << "LIST_MODELS: FAIL: " << ConsoleText(models.error().Message()) << "\n";
    return 1;
  }
  if (models.value().empty()) {
    out << "LIST_MODELS: FAIL: empty catalog\n";
    return 1;
  }
  out << "LIST_MODELS: OK count=" << models.value().size() << "\n";
  for (const auto& m : models.value()) out << "MODEL: " << ConsoleText(m.ID) << "\n";

  // The first catalog entry is the fallback when none of the preferred IDs is listed; the
  // preferred list is checked in order, so an earlier name wins.
  std::string chosen = models.value().front().ID;
  for (const char* preferred :
       {"deepseek-v3.2", "glm-5.1", "claude-opus-4-6", "gpt-5", "glm4.5", "glm-4.6", "deepseek-v3.1"}) {
    auto found = std::find_if(models.value().begin(), models.value().end(),
                              [&](const providers::Model& m) { return m.ID == preferred; });
    if (found != models.value().end()) {
      chosen = found->ID;
      break;
    }
  }
  out << "SELECTED_MODEL: " << ConsoleText(chosen) << "\n";

  out << "STEP preflight\n";
  auto preflighter = providers::As<providers::ModelPreflight>(provider);
  // A provider without the ModelPreflight interface fails this step instead of skipping it.
  Error preflightErr =
      preflighter ? preflighter->PreflightModel(ctx, chosen) : Error::New("provider offers no preflight");
  if (preflightErr) {
    out << "PREFLIGHT: FAIL: " << ConsoleText(preflightErr.Message()) << "\n";
    return 1;
  }
  out << "PREFLIGHT: OK\n";

  out << "STEP chat\n";
  providers::ChatRequest request;
  request.Model = chosen;
  request.Messages.push_back({"user", "Reply with exactly: ok", "", {}});
  request.Stream = false;
  auto started = provider->Chat(ctx, request);
  if (!started.ok()) {
    out << "CHAT_START: FAIL: " << ConsoleText(started.error().Message()) << "\n";
    return 1;
  }
  std::string answer;
  // Collects deltas until Receive yields anything but a value; an error carried in a chunk ends
  // the run with failure.
  for (;;) {
    auto got = started.value().Receive(ctx);
    if (got.status != ReceiveStatus::Value) break;
    if (got.value->Err) {
      out << "CHAT: FAIL: " << ConsoleText(got.value->Err.Message()) << "\n";
      return 1;
    }
    answer += got.value->Delta;
  }
  // Only a blank answer fails; the text is not compared with the requested "ok".
  auto trimmed = text::TrimSpace(answer);
  if (trimmed.empty()) {
    out << "CHAT: FAIL: empty response\n";
    return 1;
  }
  out << "CHAT: OK response=" << text::Quote(trimmed) << "\n";
  return 0;
}

}  // namespace zelvik::app
