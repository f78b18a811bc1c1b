// Builders for an OpenAI-style fake service's answers: stream events and whole answers.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace zelvik::providers::openaicompat::testing {

struct Fragment {
  int index = 0;
  std::string id;
  std::string name;
  std::string arguments;
};

// One stream event with one choice.
inline std::string Event(const std::string& model, const std::string& content, const std::string& finish = "",
                         const std::vector<Fragment>& calls = {}) {
  Json delta = Json::object();
  if (!content.empty()) delta["content"] = content;
  if (!calls.empty()) {
    Json list = Json::array();
    for (const auto& c : calls) {
      Json call{{"index", c.index}};
      if (!c.id.empty()) call["id"] = c.id;
      Json function = Json::object();
      if (!c.name.empty()) function["name"] = c.name;
      function["arguments"] = c.arguments;
      call["function"] = function;
      list.push_back(call);
    }
    delta["tool_calls"] = list;
  }
  Json choice{{"index", 0}, {"delta", delta}};
  choice["finish_reason"] = finish.empty() ? Json(nullptr) : Json(finish);
  return "data: " +
         json::Dump(Json{
             {"id", "c1"}, {"object", "chat.completion.chunk"}, {"model", model}, {"choices", Json::array({choice})}}) +
         "\n\n";
}

}  // namespace zelvik::providers::openaicompat::testing
