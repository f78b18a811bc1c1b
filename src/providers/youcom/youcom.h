// The You.com search provider. It is not a language model: the user's last message becomes
// a You.com web or news search, and the results come back as one Markdown answer. Its two
// "models" choose the kind of search.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "net/client.h"

namespace zelvik::providers::youcom {

// The real search API; ZELVIK_YOUCOM_URL overrides it.
inline constexpr const char* DefaultBaseURL = "https://api.ydc-index.io";

struct Settings {
  std::string BaseURL = DefaultBaseURL;
  std::chrono::milliseconds RequestTimeout{20000};
  // A search answer is a few kilobytes; a larger one is refused rather than held.
  std::size_t MaxAnswerBytes = 8 << 20;
};

struct Hit {
  std::string URL;
  std::string Title;
  std::string Description;
  std::vector<std::string> Snippets;
  std::string Age;
};

struct NewsItem {
  std::string URL;
  std::string Title;
  std::string Description;
  std::string Age;
};

struct searchResponse {
  std::vector<Hit> Hits;
  std::vector<NewsItem> News;
};

// Decodes a search answer; members of the wrong type are an error, unknown ones ignored.
Result<searchResponse> parseSearchResponse(std::string_view body);

// The answer text: a heading naming the kind of search and the query, then the first five
// hits (or, without hits, news items) as Markdown sections.
std::string formatResults(const std::string& query, const std::string& mode, const std::vector<Hit>& hits,
                          const std::vector<NewsItem>& news);

class Provider : public providers::Provider, public providers::KeyHolder {
 public:
  explicit Provider(const std::string& apiKey, Settings settings = {});

  Result<ChunkReceiver> Chat(const Context& ctx, const ChatRequest& request) override;
  Error CheckHealth(const Context& ctx) override;
  std::string ID() const override { return "youcom"; }
  Kind GetKind() const override { return KindSearch; }
  Result<std::vector<Model>> ListModels(const Context& ctx) override;
  std::string Name() const override { return "You.com Search"; }
  bool RequiresKey() const override { return true; }
  Error ValidateKey(const Context& ctx, const std::string& key) override;
  void SetKey(const std::string& key) override;

 private:
  std::string key() const;
  Error checkKey(const Context& ctx, const std::string& key) const;

  Settings settings_;
  net::Client client_;
  mutable std::mutex mu_;
  std::string apiKey_;  // as entered: the service sees exactly what the user stored
};

// The provider as registered: the host from ZELVIK_YOUCOM_URL or the real one.
std::shared_ptr<Provider> New(const std::string& apiKey);

}  // namespace zelvik::providers::youcom
