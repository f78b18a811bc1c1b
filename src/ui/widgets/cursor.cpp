// Cursor blinking through tagged tick commands.
#include "ui/widgets/cursor.h"

#include <atomic>

namespace zelvik::ui {
namespace {
// Ids start at 1 and are taken atomically, so cursors built on different threads never share an
// id.
std::atomic<int> g_nextId{1};
}  // namespace

Cmd Blink() {
  return [] { return InitialBlinkMsg{}; };
}

Cursor::Cursor() : id_(g_nextId++) {}

Cmd Cursor::Schedule() {
  if (!focused_ || mode_ != CursorMode::Blink) return {};
  // Bumping the tag turns any tick already on its way into a stale one, so only the newest cycle
  // toggles the cursor.
  int id = id_, tag = ++tag_;
  return Cmd::Tick(interval, [id, tag](TickClock::time_point) { return Msg(BlinkMsg{id, tag}); });
}

Cmd Cursor::Focus() {
  focused_ = true;
  on_ = true;
  return Schedule();
}

void Cursor::Blur() {
  focused_ = false;
  ++tag_;  // stop the running cycle
}

Cmd Cursor::Reset() {
  on_ = true;
  return Schedule();
}

void Cursor::SetMode(CursorMode mode) {
  mode_ = mode;
  on_ = true;
  // The tag bump stops any running cycle, but no new one is scheduled; blinking resumes only
  // through Focus, Reset or InitialBlinkMsg.
  ++tag_;
}

Cmd Cursor::Update(const Msg& msg) {
  if (msg.Is<InitialBlinkMsg>()) {
    if (!focused_ || mode_ != CursorMode::Blink) return {};
    return Schedule();
  }
  if (auto* b = msg.As<BlinkMsg>()) {
    // A stale or foreign tick is dropped without scheduling another, so the old cycle ends here.
    if (b->id != id_ || b->tag != tag_ || !focused_ || mode_ != CursorMode::Blink) return {};
    on_ = !on_;
    return Schedule();
  }
  return {};
}

std::string Cursor::Render(std::string_view character, const Style& textStyle) const {
  // When the block is hidden, the character is drawn as ordinary text.
  if (!Shown()) return textStyle.Render(character);
  return style.Reverse().Render(character);
}

}  // namespace zelvik::ui
