// Error answers become short readable texts, and the status stays reachable by type.
#include "net/status_error.h"

#include <gtest/gtest.h>

namespace zelvik::net {
namespace {

// One row of the table: the status and body given to FriendlyHTTPError, and the exact message
// expected back.
struct StatusCase {
  int status;
  std::string body;
  std::string text;
};

TEST(FriendlyHTTPError, TextsByStatusAndMessage) {
  // The body is 300 bytes ("<html>" plus 294 'x'). The 503 row pads it with spaces, so its
  // expected text shows that the surrounding whitespace is trimmed and only the first 240 bytes
  // are kept before "...".
  const std::string html300 = "<html>" + std::string(294, 'x');
  const std::vector<StatusCase> cases = {
      {401, R"({"error":{"message":"Unauthorized client"}})",
       "401 Unauthorized: unauthorized_client (server rejected this client type). This is not an API key issue."},
      {401, "", "401 Unauthorized: invalid or expired API key. Check it in Настройки → API Keys"},
      {401, "   \n", "401 Unauthorized: invalid or expired API key. Check it in Настройки → API Keys"},
      {401, R"({"message":"key revoked"})", "401 Unauthorized: key revoked"},
      {403, "", "403 Forbidden"},
      {403, R"({"detail":"region blocked"})", "403 Forbidden: region blocked"},
      {429, R"({"error":{"message":"slow down"}})", "429 Rate Limited: too many requests, wait and try again"},
      {500, "", "500 Internal Server Error: try again or check provider status"},
      {500, "boom", "500 Server Error: boom"},
      {502, "", "502 Service Unavailable: provider is temporarily down, retry in a moment"},
      {503, "  " + html300 + "  ", "503 Service Unavailable: " + html300.substr(0, 240) + "..."},
      {504, "anything", "504 Gateway Timeout: provider did not respond in time"},
      {422, R"({"detail":"bad model"})", "HTTP 422: bad model"},
      {418, "", "HTTP 418"},
  };
  // Whatever the message, every row also checks that the status can be reached by type through
  // As<HTTPStatusError>.
  for (const auto& c : cases) {
    Error err = FriendlyHTTPError(c.status, c.body);
    EXPECT_EQ(err.Message(), c.text) << "status " << c.status << " body " << c.body;
    ASSERT_NE(err.As<HTTPStatusError>(), nullptr);
    EXPECT_EQ(err.As<HTTPStatusError>()->Status, c.status);
  }
}

TEST(FriendlyHTTPError, LongBodyIsCutOnACharacterBoundary) {
  // The body is 239 'a' followed by two 2-byte characters. Cutting at 240 bytes would split the
  // first 'ж', so the kept text stops at 239 bytes.
  std::string body = std::string(239, 'a') + "жж";  // the 240th byte is inside a character
  Error err = FriendlyHTTPError(500, body);
  EXPECT_EQ(err.Message(), "500 Server Error: " + std::string(239, 'a') + "...");
}

TEST(ExtractJSONMessage, PicksTheServiceMessage) {
  // The lookup order is error.message when "error" is an object, and that wins even if it is
  // empty. After that come message, detail and msg, taking the first non-empty string. A
  // non-object or unparsable body gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"error":{"message":"inner"},"message":"outer"})", "inner"},
      {R"({"error":{"message":""},"message":"outer"})", ""},  // an explicit empty message wins
      {R"({"error":"flat","message":"outer"})", "outer"},
      {R"({"message":"","detail":"d","msg":"m"})", "d"},
      {R"({"msg":"m"})", "m"},
      {R"({"message":42,"msg":"m"})", "m"},
      {R"(["message"])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(extractJSONMessage(body), want) << body;
}

TEST(IsTransientHTTP, GatewayStatusesThroughWrapping) {
  for (int status : {502, 503, 504}) {
    // The check sees through two layers of Wrap: 502, 503 and 504 count as transient.
    EXPECT_TRUE(IsTransientHTTP(Wrap(Wrap(FriendlyHTTPError(status, ""), "http do"), "outer"))) << status;
  }
  // 500, 429 and 401 are real HTTP status errors, but they are not transient.
  for (int status : {500, 429, 401}) EXPECT_FALSE(IsTransientHTTP(FriendlyHTTPError(status, ""))) << status;
  // A plain error whose text merely reads like a 503 is not transient, so the check goes by type,
  // not by message.
  EXPECT_FALSE(IsTransientHTTP(Error::New("503 Service Unavailable")));
  EXPECT_FALSE(IsTransientHTTP(Error()));
}

}  // namespace
}  // namespace zelvik::net
