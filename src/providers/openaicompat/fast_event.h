// A fast reader for the one thing read thousands of times per answer: a stream event.
// It decodes a ChatResponse straight from the payload text, without building a JSON tree,
// and gives up (nullopt) on anything unusual (bad syntax, a wrongly typed member, deep
// nesting, a duplicate "choices"), in which case the caller decodes the ordinary way and
// gets the ordinary result or error. For every payload it accepts, the result equals
// DecodeChatResponse of the parsed payload.
#pragma once

#include <optional>
#include <string_view>

#include "providers/openaicompat/wire.h"

namespace zelvik::providers::openaicompat {

std::optional<ChatResponse> FastDecodeChatEvent(std::string_view payload);

}  // namespace zelvik::providers::openaicompat
