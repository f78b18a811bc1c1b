// GitHub tables: columns as wide as their widest cell, narrowed together when the table
// would not fit, cells wrapped inside their column, a rule under the header row.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <numeric>

#include "ui/markdown/walk.h"
#include "ui/style/width.h"

namespace zelvik::markdown::detail {
namespace {

// The largest cap c such that the columns, each cut to at most c, fit in `available`.
int WidthCap(const std::vector<int>& natural, int available) {
  int low = 1, high = std::max(1, *std::max_element(natural.begin(), natural.end()));
  auto fits = [&](int cap) {
    long total = 0;
    for (int w : natural) total += std::min(w, cap);
    return total <= available;
  };
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

std::string Align(const std::string& row, int width, char alignment) {
  const int gap = std::max(0, width - ui::StringWidth(row));
  int left = 0;
  if (alignment == 'r') left = gap;
  if (alignment == 'c') left = gap / 2;
  return std::string(static_cast<std::size_t>(left), ' ') + row +
         std::string(static_cast<std::size_t>(gap - left), ' ');
}

}  // namespace

Rows Walk::Table(cmark_node* table, int width, const TextStyle& base, int depth) {
  struct Row {
    std::vector<Inline> cells;
    bool header = false;
  };
  std::vector<Row> rows;
  std::size_t columns = cmark_gfm_extensions_get_table_columns(table);
  for (cmark_node* row = cmark_node_first_child(table); row && !err; row = cmark_node_next(row)) {
    Row r;
    r.header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
    for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
      Inline runs;
      Inlines(cell, base, depth + 2, runs);
      r.cells.push_back(std::move(runs));
    }
    columns = std::max(columns, r.cells.size());
    rows.push_back(std::move(r));
  }
  if (rows.empty() || columns == 0) return {};
  // With fewer than one cell of text per column the grid cannot fit: each row becomes a
  // line of text with its cells set apart instead (and a table of thousands of columns
  // costs no more than its text).
  if (static_cast<int>(columns) * 4 - 1 > width) {
    const std::string separator = " " + styles.tableColumnSeparator + " ";
    Rows out;
    for (const auto& r : rows) {
      Inline line;
      for (std::size_t c = 0; c < r.cells.size(); ++c) {
        if (c > 0) line.push_back({separator, base});
        line.insert(line.end(), r.cells[c].begin(), r.cells[c].end());
      }
      for (auto& row : WrapRuns(line, width)) out.push_back(std::move(row));
    }
    return out;
  }
  const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
  const std::size_t alignmentCount = cmark_gfm_extensions_get_table_columns(table);

  // Natural widths: the widest cell of each column, on one line.
  std::vector<int> natural(columns, 1);
  for (auto& r : rows) {
    r.cells.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      int w = 0;
      for (const auto& run : r.cells[c]) w += ui::StringWidth(run.text);
      natural[c] = std::max(natural[c], w);
    }
  }
  // Every column has a space each side and a separator between columns.
  const int frame = static_cast<int>(columns) * 2 + static_cast<int>(columns) - 1;
  std::vector<int> widths = natural;
  if (std::accumulate(natural.begin(), natural.end(), 0) + frame > width) {
    const int cap = WidthCap(natural, std::max(width - frame, static_cast<int>(columns)));
    for (auto& w : widths) w = std::min(w, cap);
  }

  const std::string columnSeparator = Paint(base, styles.tableColumnSeparator);
  Rows out;
  for (const auto& r : rows) {
    std::vector<Rows> cellRows(columns);
    std::size_t height = 1;
    for (std::size_t c = 0; c < columns; ++c) {
      cellRows[c] = WrapRuns(r.cells[c], widths[c]);
      height = std::max(height, cellRows[c].size());
    }
    for (std::size_t line = 0; line < height; ++line) {
      std::string text;
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) text += columnSeparator;
        const char alignment = alignments && c < alignmentCount ? static_cast<char>(alignments[c]) : 'l';
        const std::string cell = line < cellRows[c].size() ? cellRows[c][line] : std::string();
        text += " " + Align(cell, widths[c], alignment) + " ";
      }
      out.push_back(std::move(text));
    }
    if (r.header) {
      std::string rule;
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) rule += styles.tableCenterSeparator;
        for (int i = 0; i < widths[c] + 2; ++i) rule += styles.tableRowSeparator;
      }
      out.push_back(Paint(base, rule));
    }
  }
  return out;
}

}  // namespace zelvik::markdown::detail
