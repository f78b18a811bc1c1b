#include "providers/kiro/kiro.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/task_pool.h"
#include "core/text.h"
#include "providers/kiro/models.h"
#include "providers/kiro/transcript.h"

namespace zelvik::providers::kiro {

struct Provider::State {
  Settings settings;

  mutable std::mutex mu;  // guards the three below; never held across a run
  std::string apiKey;
  std::string conversationFolder;
  std::map<std::string, ChatFeatures> features;  // by tool path, from its `chat --help`

  std::string key() const {
    std::lock_guard lock(mu);
    return apiKey;
  }
};

namespace {

using State = Provider::State;

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

std::string keyFormatText(const Settings& settings) {
  std::string out = "expected key format: ";
  for (std::size_t i = 0; i < settings.KeyPrefixes.size(); ++i) {
    if (i > 0) out += " or ";
    out += settings.KeyPrefixes[i] + "...";
  }
  return out;
}

bool keyLooksRight(const Settings& settings, const std::string& key) {
  if (text::CodePointCount(key) < settings.MinKeyLength) return false;
  for (const auto& prefix : settings.KeyPrefixes) {
    if (!prefix.empty() && key.starts_with(prefix)) return true;
  }
  return false;
}

RunOptions runOptions(const Settings& settings, std::chrono::milliseconds limit) {
  return RunOptions{.limit = limit, .maxOutputBytes = settings.MaxOutputBytes, .killGrace = settings.KillGrace};
}

// What the tool's `chat --help` offers, read once per tool. A help run that fails is not
// remembered: the next answer asks again.
ChatFeatures featuresOf(State& state, const Context& ctx, const std::string& cli, const std::string& key) {
  {
    std::lock_guard lock(state.mu);
    auto known = state.features.find(cli);
    if (known != state.features.end()) return known->second;
  }
  auto run = runKiro(ctx, cli, {"chat", "--help"}, key, runOptions(state.settings, state.settings.HelpLimit));
  if (run.runErr || run.outTruncated) return {};
  auto features = chatFeaturesFromHelp(run.out + "\n" + run.err);
  std::lock_guard lock(state.mu);
  state.features[cli] = features;
  return features;
}

// The folder Kiro runs in, and keeps its conversations for: ours.
std::string currentFolder() {
  std::error_code ec;
  auto folder = std::filesystem::current_path(ec);
  return ec ? std::string() : folder.string();
}

// The answer run, repeated once without --resume when there is no conversation to resume.
Result<std::string> answer(State& state, const Context& ctx, const std::string& cli, const std::string& key,
                           const std::string& prompt, const std::string& model, bool resume) {
  const auto& settings = state.settings;
  auto features = featuresOf(state, ctx, cli, key);
  auto options = runOptions(settings, settings.ChatLimit);
  auto run = [&](bool withResume) -> Result<RunResult> {
    auto how = answerRun(prompt, model, withResume, features, settings.MaxPromptArgBytes);
    if (!how.ok()) return Wrap(how.err, "kiro chat failed");
    options.input = how.value.input;
    return runKiro(ctx, cli, how.value.args, key, options);
  };
  auto ran = run(resume);
  if (!ran.ok()) return ran.err;
  if (resume && ran.value.runErr && !ctx.Done()) {
    auto err = text::ToLower(text::TrimSpace(ran.value.err));
    if (text::Contains(err, "resume") && text::Contains(err, "session")) {
      ran = run(false);
      if (!ran.ok()) return ran.err;
    }
  }
  const auto& result = ran.value;
  if (result.runErr) return Error::WithText(result.runErr, "kiro chat failed: " + cmdErrText(result));
  // A cut answer is not an answer: better refused than shown and saved half.
  if (result.outTruncated) {
    return Error::New("kiro chat failed: output larger than " + std::to_string(settings.MaxOutputBytes) + " bytes");
  }
  auto text = trimmed(stripFormatting(answerFromTranscript(result.out)));
  if (text.empty()) return std::string("(empty response from Kiro)");
  return text;
}

// The chat goes on from an earlier answer: it has one in its history.
bool continuesConversation(const ChatRequest& request) {
  for (const auto& message : request.Messages) {
    if (message.Role == "assistant") return true;
  }
  return false;
}

}  // namespace

std::string buildPrompt(const ChatRequest& request) {
  std::string user;
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role != "user") continue;
    user = trimmed(it->Content);
    if (!user.empty()) break;
  }
  if (user.empty()) return {};
  std::string system;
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

Result<AnswerRun> answerRun(const std::string& prompt, const std::string& model, bool resume,
                            const ChatFeatures& features, std::size_t maxArgBytes) {
  AnswerRun run;
  run.args = {"chat", "--no-interactive", "--trust-all-tools"};
  if (resume) run.args.push_back("--resume");
  if (!model.empty()) {
    if (features.model) {
      run.args.insert(run.args.end(), {"--model", model});
    } else if (model != "auto") {
      // "auto" is the tool's own choice; any other model would be quietly ignored.
      return Error::New("this kiro-cli takes no --model option, so the chosen model " + text::Quote(model) +
                            " cannot be used; update kiro-cli or choose auto",
                        ErrorKind::InvalidInput);
    }
  }
  if (features.promptOnStdin) {
    run.input = prompt;
    return run;
  }
  if (prompt.size() > maxArgBytes) {
    return Error::New("the prompt is " + std::to_string(prompt.size()) +
                          " bytes; this kiro-cli takes it only as a command-line argument, at most " +
                          std::to_string(maxArgBytes) + " bytes",
                      ErrorKind::InvalidInput);
  }
  run.args.push_back("--");
  run.args.push_back(prompt);
  return run;
}

Provider::Provider(const std::string& apiKey, Settings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
  state_->apiKey = trimmed(apiKey);
}

void Provider::SetKey(const std::string& key) {
  std::lock_guard lock(state_->mu);
  state_->apiKey = trimmed(key);
}

std::string Provider::ConversationID() const {
  std::lock_guard lock(state_->mu);
  return state_->conversationFolder;
}

void Provider::SetConversationID(const std::string& folder) {
  const bool usable = !folder.empty() && std::filesystem::path(folder).is_absolute();
  std::lock_guard lock(state_->mu);
  state_->conversationFolder = usable ? folder : std::string();
}

void Provider::ResetConversation() {
  std::lock_guard lock(state_->mu);
  state_->conversationFolder.clear();
}

Error Provider::CheckHealth(const Context& ctx) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.err;
  auto key = state_->key();
  if (key.empty()) return Error::New("KIRO API key is required");
  auto run = runKiro(ctx, cli.value, {"whoami", "--format", "json"}, key,
                     runOptions(state_->settings, state_->settings.WhoamiLimit));
  if (run.runErr) return Error::WithText(run.runErr, "kiro health check failed: " + cmdErrText(run));
  return {};
}

Error Provider::ValidateKey(const Context& ctx, const std::string& candidate) {
  auto key = trimmed(candidate);
  if (!keyLooksRight(state_->settings, key))
    return Error::New(keyFormatText(state_->settings), ErrorKind::InvalidInput);
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.err;
  auto run = runKiro(ctx, cli.value, {"whoami", "--format", "json"}, key,
                     runOptions(state_->settings, state_->settings.WhoamiLimit));
  if (run.runErr) return Error::WithText(run.runErr, "kiro auth failed: " + cmdErrText(run));
  return {};
}

Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.err;
  const std::vector<std::vector<std::string>> commands = {
      {"chat", "--list-models", "--format", "json"},
      {"models", "--format", "json"},
      {"models", "list", "--format", "json"},
  };
  auto key = state_->key();
  for (const auto& args : commands) {
    auto run = runKiro(ctx, cli.value, args, key, runOptions(state_->settings, state_->settings.ModelListLimit));
    if (run.runErr || run.outTruncated) continue;
    auto fromJSON = parseModelsJSON(run.out);
    if (fromJSON.ok()) {
      if (!fromJSON.value.empty()) return fromJSON.value;
      continue;  // JSON without models; its brackets are no model names
    }
    auto fromText = parseModelsPlain(run.out);
    if (!fromText.empty()) return fromText;
  }
  return std::vector<Model>{fallbackModel()};
}

Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto cli = ensureCLIInstalled();
  if (!cli.ok()) return cli.err;
  auto key = state_->key();
  if (key.empty()) return Error::New("KIRO API key is not set");
  auto prompt = buildPrompt(request);
  auto [sender, receiver] = MakeChunkChannel(2);
  if (prompt.empty()) {
    ChatChunk chunk;
    chunk.Delta = "(empty prompt)";
    chunk.Done = true;
    sender.Send(Context::Background(), std::move(chunk));
    return std::move(receiver);
  }
  auto folder = currentFolder();
  bool resume = false;
  {
    std::lock_guard lock(state_->mu);
    // A new chat never continues whatever Kiro talked about last in this folder.
    if (!continuesConversation(request)) state_->conversationFolder.clear();
    resume = !folder.empty() && state_->conversationFolder == folder;
  }
  auto model = trimmed(request.Model);
  // The worker owns the child process (killed when the context or the limit ends) and the
  // sending end, which it closes on every path.
  TaskPool::Shared().Submit(
      [state = state_, ctx, cli = cli.value, key, prompt, model, resume, folder, out = std::move(sender)] {
        ChatChunk chunk;
        chunk.Done = true;
        auto text = answer(*state, ctx, cli, key, prompt, model, resume);
        if (text.ok()) {
          chunk.Delta = std::move(text.value);
          // Kiro now holds this chat's conversation in the folder: the next message resumes it.
          std::lock_guard lock(state->mu);
          state->conversationFolder = folder;
        } else {
          chunk.Err = text.err;
        }
        // The one chunk goes out even after the request's context ended: a time limit is
        // reported to a reader that still listens, and the channel's room means it never waits.
        out.Send(Context::Background(), std::move(chunk));
      });
  return std::move(receiver);
}

std::shared_ptr<Provider> New(const std::string& apiKey) { return std::make_shared<Provider>(apiKey); }

}  // namespace zelvik::providers::kiro
