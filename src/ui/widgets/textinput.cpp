// One-line text editing.
#include "ui/widgets/textinput.h"

#include <algorithm>

namespace zelvik::ui {

// Holds one line as code points in value_, with a cursor pos_ and a horizontal scroll offset_,
// both counted in code points of the shown text. Cursor moves go through SetCursor, which clamps
// the position and then calls ScrollToCursor. Update also calls ScrollToCursor at the end, because
// some deletions change value_ without moving pos_. Shown() masks the value according to echoMode,
// and both ScrollToCursor and View measure that masked form, so scrolling follows what is drawn.
// SetValue sanitizes the text, cuts it to charLimit and leaves the cursor at the end.
void TextInput::SetValue(std::string_view value) {
  value_ = SanitizeInput(value, false);
  if (charLimit > 0 && static_cast<int>(value_.size()) > charLimit) value_.resize(static_cast<std::size_t>(charLimit));
  SetCursor(Length());
}

void TextInput::SetCursor(int position) {
  // Clamping lets callers step past either end safely. For example, SetCursor(pos_ − 1) at 0 stays
  // at 0.
  pos_ = std::clamp(position, 0, Length());
  ScrollToCursor();
}

Cmd TextInput::Focus() { return cursor.Focus(); }
void TextInput::Blur() { cursor.Blur(); }

void TextInput::Reset() {
  // Clears all three together, so pos_ and offset_ never point past an empty value.
  value_.clear();
  pos_ = 0;
  offset_ = 0;
}

void TextInput::Insert(std::u32string_view runes) {
  std::u32string add(runes);
  // Cuts the insertion to the remaining room. With charLimit 4 and Length 3, pasting "xyz" keeps
  // only "x".
  if (charLimit > 0) {
    int room = std::max(charLimit - Length(), 0);
    if (static_cast<int>(add.size()) > room) add.resize(static_cast<std::size_t>(room));
  }
  value_.insert(static_cast<std::size_t>(pos_), add);
  SetCursor(pos_ + static_cast<int>(add.size()));
}

int TextInput::WordStartBefore(int pos) const {
  // In password mode words are not revealed by jumps: the whole value is one word.
  if (echoMode != EchoMode::Normal) return 0;
  while (pos > 0 && value_[static_cast<std::size_t>(pos - 1)] == U' ') --pos;
  while (pos > 0 && value_[static_cast<std::size_t>(pos - 1)] != U' ') --pos;
  return pos;
}

int TextInput::WordEndAfter(int pos) const {
  // The mirror of WordStartBefore, with the same rule that non-Normal echo treats the whole value
  // as one word.
  if (echoMode != EchoMode::Normal) return Length();
  while (pos < Length() && value_[static_cast<std::size_t>(pos)] == U' ') ++pos;
  while (pos < Length() && value_[static_cast<std::size_t>(pos)] != U' ') ++pos;
  return pos;
}

Cmd TextInput::Update(const Msg& msg) {
  if (!Focused()) return {};
  auto* key = msg.As<KeyMsg>();
  if (!key) return cursor.Update(msg);

  // Snapshots the value and position so the return can tell whether this key changed anything.
  const auto before = value_;
  const int beforePos = pos_;
  // Erases [from, to) and puts the cursor at from, which is where a backward deletion leaves it.
  auto erase = [this](int from, int to) {
    value_.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    SetCursor(from);
  };
  if (Matches(*key, keys.deleteCharacterBackward)) {
    if (pos_ > 0) erase(pos_ - 1, pos_);
  } else if (Matches(*key, keys.deleteCharacterForward)) {
    // Forward deletions keep pos_, which stays within the shorter value.
    if (pos_ < Length()) value_.erase(static_cast<std::size_t>(pos_), 1);
  } else if (Matches(*key, keys.deleteWordBackward)) {
    erase(WordStartBefore(pos_), pos_);
  } else if (Matches(*key, keys.deleteWordForward)) {
    value_.erase(static_cast<std::size_t>(pos_), static_cast<std::size_t>(WordEndAfter(pos_) - pos_));
  } else if (Matches(*key, keys.deleteAfterCursor)) {
    value_.resize(static_cast<std::size_t>(pos_));
  } else if (Matches(*key, keys.deleteBeforeCursor)) {
    erase(0, pos_);
  } else if (Matches(*key, keys.characterBackward)) {
    SetCursor(pos_ - 1);
  } else if (Matches(*key, keys.characterForward)) {
    SetCursor(pos_ + 1);
  } else if (Matches(*key, keys.wordBackward)) {
    SetCursor(WordStartBefore(pos_));
  } else if (Matches(*key, keys.wordForward)) {
    SetCursor(WordEndAfter(pos_));
  } else if (Matches(*key, keys.lineStart)) {
    SetCursor(0);
  } else if (Matches(*key, keys.lineEnd)) {
    SetCursor(Length());
  } else if (key->kind == KeyKind::Runes && !key->alt) {
    // Plain typed or pasted text is inserted at the cursor. Alt-modified runes are not.
    Insert(SanitizeInput(key->text, false));
  }
  ScrollToCursor();
  // Returns cursor.Reset() only when the value or the position changed.
  if (value_ != before || pos_ != beforePos) return cursor.Reset();
  return {};
}

std::u32string TextInput::Shown() const {
  switch (echoMode) {
    // Password mode repeats echoCharacter once per code point. None shows nothing, so the cursor
    // always draws at the first cell.
    case EchoMode::Normal:
      return value_;
    case EchoMode::Password: {
      std::u32string echo = ToRunes(echoCharacter);
      std::u32string out;
      for (std::size_t i = 0; i < value_.size(); ++i) out += echo;
      return out;
    }
    case EchoMode::None:
      return {};
  }
  return {};
}

void TextInput::ScrollToCursor() {
  // With width 0 the field grows with its text, so there is nothing to scroll.
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  // Echo characters are one code point each in practice; measure what is shown.
  std::u32string shown = echoMode == EchoMode::None ? std::u32string() : Shown();
  // pos is clamped to the shown length, which is 0 in None mode.
  int pos = std::min(pos_, static_cast<int>(shown.size()));
  offset_ = std::clamp(offset_, 0, pos);
  // The cursor needs a cell of its own at the end of the text.
  auto span = [&](int from, int to) {
    return RunesWidth(
        std::u32string_view(shown).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  };
  while (offset_ < pos && span(offset_, pos) + 1 > width) ++offset_;
  // Use free room on the right after deletions: pull the window back to show more text.
  while (offset_ > 0 && span(offset_ - 1, static_cast<int>(shown.size())) + 1 <= width) --offset_;
}

std::string TextInput::View() const {
  std::string out = promptStyle.Render(prompt);
  if (value_.empty() && !placeholder.empty()) {
    std::u32string ph = ToRunes(placeholder);
    // A placeholder that is too wide loses runes from its end until it fits the field.
    if (width > 0) {
      while (!ph.empty() && RunesWidth(ph) > width) ph.pop_back();
    }
    std::string first = ph.empty() ? " " : FromRunes(ph.substr(0, 1));
    std::string rest = ph.size() > 1 ? FromRunes(ph.substr(1)) : "";
    out += Focused() ? cursor.Render(first, placeholderStyle) : placeholderStyle.Render(first);
    out += placeholderStyle.Render(rest);
    int used = RunesWidth(ph.empty() ? std::u32string(U" ") : ph);
    if (width > used) out += textStyle.Render(std::string(static_cast<std::size_t>(width - used), ' '));
    return out;
  }

  std::u32string shown = Shown();
  const std::u32string_view all(shown);
  const int size = static_cast<int>(shown.size());
  const int pos = std::min(pos_, size);
  const int from = std::min(offset_, pos);
  // As much as fits from the scroll offset on; ScrollToCursor left the cursor room.
  int end = size;
  if (width > 0) {
    int used = 0;
    for (end = from; end < size; ++end) {
      int w = RuneWidth(shown[static_cast<std::size_t>(end)]);
      if (used + w > width) break;
      used += w;
    }
    // The rune under the cursor is always drawn, even when it is wider than the room left.
    end = std::max(end, std::min(pos + 1, size));
  }
  auto part = [&](int a, int b) {
    return all.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(std::max(b - a, 0)));
  };
  out += textStyle.Render(FromRunes(part(from, pos)));
  int used = RunesWidth(part(from, pos));
  // When the cursor is on a rune, that rune is drawn inverted. When it is past the text, a space
  // cell stands in for it.
  if (pos < end) {
    out += cursor.Render(FromRunes(part(pos, pos + 1)), textStyle);
    out += textStyle.Render(FromRunes(part(pos + 1, end)));
    used += RunesWidth(part(pos, end));
  } else {
    out += cursor.Render(" ", textStyle);
    used += 1;
  }
  // Pads to the field width so the field keeps a fixed size.
  if (width > 0 && used < width) out += textStyle.Render(std::string(static_cast<std::size_t>(width - used), ' '));
  return out;
}

}  // namespace zelvik::ui
