// The synchronous test driver.
#include "ui/runtime/headless.h"

#include <algorithm>

#include "core/io_guard.h"
#include "core/text.h"
#include "ui/style/width.h"

namespace zelvik::ui {

KeyMsg MakeKey(std::string_view name) {
  KeyMsg k;
  k.name = std::string(name);
  std::string_view base = name;
  if (name.size() > 4 && name.substr(0, 4) == "alt+") {
    k.alt = true;
    base = name.substr(4);
  }
  // A single character (one code point, or a space) is typed text; longer names are keys.
  if (!base.empty() && text::CodePointCount(base) == 1 && static_cast<unsigned char>(base[0]) >= 0x20 &&
      base[0] != 0x7f) {
    k.kind = KeyKind::Runes;
    k.text = std::string(base);
  }
  return k;
}

KeyMsg MakePaste(std::string_view text) {
  KeyMsg k;
  k.kind = KeyKind::Runes;
  k.name = "paste";
  k.text = std::string(text);
  k.paste = true;
  return k;
}

Headless::Headless(Model& model) : model_(model), now_(TickClock::now()) {}

void Headless::Start() { Schedule(model_.Init()); }

void Headless::Send(const Msg& msg) {
  if (msg.Empty()) return;
  if (msg.Is<QuitMsg>()) {
    quitted_ = true;
    return;
  }
  delivered_.push_back(msg);
  Cmd next;
  {
    LoopThreadMark mark;
    next = model_.Update(msg);
  }
  Schedule(next);
}

void Headless::Type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    int cp;
    auto n = static_cast<std::size_t>(text::DecodeRune(text, i, cp));
    Key(text.substr(i, n));
    i += n;
  }
}

void Headless::Schedule(const Cmd& cmd) {
  switch (cmd.GetKind()) {
    case Cmd::Kind::None:
      return;
    case Cmd::Kind::Task:
      pending_.push_back(cmd);
      return;
    case Cmd::Kind::Batch:
      for (const auto& child : cmd.Children()) Schedule(child);
      return;
    case Cmd::Kind::Sequence:
      // Waits its turn as a whole, so a quit inside it comes after the steps before it.
      pending_.push_back(cmd);
      return;
    case Cmd::Kind::Tick:
      ticks_.push_back({now_ + cmd.Delay(), nextOrder_++, cmd});
      return;
    case Cmd::Kind::Quit:
      quitted_ = true;
      return;
    case Cmd::Kind::Terminal:
      terminal_.push_back(cmd.Request());
      return;
  }
}

int Headless::RunTasks(int maxMessages) {
  int delivered = 0;
  while (!pending_.empty() && !quitted_ && delivered < maxMessages) {
    Cmd cmd = pending_.front();
    pending_.pop_front();
    if (cmd.GetKind() == Cmd::Kind::Sequence) {
      // One step at a time: the rest waits behind the first step (behind its timer, for
      // a tick), so each step's message is handled before the next step starts.
      const auto& steps = cmd.Children();
      Cmd rest = Cmd::Sequence(std::vector<Cmd>(steps.begin() + 1, steps.end()));
      const Cmd& first = steps.front();
      if (first.GetKind() == Cmd::Kind::Tick) {
        ticks_.push_back({now_ + first.Delay(), nextOrder_++, first, rest});
        continue;
      }
      if (rest) pending_.push_front(rest);
      pending_.push_front(first);
      continue;
    }
    if (cmd.GetKind() == Cmd::Kind::Batch) {
      // In place, so a batch inside a sequence finishes before the sequence goes on.
      const auto& children = cmd.Children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending_.push_front(*it);
      continue;
    }
    if (cmd.GetKind() != Cmd::Kind::Task) {
      Schedule(cmd);
      continue;
    }
    Msg msg = cmd.RunTask();
    if (msg.Empty()) continue;
    Send(msg);
    ++delivered;
  }
  return delivered;
}

int Headless::Advance(TickClock::duration by, int maxMessages) {
  const auto until = now_ + by;
  int delivered = RunTasks(maxMessages);
  while (!quitted_ && delivered < maxMessages) {
    auto next = std::min_element(ticks_.begin(), ticks_.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == ticks_.end() || next->due > until) break;
    Timer timer = *next;
    ticks_.erase(next);
    now_ = std::max(now_, timer.due);
    Msg msg = timer.cmd.Fire(now_);
    if (!msg.Empty()) {
      Send(msg);
      ++delivered;
    }
    if (timer.then) pending_.push_front(timer.then);
    delivered += RunTasks(maxMessages - delivered);
  }
  now_ = std::max(now_, until);
  return delivered;
}

std::vector<Cmd> Headless::TakePending() {
  std::vector<Cmd> out(pending_.begin(), pending_.end());
  pending_.clear();
  for (auto& t : ticks_) out.push_back(t.cmd);
  ticks_.clear();
  return out;
}

std::string Headless::View() const {
  LoopThreadMark mark;
  return model_.View();
}

std::string Headless::Plain() const { return StripAnsi(View()); }

}  // namespace zelvik::ui
