// Cost of Markdown rendering: a long finished answer using every element, one screen's
// worth of it, and a 200-line answer re-rendered after every line as it streams in.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/markdown/render.h"
#include "ui/style/color.h"

namespace {

using namespace zelvik;

constexpr int kWidth = 96;

// One section with every element the renderer draws.
std::string Section(int n) {
  const std::string i = std::to_string(n);
  return "## Section " + i +
         " :rocket:\n\n"
         "A paragraph with *emphasis*, **strong text**, ~~struck~~ words, `inline code`, a "
         "[link](https://example.com/docs/" +
         i + ") and https://example.org/auto/" + i +
         ". Кириллица и 日本語のテキスト keep the width measurement honest across the "
         "whole line so that wrapping has real work to do.\n\n"
         "> A quoted remark that runs long enough to wrap onto a second row of the quote "
         "block, with **bold** inside.\n\n"
         "- first item\n- second item with `code`\n  - nested item\n  - another nested\n"
         "- [x] done task\n- [ ] open task\n\n"
         "1. one\n2. two\n3. three\n\n"
         "| Name | Value | Заметка |\n|:-----|------:|:-------:|\n| alpha | 1 | 名前 |\n"
         "| beta | 22 | длинный текст ячейки |\n\n"
         "```cpp\nint main() {\n    std::string s = \"a long line of code that will surely be cut at the width\";\n"
         "    return 0;\n}\n```\n\n---\n\n";
}

std::string LargeAnswer(std::size_t bytes) {
  std::string text;
  for (int n = 1; text.size() < bytes; ++n) text += Section(n);
  return text;
}

void BM_RenderFiftyKilobytes(benchmark::State& state) {
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  const std::string text = LargeAnswer(50 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(markdown::Render(text, kWidth));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RenderFiftyKilobytes)->Unit(benchmark::kMillisecond);

// About sixty rows of output: what one screen shows of a finished answer.
void BM_RenderOneScreen(benchmark::State& state) {
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  const std::string text = Section(1) + Section(2);
  for (auto _ : state) benchmark::DoNotOptimize(markdown::Render(text, kWidth));
}
BENCHMARK(BM_RenderOneScreen)->Unit(benchmark::kMicrosecond);

// The answer grows by one line at a time and the whole text so far is rendered again.
void BM_RenderStreamingTwoHundredLines(benchmark::State& state) {
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  const std::string full = LargeAnswer(12 * 1024);
  std::vector<std::string> prefixes;
  for (std::size_t pos = full.find('\n'); pos != std::string::npos && prefixes.size() < 200;
       pos = full.find('\n', pos + 1)) {
    prefixes.push_back(full.substr(0, pos + 1));
  }
  for (auto _ : state) {
    for (const auto& prefix : prefixes) benchmark::DoNotOptimize(markdown::Render(prefix, kWidth));
  }
  state.counters["renders"] = static_cast<double>(prefixes.size());
}
BENCHMARK(BM_RenderStreamingTwoHundredLines)->Unit(benchmark::kMillisecond);

// Two callers at different widths: every call rebuilds the shared renderer.
void BM_RenderAlternatingWidths(benchmark::State& state) {
  ui::SetColorProfile(ui::ColorProfile::TrueColor);
  const std::string text = Section(1);
  int flip = 0;
  for (auto _ : state) benchmark::DoNotOptimize(markdown::Render(text, kWidth + (flip ^= 1)));
}
BENCHMARK(BM_RenderAlternatingWidths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
