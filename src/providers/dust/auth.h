// Dust sign-in: the device-code flow of WorkOS user management, the refresh of the token
// pair, the choice of the Dust API host from the region inside the token, the headers of
// every Dust request, and the account's e-mail and workspaces. The four entries it keeps
// (tokens, workspace, region) live in the TokenStore handed in by the program.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/errors.h"
#include "core/context.h"
#include "core/error.h"
#include "net/client.h"
#include "providers/dust/token_store.h"

namespace zelvik::providers::dust {

// The identifier Dust's own command-line tool signs in with; a setting
// (ZELVIK_DUST_CLIENT_ID) because it is issued by the service, not by us.
inline constexpr std::string_view kDefaultClientID = "nmtfku_75ITKI70P4DTJF1FA35369F3VK";
inline constexpr std::string_view kDefaultRegion = "us-central1";
inline constexpr std::string_view kEuropeRegion = "europe-west1";

struct StatusInfo {
  bool LoggedIn = false;
  std::string Email;
  std::string WorkspaceID;
  std::string Region;
};

struct Workspace {
  std::string SID;
  std::string Name;
};

struct AuthConfig {
  TokenStorePtr store;
  std::string workosURL;  // WorkOS API root
  std::string dustURL;    // Dust API root of the default region
  std::string dustEUURL;  // Dust API root of the European region
  std::string clientID = std::string(kDefaultClientID);
  // Opens the verification link in a browser (tests record it instead).
  std::function<Error(const std::string& url)> openBrowser;
  // Waits `interval` between two polls; false when the context ended first.
  std::function<bool(const Context&, Clock::duration)> wait;
  // The clock the sign-in deadline is measured on.
  std::function<Clock::time_point()> now;
};

// The settings: ZELVIK_WORKOS_URL, ZELVIK_DUST_URL, ZELVIK_DUST_EU_URL and
// ZELVIK_DUST_CLIENT_ID over their real defaults; the system browser; real time.
AuthConfig DefaultAuthConfig(TokenStorePtr store);

class Auth {
 public:
  using CodeCallback = std::function<void(const std::string& userCode, const std::string& verifyURL)>;

  explicit Auth(AuthConfig config);

  // Device-code sign-in; `onCode` sees the code and link once, before the browser opens.
  Error Login(const Context& ctx, const CodeCallback& onCode);
  Error Refresh(const Context& ctx);
  // The stored access token, renewed first when less than a minute of it is left.
  Result<std::string> ValidAccessToken(const Context& ctx);
  StatusInfo Status(const Context& ctx);
  Result<std::vector<Workspace>> FetchWorkspaces(const Context& ctx);
  // A store failure is ignored: the next sign-in asks again.
  Error SaveWorkspaceID(const std::string& sid);
  // Signs out of the in-app session: deletes all four entries.
  Error ClearAll();

  // The Dust API root for the region stored now.
  std::string BaseURL();
  std::string StoredAccessToken();
  std::string StoredWorkspaceID();
  const net::Client& Client() const { return client_; }

 private:
  enum class Poll { Granted, Pending, SlowDown };
  Result<Poll> pollToken(const Context& ctx, const std::string& deviceCode);
  Error refreshFrom(const Context& ctx, const std::string& staleAccess);
  Error saveTokens(const std::string& access, const std::string& refresh);
  Error storeGrant(const std::string& body, std::string_view step);
  Result<std::string> fetchUserEmail(const Context& ctx, const std::string& token);
  Result<net::Response> postForm(const Context& ctx, const std::vector<std::pair<std::string, std::string>>& form);
  Result<net::Response> getMe(const Context& ctx, const std::string& token);
  std::string stored(const char* name);

  AuthConfig config_;
  net::Client client_;
};

// Every Dust API request carries these; `json` adds the JSON content type.
void setDustHeaders(net::Request& request, const std::string& token, bool json = true);

// A 429 answer of Dust as a providers::RateLimitedError, whose text is
// "Dust 429: <detail> (OAuth active — not an API key issue)".
Error parseDust429(std::string_view body);

// The region named in the token, "us-central1" when it names none or cannot be read.
std::string extractRegionFromJWT(std::string_view token);

// True when the token has less than 60 s left at `now`, or its expiry cannot be read.
bool jwtExpiresSoon(std::string_view token,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Hands an http(s) link to the system browser; anything else is refused.
Error openBrowser(const std::string& url);

}  // namespace zelvik::providers::dust
