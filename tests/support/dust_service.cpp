/*
 * Fakes the remote agent service over HTTP for client tests, using an httplib server: device-code
 * sign-in with single-use refresh tokens, bearer-token checks, agent listing, conversation and
 * message creation, event streams and action approval. Tests script it in advance. Answer queues
 * the events and pages the next created agent message takes, OnApproval registers what follows an
 * approval or a rejection, Refuse arms one failure for one kind of request, and ExpireAccessTokens
 * invalidates the tokens issued so far. State sits behind mutex_, and changed_ wakes event streams
 * held open on an unanswered approval. Request bodies and built replies are recorded with a schema
 * name, and Documents hands them back for checking.
 */
#include "support/dust_service.h"

#include <chrono>
#include <memory>

#include "core/base64.h"

namespace zelvik::testing {

namespace {

using namespace std::chrono_literals;

// Every timestamp in the fake documents uses this fixed value, so replies are identical on each
// run.
constexpr long long kCreated = 1737970000000;

// Seconds since the epoch, used for the exp claim, so token expiry follows the real clock.
long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Builds a token shaped like a JWT. The claims are Base64-encoded, the padding is stripped, and +
// and / become - and _; the first and last segments are fixed. The fake accepts a token only by
// exact match against the tokens it issued, so the last segment is never checked here.
std::string JWT(const Json& claims) {
  std::string payload = Base64Encode(json::Dump(claims));
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;  // URL-safe, as issued
  return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2lnbmF0dXJl";
}

Json Workspace() {
  return {{"id", 7},
          {"sId", DustService::kWorkspace},
          {"name", "Acme"},
          {"role", "user"},
          {"segmentation", nullptr},
          {"whiteListedProviders", nullptr},
          {"defaultEmbeddingProvider", nullptr}};
}

Json User() {
  return {{"sId", "usr1"},        {"id", 11},          {"createdAt", kCreated},
          {"provider", "google"}, {"username", "ann"}, {"email", "ann@example.com"},
          {"firstName", "Ann"},   {"lastName", "Lee"}, {"fullName", "Ann Lee"},
          {"image", nullptr}};
}

// Agent configuration document in which only sId, name, description and status vary. The fixed
// agent appears both in listings and inside every agent message.
Json Agent(const std::string& sId, const std::string& name, const std::string& description, const std::string& status) {
  return {{"id", 3},
          {"versionCreatedAt", nullptr},
          {"sId", sId},
          {"version", 1},
          {"versionAuthorId", nullptr},
          {"instructions", nullptr},
          {"model", {{"providerId", "anthropic"}, {"modelId", "claude-sonnet-4-5-20250929"}, {"temperature", 0.7}}},
          {"status", status},
          {"scope", "visible"},
          {"userFavorite", false},
          {"name", name},
          {"description", description},
          {"pictureUrl", "https://dust.example/agent.png"},
          {"maxStepsPerRun", 8},
          {"templateId", nullptr}};
}

Json Context() {
  return {{"username", "ann"},
          {"timezone", "UTC"},
          {"fullName", "Ann Lee"},
          {"email", "ann@example.com"},
          {"origin", "cli"}};
}

// A user message always mentions the fixed agent, whatever its content.
Json UserMessage(const std::string& sId, const std::string& content) {
  return {{"id", 21},
          {"created", kCreated},
          {"type", "user_message"},
          {"sId", sId},
          {"visibility", "visible"},
          {"version", 0},
          {"user", User()},
          {"mentions", Json::array({{{"configurationId", DustService::kAgent}}})},
          {"content", content},
          {"context", Context()}};
}

// An agent message answering the user message `parent`. Content and actions are passed in; the
// message routes pass null content with status "created".
Json AgentMessage(const std::string& sId, const std::string& parent, const std::string& status, const Json& content,
                  Json actions) {
  return {{"id", 22},
          {"agentMessageId", 23},
          {"created", kCreated},
          {"type", "agent_message"},
          {"sId", sId},
          {"visibility", "visible"},
          {"version", 0},
          {"parentMessageId", parent},
          {"parentAgentMessageId", nullptr},
          {"configuration", Agent(DustService::kAgent, "helper", "Answers questions", "active")},
          {"status", status},
          {"actions", std::move(actions)},
          {"content", content},
          {"chainOfThought", nullptr},
          {"rawContents", Json::array()},
          {"error", nullptr}};
}

// Error body recorded under the "APIErrorBody" schema name by the routes that refuse.
Json ErrorBody(const std::string& type, const std::string& message) {
  return {{"error", {{"type", type}, {"message", message}}}};
}

// Fields common to every agent event. messageId "a1" is a placeholder that serveEvents replaces
// with the streamed agent message's id, so scripted events need not know that id.
Json Base(const std::string& type) {
  return {{"type", type}, {"created", kCreated}, {"configurationId", DustService::kAgent}, {"messageId", "a1"}};
}

// Shared shape of the events that block on the user. conversationId "c1" is also rewritten by
// serveEvents, and stake is left out when empty.
Json Blocking(const std::string& type, const std::string& actionId, const std::string& tool, const std::string& server,
              const Json& inputs, const std::string& stake) {
  Json event = Base(type);
  event["actionId"] = actionId;
  event["inputs"] = inputs;
  if (!stake.empty()) event["stake"] = stake;
  // The server as the service names it inside and as it shows it.
  event["metadata"] = {{"agentName", "helper"},
                       {"mcpServerName", "internal_" + server},
                       {"toolName", tool},
                       {"mcpServerDisplayName", server},
                       {"mcpServerId", "ims_" + server}};
  event["conversationId"] = "c1";
  return event;
}

// "<n>-0", as the service's ids are.
std::string EventID(std::size_t index) { return std::to_string(1737970000000 + index) + "-0"; }

// Turns a lastEventId back into the index of the next event to send, inverting EventID. For
// "1737970000002-0", the prefix before '-' minus the base gives 2, and adding one gives 3. An
// empty or unparsable id restarts at 0.
std::size_t EventIndexAfter(const std::string& id) {
  if (id.empty()) return 0;
  try {
    return static_cast<std::size_t>(std::stoll(id.substr(0, id.find('-'))) - 1737970000000 + 1);
  } catch (...) {
    return 0;
  }
}

}  // namespace

namespace dust_events {

// Event carrying streamed text; text and classification are passed through unchanged.
Json Tokens(const std::string& text, const std::string& classification) {
  Json event = Base("generation_tokens");
  event["text"] = text;
  event["classification"] = classification;
  return event;
}

Json ToolCallStarted(const std::string& tool) {
  Json event = Base("tool_call_started");
  event["toolName"] = tool;
  return event;
}

// Action document for a finished tool call. displayLabels is null when both labels are empty, and
// output is null rather than an empty list when there is no output text.
Json Action(const std::string& tool, const std::string& running, const std::string& done, const std::string& output) {
  Json labels = running.empty() && done.empty() ? Json(nullptr) : Json{{"running", running}, {"done", done}};
  Json content = Json::array();
  if (!output.empty()) content.push_back({{"type", "text"}, {"text", output}});
  return {{"id", 31},
          {"sId", "act_" + tool},
          {"createdAt", kCreated},
          {"updatedAt", kCreated},
          {"mcpServerId", nullptr},
          {"internalMCPServerName", "web_search_&_browse"},
          {"toolName", tool},
          {"agentMessageId", 23},
          {"functionCallName", "web_search_browse__" + tool},
          {"functionCallId", "call_1"},
          {"status", "succeeded"},
          {"params", {{"query", "answer"}}},
          {"step", 0},
          {"executionDurationMs", 120},
          {"citationsAllocated", 0},
          {"output", output.empty() ? Json(nullptr) : content},
          {"generatedFiles", Json::array()},
          {"displayLabels", labels}};
}

Json ToolParams(const Json& action) {
  Json event = Base("tool_params");
  event["action"] = action;
  return event;
}

Json ActionSuccess(const Json& action) {
  Json event = Base("agent_action_success");
  event["action"] = action;
  return event;
}

Json ToolApprove(const std::string& actionId, const std::string& tool, const std::string& server, const Json& inputs,
                 const std::string& stake) {
  Json event = Blocking("tool_approve_execution", actionId, tool, server, inputs, stake);
  event["isLastBlockingEventForStep"] = true;
  return event;
}

Json PersonalAuthRequired(const std::string& actionId, const std::string& tool, const std::string& server,
                          const std::string& provider, const std::string& message) {
  Json event = Blocking("tool_personal_auth_required", actionId, tool, server, Json::object(), "");
  event["authError"] = {
      {"mcpServerId", "ims_" + server}, {"message", message}, {"provider", provider}, {"toolName", tool}};
  return event;
}

Json FileAuthRequired(const std::string& actionId, const std::string& tool, const std::string& fileName,
                      const std::string& message) {
  Json event = Blocking("tool_file_auth_required", actionId, tool, "google_drive", Json::object(), "");
  event["fileAuthError"] = {{"fileId", "f1"},           {"fileName", fileName}, {"connectionId", "con1"},
                            {"mimeType", "text/plain"}, {"toolName", tool},     {"message", message}};
  return event;
}

Json AskUserQuestion(const std::string& actionId, const std::string& question,
                     const std::vector<std::string>& options) {
  Json event = Blocking("tool_ask_user_question", actionId, "ask_user", "interactive", Json::object(), "");
  Json list = Json::array();
  for (const auto& option : options) list.push_back({{"label", option}, {"description", nullptr}});
  event["question"] = {{"question", question}, {"options", list}, {"multiSelect", false}};
  return event;
}

Json ToolError(const std::string& code, const std::string& message) {
  Json event = Base("tool_error");
  event["error"] = {{"code", code}, {"message", message}, {"metadata", nullptr}};
  return event;
}

// With padding above zero, the message gains one action whose output is `padding` 'p' characters,
// which lets a test make this final event as large as it needs.
Json MessageSuccess(const std::string& content, std::size_t padding) {
  Json event = Base("agent_message_success");
  Json actions = Json::array();
  if (padding > 0)
    actions.push_back(Action("websearch", "Searching the web", "Searched the web", std::string(padding, 'p')));
  event["message"] = AgentMessage("a1", "u1", "succeeded", content, std::move(actions));
  event["runIds"] = Json::array({"run1"});
  return event;
}

// Same message shape as a success, also with status succeeded, under the stopped event type.
Json GracefullyStopped(const std::string& content) {
  Json event = Base("agent_message_gracefully_stopped");
  event["message"] = AgentMessage("a1", "u1", "succeeded", content, Json::array());
  event["runIds"] = Json::array({"run1"});
  return event;
}

Json AgentError(const std::string& code, const std::string& message) {
  Json event = Base("agent_error");
  event["error"] = {{"code", code}, {"message", message}, {"metadata", nullptr}};
  return event;
}

// Unlike the agent events, this one has no Base fields, so serveEvents leaves it exactly as
// scripted.
Json UserMessageError(const std::string& code, const std::string& message) {
  return {{"type", "user_message_error"}, {"created", kCreated}, {"error", {{"code", code}, {"message", message}}}};
}

Json Cancelled() { return Base("agent_generation_cancelled"); }

}  // namespace dust_events

// Registers every route; the assistant routes share the prefix w built from kWorkspace.
DustService::DustService() {
  const std::string w = std::string("/api/v1/w/") + kWorkspace + "/assistant";

  // Starts device sign-in with fixed codes and a one-second poll interval; the device code is not
  // checked when it is polled.
  server_.Post("/user_management/authorize/device", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(json::Dump(Json{{"device_code", "dev-1"},
                                    {"user_code", "WXYZ-1234"},
                                    {"verification_uri", "https://auth.example/device"},
                                    {"verification_uri_complete", "https://auth.example/device?user_code=WXYZ-1234"},
                                    {"expires_in", 300},
                                    {"interval", 1}}),
                    "application/json");
  });
  // Token endpoint, dispatched on grant_type; any other grant gets unsupported_grant_type.
  server_.Post("/user_management/authenticate", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string grant = req.get_param_value("grant_type");
    if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
      {
        std::lock_guard lock(mutex_);
        // polls_ counts every device-code poll over the service's lifetime. With
        // SetPendingPolls(2) on a fresh service, the first two polls get authorization_pending and
        // the third gets tokens.
        if (++polls_ <= pendingPolls_) {
          res.status = 400;
          res.set_content(R"({"error":"authorization_pending","error_description":"waiting"})", "application/json");
          return;
        }
      }
      auto [access, refresh] = IssueTokens();
      res.set_content(json::Dump(Json{{"access_token", access}, {"refresh_token", refresh}, {"token_type", "Bearer"}}),
                      "application/json");
      return;
    }
    if (grant == "refresh_token") {
      {
        std::lock_guard lock(mutex_);
        // Refresh tokens rotate: each is good for one use.
        if (req.get_param_value("refresh_token") != refreshToken_ || refreshToken_.empty()) {
          res.status = 400;
          res.set_content(R"({"error":"invalid_grant","error_description":"refresh token already used"})",
                          "application/json");
          return;
        }
        // Counts only accepted refreshes, which Refreshes reads back.
        ++refreshes_;
      }
      auto [access, refresh] = IssueTokens();
      res.set_content(json::Dump(Json{{"access_token", access}, {"refresh_token", refresh}, {"token_type", "Bearer"}}),
                      "application/json");
      return;
    }
    res.status = 400;
    res.set_content(R"({"error":"unsupported_grant_type"})", "application/json");
  });

  server_.Get("/api/v1/me", [this](const httplib::Request& req, httplib::Response& res) {
    // Each protected route checks the token first and the armed refusal second, so a request that
    // fails authorization does not use up the refusal.
    if (!authorized(req, res) || refused("me", res)) return;
    Json user = User();
    user["workspaces"] = Json::array({Workspace()});
    reply(res, "GET /me", "MeResponseSchema", {{"user", user}});
  });
  server_.Get(w + "/agent_configurations", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res) || refused("agents", res)) return;
    // An archived agent is listed beside the active one, so both statuses appear.
    reply(res, "GET agent_configurations", "GetAgentConfigurationsResponseSchema",
          {{"agentConfigurations", Json::array({Agent(kAgent, "helper", "Answers questions", "active"),
                                                Agent("ag0", "retired", "Gone", "archived")})}});
  });
  server_.Post(w + "/conversations", [this](const httplib::Request& req, httplib::Response& res) {
    // The request body is recorded before the token check, so even a refused request is held to
    // the request schema.
    record("POST conversations (request)", "PublicPostConversationsRequestBodySchema", json::Parse(req.body).value);
    if (!authorized(req, res) || refused("create", res)) return;
    std::string conv, user;
    {
      std::lock_guard lock(mutex_);
      // One counter value numbers the conversation, user message and agent message alike: the
      // third creation gives c3, u3 and a3. conversationDocument relies on this shared number to
      // derive an answer's id from its question's.
      ++counter_;
      conv = "c" + std::to_string(counter_);
      user = "u" + std::to_string(counter_);
      const std::string agent = "a" + std::to_string(counter_);
      conversations_[conv] = {user};
      // The queued answer moves onto this agent message and the queue is cleared, so a message
      // created without a new Answer call gets no events.
      messages_[agent] = Message{conv, agent, std::move(nextEvents_), std::move(nextPages_)};
      nextEvents_.clear();
      nextPages_.clear();
    }
    auto body = json::Parse(req.body).value;
    Json answer = {{"conversation", conversationDocument(conv, true)},
                   {"message", UserMessage(user, json::GetString(json::Get(body, "message"), "content"))}};
    reply(res, "POST conversations", "PostConversationsResponseSchema", answer);
  });
  // This route has no refusal kind, and an unknown sId gets a document with empty content rather
  // than a 404.
  server_.Get(w + R"(/conversations/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    reply(res, "GET conversation", "GetConversationResponseSchema",
          {{"conversation", conversationDocument(req.matches[1], true)}});
  });
  server_.Post(w + R"(/conversations/([^/]+)/messages)", [this](const httplib::Request& req, httplib::Response& res) {
    record("POST messages (request)", "PublicPostMessagesRequestBodySchema", json::Parse(req.body).value);
    if (!authorized(req, res) || refused("post", res)) return;
    const std::string conv = req.matches[1];
    std::string user, agent;
    {
      std::lock_guard lock(mutex_);
      // Posting to a conversation the fake never created gets a 404 error body.
      if (!conversations_.count(conv)) {
        reply(res, "POST messages", "APIErrorBody", ErrorBody("conversation_not_found", "Conversation not found."),
              404);
        return;
      }
      ++counter_;
      user = "u" + std::to_string(counter_);
      agent = "a" + std::to_string(counter_);
      // The new user message is appended, so later conversation documents list the turns in order.
      conversations_[conv].push_back(user);
      messages_[agent] = Message{conv, agent, std::move(nextEvents_), std::move(nextPages_)};
      nextEvents_.clear();
      nextPages_.clear();
    }
    auto body = json::Parse(req.body).value;
    // The agent message comes back with status created and null content; its events are served by
    // the events route.
    Json answer = {{"message", UserMessage(user, json::GetString(body, "content"))},
                   {"agentMessages", Json::array({AgentMessage(agent, user, "created", nullptr, Json::array())})}};
    reply(res, "POST messages", "PostUserMessageResponseSchema", answer);
  });
  server_.Get(w + R"(/conversations/([^/]+)/messages/([^/]+)/events)",
              [this](const httplib::Request& req, httplib::Response& res) { serveEvents(req, res); });
  server_.Post(w + R"(/conversations/([^/]+)/messages/([^/]+)/validate-action)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 auto body = json::Parse(req.body).value;
                 record("POST validate-action (request)", "ValidateActionRequestBodySchema", body);
                 if (!authorized(req, res) || refused("validate", res)) return;
                 const std::string actionId = json::GetString(body, "actionId");
                 const std::string approved = json::GetString(body, "approved");
                 {
                   std::lock_guard lock(mutex_);
                   auto message = messages_.find(req.matches[2]);
                   auto branch = branches_.find(actionId);
                   // The request is refused when the agent message is unknown, when no OnApproval
                   // branch was registered for the action, or when the action was already decided,
                   // so each action is decided at most once.
                   if (message == messages_.end() || branch == branches_.end() || decisions_.count(actionId)) {
                     reply(res, "POST validate-action", "APIErrorBody",
                           ErrorBody("action_not_blocked", "No action waits for validation."), 400);
                     return;
                   }
                   decisions_[actionId] = approved;
                   // Only the exact string "rejected" selects the rejected branch; any other
                   // value, empty included, takes the approved branch.
                   const auto& next = approved == "rejected" ? branch->second.second : branch->second.first;
                   // The chosen events are appended to the message's list, where a stream holding
                   // on this approval finds them once notify_all wakes it.
                   message->second.events.insert(message->second.events.end(), next.begin(), next.end());
                 }
                 changed_.notify_all();
                 reply(res, "POST validate-action", "ValidateActionResponseSchema", {{"success", true}});
               });
}

// Clears the connection hook and wakes every waiting stream. A connection arriving during teardown
// then has no hook to call, and held streams recheck whether to stop.
DustService::~DustService() {
  {
    std::lock_guard lock(mutex_);
    onConnection_ = nullptr;
  }
  changed_.notify_all();
}

// Each call adds a new access token to the valid set, made unique by the jti counter, and replaces
// the single current refresh token. Earlier access tokens stay valid until ExpireAccessTokens.
std::pair<std::string, std::string> DustService::IssueTokens(long long seconds) {
  std::lock_guard lock(mutex_);
  ++issued_;
  std::string access = JWT({{"sub", "usr1"},
                            {"exp", UnixNow() + seconds},
                            {"jti", "t" + std::to_string(issued_)},
                            {"https://dust.tt/region", "us-central1"}});
  refreshToken_ = "refresh-" + std::to_string(issued_);
  validTokens_.insert(access);
  return {access, refreshToken_};
}

// Every token issued so far moves to the expired set, so it now gets expired_oauth_token_error
// rather than invalid_oauth_token_error. Tokens issued afterwards are valid.
void DustService::ExpireAccessTokens() {
  std::lock_guard lock(mutex_);
  expiredTokens_.insert(validTokens_.begin(), validTokens_.end());
  validTokens_.clear();
}

// Sets how many device-code polls are answered as pending; the token route compares this with the
// lifetime poll count.
void DustService::SetPendingPolls(int polls) {
  std::lock_guard lock(mutex_);
  pendingPolls_ = polls;
}

int DustService::Refreshes() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

// Queued for the next conversation or message created; a second call before then replaces the
// first.
void DustService::Answer(std::vector<Json> events, std::vector<Page> pages) {
  std::lock_guard lock(mutex_);
  nextEvents_ = std::move(events);
  nextPages_ = std::move(pages);
}

// The first list runs on approval and the second on rejection. Registering again for the same
// action replaces both lists.
void DustService::OnApproval(const std::string& actionId, std::vector<Json> approved, std::vector<Json> rejected) {
  std::lock_guard lock(mutex_);
  branches_[actionId] = {std::move(approved), std::move(rejected)};
}

// Arms one failure for the route of that kind ("me", "agents", "create", "post", "validate" or
// "events"). refused consumes it, so only the next such request fails, and a second call for the
// same kind replaces the first.
void DustService::Refuse(const std::string& kind, int status, const std::string& type, const std::string& message) {
  std::lock_guard lock(mutex_);
  refusals_[kind] = {status, ErrorBody(type, message)};
}

// The hook runs for each events request with its 1-based connection number, before the token is
// checked and after mutex_ is released.
void DustService::OnEventsConnection(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  onConnection_ = std::move(hook);
}

int DustService::EventsConnections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// The lastEventId of every events connection in order, empty where the client sent none.
std::vector<std::string> DustService::ResumedFrom() const {
  std::lock_guard lock(mutex_);
  return resumedFrom_;
}

std::map<std::string, std::string> DustService::Decisions() const {
  std::lock_guard lock(mutex_);
  return decisions_;
}

std::vector<DustDocument> DustService::Documents() const {
  std::lock_guard lock(mutex_);
  return documents_;
}

// Appends under mutex_, so routes on server threads can record concurrently; Documents returns a
// copy.
void DustService::record(const std::string& label, const std::string& schema, const Json& document) {
  std::lock_guard lock(mutex_);
  documents_.push_back({label, schema, document});
}

void DustService::reply(httplib::Response& res, const std::string& label, const std::string& schema, const Json& body,
                        int status) {
  // Recording happens before sending, so the log holds every reply built here, error replies
  // included.
  record(label, schema, body);
  res.status = status;
  res.set_content(json::Dump(body), "application/json");
}

bool DustService::authorized(const httplib::Request& req, httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  // A header without the exact "Bearer " prefix yields an empty token, which matches neither set
  // and gets the invalid-token error.
  const std::string token = header.starts_with("Bearer ") ? header.substr(7) : "";
  bool valid, expired;
  {
    std::lock_guard lock(mutex_);
    valid = validTokens_.count(token) > 0;
    expired = expiredTokens_.count(token) > 0;
  }
  if (valid) return true;
  reply(res, req.method + " " + req.path + " (refused)", "APIErrorBody",
        expired ? ErrorBody("expired_oauth_token_error", "The access token expired.")
                : ErrorBody("invalid_oauth_token_error", "The access token is invalid."),
        401);
  return false;
}

// Returns false and sends nothing when no refusal is armed for kind. Otherwise it sends the armed
// status and body once and erases the entry.
bool DustService::refused(const std::string& kind, httplib::Response& res) {
  std::pair<int, Json> refusal;
  {
    std::lock_guard lock(mutex_);
    auto it = refusals_.find(kind);
    if (it == refusals_.end()) return false;
    refusal = it->second;
    refusals_.erase(it);
  }
  reply(res, kind + " (refused)", "APIErrorBody", refusal.second, refusal.first);
  return true;
}

// Rebuilds the content from the user ids stored for sId. Each turn adds a one-element array for
// the question and, with withAnswer, another for its answer. The question text is always
// "question", not what was posted.
Json DustService::conversationDocument(const std::string& sId, bool withAnswer) {
  Json content = Json::array();
  {
    std::lock_guard lock(mutex_);
    auto conv = conversations_.find(sId);
    if (conv != conversations_.end()) {
      for (const auto& user : conv->second) {
        content.push_back(Json::array({UserMessage(user, "question")}));
        // The answer's id swaps the leading u for a, so "u3" gives "a3".
        const std::string agent = "a" + user.substr(1);
        if (withAnswer) {
          content.push_back(Json::array({AgentMessage(agent, user, "created", nullptr, Json::array())}));
        }
      }
    }
  }
  return {{"id", 5},
          {"created", kCreated},
          {"unread", false},
          {"actionRequired", false},
          {"owner", Workspace()},
          {"sId", sId},
          {"title", "question"},
          {"visibility", "unlisted"},
          {"content", content},
          {"url", "https://dust.example/w/" + std::string(kWorkspace) + "/conversation/" + sId}};
}

void DustService::serveEvents(const httplib::Request& req, httplib::Response& res) {
  std::function<void(int)> hook;
  int connection;
  {
    std::lock_guard lock(mutex_);
    // Connections are counted and lastEventId is logged before the token check, so refused
    // attempts are counted too.
    connection = ++connections_;
    resumedFrom_.push_back(req.get_param_value("lastEventId"));
    hook = onConnection_;
  }
  if (hook) hook(connection);
  if (!authorized(req, res) || refused("events", res)) return;
  const std::string agent = req.matches[2];
  // from is where this connection starts: 0 for a fresh connection, or the index just after the
  // last event the client saw.
  const std::size_t from = EventIndexAfter(req.get_param_value("lastEventId"));
  Page page;
  {
    std::lock_guard lock(mutex_);
    auto message = messages_.find(agent);
    if (message == messages_.end()) {
      res.status = 404;
      res.set_content(json::Dump(ErrorBody("message_not_found", "Message not found.")), "application/json");
      return;
    }
    auto& pages = message->second.pages;
    // Each connection takes the next queued Page; once the queue is empty, a default-constructed
    // Page is used.
    if (!pages.empty()) {
      page = pages.front();
      pages.erase(pages.begin());
    }
  }
  // The provider captures agent, from and page by value and reads the event list under mutex_ on
  // every step, so events appended later by validate-action reach a stream that is already open.
  res.set_chunked_content_provider("text/event-stream", [this, agent, from, page](size_t, httplib::DataSink& sink) {
    std::size_t next = from;
    int served = 0;
    for (;;) {
      Json event;
      {
        std::unique_lock lock(mutex_);
        auto& events = messages_[agent].events;
        // A page with events >= 0 ends after that many events on this connection; a negative count
        // sets no limit.
        if (page.events >= 0 && served >= page.events) break;
        if (next >= events.size()) {
          // An approval not yet answered holds the connection, as the service does while
          // the agent waits; otherwise the page ends with what there is.
          const bool waiting = next > 0 && json::GetString(events[next - 1], "type") == "tool_approve_execution" &&
                               !decisions_.count(json::GetString(events[next - 1], "actionId"));
          if (!waiting) break;
          // Wakes on notify or after 20 ms and rechecks whether the server is stopping or the
          // client has gone; returning false drops the connection.
          changed_.wait_for(lock, 20ms);
          if (server_.Stopping() || !sink.is_writable()) return false;
          continue;
        }
        event = events[next];
        const std::string conv = messages_[agent].conversation;
        // The placeholders set by Base and Blocking are replaced only where the event has them.
        if (event.contains("messageId")) event["messageId"] = agent;
        if (event.contains("conversationId")) event["conversationId"] = conv;
      }
      // The eventId encodes the event's index, so a client reconnecting with it resumes just after
      // that event. Sending index 4 as "1737970000004-0" makes the next connection start at 5.
      Json envelope = {{"eventId", EventID(next)}, {"data", event}};
      record("event " + json::GetString(event, "type"), "AgentMessageEvent", envelope);
      std::string bytes = SSE(json::Dump(envelope));
      // On a Cut page of 3 events, the third event is written only in half and the connection
      // closes, leaving the client a partial event.
      if (page.end == PageEnd::Cut && page.events >= 0 && served + 1 == page.events) {
        // The last event of a cut page arrives only in part.
        bytes = bytes.substr(0, bytes.size() / 2);
        sink.write(bytes.data(), bytes.size());
        return false;
      }
      if (!sink.write(bytes.data(), bytes.size())) return false;
      ++next;
      ++served;
    }
    // A Cut page that runs out of events before its count is reached also closes without a clean
    // end.
    if (page.end == PageEnd::Cut) return false;
    // Done pages send a final done message before ending; other pages simply end the stream.
    if (page.end == PageEnd::Done) {
      const std::string done = SSE("done");
      sink.write(done.data(), done.size());
    }
    sink.done();
    return true;
  });
}

}  // namespace zelvik::testing
