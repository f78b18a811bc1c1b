// A Dust service (and the WorkOS sign-in in front of it) on a loopback server, answering as
// Dust's official client package expects: every document it sends has the shape of the
// package's schemas, and the conformance check (dust_conformance.h) holds it to them, with
// the requests it received. One workspace, its agents, conversations whose agent answers
// follow a script of events, served in pages as the service does: each connection of the
// event stream ends after a while, and the next resumes after the last event id.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/loopback_server.h"

namespace zelvik::testing {

// One JSON document that went over the wire, and the schema of the official package it
// must match (an export of @dust-tt/client, or a wrapper named in validate.js).
struct DustDocument {
  std::string label;
  std::string schema;
  Json document;
};

// The `data` of the agent events, with every member the schemas require.
namespace dust_events {
Json Tokens(const std::string& text, const std::string& classification = "tokens");
Json ToolCallStarted(const std::string& tool);
Json ToolParams(const Json& action);
Json ActionSuccess(const Json& action);
// `server` is the tool server's name as Dust shows it (mcpServerDisplayName).
Json ToolApprove(const std::string& actionId, const std::string& tool, const std::string& server, const Json& inputs,
                 const std::string& stake);
Json PersonalAuthRequired(const std::string& actionId, const std::string& tool, const std::string& server,
                          const std::string& provider, const std::string& message);
Json FileAuthRequired(const std::string& actionId, const std::string& tool, const std::string& fileName,
                      const std::string& message);
Json AskUserQuestion(const std::string& actionId, const std::string& question, const std::vector<std::string>& options);
Json ToolError(const std::string& code, const std::string& message);
// The agent message as it ended, with `content`; `padding` more bytes of a tool's output in
// its actions (a large answer).
Json MessageSuccess(const std::string& content, std::size_t padding = 0);
Json GracefullyStopped(const std::string& content);
Json AgentError(const std::string& code, const std::string& message);
Json UserMessageError(const std::string& code, const std::string& message);
Json Cancelled();
// A tool action of the agent message, as events and messages carry them.
Json Action(const std::string& tool, const std::string& running, const std::string& done,
            const std::string& output = "");
}  // namespace dust_events

class DustService {
 public:
  // How one connection of the event stream ends.
  enum class PageEnd {
    Done,   // "data: done", then the connection closes (the service's own page end)
    Cut,    // the connection drops in the middle of the next event
    Close,  // the connection closes without a word
  };
  struct Page {
    int events = -1;  // events served on the connection; -1: all that are there
    PageEnd end = PageEnd::Done;
  };

  DustService();
  ~DustService();
  DustService(const DustService&) = delete;
  DustService& operator=(const DustService&) = delete;

  std::string URL() const { return server_.URL(); }
  LoopbackServer& Server() { return server_; }
  static constexpr const char* kWorkspace = "w1";
  static constexpr const char* kAgent = "ag1";

  // Sign-in. A new pair, as the token endpoint issues it; the access token expires in
  // `seconds` (the program renews it when less than a minute is left).
  std::pair<std::string, std::string> IssueTokens(long long seconds = 3600);
  // From now on every access token issued so far is refused as expired.
  void ExpireAccessTokens();
  // Device sign-ins answer "authorization_pending" this many times before the grant.
  void SetPendingPolls(int polls);
  int Refreshes() const;

  // The events the agent answers the next user message with, and how the connections of
  // its event stream end, one entry per connection (later ones serve everything and end
  // with "done"). An approval event holds its connection open until it is answered; then
  // `approved` or `rejected` follow it.
  void Answer(std::vector<Json> events, std::vector<Page> pages = {});
  void OnApproval(const std::string& actionId, std::vector<Json> approved, std::vector<Json> rejected);

  // The next request of `kind` ("create", "post", "events", "validate", "agents", "me") is
  // refused with `status` and Dust's error body.
  void Refuse(const std::string& kind, int status, const std::string& type, const std::string& message);
  // Called at the start of every connection of an event stream, with its number (from 1).
  void OnEventsConnection(std::function<void(int)> hook);

  int EventsConnections() const;
  std::vector<std::string> ResumedFrom() const;          // the lastEventId of each connection
  std::map<std::string, std::string> Decisions() const;  // actionId -> "approved"/"rejected"

  // Every document sent and received so far.
  std::vector<DustDocument> Documents() const;

 private:
  struct Message {
    std::string conversation;
    std::string agentMessage;
    std::vector<Json> events;
    std::vector<Page> pages;
  };

  bool authorized(const httplib::Request& req, httplib::Response& res);
  bool refused(const std::string& kind, httplib::Response& res);
  void reply(httplib::Response& res, const std::string& label, const std::string& schema, const Json& body,
             int status = 200);
  void record(const std::string& label, const std::string& schema, const Json& document);
  Json conversationDocument(const std::string& sId, bool withAnswer);
  void serveEvents(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DustDocument> documents_;
  std::set<std::string> validTokens_;
  std::set<std::string> expiredTokens_;
  std::string refreshToken_;
  int issued_ = 0;
  int refreshes_ = 0;
  int pendingPolls_ = 1;
  int polls_ = 0;
  std::vector<Json> nextEvents_;
  std::vector<Page> nextPages_;
  std::map<std::string, Message> messages_;                        // by agent message sId
  std::map<std::string, std::vector<std::string>> conversations_;  // sId -> user messages
  std::map<std::string, std::pair<std::vector<Json>, std::vector<Json>>> branches_;
  std::map<std::string, std::string> decisions_;
  std::map<std::string, std::pair<int, Json>> refusals_;
  std::function<void(int)> onConnection_;
  int connections_ = 0;
  std::vector<std::string> resumedFrom_;
  int counter_ = 0;
  // Last: it stops (and its handlers with it) before anything they use goes away.
  LoopbackServer server_;
};

}  // namespace zelvik::testing
