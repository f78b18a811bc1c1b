// Turns the bytes a terminal sends in raw mode into key, paste, mouse and focus messages.
//
// Bytes may arrive split anywhere (an escape sequence over two reads, half a UTF-8
// character). The decoder keeps an unfinished tail; the reader asks Pending() and, when
// no more bytes come within a short timeout, calls Flush(), which is how a lone Esc is
// told apart from the start of a sequence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/msg.h"

namespace zelvik::ui {

class InputDecoder {
 public:
  // Adds bytes and returns every event they complete.
  std::vector<Msg> Feed(std::string_view bytes);

  // True when held bytes may still be the start of a longer sequence.
  bool Pending() const { return !buffer_.empty() && !inPaste_; }

  // No more bytes came in time: held bytes are taken as they are ("esc", "alt+[", ...).
  std::vector<Msg> Flush();

 private:
  // Decodes from the start of buffer_; with `final` set an unfinished sequence is not
  // waited for.
  void Decode(bool final, std::vector<Msg>& out);

  std::string buffer_;
  bool inPaste_ = false;
  std::string paste_;
};

}  // namespace zelvik::ui
