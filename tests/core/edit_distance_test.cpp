#include "core/edit_distance.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvik {
namespace {

TEST(EditDistance, Table) {
  struct Case {
    std::string a, b;
    std::size_t want;
  } cases[] = {
      {"", "", 0},
      {"", "help", 4},
      {"help", "", 4},
      {"help", "help", 0},
      {"hlep", "help", 2},  // a swap is two edits
      {"modle", "model", 2},
      {"kitten", "sitting", 3},  // substitution, substitution, insertion
      {"clear", "clea", 1},      // deletion at the end
      {"xclear", "clear", 1},    // insertion at the start
      {"привет", "привте", 2},   // Cyrillic counts by letter, not by byte
      {"ёж", "еж", 1},
      {"a\xff", "a\xfe", 1},  // invalid bytes are characters of their own
      {"a\xff", "a\xff", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << "symmetric: " << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace zelvik
