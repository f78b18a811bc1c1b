// Line-diffing frame renderer.
#include "ui/render/renderer.h"

#include "ui/style/layout.h"
#include "ui/style/width.h"

namespace zelvik::ui {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kEraseLineRight = "\x1b[K";
constexpr std::string_view kEraseScreen = "\x1b[2J";

void MoveTo(std::string& out, int row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ";1H";
}

}  // namespace

void Renderer::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  repaint_ = true;
}

void Renderer::Invalidate() { repaint_ = true; }

std::string Renderer::Frame(std::string_view view) {
  std::string out;
  const bool full = repaint_;
  if (full) {
    out += kReset;
    out += kEraseScreen;
    shown_.clear();
  }
  std::size_t rows = 0;
  for (auto line : Lines(view)) {
    if (height_ > 0 && static_cast<int>(rows) >= height_) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t row = rows++;
    // Unchanged lines cost one comparison: no measuring, no bytes.
    if (row < shown_.size() && shown_[row] == line) continue;
    if (row >= shown_.size()) shown_.resize(row + 1);
    shown_[row] = std::string(line);
    // The terminal would jump a tab to its next stop, where our widths do not expect it.
    std::string expanded;
    if (line.find('\t') != std::string_view::npos) {
      for (char c : line) c == '\t' ? expanded.append("    ") : expanded.append(1, c);
      line = expanded;
    }
    int width = StringWidth(line);
    MoveTo(out, static_cast<int>(row));
    if (width_ > 0 && width > width_) {
      out += CutCells(line, 0, width_);
      width = width_;
    } else {
      out += line;
    }
    out += kReset;
    // Erase what a longer old line left. Not on a line that fills the width: the cursor
    // then waits in the last column and the erase would remove that last character.
    if (width_ <= 0 || width < width_) out += kEraseLineRight;
  }
  // Lines the old frame had below the new one's end.
  for (std::size_t row = rows; row < shown_.size(); ++row) {
    MoveTo(out, static_cast<int>(row));
    out += kEraseLineRight;
  }
  shown_.resize(rows);
  repaint_ = false;
  if (out.empty()) return out;
  if (options_.synchronizedOutput) out = std::string(kSyncBegin) + out + std::string(kSyncEnd);
  return out;
}

}  // namespace zelvik::ui
