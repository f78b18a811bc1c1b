// Key, paste and mouse decoding for xterm-style terminals.
#include "ui/input/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/text.h"
#include "ui/runtime/events.h"

namespace zelvik::ui {
namespace {

// Bracketed-paste markers that terminals put around pasted text.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

KeyMsg Special(std::string name) {
  KeyMsg k;
  k.kind = KeyKind::Special;
  k.name = std::move(name);
  return k;
}

// The name is the typed text itself, so a key binding can match "a" or "é" directly.
KeyMsg Runes(std::string text) {
  KeyMsg k;
  k.kind = KeyKind::Runes;
  k.name = text;
  k.text = std::move(text);
  return k;
}

// Prefixes the name, so "x" becomes "alt+x" and "ctrl+a" becomes "alt+ctrl+a".
KeyMsg WithAlt(KeyMsg k) {
  k.alt = true;
  k.name = "alt+" + k.name;
  return k;
}

// Name of a control byte 0x00..0x1f or DEL.
std::string ControlName(unsigned char c) {
  switch (c) {
    case 0x00:
      return "ctrl+@";
    case 0x09:
      return "tab";
    case 0x0a:
      return "ctrl+j";
    case 0x0d:
      return "enter";
    case 0x1b:
      return "esc";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    case 0x7f:
      return "backspace";
    default:
      // Bytes 0x01 to 0x1a not listed above map to a letter, for example 0x03 gives "ctrl+c" and
      // 0x08 gives "ctrl+h".
      return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

// Length of the UTF-8 character a lead byte starts, 0 for a byte that cannot lead.
int Utf8Length(unsigned char c) {
  // Continuation bytes 0x80 to 0xbf, the overlong leads 0xc0 and 0xc1, and 0xf5 upward all return
  // 0.
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

std::string Modified(std::string base, int modifier) {
  // xterm encodes modifiers as 1 + (shift 1 | alt 2 | ctrl 4).
  if (modifier <= 1) return base;
  // For example, 6 gives bits 5, which is "ctrl+shift+". Prefixes always come in the order ctrl,
  // alt, shift.
  int bits = modifier - 1;
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  return prefix + base;
}

// Larger than any screen coordinate or key code; keeps arithmetic on parameters in range.
constexpr int kMaxParameter = 1 << 20;

// Splits on ';' into one number per field. "1;5" gives [1, 5], "" gives [0], and a trailing ';'
// adds a 0, so the result is never empty. Digits stop at the first non-digit, so "?25" reads as 0.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= params.size()) {
    auto end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    // Digits only, saturating: a terminal (or anything that writes to it) may send any
    // number, and overflowing an int is undefined.
    int value = 0;
    for (char c : params.substr(start, end - start)) {
      if (c < '0' || c > '9') break;
      value = std::min(value * 10 + (c - '0'), kMaxParameter);
    }
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

std::optional<std::string> TildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    case 11:
      return "f1";
    case 12:
      return "f2";
    case 13:
      return "f3";
    case 14:
      return "f4";
    case 15:
      return "f5";
    case 17:
      return "f6";
    case 18:
      return "f7";
    case 19:
      return "f8";
    case 20:
      return "f9";
    case 21:
      return "f10";
    case 23:
      return "f11";
    case 24:
      return "f12";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> LetterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return std::nullopt;
  }
}

// Terminal coordinates are 1-based, so they are shifted to 0-based. Bits 4, 8 and 16 are shift,
// alt and ctrl. With bit 64 set, the low two bits choose the wheel direction; otherwise they
// choose the button, 3 meaning none. Bit 32 marks motion.
MouseMsg SgrMouse(int code, int x, int y, bool release) {
  MouseMsg m;
  m.x = x - 1;
  m.y = y - 1;
  m.shift = code & 4;
  m.alt = code & 8;
  m.ctrl = code & 16;
  int button = code & 3;
  if (code & 64) {
    static constexpr MouseAction wheel[] = {MouseAction::WheelUp, MouseAction::WheelDown, MouseAction::WheelLeft,
                                            MouseAction::WheelRight};
    m.action = wheel[button];
    return m;
  }
  static constexpr MouseButton buttons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                            MouseButton::None};
  m.button = buttons[button];
  m.action = release ? MouseAction::Release : (code & 32) ? MouseAction::Motion : MouseAction::Press;
  return m;
}

// A CSI sequence (without ESC [) as an event; nullopt for sequences we do not know, which
// are dropped rather than typed as text.
std::optional<Msg> CsiEvent(std::string_view body) {
  // The caller passes a body that includes its final byte, so it is never empty.
  char final = body.back();
  std::string_view params = body.substr(0, body.size() - 1);
  // An SGR mouse report: "<0;10;5M" is a left press at (9, 4), and a final 'm' marks release.
  if (!params.empty() && params.front() == '<' && (final == 'M' || final == 'm')) {
    auto n = Numbers(params.substr(1));
    if (n.size() != 3) return std::nullopt;
    return Msg(SgrMouse(n[0], n[1], n[2], final == 'm'));
  }
  if (params.empty() && final == 'I') return Msg(FocusMsg{true});
  if (params.empty() && final == 'O') return Msg(FocusMsg{false});
  // Shift+Tab is recognised by its final byte alone, whatever parameters come before it.
  if (final == 'Z') return Msg(Special("shift+tab"));
  auto n = Numbers(params);
  // The second parameter carries modifiers, so "1;5A" becomes "ctrl+up". Without it, 1 means
  // unmodified.
  int modifier = n.size() >= 2 ? n[1] : 1;
  if (final == '~') {
    // Numbers always returns at least one element, so n[0] exists even when there are no
    // parameters.
    auto name = TildeKey(n[0]);
    if (!name) return std::nullopt;
    return Msg(Special(Modified(*name, modifier)));
  }
  if (auto name = LetterKey(final)) return Msg(Special(Modified(*name, modifier)));
  return std::nullopt;
}

}  // namespace

// Events completed by earlier bytes plus these come out together. An unfinished tail stays in
// buffer_ for the next call.
std::vector<Msg> InputDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<Msg> out;
  Decode(false, out);
  return out;
}

// During a paste nothing is forced out, because the paste text waits for its end marker.
std::vector<Msg> InputDecoder::Flush() {
  std::vector<Msg> out;
  if (!inPaste_) Decode(true, out);
  return out;
}

// `i` counts consumed bytes. Every break leaves an unfinished tail, and only the consumed prefix
// is erased at the end.
void InputDecoder::Decode(bool final, std::vector<Msg>& out) {
  std::size_t i = 0;
  auto emit = [&out](auto event) { out.emplace_back(std::move(event)); };
  while (i < buffer_.size()) {
    std::string_view rest(buffer_.data() + i, buffer_.size() - i);

    if (inPaste_) {
      auto end = rest.find(kPasteEnd);
      if (end == std::string_view::npos) {
        // Keep a tail that might be the start of the end marker.
        std::size_t keep = 0;
        // Keeps the longest tail that is a prefix of the end marker. For example, a chunk ending
        // in "\x1b[20" keeps those four bytes back from the paste.
        for (std::size_t k = std::min(rest.size(), kPasteEnd.size() - 1); k > 0; --k) {
          if (rest.substr(rest.size() - k) == kPasteEnd.substr(0, k)) {
            keep = k;
            break;
          }
        }
        paste_.append(rest.substr(0, rest.size() - keep));
        i = buffer_.size() - keep;
        break;
      }
      paste_.append(rest.substr(0, end));
      // Runes sets the name to the text, so the name is overwritten with "paste" afterwards.
      KeyMsg k = Runes(std::move(paste_));
      k.name = "paste";
      k.paste = true;
      // Terminals send Enter as CR inside a paste too; the text keeps ordinary line feeds.
      std::string normalised;
      // "\r\n" becomes one "\n", and a lone "\r" also becomes "\n".
      for (std::size_t p = 0; p < k.text.size(); ++p) {
        if (k.text[p] == '\r') {
          normalised += '\n';
          if (p + 1 < k.text.size() && k.text[p + 1] == '\n') ++p;
        } else {
          normalised += k.text[p];
        }
      }
      k.text = std::move(normalised);
      emit(std::move(k));
      paste_.clear();
      inPaste_ = false;
      i += end + kPasteEnd.size();
      continue;
    }

    unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c == 0x1b) {
      if (rest.size() == 1) {
        // A lone ESC may begin a sequence still on its way, so it waits for more bytes or for
        // Flush.
        if (!final) break;
        emit(Special("esc"));
        i += 1;
        continue;
      }
      char next = rest[1];
      if (next == '[') {
        // CSI: parameters, then one final byte 0x40..0x7e.
        std::size_t j = 2;
        while (j < rest.size() && !(rest[j] >= 0x40 && rest[j] <= 0x7e)) ++j;
        if (j >= rest.size()) {
          if (!final) break;
          emit(WithAlt(Runes("[")));  // Alt+[ typed alone
          i += 2;
          continue;
        }
        // The body runs from after "ESC [" through the final byte, which CsiEvent needs as its
        // last character.
        std::string_view body = rest.substr(2, j - 1);
        if (rest.substr(0, j + 1) == kPasteStart) {
          inPaste_ = true;
          paste_.clear();
        } else if (body == "M") {
          // Old X10 mouse report: three more bytes.
          if (rest.size() < j + 4) {
            if (!final) break;
            // An X10 report cut short at flush is dropped along with everything after it.
            i = buffer_.size();
            continue;
          }
          // X10 sends the button code, column and row each offset by 32. Button bits 3 mean
          // release, except for wheel codes.
          int code = static_cast<unsigned char>(rest[j + 1]) - 32;
          emit(SgrMouse(code, static_cast<unsigned char>(rest[j + 2]) - 32,
                        static_cast<unsigned char>(rest[j + 3]) - 32, (code & 3) == 3 && !(code & 64)));
          j += 3;
        } else if (auto event = CsiEvent(body)) {
          out.push_back(std::move(*event));
        }
        // Unknown CSI sequences are consumed here too, so they never turn into typed text.
        i += j + 1;
        continue;
      }
      if (next == 'O') {
        if (rest.size() < 3) {
          if (!final) break;
          emit(WithAlt(Runes("O")));
          i += 2;
          continue;
        }
        // SS3 form, as in "ESC O P" for f1. An unknown third byte is dropped along with the
        // sequence.
        if (auto name = LetterKey(rest[2])) emit(Special(*name));
        i += 3;
        continue;
      }
      if (next == 0x1b) {
        // Only the first ESC is consumed; the second is decoded again on the next pass and may
        // start a sequence.
        emit(Special("esc"));
        i += 1;
        continue;
      }
      // Alt with the following key.
      unsigned char n = static_cast<unsigned char>(next);
      if (n < 0x20 || n == 0x7f) {
        // For example, "ESC 0x01" gives "alt+ctrl+a".
        emit(WithAlt(Special(ControlName(n))));
        i += 2;
        continue;
      }
      int len = Utf8Length(n);
      if (len == 0) {
        // The byte after ESC cannot start a character, so ESC stands alone. That byte is then
        // dropped as stray on the next pass.
        emit(Special("esc"));
        i += 1;
        continue;
      }
      if (rest.size() < 1 + static_cast<std::size_t>(len)) {
        if (!final) break;
        emit(Special("esc"));
        // An Alt character still incomplete at flush gives a bare "esc", and its bytes are
        // discarded.
        i = buffer_.size();
        continue;
      }
      std::string ch(rest.substr(1, static_cast<std::size_t>(len)));
      if (!text::ValidUTF8(ch)) {
        emit(Special("esc"));
        // Only ESC is consumed; the broken character's bytes are re-read and dropped one at a time
        // below.
        i += 1;
        continue;
      }
      emit(WithAlt(Runes(ch)));
      i += 1 + static_cast<std::size_t>(len);
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      emit(Special(ControlName(c)));
      i += 1;
      continue;
    }
    int len = Utf8Length(c);
    if (len == 0) {
      i += 1;  // a stray continuation byte: nothing a user typed
      continue;
    }
    if (rest.size() < static_cast<std::size_t>(len)) {
      if (!final) break;
      i = buffer_.size();  // a character that never completed
      continue;
    }
    std::string ch(rest.substr(0, static_cast<std::size_t>(len)));
    if (!text::ValidUTF8(ch)) {
      i += 1;  // a broken character: drop its first byte and read on
      continue;
    }
    emit(Runes(std::move(ch)));
    i += static_cast<std::size_t>(len);
  }
  buffer_.erase(0, i);
}

}  // namespace zelvik::ui
