// The Kiro provider: Kiro reached through its own command-line tool, kiro-cli, which the
// user installs. Every operation runs the tool once with the key in the child's
// environment: `whoami` checks the key, a model-list command lists models, and a
// non-interactive `chat` run produces the answer, delivered whole as one chunk.
//
// Answers run with --trust-all-tools: a non-interactive run cannot stop to ask, so Kiro may
// use its own tools (files, commands) in the folder zelvik runs in without asking the user.
// The prompt always follows "--", so a message beginning with "-" is never read as options.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/provider.h"

namespace zelvik::providers::kiro {

struct Settings {
  // The two key beginnings the format check accepts.
  std::vector<std::string> KeyPrefixes = {"ksk_", "sk-"};
  std::size_t MinKeyLength = 12;
  std::chrono::milliseconds WhoamiLimit{20000};
  std::chrono::milliseconds ModelListLimit{12000};
  std::chrono::milliseconds ChatLimit{240000};
  // Output kept of each stream of a run; a tool printing more is cut off and its answer
  // refused, so a runaway tool cannot exhaust memory.
  std::size_t MaxOutputBytes = 4 << 20;
  std::chrono::milliseconds KillGrace{2000};
};

// The answer's prompt: the last user text, preceded by the system instructions when there
// are any. Assistant and tool messages are not sent.
std::string buildPrompt(const ChatRequest& request);

// The arguments of an answer run, with or without resuming the folder's last conversation.
std::vector<std::string> chatArgs(const std::string& prompt, bool resume);

class Provider : public providers::Provider, public providers::KeyHolder {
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

 private:
  std::string key() const;

  Settings settings_;
  mutable std::mutex mu_;
  std::string apiKey_;
};

std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::kiro
