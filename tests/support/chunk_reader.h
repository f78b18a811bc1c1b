// Reads an answer's chunk channel the way the chat screen does: chunk by chunk until one
// carries Done or an error, or the channel closes. Shared by the adapter tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "contract/provider.h"

namespace zelvik::providers::testing {

struct Answer {
  std::vector<ChatChunk> chunks;
  bool closed = false;    // the channel closed (after the chunks, if any)
  bool timedOut = false;  // nothing arrived for the whole wait

  std::string Text() const {
    std::string out;
    for (const auto& c : chunks) out += c.Delta;
    return out;
  }
  const ChatChunk* Last() const { return chunks.empty() ? nullptr : &chunks.back(); }
  Error Err() const { return chunks.empty() ? Error() : chunks.back().Err; }
};

// With `untilClosed`, keeps reading after the final chunk to see that the channel closes.
inline Answer ReadAnswer(const ChunkReceiver& receiver, bool untilClosed = false,
                         std::chrono::seconds wait = std::chrono::seconds(20)) {
  Answer answer;
  bool ended = false;
  while (true) {
    auto got = receiver.ReceiveFor(Context::Background(), wait);
    if (got.status == ReceiveStatus::TimedOut) {
      answer.timedOut = true;
      return answer;
    }
    if (got.status != ReceiveStatus::Value) {
      answer.closed = true;
      return answer;
    }
    if (ended) {
      ADD_FAILURE() << "chunk after the final chunk: " << got.value->Delta;
    }
    answer.chunks.push_back(std::move(*got.value));
    if (answer.chunks.back().Done || answer.chunks.back().Err) {
      ended = true;
      if (!untilClosed) return answer;
    }
  }
}

}  // namespace zelvik::providers::testing
