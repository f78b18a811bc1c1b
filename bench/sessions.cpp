// Listing saved sessions against the floor of reading and parsing the same files raw:
// 2,000 sessions of 50 messages each. The store's decoding and sorting should cost less
// than the raw work itself (List within twice the raw time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "store/json_file.h"
#include "store/sessions/history.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvik;
using namespace zelvik::store::sessions;

constexpr int kSessions = 2000;
constexpr int kMessages = 50;

// A data folder full of sessions, made once for every benchmark of the run.
class SessionFolder {
 public:
  // The folder is made once by mkdtemp, and the run aborts if it cannot be made; APPDATA is
  // pointed at it before dir() is first used.
  SessionFolder() {
    std::string pattern = (fs::temp_directory_path() / "zelvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    ::setenv("APPDATA", root_.c_str(), 1);
    fs::create_directories(dir());
    const Time base = Now();
    for (int s = 0; s < kSessions; ++s) {
      Session session;
      // IDs are a fixed base plus the index, so each is distinct and all have the same number of
      // digits; s = 5 gives 1765000000000000005.
      session.ID = std::to_string(1765000000000000000LL + s);
      session.ProviderID = "groq";
      session.ModelID = "llama-3.3-70b-versatile";
      session.Title = "Сессия номер " + std::to_string(s);
      session.CreatedAt = base - std::chrono::hours(s);
      // Update times step back 7 minutes per session, wrapping at 1000, so their order differs
      // from creation order: s = 143 gives 1001 % 1000 = 1 minute, newer than s = 1 at 7 minutes.
      session.UpdatedAt = base - std::chrono::minutes(s * 7 % 1000);
      for (int m = 0; m < kMessages; ++m) {
        providers::ChatMessage message;
        message.Role = m % 2 == 0 ? "user" : "assistant";
        message.Content = "Сообщение " + std::to_string(m) + ": " + std::string(160, 'x') + " <b>&</b>";
        // Every tenth message (m = 9, 19, 29, …) carries one tool call, five per session.
        if (m % 10 == 9) message.ToolCalls = {{"call_" + std::to_string(m), "read_file", R"({"path":"a.txt"})"}};
        session.Messages.push_back(std::move(message));
      }
      // Files are written straight with a stream, so building the folder does not go through the
      // store's own writing path.
      std::ofstream(dir() / (session.ID + ".json")) << store::EncodeFile(SessionToJson(session));
    }
  }
  ~SessionFolder() {
    std::error_code ec;
    // The error code keeps a failed removal at program exit from throwing.
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

SessionFolder& Folder() {
  // The folder is built on the first call, before either timed loop starts, and both benchmarks
  // then share it.
  static SessionFolder folder;
  return folder;
}

void BM_List(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    auto sessions = List();
    // Every iteration checks that all 2,000 sessions came back.
    if (sessions.value().size() != kSessions) state.SkipWithError("sessions missing");
    benchmark::DoNotOptimize(sessions);
  }
}
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawReadAndParse(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    std::size_t parsed = 0;
    // Each entry is read and parsed; a parse failure is counted, not fatal, and the count is
    // checked after the loop.
    for (const auto& entry : fs::directory_iterator(dir())) {
      auto content = platform::ReadFile(entry.path());
      auto value = json::Parse(content.value());
      parsed += value.ok() ? 1 : 0;
      benchmark::DoNotOptimize(value);
    }
    if (parsed != kSessions) state.SkipWithError("files missing");
  }
}
BENCHMARK(BM_RawReadAndParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
