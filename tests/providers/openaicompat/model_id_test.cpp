// Which served model identifiers count as the requested one.
#include "providers/openaicompat/model_id.h"

#include <gtest/gtest.h>

namespace zelvik::providers::openaicompat {
namespace {

TEST(IsModelEquivalent, VariantsAndSpellings) {
  struct Case {
    const char* requested;
    const char* served;
    bool equivalent;
  };
  const Case cases[] = {
      {"gpt-4o", "gpt-4o-2024-08-06", true},
      {"gpt-4o-2024-08-06", "gpt-4o", true},
      {"Llama_3.3.70B", "llama-3-3-70b", true},
      {"claude-3.5", "claude-3-5", true},
      {"qwen", "qwen:7b", true},
      {"model", "model@v2", true},
      {" GPT-4o ", "gpt-4o", true},
      {"gpt-4o", "", true},
      {"", "anything", true},
      {"gpt-4o", "llama-3.1-8b", false},
      {"gpt-4o", "gpt-4omni", false},
      {"gpt-4o", "gpt-4", false},
      {"gpt-4o", "gpt-4o/extra", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isModelEquivalent(c.requested, c.served), c.equivalent) << c.requested << " vs " << c.served;
  }
}

}  // namespace
}  // namespace zelvik::providers::openaicompat
