/*
 * Tests SharedLibrary. Open tries the candidate names in order and keeps the first one that loads.
 * Bind fills a function pointer when the symbol exists, and otherwise leaves it null and records
 * the name in Missing.
 */
#include "core/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zelvik {
namespace {

TEST(SharedLibrary, TakesTheFirstNameThatOpensAndNamesMissingSymbols) {
  auto missing = SharedLibrary::Open({"libzelvik-no-such-library.so.9"});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  // When no candidate opens, the error message names the file that failed.
  EXPECT_NE(missing.error().Message().find("libzelvik-no-such-library.so.9"), std::string::npos);

  auto libc = SharedLibrary::Open({"libzelvik-no-such-library.so.9", "libc.so.6"});
  ASSERT_TRUE(libc.ok()) << libc.error().Message();
  EXPECT_EQ(libc.value().Name(), "libc.so.6");
  decltype(&::strlen) length = nullptr;
  libc.value().Bind("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_TRUE(libc.value().Missing().empty());

  void (*absent)() = nullptr;
  libc.value().Bind("zelvik_no_such_function", absent);
  // A later successful Bind does not clear Missing, which still names the absent symbol.
  libc.value().Bind("strlen", length);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(libc.value().Missing(), "zelvik_no_such_function");
}

}  // namespace
}  // namespace zelvik
