// How long a streamed answer may grow. The limit is far above any real answer and low
// enough that a runaway or hostile service cannot fill memory and the session file.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"

namespace zelvik::providers {

// The text and tool-call arguments of one answer together.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// What an answer ends with once it passes kMaxAnswerBytes.
inline Error AnswerTooLongError() {
  return Error::New("answer longer than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB: stopped reading",
                    ErrorKind::InvalidInput);
}

}  // namespace zelvik::providers
