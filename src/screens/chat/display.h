// Making model- and service-supplied text safe to draw in the chat screen, and the texts
// the screen derives from errors. Only what is drawn is cleaned; the history keeps the
// text exactly as it came.
#pragma once

#include <string>
#include <string_view>

#include "contract/provider.h"
#include "core/error.h"

namespace zelvik::screens::chat {

// `text` fit to draw: every escape sequence and control character removed (line breaks
// kept), tabs widened to four spaces.
std::string displayText(std::string_view text);

// The text of an error turn for a failed request (without the leading "x "): hints chosen
// by the kind of failure (HTTP status, typed provider errors), never by its wording, and
// worded for how the provider signs in.
std::string chatErrorText(const providers::Traits& traits, const Error& err);

}  // namespace zelvik::screens::chat
