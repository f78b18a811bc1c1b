// The doctor screen: checks every visible provider at once and lists which answer, how
// fast, and why the others fail. The checks run in one background command (the probe the
// root hands in); the screen keeps answering keys meanwhile, and leaving it or starting a
// new run cancels the run in flight.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "ui/runtime/events.h"
#include "ui/runtime/model.h"
#include "ui/widgets/spinner.h"

namespace zelvik::screens::doctor {

enum checkState : int { stateRunning = 0, stateDone = 1 };

struct checkResult {
  std::string providerID;
  std::string name;
  bool ok = false;
  std::chrono::milliseconds latency{0};
  bool isCustom = false;
  std::string errMsg;
};

// Runs every check under `ctx` and answers when all have answered, in registry order;
// `errMsg` holds the whole error text.
using Probe = std::function<std::vector<checkResult>(const Context& ctx)>;

// An error text as the screen shows it: cleaned for the terminal, on one line, at most
// 60 bytes (cut on a character boundary) followed by "…" when longer.
std::string shortError(std::string_view text);

struct checksCompleteMsg {
  std::vector<checkResult> results;
  unsigned run = 0;
};

class Model : public ui::Model {
 public:
  // `version` is shown in the title; `back` is where Esc leads.
  Model(Probe probe, std::string version, int width, int height, int back);
  ~Model() override;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Starts the spinner and the checks together.
  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  checkState State() const { return state_; }
  const std::vector<checkResult>& Results() const { return results_; }

 private:
  ui::Cmd startRun();
  std::string resultsBox() const;

  Probe probe_;
  std::string version_;
  checkState state_ = stateRunning;
  std::vector<checkResult> results_;
  ui::Spinner spinner_;
  int width_ = 0;
  int height_ = 0;
  int back_;
  unsigned run_ = 0;
  CancelFunc cancelRun_;
};

}  // namespace zelvik::screens::doctor
