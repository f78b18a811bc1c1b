// The Devin provider: Devin's version-1 session API (legacy API keys) turned into a chat.
// Devin does not stream. A chat's first message creates a session with the message as its
// prompt, later messages are posted into it, and after each the session is polled until a
// new answer can be read out of it, it ends, or the time runs out. The answer arrives as
// one final chunk.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "contract/provider.h"

namespace zelvik::providers::devin {

// The real service; ZELVIK_DEVIN_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://api.devin.ai";

struct Settings {
  std::string BaseURL = DefaultBaseURL;
  // Devin's own key prefixes: version 1 takes the two legacy user-key forms and refuses
  // service-user keys.
  std::string LegacyUserPrefix = "apk_user_";  // the longer legacy prefix
  std::string LegacyPrefix = "apk_";
  std::string ServiceUserPrefix = "cog_";
  std::chrono::milliseconds RequestTimeout{30000};
  std::chrono::milliseconds PollInterval{2000};
  // How long an answer is waited for when the caller set no deadline.
  std::chrono::milliseconds WaitLimit{360000};
};

// What a session looked like before a message was posted into it; a new session has an
// empty one.
struct sessionSnapshot {
  std::string UpdatedAt;
  std::string Status;
  std::string StatusEnum;
  std::string OutputText;
};

// The key format check: empty, service-user and unknown-prefix keys are refused with texts
// that name the accepted prefixes.
Error validateLegacyKeyFormat(const Settings& settings, const std::string& key);

// `err` of `operation` ("list sessions", "create session", "send message", "get session")
// as the user should read it: HTTP statuses by what they mean for a Devin key, every other
// failure as "Devin v1 <operation>: <err>". The cause stays inside.
Error wrapDevinErr(const Settings& settings, const std::string& operation, const Error& err);

// Whether a failed poll is worth another tick: transport time limits, a body cut short and
// gateway failures, judged by error kind and status.
bool isTransientPollErr(const Error& err);

// The content of the last user message that is not blank.
std::string extractLastUserMessage(const ChatRequest& request);

// At most one user message and nothing but system messages besides.
bool isFreshChat(const ChatRequest& request);

class Provider : public providers::Provider, public providers::KeyHolder {
 public:
  explicit Provider(const std::string& apiKey, Settings settings = {});

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return "devin"; }
  Kind GetKind() const override { return KindChat; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "Devin"; }
  bool RequiresKey() const override { return true; }
  // Only legacy keys work with the v1 API.
  Traits GetTraits() const override;
  Error ValidateKey(const Context& ctx, const std::string& key) override;
  void SetKey(const std::string& key) override;

  // The session the next message of the current chat goes to; empty when none.
  std::string SessionID() const;

  // Shared with the answer workers, which may outlive a registry swap.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The provider as registered: the host from ZELVIK_DEVIN_URL or the real one.
std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::devin
