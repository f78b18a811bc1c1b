// Command constructors.
#include "ui/runtime/cmd.h"

namespace zelvik::ui {

namespace {
// Empty commands are dropped; the rest keep their order.
std::vector<Cmd> NonEmpty(std::vector<Cmd> commands) {
  std::vector<Cmd> kept;
  for (auto& c : commands)
    if (c) kept.push_back(std::move(c));
  return kept;
}
}  // namespace

Cmd Cmd::Group(Kind kind, std::vector<Cmd> commands) {
  auto kept = NonEmpty(std::move(commands));
  if (kept.empty()) return Cmd();
  // A single remaining command is returned as it is, not wrapped, so Batch({a}) has a's own kind.
  if (kept.size() == 1) return kept.front();
  Cmd cmd;
  cmd.node_ = std::make_shared<Node>(kind);
  cmd.node_->children = std::move(kept);
  return cmd;
}

Cmd Cmd::Batch(std::vector<Cmd> commands) { return Group(Kind::Batch, std::move(commands)); }
Cmd Cmd::Sequence(std::vector<Cmd> commands) { return Group(Kind::Sequence, std::move(commands)); }

Cmd Cmd::Tick(TickClock::duration delay, std::function<Msg(TickClock::time_point)> make) {
  Cmd cmd;
  cmd.node_ = std::make_shared<Node>(Kind::Tick);
  cmd.node_->delay = delay;
  cmd.node_->tick = std::move(make);
  return cmd;
}

Cmd Yield(Msg msg) {
  // The message is moved into the task once, and each run of the task returns a copy of it.
  return Cmd([msg = std::move(msg)] { return msg; });
}

Cmd Cmd::Quit() {
  Cmd cmd;
  cmd.node_ = std::make_shared<Node>(Kind::Quit);
  return cmd;
}

Cmd Cmd::Terminal(TerminalRequest request) {
  Cmd cmd;
  cmd.node_ = std::make_shared<Node>(Kind::Terminal);
  cmd.node_->request = request;
  return cmd;
}

const std::vector<Cmd>& Cmd::Children() const {
  // A static empty vector lets an empty Cmd hand out a reference that stays valid for the life of
  // the program.
  static const std::vector<Cmd> none;
  return node_ ? node_->children : none;
}

}  // namespace zelvik::ui
