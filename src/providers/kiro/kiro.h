// The Kiro provider: Kiro reached through its own command-line tool, kiro-cli, which the
// user installs. Every operation runs the tool once with the key in the child's
// environment: `whoami` checks the key, a model-list command lists models, and a
// non-interactive `chat` run produces the answer, delivered whole as one chunk, without
// the tool's own transcript of its tool steps and credits.
//
// Answers run with --trust-all-tools: a non-interactive run cannot stop to ask, so Kiro may
// use its own tools (files, commands) in the folder zelvik runs in without asking the user.
// The chosen model goes with --model. The tool's `chat --help` is read once per tool to
// learn whether it takes --model and whether it reads the prompt on standard input; when it
// does not, the prompt is its last argument, after "--" (so a message beginning with "-" is
// never read as options), and a prompt too long for a command line is refused.
//
// Kiro keeps its conversations per folder and `--resume` continues the folder's latest. The
// provider's conversation state is the folder in which this chat's Kiro conversation runs:
// a chat resumes only a conversation it began itself in the same folder, never for a new
// chat; the chat screen saves the state with the conversation and gives it back on resume.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "providers/kiro/cli.h"

namespace zelvik::providers::kiro {

struct Settings {
  // The two key beginnings the format check accepts.
  std::vector<std::string> KeyPrefixes = {"ksk_", "sk-"};
  std::size_t MinKeyLength = 12;
  std::chrono::milliseconds WhoamiLimit{20000};
  std::chrono::milliseconds ModelListLimit{12000};
  std::chrono::milliseconds HelpLimit{12000};
  std::chrono::milliseconds ChatLimit{240000};
  // Output kept of each stream of a run; a tool printing more is cut off and its answer
  // refused, so a runaway tool cannot exhaust memory.
  std::size_t MaxOutputBytes = 4 << 20;
  // The longest prompt passed as an argument: Linux takes at most 128 KiB (with its final
  // NUL) in one argument, Windows 32767 characters in the whole command line.
#ifdef _WIN32
  std::size_t MaxPromptArgBytes = 30000;
#else
  std::size_t MaxPromptArgBytes = (128 << 10) - 1;
#endif
  std::chrono::milliseconds KillGrace{2000};
};

// The answer's prompt: the last user text, preceded by the system instructions when there
// are any. Assistant and tool messages are not sent.
std::string buildPrompt(const ChatRequest& request);

// How one answer run is made: its arguments and, when the tool reads it there, the prompt
// on standard input.
struct AnswerRun {
  std::vector<std::string> args;
  std::optional<std::string> input;
};

// The answer run for `prompt` with `model` (empty: the tool's own choice), resuming the
// folder's conversation or not. Refused (InvalidInput) when the tool takes no --model but a
// model other than "auto" was chosen, or when the prompt must go on the command line and is
// longer than `maxArgBytes`.
Result<AnswerRun> answerRun(const std::string& prompt, const std::string& model, bool resume,
                            const ChatFeatures& features, std::size_t maxArgBytes);

class Provider : public providers::Provider, public providers::KeyHolder, public providers::ConversationState {
 public:
  explicit Provider(const std::string& apiKey, Settings settings = {});

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return "kiro"; }
  Kind GetKind() const override { return KindChat; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "Kiro CLI"; }
  bool RequiresKey() const override { return true; }
  Error ValidateKey(const Context& ctx, const std::string& key) override;
  void SetKey(const std::string& key) override;

  // The folder whose latest Kiro conversation is this chat's; empty before its first answer.
  std::string ConversationID() const override;
  // A saved folder (an absolute path); anything else leaves no conversation to resume.
  void SetConversationID(const std::string& folder) override;
  void ResetConversation() override;

  // Shared with the answer workers, which may outlive a registry swap.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::kiro
