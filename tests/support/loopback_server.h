// A real HTTP server on 127.0.0.1 for tests, scripted per test with cpp-httplib handlers.
// Handlers that stall wait on the server's stop signal, so a test never leaves a thread
// sleeping after it ends. Every request is recorded for the test to inspect.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvik::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;  // names as sent; look up with Header()
  std::string body;

  // The value of header `name` (any case), empty when absent.
  std::string Header(const std::string& name) const;
  // How many headers named `name` (any case) were sent.
  std::size_t HeaderCount(const std::string& name) const;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers (before or after Start); each call is recorded first.
  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);

  // "http://127.0.0.1:<port>"
  std::string URL() const;
  int Port() const { return port_; }

  std::vector<RecordedRequest> Requests() const;

  // Sleeps up to `limit`; returns early with true when the server is shutting down.
  bool WaitForStop(std::chrono::milliseconds limit);
  bool Stopping() const;

  httplib::Server& Raw() { return server_; }

 private:
  Handler Recording(Handler handler);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

// "data: <payload>\n\n"
std::string SSE(const std::string& payload);

// Streams `pieces` one write each as a chunked answer of `contentType`. With `cut` the
// connection is dropped after the last piece, without ending the chunked body.
void StreamPieces(httplib::Response& res, std::vector<std::string> pieces, bool cut = false,
                  const std::string& contentType = "text/event-stream");

// Streams `pieces`, then holds the answer open (sending nothing) until the client goes
// away or the server stops.
void StreamThenStall(LoopbackServer& server, httplib::Response& res, std::vector<std::string> pieces);

}  // namespace zelvik::testing
