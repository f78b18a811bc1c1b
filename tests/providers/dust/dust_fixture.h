// Shared pieces of the Dust tests: tokens shaped like the service's, an auth object wired
// to loopback servers and an in-memory store, and a task runner the test joins.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "providers/dust/auth.h"
#include "providers/dust/dust.h"

namespace zelvik::providers::dust::testing {

// A JSON Web Token whose payload is `claims` (URL-safe Base64 without padding, as issued).
inline std::string MakeJWT(const Json& claims) {
  std::string payload = Base64Encode(json::Dump(claims));
  for (char& c : payload) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2ln";
}

inline long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A token valid for an hour (or expiring in `secondsLeft`), naming `region` when given.
inline std::string Token(const std::string& tag, long long secondsLeft = 3600, const std::string& region = "") {
  Json claims = {{"sub", tag}, {"exp", UnixNow() + secondsLeft}};
  if (!region.empty()) claims["https://dust.tt/region"] = region;
  return MakeJWT(claims);
}

// Runs workers on threads that are joined when it goes away.
class Workers {
 public:
  ~Workers() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  Spawner spawner() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(job));
    };
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// The sign-in's clock and waits: waiting moves the clock, so deadlines are reached
// without the test sleeping, and every interval waited is recorded.
struct FakeClock {
  Clock::time_point now = Clock::now();
  std::vector<Clock::duration> waits;
  std::mutex mutex;
};

inline AuthConfig TestAuthConfig(const std::shared_ptr<MemoryTokenStore>& store, const std::string& workos,
                                 const std::string& dust, const std::string& dustEU,
                                 const std::shared_ptr<FakeClock>& clock,
                                 const std::shared_ptr<std::vector<std::string>>& opened) {
  AuthConfig config;
  config.store = store;
  config.workosURL = workos;
  config.dustURL = dust;
  config.dustEUURL = dustEU;
  config.openBrowser = [opened](const std::string& url) {
    opened->push_back(url);
    return Error();
  };
  config.wait = [clock](const Context& ctx, Clock::duration d) {
    std::lock_guard lock(clock->mutex);
    clock->waits.push_back(d);
    clock->now += d;
    return !ctx.Done();
  };
  config.now = [clock] {
    std::lock_guard lock(clock->mutex);
    return clock->now;
  };
  return config;
}

inline void JSONReply(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(json::Dump(body), "application/json");
}

}  // namespace zelvik::providers::dust::testing
