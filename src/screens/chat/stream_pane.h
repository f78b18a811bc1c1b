// The live part of the conversation view while an answer streams: the provider's status
// line and the growing answer in its bubble with the typing cursor.
//
// A long answer arrives as thousands of small pieces, so nothing here is redone per piece
// for text already shown: each piece is cleaned of control sequences on its own (holding
// back an escape sequence or character cut in two until the rest arrives), and only the
// last, unfinished row is wrapped again. Rows above it never change when text is added.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik::screens::chat {

class StreamPane {
 public:
  // Empties the pane for an answer drawn in bubbles `bubbleWidth` cells wide (padding
  // included, border excluded).
  void Reset(int bubbleWidth);
  // Wraps everything again for a new bubble width.
  void SetWidth(int bubbleWidth);
  void SetModelName(std::string name) { modelName_ = std::move(name); }
  // The status line ("" hides it), shown above the answer.
  void SetStatus(std::string_view status);
  // Adds raw answer text.
  void Append(std::string_view raw);

  bool HasText() const { return rawBytes_ > 0; }
  long Chars() const { return chars_; }
  // The cleaned text shown so far (held-back bytes excluded).
  const std::string& Shown() const { return display_; }

  int LineCount() const;
  const std::string& Line(int index) const;

 private:
  void wrapTail();
  std::string styledRow(std::string_view text) const;
  void rebuildFrame();
  void rebuildHeader();

  int bubbleWidth_ = 20;
  std::string modelName_;
  std::string status_;   // styled status line, "" when none
  std::string held_;     // raw bytes not yet shown
  std::string display_;  // cleaned text
  std::size_t rawBytes_ = 0;
  long chars_ = 0;
  std::size_t tailStart_ = 0;      // where in display_ the unfinished row starts
  std::vector<std::string> rows_;  // finished rows, styled
  std::vector<std::string> live_;  // the unfinished row(s) with the cursor, styled
  std::string header_, top_, bottom_;
  std::string empty_;
};

}  // namespace zelvik::screens::chat
