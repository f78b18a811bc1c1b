// Streaming throughput: 20,000 small text deltas from a loopback OpenAI-style service
// through the adapter's Chat into a reader, against the ceiling of reading the same
// bytes with plain libcurl and no parsing. Prints both rates and their ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "providers/openaicompat/adapter.h"

namespace {

using namespace zelvik;

// One content event per delta; each answer also ends with a finish event and the [DONE] line.
constexpr int kDeltas = 20000;

// One service for the whole run; every request gets the same 20,000-event answer, each
// event written on its own as a real service does.
class Service {
 public:
  // All events are built once here, so the request handler only writes stored strings.
  Service() {
    for (int i = 0; i < kDeltas; ++i) {
      Json event{{"id", "chatcmpl-1"},
                 {"object", "chat.completion.chunk"},
                 {"model", "bench-model"},
                 {"choices", Json::array({Json{{"index", 0}, {"delta", Json{{"content", "tok "}}}}})}};
      events_.push_back("data: " + json::Dump(event) + "\n\n");
    }
    events_.push_back(
        "data: " +
        json::Dump(Json{
            {"model", "bench-model"},
            {"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}) +
        "\n\n");
    events_.push_back("data: [DONE]\n\n");
    // The total size of every event, which the plain libcurl read must match byte for byte.
    for (const auto& e : events_) bytes_ += e.size();

    server_.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      // The request body is ignored; each event goes out as its own write, a failed write (the
      // reader gone) stops the answer, and done() ends it.
      res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
        for (const auto& e : events_) {
          if (!sink.write(e.data(), e.size())) return false;
        }
        sink.done();
        return true;
      });
    });
    // Binding to any free loopback port before the listening thread starts makes the port, and so
    // URL(), known at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come before join(), because the listening thread stays busy until the server
  // stops.
  ~Service() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t Bytes() const { return bytes_; }

 private:
  httplib::Server server_;
  std::vector<std::string> events_;
  std::size_t bytes_ = 0;
  int port_ = 0;
  std::thread thread_;
};

Service& TheService() {
  // Built on the first call and shared by both benchmarks.
  static Service service;
  return service;
}

// The fastest rate seen in any iteration; main reads both after all benchmarks finish.
double bestAdapterRate = 0;
double bestCurlRate = 0;

void BM_AdapterChat(benchmark::State& state) {
  auto& service = TheService();
  auto adapter =
      providers::openaicompat::New({.ID = "bench", .Name = "Bench", .BaseURL = service.URL() + "/v1", .APIKey = "k"});
  providers::ChatRequest request{
      .Model = "bench-model", .Messages = {{.Role = "user", .Content = "go"}}, .Stream = true};
  std::int64_t chunks = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto receiver = adapter->Chat(Context::Background(), request).value();
    std::int64_t these = 0;
    std::size_t textBytes = 0;
    while (true) {
      auto got = receiver.Receive();
      // Any receive status other than a value ends the read.
      if (got.status != ReceiveStatus::Value) break;
      ++these;
      textBytes += got.value->Delta.size();
      if (got.value->Done || got.value->Err) break;
    }
    benchmark::DoNotOptimize(textBytes);
    // Counting includes the chunk that ends the loop, so a full answer gives kDeltas + 1.
    if (these != kDeltas + 1) state.SkipWithError("wrong number of chunks");
    chunks += these;
    // The span includes sending the request, since the receiver is opened inside it.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bestAdapterRate = std::max(bestAdapterRate, these / seconds);
  }
  state.SetItemsProcessed(chunks);
}

// Returning the full size tells libcurl every byte was taken.
size_t CountBytes(char*, size_t size, size_t count, void* user) {
  *static_cast<std::size_t*>(user) += size * count;
  return size * count;
}

void BM_PlainCurlCeiling(benchmark::State& state) {
  auto& service = TheService();
  const std::string url = service.URL() + "/v1/chat/completions";
  const std::string body = R"({"model":"bench-model","messages":[{"role":"user","content":"go"}],"stream":true})";
  std::int64_t items = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The handle is cleaned up at the end of each iteration.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::size_t received = 0;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
    // "*" keeps any proxy from the environment out of the loopback path.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    if (curl_easy_perform(easy.get()) != CURLE_OK || received != service.Bytes()) {
      state.SkipWithError("plain read failed");
    }
    // The same item count as the adapter's full answer, so the two rates compare.
    items += kDeltas + 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bestCurlRate = std::max(bestCurlRate, (kDeltas + 1) / seconds);
  }
  state.SetItemsProcessed(items);
}

// Real time is used because the work happens on the server thread and in the connection, not only
// on the timing thread.
BENCHMARK(BM_PlainCurlCeiling)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AdapterChat)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

// libcurl's global setup has to happen before any handle is made.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio is printed only when both benchmarks ran, for example 400,000 against 800,000 chunks
  // per second prints 50%.
  if (bestCurlRate > 0 && bestAdapterRate > 0) {
    std::printf("adapter: %.0f chunks/s, plain libcurl ceiling: %.0f events/s, ratio: %.0f%%\n", bestAdapterRate,
                bestCurlRate, 100.0 * bestAdapterRate / bestCurlRate);
  }
  return 0;
}
