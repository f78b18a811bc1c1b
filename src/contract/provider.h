// The provider contract: every AI service the program talks to is a Provider, and the rest
// of the program knows services only through it, the optional capabilities below and the
// chat records. Records are plain values copied freely.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"

namespace zelvik::providers {

// Family of a provider ("chat", "local_proxy", "search"); informative only.
using Kind = std::string;
inline const Kind KindChat = "chat";
inline const Kind KindLocalProxy = "local_proxy";
inline const Kind KindSearch = "search";

struct Model {
  std::string ID;
  std::string Name;
  int ContextWindow = 0;  // tokens; 0 = unknown
  std::string Description;
};

struct ToolCall {
  std::string ID;
  std::string Name;
  std::string Arguments;  // JSON text exactly as assembled from the service
  bool operator==(const ToolCall&) const = default;
};

struct ChatMessage {
  std::string Role;  // "system", "user", "assistant" or "tool"
  std::string Content;
  std::string ToolCallID;           // role "tool" only
  std::vector<ToolCall> ToolCalls;  // role "assistant" only
  bool operator==(const ChatMessage&) const = default;
};

struct ToolParam {
  std::string Type;
  std::string Description;
};

struct ToolDef {
  std::string Name;
  std::string Description;
  std::vector<std::string> Required;
  std::map<std::string, ToolParam> Params;
};

struct ChatRequest {
  std::string Model;
  std::vector<ChatMessage> Messages;
  bool Stream = false;
  std::vector<ToolDef> Tools;
};

using ActionKind = std::string;

struct ActionRequest {
  ActionKind Kind;
  std::string ID;
  std::string Name;
  std::string InputJSON;
  std::string ToolCallID;
  std::string Arguments;
  std::string ConversationID;
  std::string MessageID;
  std::string ActionID;
  std::string Stake;
  std::string Description;
};

struct ActionValidationRequest {
  std::string ConversationID;
  std::string MessageID;
  std::string ActionID;
  bool Approved = false;
};

struct ChatChunk {
  std::string Delta;
  bool Done = false;
  Error Err;
  std::string StatusLine;
  std::vector<ToolCall> ToolCalls;
  std::vector<ActionRequest> Actions;
};

// The two ends of an answer's chunk channel. The worker owns the sender; dropping it
// closes the channel. The reader owns the receiver; dropping it abandons the channel so a
// worker blocked on a send stops.
using ChunkSender = Sender<ChatChunk>;
using ChunkReceiver = Receiver<ChatChunk>;

inline std::pair<ChunkSender, ChunkReceiver> MakeChunkChannel(std::size_t capacity) {
  return MakeChannel<ChatChunk>(capacity);
}

// Which screen a provider needs before its models can be listed (besides the API key
// screen, which any provider that RequiresKey() gets while no key is stored).
enum class SignIn {
  None,
  DeviceCode,  // the device-code sign-in screen (Dust)
  LocalProxy,  // the local proxy's setup screen
};

// What a provider is like, in one value. Screens and the root decide everything that
// differs between providers from this (or from a capability below), never from a
// provider's identifier.
struct Traits {
  SignIn signIn = SignIn::None;
  // Models per page in the model picker.
  int modelPageSize = 10;
  // Its models are agents of a workspace: choosing one switches the agent (Agents) on a
  // fresh remote conversation, and a start-up hint with a model still opens the picker.
  bool modelsAreAgents = false;
  // Warmup (Warmable) runs in the background once it is chosen.
  bool warmUpOnSelect = false;
  // It keeps the conversation on the service (ConversationState): a new chat starts a new
  // remote conversation instead of leaving for the service picker.
  bool remoteConversation = false;
  // The tool definitions of a request reach the model.
  bool takesTools = false;
  // The command line that starts it on this machine when it is not running ("" = none).
  std::vector<std::string> localServerCommand;
  // Provider-specific slash commands the chat offers (triggers without the "/").
  std::vector<std::string> slashCommands;
  // How its API keys begin ("gsk_", "nvapi-"), shown as the key screen's placeholder so
  // a key of another service is noticed before it is sent; "" when keys have no fixed
  // beginning or it is not known.
  std::string keyHint;
};

class Provider {
 public:
  virtual ~Provider() = default;

  // Starts one answer. An immediate error means no channel was made.
  virtual Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) = 0;
  // A cheap reachability and authorisation probe with the current key.
  virtual Error CheckHealth(const Context& ctx) = 0;
  virtual std::string ID() const = 0;
  virtual Kind GetKind() const = 0;
  virtual Result<std::vector<Model>> ListModels(const Context& ctx) = 0;
  virtual std::string Name() const = 0;
  virtual bool RequiresKey() const = 0;
  // Checks a candidate key without storing it.
  virtual Error ValidateKey(const Context& ctx, const std::string& key) = 0;
  // What it is like; the defaults describe a plain chat service.
  virtual Traits GetTraits() const { return {}; }
};

using ProviderPtr = std::shared_ptr<Provider>;

// Optional capabilities. A caller asks whether a provider offers one with As<Capability>.

// Takes its API key after construction.
class KeyHolder {
 public:
  virtual ~KeyHolder() = default;
  virtual void SetKey(const std::string& key) = 0;
};

// Checks that a chosen model answers before the chat opens.
class ModelPreflight {
 public:
  virtual ~ModelPreflight() = default;
  virtual Error PreflightModel(const Context& ctx, const std::string& model) = 0;
};

// Keeps its key in the secrets store under a name other than its identifier.
class KeyReference {
 public:
  virtual ~KeyReference() = default;
  virtual std::string SecretKeyRef() const = 0;
};

// Talks to one base address.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual std::string BaseURL() const = 0;
};

// Prepares itself (a sign-in check, a workspace lookup) before the first request.
class Warmable {
 public:
  virtual ~Warmable() = default;
  virtual Error Warmup(const Context& ctx) = 0;
};

// Answers as one of several agents.
class Agents {
 public:
  virtual ~Agents() = default;
  virtual Error SwitchAgent(const Context& ctx, const std::string& agentID) = 0;
};

// Keeps the conversation on the service: its identifier can be read, set to resume one,
// and cleared so the next message starts a new one.
class ConversationState {
 public:
  virtual ~ConversationState() = default;
  virtual std::string ConversationID() const = 0;
  virtual void SetConversationID(const std::string& id) = 0;
  virtual void ResetConversation() = 0;
};

// Asks the user to approve actions the service runs, and takes the answer.
class RemoteActions {
 public:
  virtual ~RemoteActions() = default;
  virtual Error ValidateRemoteAction(const Context& ctx, const ActionValidationRequest& request) = 0;
};

// The capability `Capability` of `provider`, sharing its ownership, or null.
template <class Capability>
std::shared_ptr<Capability> As(const ProviderPtr& provider) {
  return std::dynamic_pointer_cast<Capability>(provider);
}

}  // namespace zelvik::providers
