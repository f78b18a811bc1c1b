#include "core/edit_distance.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace zelvik {

namespace {

std::vector<int> codePoints(std::string_view s) {
  std::vector<int> out;
  for (std::size_t pos = 0; pos < s.size();) {
    int cp = 0;
    pos += static_cast<std::size_t>(std::max(text::DecodeRune(s, pos, cp), 1));
    // Invalid bytes decode to -1; keep them apart from each other by their value.
    out.push_back(cp < 0 ? -1 - static_cast<unsigned char>(s[pos - 1]) : cp);
  }
  return out;
}

}  // namespace

std::size_t EditDistance(std::string_view aText, std::string_view bText) {
  const auto a = codePoints(aText);
  const auto b = codePoints(bText);
  // One row of the table at a time: row[j] is the distance between a[0..i) and b[0..j).
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace zelvik
