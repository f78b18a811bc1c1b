// What the chat screen tests share: a provider that answers each request with a scripted
// list of chunks (or a channel the test feeds by hand), and helpers to drive the screen.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "screens/chat/chat.h"
#include "ui/runtime/headless.h"

namespace zelvik::screens::chat::testing {

class ScriptedProvider : public providers::Provider, public providers::ConversationState {
 public:
  explicit ScriptedProvider(std::string id = "scripted") : id_(std::move(id)) {}

  // One script per request, used in order. A request without a script gets an open
  // channel the test feeds through `open`.
  std::deque<std::vector<providers::ChatChunk>> scripts;
  std::function<Error()> failChat;  // when set and returning an error, Chat fails at once

  std::vector<providers::ChatRequest> requests;
  std::vector<Context> contexts;
  std::optional<providers::ChunkSender> open;
  std::string conversationID;
  std::string setConversation;
  providers::Traits traits;  // a plain chat service unless a test says otherwise

  Result<providers::ChunkReceiver> Chat(const Context& ctx, const providers::ChatRequest& request) override {
    std::lock_guard lock(mu_);
    requests.push_back(request);
    contexts.push_back(ctx);
    if (failChat) {
      if (auto err = failChat()) return err;
    }
    auto [sender, receiver] = providers::MakeChunkChannel(1024);
    if (scripts.empty()) {
      open = sender;
      return receiver;
    }
    for (auto& chunk : scripts.front()) sender.Send(ctx, chunk);
    scripts.pop_front();
    return receiver;  // the sender goes out of scope here: the channel is closed
  }
  Error CheckHealth(const Context&) override { return {}; }
  std::string ID() const override { return id_; }
  providers::Kind GetKind() const override { return providers::KindChat; }
  Result<std::vector<providers::Model>> ListModels(const Context&) override { return std::vector<providers::Model>{}; }
  std::string Name() const override { return "Scripted"; }
  bool RequiresKey() const override { return false; }
  Error ValidateKey(const Context&, const std::string&) override { return {}; }
  providers::Traits GetTraits() const override { return traits; }
  std::string ConversationID() const override { return conversationID; }
  void SetConversationID(const std::string& id) override { setConversation = id; }
  void ResetConversation() override { conversationID.clear(); }

 private:
  std::string id_;
  std::mutex mu_;
};

// The traits of a service like Dust: a device-code sign-in, the conversation kept on the
// service, agents for models, and slash commands of its own.
inline providers::Traits AgentServiceTraits() {
  providers::Traits traits;
  traits.signIn = providers::SignIn::DeviceCode;
  traits.modelsAreAgents = true;
  traits.remoteConversation = true;
  traits.slashCommands = {"switch", "resume", "conversation", "agents", "attach", "auto"};
  return traits;
}

inline providers::ChatChunk Delta(std::string text) {
  providers::ChatChunk c;
  c.Delta = std::move(text);
  return c;
}
inline providers::ChatChunk Done(std::string text = "", std::vector<providers::ToolCall> calls = {}) {
  providers::ChatChunk c;
  c.Delta = std::move(text);
  c.Done = true;
  c.ToolCalls = std::move(calls);
  return c;
}

// Runs the tasks now waiting in the driver once, without the ones their messages lead
// to, and without ticks: for requests whose next read would wait for the test.
inline void StepOnce(ui::Headless& h) {
  std::vector<ui::Msg> messages;
  std::function<void(const ui::Cmd&)> run = [&](const ui::Cmd& c) {
    if (c.GetKind() == ui::Cmd::Kind::Task) {
      messages.push_back(c.RunTask());
    } else if (c.GetKind() == ui::Cmd::Kind::Batch || c.GetKind() == ui::Cmd::Kind::Sequence) {
      for (const auto& child : c.Children()) run(child);
    }
  };
  for (const auto& c : h.TakePending()) run(c);
  for (const auto& m : messages) {
    if (m) h.Send(m);
  }
}

}  // namespace zelvik::screens::chat::testing
