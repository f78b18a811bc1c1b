// The messages the runtime itself delivers: key presses, pastes, mouse events and
// window-size changes.
#pragma once

#include <string>

namespace zelvik::ui {

enum class KeyKind {
  Runes,    // printable characters; `text` holds them (also a paste)
  Special,  // a named key: "enter", "up", "ctrl+c", "f5", ...
};

// A key press or a paste. `name` is what models match on:
//   - printable characters: the character itself ("j", "G", "я", "😀"), " " for space;
//   - named keys: "enter", "tab", "shift+tab", "esc", "backspace", "delete", "insert",
//     "up", "down", "left", "right", "home", "end", "pgup", "pgdown", "f1".."f12";
//   - control keys: "ctrl+a".."ctrl+z" (except ctrl+i = "tab", ctrl+m = "enter"),
//     "ctrl+j" (line feed), "ctrl+@", "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_";
//   - modifiers on named keys: "ctrl+up", "shift+home", "ctrl+shift+left", "alt+down";
//   - Alt with anything: "alt+" + the name ("alt+b", "alt+enter");
//   - a bracketed paste: name "paste", kind Runes, `paste` set, `text` the pasted text
//     with its line breaks.
struct KeyMsg {
  KeyKind kind = KeyKind::Special;
  std::string name;
  std::string text;  // the characters a Runes key inserts (without "alt+")
  bool alt = false;
  bool paste = false;

  const std::string& String() const { return name; }
  bool operator==(std::string_view key) const { return name == key; }
};

enum class MouseAction { Press, Release, Motion, WheelUp, WheelDown, WheelLeft, WheelRight };
enum class MouseButton { None, Left, Middle, Right };

// A mouse event at cell (x, y), zero-based from the top-left corner.
struct MouseMsg {
  MouseAction action = MouseAction::Press;
  MouseButton button = MouseButton::None;
  int x = 0, y = 0;
  bool shift = false, alt = false, ctrl = false;
};

// The terminal's size in cells; delivered at start and after every change.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// The terminal window gained or lost focus (when the terminal reports it).
struct FocusMsg {
  bool focused = true;
};

}  // namespace zelvik::ui
