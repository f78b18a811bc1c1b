// Cost of drawing a frame: a 200×60 screen of styled text, from the view string to the
// bytes for the terminal (kept in memory), drawn whole and with one line changed.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/render/renderer.h"
#include "ui/style/style.h"
#include "ui/theme/palette.h"
#include "ui/theme/styles.h"
#include "ui/widgets/viewport.h"

namespace {

using namespace zelvik;

constexpr int kWidth = 200;
constexpr int kHeight = 60;

// A screen like the chat: every line has a label, a coloured body and a key hint, with
// a Cyrillic word and a wide character so measuring is not all ASCII.
std::string MakeView(int changedLine, int version) {
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  std::string view;
  for (int row = 0; row < kHeight; ++row) {
    if (row) view += '\n';
    std::string body = "строка " + std::to_string(row) + " 日本 the quick brown fox jumps over the lazy dog";
    if (row == changedLine) body += " v" + std::to_string(version);
    std::string line = theme::TextMuted().Render("│ ") + theme::TextPrimary().Render(body) + " " +
                       theme::KeyHintStyle().Render("Enter") + theme::FooterStyle().Render("send");
    line += std::string(static_cast<std::size_t>(std::max(kWidth - 120, 0)), ' ');
    view += line;
  }
  return view;
}

void BM_FullFrame(benchmark::State& state) {
  std::string view = MakeView(-1, 0);
  ui::Renderer renderer;
  renderer.Resize(kWidth, kHeight);
  std::string sink;
  for (auto _ : state) {
    renderer.Invalidate();
    sink = renderer.Frame(view);
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["bytes"] = static_cast<double>(sink.size());
}
BENCHMARK(BM_FullFrame);

void BM_OneLineChanged(benchmark::State& state) {
  std::string a = MakeView(30, 1), b = MakeView(30, 2);
  ui::Renderer renderer;
  renderer.Resize(kWidth, kHeight);
  std::string sink = renderer.Frame(a);
  bool flip = false;
  for (auto _ : state) {
    sink = renderer.Frame(flip ? a : b);
    flip = !flip;
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["bytes"] = static_cast<double>(sink.size());
}
BENCHMARK(BM_OneLineChanged);

// Building the same view with the styles, for comparison with drawing it.
void BM_BuildStyledView(benchmark::State& state) {
  for (auto _ : state) {
    std::string view = MakeView(-1, 0);
    benchmark::DoNotOptimize(view.data());
  }
}
BENCHMARK(BM_BuildStyledView);

// A frame of a 200,000-line view scrolled one line: only the window is drawn, so it costs
// what a short view's frame costs.
void BM_LongViewportFrame(benchmark::State& state) {
  ui::Viewport vp(80, 30);
  vp.SetLines(std::vector<std::string>(static_cast<std::size_t>(state.range(0)), std::string(300, 'x')));
  vp.GotoBottom();
  for (auto _ : state) {
    vp.LineUp(1);
    if (vp.AtTop()) vp.GotoBottom();
    benchmark::DoNotOptimize(vp.View());
  }
}
BENCHMARK(BM_LongViewportFrame)->Arg(300)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
