// Frame animation driven by tagged ticks.
#include "ui/widgets/spinner.h"

#include <atomic>

namespace zelvik::ui {
namespace {
// Spinner ids start at 1 and are taken atomically, separate from the cursor ids.
std::atomic<int> g_nextSpinnerId{1};
}  // namespace

namespace spinners {
SpinnerFrames Line() { return {{"|", "/", "-", "\\"}, std::chrono::milliseconds(100)}; }
SpinnerFrames Dot() { return {{"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "}, std::chrono::milliseconds(100)}; }
SpinnerFrames MiniDot() { return {{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"}, std::chrono::milliseconds(83)}; }
SpinnerFrames Points() { return {{"∙∙∙", "●∙∙", "∙●∙", "∙∙●"}, std::chrono::milliseconds(143)}; }
SpinnerFrames Pulse() { return {{"█", "▓", "▒", "░"}, std::chrono::milliseconds(125)}; }
SpinnerFrames Meter() { return {{"▱▱▱", "▰▱▱", "▰▰▱", "▰▰▰", "▰▰▱", "▰▱▱", "▱▱▱"}, std::chrono::milliseconds(143)}; }
// The first frame is empty, so this spinner's width varies from 0 to 3 cells.
SpinnerFrames Ellipsis() { return {{"", ".", "..", "..."}, std::chrono::milliseconds(333)}; }
}  // namespace spinners

Spinner::Spinner(SpinnerFrames f) : frames(std::move(f)), id_(g_nextSpinnerId++) {}

// Sends a tick right away carrying the current tag without bumping it, so Update accepts it and
// starts the chain. If this command is sent twice, the first tick to be accepted bumps the tag and
// the second is dropped.
Cmd Spinner::Tick() const {
  int id = id_, tag = tag_;
  return [id, tag] { return SpinnerTickMsg{id, tag, TickClock::now()}; };
}

Cmd Spinner::Update(const Msg& msg) {
  auto* tick = msg.As<SpinnerTickMsg>();
  // A tick meant for another spinner, or one from an older chain, ends there without scheduling a
  // new tick.
  if (!tick || tick->id != id_ || tick->tag != tag_) return {};
  // Wraps around after the last frame; with no frames, the frame index stays where it is.
  if (!frames.frames.empty()) frame_ = (frame_ + 1) % static_cast<int>(frames.frames.size());
  int id = id_, tag = ++tag_;
  // The next tick carries the new tag and arrives one interval later, so only one chain of ticks
  // stays alive.
  return Cmd::Tick(frames.interval, [id, tag](TickClock::time_point at) { return Msg(SpinnerTickMsg{id, tag, at}); });
}

std::string Spinner::View() const {
  if (frames.frames.empty()) return "";
  // The modulo keeps frame_ in range even if the frame list has been replaced by a shorter one.
  return style.Render(frames.frames[static_cast<std::size_t>(frame_) % frames.frames.size()]);
}

}  // namespace zelvik::ui
