// Reading what `kiro-cli chat` prints. Besides the answer, the tool writes its own
// transcript to standard output: each tool step ("🛠️  Using tool: …" and the indented
// "⋮", "●", "✓ Successfully read …" lines under it) and a closing "▸ Credits: … • Time: …"
// line. Those are the tool's bookkeeping, not the answer.
#pragma once

#include <string>
#include <string_view>

namespace zelvik::providers::kiro {

// The answer alone: tool steps and the credits line removed, the blank lines they leave
// folded to one, trimmed. Formatting sequences are kept (the caller strips them).
std::string answerFromTranscript(std::string_view output);

}  // namespace zelvik::providers::kiro
