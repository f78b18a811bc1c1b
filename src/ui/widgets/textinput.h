// TextInput: a one-line text field with a prompt, placeholder, password echo, character
// limit, cursor and horizontal scrolling when the value is wider than the field.
#pragma once

#include <string>
#include <string_view>

#include "ui/runtime/cmd.h"
#include "ui/runtime/msg.h"
#include "ui/style/style.h"
#include "ui/widgets/cursor.h"
#include "ui/widgets/keys.h"

namespace zelvik::ui {

enum class EchoMode { Normal, Password, None };

struct TextInputKeyMap : EditKeyMap {
  KeyBinding deleteWordForward{"alt+delete", "alt+d"};
};

class TextInput {
 public:
  TextInput() = default;

  std::string prompt = "> ";
  std::string placeholder;
  EchoMode echoMode = EchoMode::Normal;
  std::string echoCharacter = "*";
  int charLimit = 0;  // code points; 0 means no limit
  int width = 0;      // cells for the text (prompt not counted); 0 means as wide as the text
  Style promptStyle, textStyle, placeholderStyle;
  Cursor cursor;
  TextInputKeyMap keys;

  void SetValue(std::string_view value);
  std::string Value() const { return FromRunes(value_); }
  int Length() const { return static_cast<int>(value_.size()); }

  // Cursor position in code points.
  int Position() const { return pos_; }
  void SetCursor(int position);
  void CursorStart() { SetCursor(0); }
  void CursorEnd() { SetCursor(Length()); }

  Cmd Focus();
  void Blur();
  bool Focused() const { return cursor.Focused(); }
  void Reset();

  // Edits on keys and pastes while focused; blinks the cursor.
  Cmd Update(const Msg& msg);
  std::string View() const;

 private:
  void Insert(std::u32string_view runes);
  void ScrollToCursor();
  std::u32string Shown() const;  // the value as echoed
  int WordStartBefore(int pos) const;
  int WordEndAfter(int pos) const;

  std::u32string value_;
  int pos_ = 0;
  int offset_ = 0;  // first visible code point
};

}  // namespace zelvik::ui
