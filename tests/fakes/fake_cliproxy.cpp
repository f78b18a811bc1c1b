// A stand-in for the CLIProxyAPI program, for tests that install, start, probe, sign in
// through and stop a real process. It reads config.yaml from its working folder the way
// the real proxy would (port, host, secret-key, auth-dir, api-keys), accepts management
// requests only with the password that both the file and MANAGEMENT_PASSWORD name, and
// serves a small Anthropic-style messages API. Signing in is simulated by a request to
// the link it hands out, which writes an account file into the auth folder.
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// environ is the POSIX list of the process environment; main records only the variable names from
// it.
extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Settings read from config.yaml. host and port decide where it listens, secret is the management
// password the file names, authDir holds the account files, and apiKeys are the keys the messages
// API accepts.
struct Config {
  std::string host;
  int port = 0;
  std::string secret;
  std::string authDir;
  std::vector<std::string> apiKeys;
};

// The value of a YAML double-quoted scalar (only the escapes the client writes).
std::string Unquote(std::string value) {
  // Takes the text between the first and the last double quote. A value with no quote, or with
  // only one, comes back exactly as given, untrimmed.
  auto first = value.find('"');
  auto last = value.rfind('"');
  if (first == std::string::npos || last == first) return value;
  std::string out;
  for (std::size_t i = first + 1; i < last; ++i) {
    // A backslash keeps the character after it, except n, which becomes a newline; for example
    // a\"b gives a"b. A backslash just before the closing quote is kept as a plain character.
    if (value[i] == '\\' && i + 1 < last) {
      char next = value[++i];
      out.push_back(next == 'n' ? '\n' : next);
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// Reads config.yaml from the working folder line by line, matching keys only at the start of a
// line. It returns false only when the file cannot be opened.
bool ReadConfig(Config& config) {
  std::ifstream file("config.yaml");
  if (!file) return false;
  std::string line;
  bool inKeys = false;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // While inside api-keys, each line starting with two spaces and a dash adds one key; any other
    // line ends the list.
    if (inKeys && line.rfind("  - ", 0) == 0) {
      config.apiKeys.push_back(Unquote(line.substr(4)));
      continue;
    }
    inKeys = false;
    if (line.rfind("host:", 0) == 0) config.host = Unquote(line.substr(5));
    // atoi gives 0 for a missing or non-numeric port, which main then refuses.
    if (line.rfind("port:", 0) == 0) config.port = std::atoi(line.c_str() + 5);
    // secret-key is matched only with two spaces of indent; the key it is nested under is not
    // checked.
    if (line.rfind("  secret-key:", 0) == 0) config.secret = Unquote(line.substr(13));
    if (line.rfind("auth-dir:", 0) == 0) config.authDir = Unquote(line.substr(9));
    if (line == "api-keys:") inKeys = true;
  }
  return true;
}

// Lists the file names in the auth folder. A missing or unreadable folder yields an empty list
// through the error code instead of an exception.
std::vector<std::string> Accounts(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(entry.path().filename().string());
  return out;
}

void SendJSON(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Formats one server-sent event, with the event's "type" copied onto the event line; that field
// must be a string.
std::string SSE(const Json& event) {
  return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

}  // namespace

// Exit codes: 2 when there is no config, 3 for a refused host or port, 4 when it cannot bind, and
// 0 after listening stops.
int main() {
  Config config;
  if (!ReadConfig(config)) {
    std::cerr << "fake_cliproxy: no config.yaml\n";
    return 2;
  }
  // Tests only ever listen on loopback.
  if (config.host != "127.0.0.1" || config.port <= 0) {
    std::cerr << "fake_cliproxy: refusing host '" << config.host << "' port " << config.port << "\n";
    return 3;
  }
  // An unset MANAGEMENT_PASSWORD counts as empty, which makes every management request fail.
  const char* envPassword = std::getenv("MANAGEMENT_PASSWORD");
  const std::string password = envPassword != nullptr ? envPassword : "";
  {
    // What the test wants to know about how it was started: its id, its home and the
    // names of the variables it was given.
    Json names = Json::array();
    // Only the part before each '=' is kept, so no variable values are recorded.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      names.push_back(entry.substr(0, entry.find('=')));
    }
    // fake-started.json is written into the working folder and closed at the end of this block,
    // before the server binds.
    std::ofstream started("fake-started.json");
    started
        << Json{{"pid", ::getpid()}, {"home", std::getenv("HOME") ? std::getenv("HOME") : ""}, {"env", names}}.dump();
  }

  httplib::Server server;
  // The mutex guards states across server handler threads. states holds every sign-in state handed
  // out, and counter numbers those states.
  std::mutex mutex;
  std::set<std::string> states;
  std::atomic<int> counter{0};

  // Management access needs three things at once: a non-empty MANAGEMENT_PASSWORD, equal to the
  // file's secret-key, sent as a bearer token. Otherwise it answers 401 and returns false.
  auto manager = [&](const httplib::Request& req, httplib::Response& res) {
    bool ok =
        !password.empty() && password == config.secret && req.get_header_value("Authorization") == "Bearer " + password;
    if (!ok) SendJSON(res, 401, Json{{"error", "invalid management key"}});
    return ok;
  };

  server.Get("/v0/management/auth-files", [&](const httplib::Request& req, httplib::Response& res) {
    if (!manager(req, res)) return;
    Json files = Json::array();
    // Every file in the auth folder is reported as one active account, whatever it contains.
    for (const auto& name : Accounts(config.authDir))
      files.push_back(Json{{"provider", "antigravity"}, {"status", "active"}, {"name", name}});
    SendJSON(res, 200, Json{{"files", files}});
  });
  server.Get("/v0/management/antigravity-auth-url", [&](const httplib::Request& req, httplib::Response& res) {
    if (!manager(req, res)) return;
    // States are numbered from 1 in request order. The first is st-1, and its link ends in
    // /fake-oauth?state=st-1 on the configured port.
    std::string state = "st-" + std::to_string(++counter);
    {
      std::lock_guard lock(mutex);
      states.insert(state);
    }
    SendJSON(res, 200,
             Json{{"status", "ok"},
                  {"url", "http://127.0.0.1:" + std::to_string(config.port) + "/fake-oauth?state=" + state},
                  {"state", state}});
  });
  // This route needs no management key. An unknown state gets 400, and a known one writes the
  // account file named after that state into the auth folder.
  server.Get("/fake-oauth", [&](const httplib::Request& req, httplib::Response& res) {
    std::string state = req.get_param_value("state");
    std::lock_guard lock(mutex);
    if (!states.count(state)) {
      res.status = 400;
      return;
    }
    std::ofstream(fs::path(config.authDir) / ("antigravity-" + state + ".json")) << "{\"token\":\"t\"}";
    res.set_content("signed in", "text/plain");
  });
  server.Get("/v0/management/get-auth-status", [&](const httplib::Request& req, httplib::Response& res) {
    if (!manager(req, res)) return;
    std::string state = req.get_param_value("state");
    std::lock_guard lock(mutex);
    // The status query must carry exactly one parameter, the state. An extra parameter or a state
    // never handed out gives status error, still with HTTP 200.
    if (!states.count(state) || req.params.size() != 1) {
      SendJSON(res, 200, Json{{"status", "error"}, {"error", "unknown state"}});
      return;
    }
    // A state counts as signed in once its account file exists: wait before the link is visited,
    // ok after.
    bool done = fs::exists(fs::path(config.authDir) / ("antigravity-" + state + ".json"));
    SendJSON(res, 200, Json{{"status", done ? "ok" : "wait"}});
  });
  server.Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
    SendJSON(res, 200, Json{{"data", Json::array()}});
  });
  // Checks in order: the key must be in api-keys (else 401), then at least one account file must
  // exist (else 403), then the body decides the form of the reply.
  server.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
    std::string key = req.get_header_value("x-api-key");
    bool known = false;
    for (const auto& k : config.apiKeys) known = known || k == key;
    if (!known) return SendJSON(res, 401, Json{{"error", {{"message", "invalid api key"}}}});
    if (Accounts(config.authDir).empty()) return SendJSON(res, 403, Json{{"error", {{"message", "no account"}}}});
    Json body = Json::parse(req.body, nullptr, false);
    // An unparsable body gives a non-object, an empty model name and the plain reply.
    std::string model = body.is_object() ? body.value("model", "") : "";
    if (!body.is_object() || !body.value("stream", false)) {
      return SendJSON(res, 200, Json{{"model", model}, {"content", Json::array({{{"type", "text"}, {"text", "ok"}}})}});
    }
    // The streamed text echoes the requested model, so model m yields "model=m" and a test can see
    // which model was asked for.
    std::string events = SSE(Json{{"type", "message_start"}, {"message", {{"id", "m1"}, {"model", model}}}}) +
                         SSE(Json{{"type", "content_block_delta"},
                                  {"index", 0},
                                  {"delta", {{"type", "text_delta"}, {"text", "model=" + model}}}}) +
                         SSE(Json{{"type", "message_stop"}});
    res.set_content(events, "text/event-stream");
  });

  // Binding first lets a port failure exit with 4. listen_after_bind then blocks until the server
  // stops.
  if (!server.bind_to_port(config.host, config.port)) {
    std::cerr << "fake_cliproxy: cannot listen on " << config.port << "\n";
    return 4;
  }
  server.listen_after_bind();
  return 0;
}
