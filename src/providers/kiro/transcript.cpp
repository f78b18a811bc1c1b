#include "providers/kiro/transcript.h"

#include <vector>

#include "core/text.h"

namespace zelvik::providers::kiro {

namespace {

// The marks the tool's steps begin with: the step separator, the step itself, success,
// failure and a continued line.
constexpr std::string_view kStepMarks[] = {"⋮", "●", "✓", "✗", "↳"};

bool startsWithStepMark(std::string_view line) {
  for (auto mark : kStepMarks) {
    if (line.starts_with(mark)) return true;
  }
  return false;
}

bool isToolStart(std::string_view line) { return line.starts_with("\U0001F6E0") && text::Contains(line, "Using tool"); }

bool isCreditsLine(std::string_view line) {
  return line.starts_with("▸") && (text::Contains(line, "Credits:") || text::Contains(line, "Time:"));
}

// Lines the tool prints on their own as well as inside a step.
bool isStepOutcome(std::string_view line) {
  return line.starts_with("✓ Successfully") || line.starts_with("● Completed in");
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string answerFromTranscript(std::string_view output) {
  std::string answer;
  bool inStep = false;
  int blanks = 0;        // blank lines since the last answer line
  bool removed = false;  // and whether tool lines were among them
  for (auto raw : splitLines(output)) {
    // Judged without colours: the tool paints its marks.
    const std::string plain = text::StripEscapes(raw);
    const std::string_view line = text::TrimSpace(plain);
    if (inStep) {
      const bool indented = !plain.empty() && (plain.front() == ' ' || plain.front() == '\t');
      if (line.empty() || indented || startsWithStepMark(line)) {
        // A step ends with its outcome; what follows is read afresh.
        if (line.starts_with("● Completed in")) inStep = false;
        removed = true;
        continue;
      }
      inStep = false;
    }
    if (isToolStart(line)) {
      inStep = true;
      removed = true;
      continue;
    }
    if (isCreditsLine(line) || isStepOutcome(line)) {
      removed = true;
      continue;
    }
    if (line.empty()) {
      ++blanks;
      continue;
    }
    if (!answer.empty()) {
      // The answer's own blank lines stay as they are (code may need two); where tool
      // lines were taken out, the text around them is one paragraph apart.
      answer += removed ? std::string("\n\n") : std::string(static_cast<std::size_t>(blanks) + 1, '\n');
    }
    blanks = 0;
    removed = false;
    answer.append(raw);
  }
  return std::string(text::TrimSpace(answer));
}

}  // namespace zelvik::providers::kiro
