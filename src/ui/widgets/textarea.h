// TextArea: a multi-line text editor of fixed width and height. Long lines wrap softly
// (at spaces where possible); the window scrolls to keep the cursor in view.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"
#include "ui/style/style.h"
#include "ui/widgets/cursor.h"
#include "ui/widgets/keys.h"

namespace zelvik::ui {

struct TextAreaKeyMap : EditKeyMap {
  KeyBinding insertNewline{"enter", "ctrl+m"};
  KeyBinding lineNext{"down", "ctrl+n"};
  KeyBinding linePrevious{"up", "ctrl+p"};
  KeyBinding inputBegin{"alt+<", "ctrl+home"};
  KeyBinding inputEnd{"alt+>", "ctrl+end"};
};

class TextArea {
 public:
  TextArea();

  std::string placeholder;
  std::string prompt;  // drawn before every row
  bool showLineNumbers = false;
  int charLimit = 0;  // code points, line breaks included; 0 means no limit
  Style textStyle, placeholderStyle, promptStyle, lineNumberStyle;
  Cursor cursor;
  TextAreaKeyMap keys;

  void SetWidth(int width) { width_ = std::max(width, 1); }
  void SetHeight(int height) { height_ = std::max(height, 1); }
  int Width() const { return width_; }
  int Height() const { return height_; }

  void SetValue(std::string_view value);
  std::string Value() const;
  void InsertString(std::string_view text);
  void Reset();
  int Length() const;
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // Cursor row and column (code points) in the logical lines.
  int Line() const { return row_; }
  int Column() const { return col_; }

  Cmd Focus();
  void Blur();
  bool Focused() const { return cursor.Focused(); }

  Cmd Update(const Msg& msg);
  // Exactly Height() rows, each Width() cells wide.
  std::string View() const;

 private:
  struct Segment {
    int line, start, end;  // code points [start, end) of a logical line
  };
  int TextWidth() const;
  std::vector<Segment> Layout() const;
  int CursorSegment(const std::vector<Segment>& layout) const;
  void MoveVertically(int direction);
  void Insert(std::u32string_view runes);
  void ScrollToCursor();

  std::vector<std::u32string> lines_{std::u32string()};
  int row_ = 0, col_ = 0;
  int top_ = 0;  // first visible row of the layout
  int width_ = 40, height_ = 6;
};

}  // namespace zelvik::ui
