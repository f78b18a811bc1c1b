/*
 * Implements the Kiro provider on top of the CLI helpers. CheckHealth and ValidateKey run `whoami`
 * and check only that it succeeds. ListModels tries three list commands and then falls back to a
 * single default model. Chat builds one prompt from the request and runs `chat` on a shared worker
 * thread. The answer is delivered as a single finished chunk, or as a single error chunk. The
 * stored key is guarded by a mutex, and every operation works on a copy of it taken once at the
 * start.
 */
#include "providers/kiro/kiro.h"

#include <utility>

#include "core/task_pool.h"
#include "core/text.h"
#include "providers/kiro/cli.h"
#include "providers/kiro/models.h"

namespace zelvik::providers::kiro {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Lists each accepted prefix followed by "...", joined with " or ". The default settings produce
// "expected key format: ksk_... or sk-...".
std::string keyFormatText(const Settings& settings) {
  std::string out = "expected key format: ";
  for (std::size_t i = 0; i < settings.KeyPrefixes.size(); ++i) {
    if (i > 0) out += " or ";
    out += settings.KeyPrefixes[i] + "...";
  }
  return out;
}

bool keyLooksRight(const Settings& settings, const std::string& key) {
  // Length is counted in code points, not bytes. For example, "ksk_abc" has 7 code points, which
  // is under the default 12, so it fails before any prefix is looked at.
  if (text::CodePointCount(key) < settings.MinKeyLength) return false;
  for (const auto& prefix : settings.KeyPrefixes) {
    // Empty prefixes are skipped, because every key starts with the empty string and would
    // otherwise match.
    if (!prefix.empty() && key.starts_with(prefix)) return true;
  }
  return false;
}

RunOptions runOptions(const Settings& settings, std::chrono::milliseconds limit) {
  return RunOptions{.limit = limit, .maxOutputBytes = settings.MaxOutputBytes, .killGrace = settings.KillGrace};
}

// The answer run, repeated once without --resume when there is no conversation to resume.
Result<std::string> answer(const Context& ctx, const std::string& cli, const std::string& key,
                           const std::string& prompt, const Settings& settings) {
  auto options = runOptions(settings, settings.ChatLimit);
  auto run = runKiro(ctx, cli, chatArgs(prompt, true), key, options);
  // The retry happens only when standard error mentions both "resume" and "session", in any letter
  // case, and the caller has not cancelled. Every other failure is reported as it is.
  if (run.runErr && !ctx.Done()) {
    auto err = text::ToLower(text::TrimSpace(run.err));
    if (text::Contains(err, "resume") && text::Contains(err, "session")) {
      run = runKiro(ctx, cli, chatArgs(prompt, false), key, options);
    }
  }
  if (run.runErr) return Error::WithText(run.runErr, "kiro chat failed: " + cmdErrText(run));
  // A cut answer is not an answer: better refused than shown and saved half.
  if (run.outTruncated) {
    return Error::New("kiro chat failed: output larger than " + std::to_string(settings.MaxOutputBytes) + " bytes");
  }
  // Formatting codes are stripped before trimming, so an answer made only of colour codes counts
  // as empty.
  auto text = trimmed(stripFormatting(run.out));
  // An empty answer is returned as placeholder text rather than an error, so the chat still shows
  // a reply.
  if (text.empty()) return std::string("(empty response from Kiro)");
  return text;
}

}  // namespace

std::string buildPrompt(const ChatRequest& request) {
  std::string user;
  // Searches backwards for the newest user message with non-blank content. A trailing user message
  // that is only whitespace is passed over in favour of an earlier one.
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role != "user") continue;
    user = trimmed(it->Content);
    if (!user.empty()) break;
  }
  // With no usable user text the prompt is empty; Chat answers that case itself without starting
  // the tool.
  if (user.empty()) return {};
  std::string system;
  // All non-blank system messages are kept in request order and joined with blank lines. For
  // example, "Be brief", "Use English" and the user text "hi" give "System instructions:\nBe
  // brief\n\nUse English\n\nUser request:\nhi".
  for (const auto& message : request.Messages) {
    if (message.Role != "system") continue;
    auto piece = trimmed(message.Content);
    if (piece.empty()) continue;
    if (!system.empty()) system += "\n\n";
    system += piece;
  }
  if (system.empty()) return user;
  return "System instructions:\n" + system + "\n\nUser request:\n" + user;
}

std::vector<std::string> chatArgs(const std::string& prompt, bool resume) {
  std::vector<std::string> args = {"chat", "--no-interactive", "--trust-all-tools"};
  if (resume) args.push_back("--resume");
  // "--" ends option parsing, so a prompt such as "-h" reaches the tool as text rather than as a
  // flag.
  args.push_back("--");
  args.push_back(prompt);
  return args;
}

// The key is trimmed here and in SetKey, so a pasted key with a trailing newline still passes the
// empty check and reaches the tool clean.
Provider::Provider(const std::string& apiKey, Settings settings)
    : settings_(std::move(settings)), apiKey_(trimmed(apiKey)) {}

void Provider::SetKey(const std::string& key) {
  std::lock_guard lock(mu_);
  apiKey_ = trimmed(key);
}

std::string Provider::key() const {
  std::lock_guard lock(mu_);
  return apiKey_;
}

// Order matters: a missing tool is reported before a missing key, and only after both checks pass
// is the tool actually run.
Error Provider::CheckHealth(const Context& ctx) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.error();
  auto key = this->key();
  if (key.empty()) return Error::New("KIRO API key is required");
  auto run = runKiro(ctx, cli.value(), {"whoami", "--format", "json"}, key, runOptions(settings_, settings_.WhoamiLimit));
  if (run.runErr) return Error::WithText(run.runErr, "kiro health check failed: " + cmdErrText(run));
  return {};
}

// The candidate is checked as given and never stored. A bad format fails as InvalidInput without
// starting any process.
Error Provider::ValidateKey(const Context& ctx, const std::string& candidate) {
  auto key = trimmed(candidate);
  if (!keyLooksRight(settings_, key)) return Error::New(keyFormatText(settings_), ErrorKind::InvalidInput);
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.error();
  auto run = runKiro(ctx, cli.value(), {"whoami", "--format", "json"}, key, runOptions(settings_, settings_.WhoamiLimit));
  if (run.runErr) return Error::WithText(run.runErr, "kiro auth failed: " + cmdErrText(run));
  return {};
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.error();
  // Different versions of the tool list models under different commands. These are tried in order,
  // and the first one that yields at least one model wins.
  const std::vector<std::vector<std::string>> commands = {
      {"chat", "--list-models", "--format", "json"},
      {"models", "--format", "json"},
      {"models", "list", "--format", "json"},
  };
  auto key = this->key();
  for (const auto& args : commands) {
    auto run = runKiro(ctx, cli.value(), args, key, runOptions(settings_, settings_.ModelListLimit));
    // A failed or truncated run is skipped, because half a listing could produce bogus model
    // names.
    if (run.runErr || run.outTruncated) continue;
    auto fromJSON = parseModelsJSON(run.out);
    if (fromJSON.ok()) {
      if (!fromJSON.value().empty()) return fromJSON.value;
      continue;  // JSON without models; its brackets are no model names
    }
    // Output that is not JSON is read as a plain table instead.
    auto fromText = parseModelsPlain(run.out);
    if (!fromText.empty()) return fromText;
  }
  // When every command fails or lists nothing, the fallback model is returned as a success, so the
  // model picker is never empty.
  return std::vector<Model>{fallbackModel()};
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.error();
  auto key = this->key();
  if (key.empty()) return Error::New("KIRO API key is not set");
  auto prompt = buildPrompt(request);
  // Capacity 2 leaves room for the single chunk either path sends, so neither send has to wait for
  // a reader.
  auto [sender, receiver] = MakeChunkChannel(2);
  if (prompt.empty()) {
    ChatChunk chunk;
    chunk.Delta = "(empty prompt)";
    chunk.Done = true;
    // The empty-prompt reply is sent on the calling thread with a background context, so it is
    // delivered even if ctx has already ended.
    sender.Send(Context::Background(), std::move(chunk));
    return std::move(receiver);
  }
  // The worker owns the child process (killed when the context or the limit ends) and the
  // sending end, which it closes on every path.
  TaskPool::Shared().Submit([ctx, cli = cli.value(), key, prompt, settings = settings_, out = std::move(sender)] {
    ChatChunk chunk;
    // The single chunk always closes the stream, whether it ends up holding the answer or the
    // error.
    chunk.Done = true;
    auto text = answer(ctx, cli, key, prompt, settings);
    if (text.ok()) {
      chunk.Delta = std::move(text.value);
    } else {
      chunk.Err = text.error();
    }
    // The one chunk goes out even after the request's context ended: a time limit is
    // reported to a reader that still listens, and the channel's room means it never waits.
    out.Send(Context::Background(), std::move(chunk));
  });
  return std::move(receiver);
}

// The provider starts with the default Settings.
std::shared_ptr<Provider> New(const std::string& apiKey) { return std::make_shared<Provider>(apiKey); }

}  // namespace zelvik::providers::kiro
