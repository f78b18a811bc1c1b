/*
 * Runs an httplib server on a free loopback port in a background thread, and adds helpers for
 * chunked and event-stream replies. Every handler added through Get or Post is wrapped by
 * Recording, so each request is stored before its handler runs, and Requests() returns a copy
 * taken under the mutex. The destructor sets stopping_ and wakes WaitForStop before stopping the
 * server and joining its thread, so handlers stalled in StreamThenStall return and the join can
 * finish.
 */
#include "support/loopback_server.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zelvik::testing {

namespace {
// Header names match regardless of case, so "Content-Type" equals "content-type". Names of
// different length never match. Each char goes through unsigned char before tolower.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Returns the value of the first matching header, or an empty string when there is none, so a
// missing header and an empty one look alike; HeaderCount tells them apart.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return v;
  }
  return {};
}

std::size_t RecordedRequest::HeaderCount(const std::string& name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& kv) { return SameName(kv.first, name); }));
}

LoopbackServer::LoopbackServer() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind");
  // The socket already listens after bind, so connections made before the thread runs wait
  // in the backlog.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so a short test could otherwise leave
  // the thread waiting in accept forever.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

LoopbackServer::Handler LoopbackServer::Recording(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      // The request is stored before the handler runs, so it is on record even if the handler
      // stalls until shutdown.
      requests_.push_back({req.method, req.path, req.headers, req.body});
    }
    handler(req, res);
  };
}

void LoopbackServer::Get(const std::string& pattern, Handler handler) {
  server_.Get(pattern, Recording(std::move(handler)));
}

void LoopbackServer::Post(const std::string& pattern, Handler handler) {
  server_.Post(pattern, Recording(std::move(handler)));
}

std::string LoopbackServer::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackServer::WaitForStop(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return stopCv_.wait_for(lock, limit, [this] { return stopping_; });
}

bool LoopbackServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::string SSE(const std::string& payload) { return "data: " + payload + "\n\n"; }

void StreamPieces(httplib::Response& res, std::vector<std::string> pieces, bool cut, const std::string& contentType) {
  auto shared = std::make_shared<std::vector<std::string>>(std::move(pieces));
  // The provider ignores the offset and writes every piece on its first call; a failed write ends
  // the response early.
  res.set_chunked_content_provider(contentType, [shared, cut](size_t, httplib::DataSink& sink) {
    for (const auto& piece : *shared) {
      if (!sink.write(piece.data(), piece.size())) return false;
    }
    if (cut) return false;  // drops the connection without the last chunk
    sink.done();
    return true;
  });
}

void StreamThenStall(LoopbackServer& server, httplib::Response& res, std::vector<std::string> pieces) {
  auto shared = std::make_shared<std::vector<std::string>>(std::move(pieces));
  res.set_chunked_content_provider("text/event-stream", [shared, &server](size_t, httplib::DataSink& sink) {
    for (const auto& piece : *shared) {
      if (!sink.write(piece.data(), piece.size())) return false;
    }
    // Polls in 20 ms steps until the client disconnects or the destructor sets stopping_.
    // Returning false then drops the connection. The server is captured by reference, so it must
    // outlive the response.
    while (sink.is_writable() && !server.WaitForStop(std::chrono::milliseconds(20))) {
    }
    return false;
  });
}

}  // namespace zelvik::testing
