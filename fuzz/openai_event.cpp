// An OpenAI-style stream event decoded both ways: whatever the fast reader accepts, the
// ordinary decoder (JSON tree, then typed members) accepts with the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "providers/openaicompat/fast_event.h"
#include "providers/openaicompat/wire.h"

namespace oc = zelvik::providers::openaicompat;

static bool Same(const oc::ChatResponse& a, const oc::ChatResponse& b) {
  if (a.id != b.id || a.object != b.object || a.model != b.model || a.choices.size() != b.choices.size()) return false;
  for (std::size_t i = 0; i < a.choices.size(); ++i) {
    const auto &x = a.choices[i], &y = b.choices[i];
    if (x.index != y.index || x.finishReason != y.finishReason || x.deltaContent != y.deltaContent ||
        x.deltaToolCalls.size() != y.deltaToolCalls.size())
      return false;
    for (std::size_t k = 0; k < x.deltaToolCalls.size(); ++k) {
      const auto &p = x.deltaToolCalls[k], &q = y.deltaToolCalls[k];
      if (p.index != q.index || p.id != q.id || p.type != q.type || p.name != q.name || p.arguments != q.arguments)
        return false;
    }
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto fast = oc::FastDecodeChatEvent(payload);
  auto parsed = zelvik::json::Parse(payload);
  if (!fast) return 0;
  if (!parsed.ok()) std::abort();  // the fast reader accepted what the parser refuses
  auto ordinary = oc::DecodeChatResponse(parsed.value);
  if (!ordinary.ok()) std::abort();  // ... or what the typed decoder refuses
  if (!Same(*fast, ordinary.value)) std::abort();
  return 0;
}
