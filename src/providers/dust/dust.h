// The Dust provider: talks to the agents of a Dust workspace. Dust keeps the conversation
// on its side, so each chat opens one Dust conversation, posts every new user message into
// it with a mention of the chosen agent, and follows the agent's answer on its event
// stream, turning events into chunks (text, a status line while a tool runs, an action to
// approve, the end). The workspace's active agents are the provider's models.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "core/json.h"
#include "providers/dust/auth.h"

namespace zelvik::providers::dust {

// Runs a worker off the caller's thread: the shared task pool unless tests hand in their own.
using Spawner = std::function<void(std::function<void()> job)>;

struct Options {
  std::shared_ptr<Auth> auth;
  Spawner spawn;
  // Pauses of the protocol; tests shorten them.
  std::chrono::milliseconds reconnectPause{2000};
  std::chrono::milliseconds agentMessagePoll{500};
  std::chrono::milliseconds agentMessageWait{30000};
};

// The signed-in user as Dust's /api/v1/me describes it.
struct meUser {
  std::string username;
  std::string email;
  std::string fullName;
  std::string firstName;
};

class Provider : public providers::Provider,
                 public Warmable,
                 public Agents,
                 public ConversationState,
                 public RemoteActions,
                 public std::enable_shared_from_this<Provider> {
 public:
  explicit Provider(Options options);

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return "dust"; }
  Kind GetKind() const override { return KindChat; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "Dust"; }
  bool RequiresKey() const override { return false; }
  Traits GetTraits() const override;
  Error ValidateKey(const Context&, const std::string&) override { return {}; }

  Error Warmup(const Context& ctx) override;
  Error SwitchAgent(const Context& ctx, const std::string& agentID) override;
  void ResetConversation() override;
  std::string ConversationID() const override;
  void SetConversationID(const std::string& id) override;
  Error ValidateRemoteAction(const Context& ctx, const ActionValidationRequest& request) override;

  const std::shared_ptr<Auth>& GetAuth() const { return options_.auth; }

  struct chatJob {
    Context ctx;
    std::string token;
    std::string workspace;
    std::string agent;
    std::string content;
    std::string conversationID;
  };

 private:
  void chatStream(const chatJob& job, const ChunkSender& out);
  Result<meUser> getMe(const Context& ctx, const std::string& token);
  Result<std::string> waitForAgentMsgSId(const chatJob& job, const std::string& conv, const std::string& userMsg);
  // Follows the agent message's event stream until a terminal event, a final error or the
  // context's end.
  void streamAgentEvents(const chatJob& job, const std::string& conv, const std::string& agentMsg,
                         const ChunkSender& out);
  std::string workspaceURL(const std::string& workspace) const;

  Options options_;
  mutable std::mutex mu_;
  std::string conversationID_;
  std::optional<meUser> cachedMe_;
};

// The agent message that answers `userMessage` in a conversation's `content`, or "".
std::string findAgentMessage(const Json& content, const std::string& userMessage);

// The text sent as a chat's first message: the system messages framed before the user's.
std::string frameFirstMessage(const std::vector<ChatMessage>& messages, const std::string& userText);

}  // namespace zelvik::providers::dust
