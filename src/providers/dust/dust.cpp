/*
 * Implements the Dust provider: the active agents of the stored workspace are listed as models,
 * and each chat turn is posted to a Dust conversation by a worker that feeds a chunk channel. Chat
 * takes the last user message and puts any system messages in front of it only when no
 * conversation is open yet, then hands a chatJob to the spawn option or the shared task pool. The
 * worker either posts into the open conversation or creates one and records its id, then finds the
 * agent's reply by its parent message id, polling when needed, and streams its events. Auth
 * supplies the token, workspace, region base URL and HTTP client; mu_ guards the cached profile
 * and the conversation id that calls and workers share.
 */
#include "providers/dust/dust.h"

#include "core/task_pool.h"
#include "core/text.h"
#include "net/json_http.h"
#include "net/url.h"

namespace zelvik::providers::dust {

namespace {

// Capacity handed to MakeChunkChannel for each chat turn.
constexpr std::size_t kChunkCapacity = 32;
// Character limits passed to text::Truncate for agent descriptions and conversation titles.
constexpr std::size_t kDescriptionLimit = 120;
constexpr std::size_t kTitleLimit = 40;
// Agent lists and conversations of a busy workspace can be large, but not unbounded.
constexpr std::size_t kMaxAnswer = 16 << 20;

// For example, step "me" with status 404 gives "me: HTTP 404".
std::string httpStatusError(const std::string& step, int status) { return step + ": HTTP " + std::to_string(status); }

// Every call carries the Dust headers with the JSON content type, serializes a body only when one
// is given, is checked by ValidateRequest before anything is sent, and reads at most kMaxAnswer
// (16 << 20, so 16,777,216 bytes) of answer.
Result<net::Response> send(const Context& ctx, const net::Client& client, std::string method, std::string url,
                           const std::string& token, const std::optional<Json>& body) {
  net::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  setDustHeaders(request, token);
  if (body) request.body = json::Dump(*body);
  if (auto err = net::ValidateRequest(request)) return err;
  return client.Do(ctx, request, kMaxAnswer);
}

// Parse errors pass through unchanged; valid JSON that is not an object, such as an array or a
// string, becomes an InvalidInput error.
Result<Json> decodeObject(const std::string& body) {
  auto decoded = json::Parse(body);
  if (!decoded.ok()) return decoded.error();
  if (!decoded.value().is_object()) return Error::New("answer is not a JSON object", ErrorKind::InvalidInput);
  return decoded.value();
}

// The selected agent is the only mention, which is what routes the message to it. Without a
// profile, or with blank fields, username and fullName fall back to "user" and "User", and email
// becomes the empty string.
Json postMsgBody(const std::string& content, const std::string& agent, const std::optional<meUser>& me) {
  Json context = Json::object();
  context["timezone"] = "UTC";
  context["username"] = me && !me->username.empty() ? me->username : "user";
  context["fullName"] = me && !me->fullName.empty() ? me->fullName : "User";
  context["email"] = me ? me->email : "";
  context["origin"] = "cli";
  context["clientSideMCPServerIds"] = nullptr;
  Json body = Json::object();
  body["content"] = content;
  body["mentions"] = Json::array({Json{{"configurationId", agent}}});
  body["context"] = std::move(context);
  return body;
}

// "CLI: " followed by the content cut by text::Truncate at kTitleLimit with a "..." marker.
std::string conversationTitle(const std::string& content) {
  return "CLI: " + text::Truncate(content, kTitleLimit, "...");
}

}  // namespace

// Without an Auth, one is built from an empty AuthConfig, with no store and no URLs, not from
// DefaultAuthConfig.
Provider::Provider(Options options) : options_(std::move(options)) {
  if (!options_.auth) options_.auth = std::make_shared<Auth>(AuthConfig{});
}

// The base URL is read from Auth on every call, so requests follow the region stored at that
// moment; the workspace id is escaped as one path segment.
std::string Provider::workspaceURL(const std::string& workspace) const {
  return options_.auth->BaseURL() + "/api/v1/w/" + net::EscapePathSegment(workspace);
}

// content is expected as an array of arrays, each inner array holding the versions of one message.
// Each inner array is scanned from its end, so the newest matching version wins, and the first
// message in outer order that matches is returned. A wrong shape or no match gives "".
std::string findAgentMessage(const Json& content, const std::string& userMessage) {
  if (!content.is_array()) return "";
  for (const auto& versions : content) {
    if (!versions.is_array()) continue;
    for (auto slot = versions.rbegin(); slot != versions.rend(); ++slot) {
      if (!slot->is_object()) continue;
      if (json::GetString(*slot, "type") == "agent_message" &&
          json::GetString(*slot, "parentMessageId") == userMessage) {
        return json::GetString(*slot, "sId");
      }
    }
  }
  return "";
}

// Blank system messages are dropped. For example, system " Be brief " plus an empty one and user
// text "hi" give "[system context]\nBe brief\n\n[user message]\nhi"; with no non-blank system
// message the user text is returned as is.
std::string frameFirstMessage(const std::vector<ChatMessage>& messages, const std::string& userText) {
  std::vector<std::string> system;
  for (const auto& m : messages) {
    if (m.Role != "system") continue;
    std::string trimmed(text::TrimSpace(m.Content));
    if (!trimmed.empty()) system.push_back(std::move(trimmed));
  }
  if (system.empty()) return userText;
  std::string framed = "[system context]\n";
  for (std::size_t i = 0; i < system.size(); ++i) {
    if (i > 0) framed += "\n\n";
    framed += system[i];
  }
  return framed + "\n\n[user message]\n" + userText;
}

// Any status other than 200 is an error, but an answer whose "user" is missing or not an object
// yields an empty meUser rather than an error.
Result<meUser> Provider::getMe(const Context& ctx, const std::string& token) {
  auto response = send(ctx, options_.auth->Client(), "GET", options_.auth->BaseURL() + "/api/v1/me", token, {});
  if (!response.ok()) return response.error();
  if (response.value().status != 200) return Error::New(httpStatusError("me", response.value().status));
  auto decoded = decodeObject(response.value().body);
  if (!decoded.ok()) return decoded.error();
  const Json& user = json::Get(decoded.value, "user");
  if (!user.is_object()) return meUser{};
  return meUser{json::GetString(user, "username"), json::GetString(user, "email"), json::GetString(user, "fullName"),
                json::GetString(user, "firstName")};
}

Traits Provider::GetTraits() const {
  Traits traits;
  traits.signIn = SignIn::DeviceCode;
  traits.modelPageSize = 5;
  traits.modelsAreAgents = true;
  traits.warmUpOnSelect = true;
  traits.remoteConversation = true;
  traits.slashCommands = {"switch", "resume", "conversation", "agents", "attach", "auto"};
  return traits;
}

// The token may be renewed first. A 401 is turned into a re-authenticate message, only agents
// whose status is "active" become models, each named with a leading "@", and an answer without an
// agent list gives an empty list, not an error.
Result<std::vector<Model>> Provider::ListModels(const Context& ctx) {
  auto token = options_.auth->ValidAccessToken(ctx);
  if (!token.ok() || token.value().empty()) {
    return Error::WithText(token.error(), "not logged in to Dust; authenticate in zelvik (" + token.error().Message() + ")");
  }
  const std::string workspace = options_.auth->StoredWorkspaceID();
  if (workspace.empty()) return Error::New("no Dust workspace selected; re-authenticate in zelvik");
  auto response = send(ctx, options_.auth->Client(), "GET",
                       workspaceURL(workspace) + "/assistant/agent_configurations?view=list", token.value(), {});
  if (!response.ok()) return Wrap(response.error(), "list agents");
  if (response.value().status == 401) return Error::New("Dust auth expired; please re-authenticate in zelvik");
  if (response.value().status != 200) {
    return Wrap(Error::New(httpStatusError("agent_configurations", response.value().status)), "list agents");
  }
  auto decoded = decodeObject(response.value().body);
  if (!decoded.ok()) return Wrap(decoded.err, "list agents");
  std::vector<Model> models;
  const Json& agents = json::Get(decoded.value, "agentConfigurations");
  if (!agents.is_array()) return models;
  for (const auto& agent : agents) {
    if (!agent.is_object() || json::GetString(agent, "status") != "active") continue;
    models.push_back(Model{.ID = json::GetString(agent, "sId"),
                           .Name = "@" + json::GetString(agent, "name"),
                           .Description = text::Truncate(json::GetString(agent, "description"), kDescriptionLimit)});
  }
  return models;
}

// Uses the stored token without renewing it; health is the outcome of the /me request.
Error Provider::CheckHealth(const Context& ctx) {
  const std::string token = options_.auth->StoredAccessToken();
  if (token.empty()) return Error::New("not logged in to Dust; authenticate in zelvik");
  if (options_.auth->StoredWorkspaceID().empty()) {
    return Error::New("no Dust workspace selected; re-authenticate in zelvik");
  }
  return getMe(ctx, token).error();
}

// Without a stored token there is nothing to warm and this succeeds silently; otherwise the
// profile is cached for chatStream to use.
Error Provider::Warmup(const Context& ctx) {
  const std::string token = options_.auth->StoredAccessToken();
  if (token.empty()) return {};
  auto me = getMe(ctx, token);
  if (!me.ok()) return Wrap(me.error(), "dust warmup");
  std::lock_guard lock(mu_);
  cachedMe_ = std::move(me.value());
  return {};
}

// Only rejects a blank id; the agent itself travels in each ChatRequest's Model. Dropping the
// conversation makes the next turn open a fresh one.
Error Provider::SwitchAgent(const Context&, const std::string& agentID) {
  if (text::TrimSpace(agentID).empty()) return Error::New("dust switch: empty agent id");
  ResetConversation();
  return {};
}

void Provider::ResetConversation() {
  std::lock_guard lock(mu_);
  conversationID_.clear();
}

std::string Provider::ConversationID() const {
  std::lock_guard lock(mu_);
  return conversationID_;
}

void Provider::SetConversationID(const std::string& id) {
  std::lock_guard lock(mu_);
  conversationID_ = id;
}

// The boolean becomes the string "approved" or "rejected"; both ids are escaped as path segments.
Error Provider::ValidateRemoteAction(const Context& ctx, const ActionValidationRequest& request) {
  auto token = options_.auth->ValidAccessToken(ctx);
  if (!token.ok() || token.value().empty()) {
    return Error::WithText(token.error(), "not authenticated with Dust (" + token.error().Message() + ")");
  }
  const std::string workspace = options_.auth->StoredWorkspaceID();
  if (workspace.empty()) return Error::New("no Dust workspace");
  Json body = Json::object();
  body["actionId"] = request.ActionID;
  body["approved"] = request.Approved ? "approved" : "rejected";
  auto response =
      send(ctx, options_.auth->Client(), "POST",
           workspaceURL(workspace) + "/assistant/conversations/" + net::EscapePathSegment(request.ConversationID) +
               "/messages/" + net::EscapePathSegment(request.MessageID) + "/validate-action",
           token.value(), body);
  if (!response.ok()) return response.error();
  if (response.value().status != 200) return Error::New(httpStatusError("validateAction", response.value().status));
  return {};
}

// Failures found before the worker starts are returned directly; everything after that reaches the
// caller only through the channel.
Result<ChunkReceiver> Provider::Chat(const Context& ctx, const ChatRequest& request) {
  auto token = options_.auth->ValidAccessToken(ctx);
  if (!token.ok() || token.value().empty()) {
    return Error::WithText(token.error(), "not logged in to Dust; re-authenticate in zelvik (" + token.error().Message() + ")");
  }
  const std::string workspace = options_.auth->StoredWorkspaceID();
  if (workspace.empty()) return Error::New("no Dust workspace; re-authenticate in zelvik");
  if (request.Model.empty()) return Error::New("no Dust agent selected");
  std::string userText;
  for (auto it = request.Messages.rbegin(); it != request.Messages.rend(); ++it) {
    if (it->Role == "user") {
      userText = it->Content;
      break;
    }
  }
  if (userText.empty()) return Error::New("no user message in request");

  chatJob job{.ctx = ctx, .token = token.value(), .workspace = workspace, .agent = request.Model};
  // The conversation id is read when the turn is submitted, and system framing is applied only
  // when none is open.
  job.conversationID = ConversationID();
  job.content = job.conversationID.empty() ? frameFirstMessage(request.Messages, userText) : userText;

  auto [sender, receiver] = MakeChunkChannel(kChunkCapacity);
  // The worker owns the sender, so the channel closes however it ends, and shares the
  // provider, so nothing it uses goes away under it.
  auto self = weak_from_this().lock();
  if (!self) return Error::New("dust: provider is not shared");
  std::function<void()> worker = [self, job = std::move(job), out = std::move(sender)]() mutable {
    self->chatStream(job, out);
  };
  // A spawn option, when set, takes the place of the shared task pool.
  if (options_.spawn) {
    options_.spawn(std::move(worker));
  } else {
    TaskPool::Shared().Submit(std::move(worker));
  }
  return std::move(receiver);
}

// Every failure ends the stream with a single Done chunk that carries the error.
void Provider::chatStream(const chatJob& job, const ChunkSender& out) {
  auto fail = [&](const Error& err) { out.Send(job.ctx, ChatChunk{.Done = true, .Err = err}); };
  std::optional<meUser> me;
  {
    std::lock_guard lock(mu_);
    me = cachedMe_;
  }
  if (!me) {
    if (auto fetched = getMe(job.ctx, job.token); fetched.ok()) {
      me = fetched.value();
      std::lock_guard lock(mu_);
      cachedMe_ = me;
    }
  }
  Json message = postMsgBody(job.content, job.agent, me);
  const std::string conversations = workspaceURL(job.workspace) + "/assistant/conversations";
  const auto& client = options_.auth->Client();

  std::string conv = job.conversationID;
  std::string agentMsg;
  if (!conv.empty()) {
    auto response = send(job.ctx, client, "POST", conversations + "/" + net::EscapePathSegment(conv) + "/messages",
                         job.token, message);
    if (!response.ok()) return fail(response.error());
    // A 429 answer is turned into a rate-limited error by parseDust429.
    if (response.value().status == 429) return fail(parseDust429(response.value().body));
    if (response.value().status != 200)
      return fail(Error::New(httpStatusError("postUserMessage", response.value().status)));
    auto decoded = decodeObject(response.value().body);
    if (!decoded.ok()) return fail(decoded.error());
    const Json& posted = json::Get(decoded.value, "message");
    // The posted message's sId may be empty when the answer lacks it; the search then looks for an
    // agent message whose parentMessageId is empty.
    auto found = waitForAgentMsgSId(job, conv, posted.is_object() ? json::GetString(posted, "sId") : "");
    if (!found.ok()) return fail(found.error());
    agentMsg = found.value();
  } else {
    Json body = Json::object();
    body["title"] = conversationTitle(job.content);
    body["visibility"] = "unlisted";
    body["message"] = std::move(message);
    body["contentFragments"] = Json::array();
    auto response = send(job.ctx, client, "POST", conversations, job.token, body);
    if (!response.ok()) return fail(response.error());
    if (response.value().status == 429) return fail(parseDust429(response.value().body));
    if (response.value().status != 200) {
      return fail(Error::New(httpStatusError("createConversation", response.value().status)));
    }
    auto decoded = decodeObject(response.value().body);
    if (!decoded.ok()) return fail(decoded.error());
    const Json& conversation = json::Get(decoded.value, "conversation");
    const Json& posted = json::Get(decoded.value, "message");
    conv = conversation.is_object() ? json::GetString(conversation, "sId") : "";
    const std::string userMsg = posted.is_object() ? json::GetString(posted, "sId") : "";
    if (conv.empty()) return fail(Error::New("createConversation: no conversation id in answer"));
    {
      std::lock_guard lock(mu_);
      conversationID_ = conv;
    }
    // The creation answer may already list the agent reply; polling happens only when it does not.
    agentMsg = findAgentMessage(json::Get(conversation, "content"), userMsg);
    if (agentMsg.empty()) {
      auto found = waitForAgentMsgSId(job, conv, userMsg);
      if (!found.ok()) return fail(found.error());
      agentMsg = found.value();
    }
  }
  // Guards against an empty id, since no step above rejects one.
  if (agentMsg.empty()) return fail(Error::New("could not find agent message in conversation " + conv));
  streamAgentEvents(job, conv, agentMsg, out);
}

// Polls the conversation every agentMessagePoll until agentMessageWait has passed. The content is
// taken from "conversation" when that is an object, else from the whole answer.
Result<std::string> Provider::waitForAgentMsgSId(const chatJob& job, const std::string& conv,
                                                 const std::string& userMsg) {
  const auto deadline = Clock::now() + options_.agentMessageWait;
  const std::string url = workspaceURL(job.workspace) + "/assistant/conversations/" + net::EscapePathSegment(conv);
  while (Clock::now() < deadline) {
    // Checked before each request so a cancelled turn stops without another round trip.
    if (job.ctx.Done()) return job.ctx.Err();
    auto response = send(job.ctx, options_.auth->Client(), "GET", url, job.token, {});
    if (!response.ok()) return response.error();
    if (response.value().status != 200) return Error::New(httpStatusError("getConversation", response.value().status));
    auto decoded = decodeObject(response.value().body);
    if (!decoded.ok()) return decoded.error();
    const Json& conversation = json::Get(decoded.value, "conversation");
    auto found =
        findAgentMessage(conversation.is_object() ? json::Get(conversation, "content") : conversation, userMsg);
    if (!found.empty()) return found;
    // SleepFor returns false when the context ends during the wait, and that context error is
    // returned.
    if (!job.ctx.SleepFor(options_.agentMessagePoll)) return job.ctx.Err();
  }
  return Error::New("timeout: agent message not found after 30s (conv=" + conv + ")");
}

}  // namespace zelvik::providers::dust
