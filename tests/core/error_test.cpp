/*
 * Tests Error values. A default Error is false and ok, and Wrap adds prefixes to the message while
 * Is and As still reach the wrapped cause's kind and detail. WithText replaces the message but
 * keeps the cause.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

// A detail type whose Message supplies the innermost text, "status 503" for 503.
struct StatusDetail {
  int status;
  std::string Message() const { return "status " + std::to_string(status); }
};

TEST(Error, EmptyMeansNoError) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(Wrap(none, "step"));  // wrapping nothing stays nothing
}

TEST(Error, WrapPrefixesAndKeepsKindAndDetail) {
  auto inner = Error::Make(StatusDetail{503}, ErrorKind::Generic);
  auto cancelled = Error::New("context canceled", ErrorKind::Cancelled);
  auto wrapped = Wrap(Wrap(inner, "http do"), "list models");
  // Nested wraps put the outermost prefix first, each joined by ": ".
  EXPECT_EQ(wrapped.Message(), "list models: http do: status 503");
  ASSERT_NE(wrapped.As<StatusDetail>(), nullptr);
  EXPECT_EQ(wrapped.As<StatusDetail>()->status, 503);
  // As finds only the detail type actually stored, so asking for std::string gives null.
  EXPECT_EQ(wrapped.As<std::string>(), nullptr);
  EXPECT_FALSE(wrapped.Is(ErrorKind::Cancelled));

  auto wrappedCancel = Wrap(cancelled, "read stream");
  EXPECT_TRUE(wrappedCancel.Is(ErrorKind::Cancelled));
  EXPECT_TRUE(wrappedCancel.IsContextError());
  // The wrapper's own kind is Generic, while Is still finds Cancelled further down the chain.
  EXPECT_EQ(wrappedCancel.Kind(), ErrorKind::Generic);
  EXPECT_EQ(wrappedCancel.Cause().Message(), "context canceled");
}

TEST(Error, WithTextReplacesMessageButKeepsCause) {
  auto cause = Error::New("refused", ErrorKind::ConnectionRefused);
  auto e = Error::WithText(cause, "Не удалось подключиться");
  EXPECT_EQ(e.Message(), "Не удалось подключиться");
  // Is looks past the replaced text to the ConnectionRefused cause.
  EXPECT_TRUE(e.Is(ErrorKind::ConnectionRefused));
}

}  // namespace
}  // namespace zelvik
