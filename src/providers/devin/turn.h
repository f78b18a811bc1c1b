// One turn of a Devin session: what happened between posting a message and Devin leaving
// the word to the user again. Devin first acknowledges a message ("on it") and posts its
// result later in the same message list; the turn ends only when the session stops
// working, and its last Devin message is the answer. Pure reading of session details, so
// it is tested and fuzzed without a network.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json.h"
#include "providers/devin/session_text.h"

namespace zelvik::providers::devin {

// The session as it was before the message was posted; a new session starts from nothing.
struct TurnStart {
  std::size_t messages = 0;    // how many messages the session already held
  std::string structuredText;  // the text of its structured output
  SessionPhase phase = SessionPhase::Unknown;
  std::string statusEnum;  // trimmed, as Devin wrote them
  std::string status;
};

TurnStart turnStartOf(const Json& details);

class Turn {
 public:
  explicit Turn(TurnStart start);

  // Takes one reading of the session details. Returns the texts of the Devin messages that
  // appeared since the previous reading, oldest first; other messages (the user's own) are
  // skipped.
  std::vector<std::string> Observe(const Json& details);

  // The session stopped working after it took the message up. A session that sat ended
  // before the post (blocked, suspended) counts only once it has been seen working, has
  // posted a message or has changed its state: until Devin picks the message up it still
  // shows its old state.
  bool Ended() const { return ended_; }

  // The answer of an ended turn: Devin's last message of the turn, else a structured output
  // that changed during it; empty when the turn left no text.
  std::string Answer() const;

 private:
  TurnStart start_;
  std::size_t seen_;
  bool started_;
  bool ended_ = false;
  std::string lastMessage_;
  std::string structured_;
};

}  // namespace zelvik::providers::devin
