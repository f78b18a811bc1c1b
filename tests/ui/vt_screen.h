// A terminal emulator in memory (libvterm) for checking what rendered bytes really show.
#pragma once

#ifdef ZELVIK_HAVE_VTERM
#include <vterm.h>

#include <string>

#include "core/text.h"

namespace zelvik::ui::testing {

class VtScreen {
 public:
  VtScreen(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtScreen() { vterm_free(vt_); }
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

  int Rows() const {
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    return rows;
  }
  int Cols() const {
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    return cols;
  }

  // The characters of one row (a wide character once; empty cells as spaces).
  std::string Row(int row) const {
    std::string out;
    for (int col = 0; col < Cols(); ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0) {
        out += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        text::AppendRune(out, static_cast<int>(cell.chars[i]));
      if (cell.width > 1) col += cell.width - 1;
    }
    return out;
  }

  // Every row joined with line breaks.
  std::string Text() const {
    std::string out;
    for (int r = 0; r < Rows(); ++r) {
      if (r) out += '\n';
      out += Row(r);
    }
    return out;
  }

  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace zelvik::ui::testing
#endif
