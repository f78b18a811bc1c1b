/*
 * Signs a user in to Dust through a device-code flow against the identity service at workosURL,
 * and keeps the resulting tokens usable. Login asks for a device code, shows and opens the
 * verification link, then polls until a grant, an error or the code's expiry. Every grant, from
 * sign-in or refresh, passes through storeGrant, which saves both tokens and the region read from
 * the access token. ValidAccessToken returns the stored token and refreshes it first when it
 * expires within a minute, under a process-wide lock. Status and FetchWorkspaces build on it and
 * call /me on the regional host.
 */
#include "providers/dust/auth.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "core/base64.h"
#include "core/json.h"
#include "core/text.h"
#include "net/json_http.h"
#include "net/url.h"
#include "platform/browser.h"
#include "platform/folders.h"
#include "platform/hosts.h"

namespace zelvik::providers::dust {

namespace {

constexpr std::string_view kScope = "openid profile email";
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
// Polling starts at 5 s unless the server gives an interval, grows by 2 s per slow_down and never
// goes past 15 s; for example, 5, 7, 9 after two slow_down answers.
constexpr auto kDefaultInterval = std::chrono::seconds(5);
constexpr auto kSlowDownStep = std::chrono::seconds(2);
constexpr auto kMaxInterval = std::chrono::seconds(15);
// Tokens expiring within this many seconds are treated as expired, so a request does not start
// with a token about to lapse.
constexpr long long kEarlyRefreshSeconds = 60;
constexpr long long kMaxSignInSeconds = 24 * 60 * 60;
// Sign-in answers and the account record are small; a peer cannot make us hold more.
constexpr std::size_t kMaxAnswer = 1 << 20;

// One refresh at a time in the whole process: two tasks that both find the token about to
// expire would otherwise spend the same refresh token twice, and the service rejects the
// second use — which used to sign the user out.
std::timed_mutex& refreshMutex() {
  // A function-local static, created on first use and shared by every Auth instance.
  static std::timed_mutex mutex;
  return mutex;
}

std::string statusText(int status) { return std::to_string(status); }

// The payload of a three-part token, or nothing.
std::optional<std::string_view> jwtPayload(std::string_view token) {
  // Exactly two dots are required; a token with one dot or with three yields nothing.
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  return token.substr(first + 1, second - first - 1);
}

}  // namespace

// Each host may be overridden through platform::HostURL. A blank or whitespace-only
// ZELVIK_DUST_CLIENT_ID falls back to kDefaultClientID.
AuthConfig DefaultAuthConfig(TokenStorePtr store) {
  AuthConfig config;
  config.store = std::move(store);
  config.workosURL = platform::HostURL("WORKOS", "https://api.workos.com");
  config.dustURL = platform::HostURL("DUST", "https://dust.tt");
  config.dustEUURL = platform::HostURL("DUST_EU", "https://eu.dust.tt");
  std::string clientID(text::TrimSpace(platform::GetEnv("ZELVIK_DUST_CLIENT_ID")));
  config.clientID = clientID.empty() ? std::string(kDefaultClientID) : clientID;
  return config;
}

Auth::Auth(AuthConfig config) : config_(std::move(config)), client_(net::NewClient()) {
  // Each hook left empty gets a default, so a caller may replace any one of them alone. Without a
  // store, tokens are kept only in memory.
  if (!config_.store) config_.store = std::make_shared<MemoryTokenStore>();
  if (!config_.openBrowser) config_.openBrowser = openBrowser;
  if (!config_.wait) config_.wait = [](const Context& ctx, Clock::duration d) { return ctx.SleepFor(d); };
  if (!config_.now) config_.now = [] { return Clock::now(); };
}

std::string Auth::stored(const char* name) {
  // A failed read counts as an empty entry, so an unreadable entry looks the same as being signed
  // out.
  auto value = config_.store->Get(name);
  return value.ok() ? value.value() : std::string();
}

std::string Auth::StoredAccessToken() { return stored(kAccessTokenEntry); }
std::string Auth::StoredWorkspaceID() { return stored(kWorkspaceEntry); }

// Only a stored region equal to kEuropeRegion selects the EU host; any other value or none uses
// dustURL.
std::string Auth::BaseURL() { return stored(kRegionEntry) == kEuropeRegion ? config_.dustEUURL : config_.dustURL; }

// json adds the content type, only for requests that carry a JSON body.
void setDustHeaders(net::Request& request, const std::string& token, bool json) {
  request.headers.Set("Authorization", "Bearer " + token);
  request.headers.Set("X-Dust-CLI-Version", "0.4.5");
  request.headers.Set("User-Agent", "Dust CLI");
  if (json) request.headers.Set("Content-Type", "application/json");
}

// Takes error.message first, then a top-level message, then the trimmed body, then a fixed text.
// For example, {"error":{"message":"slow"}} gives "Dust 429: slow (OAuth active — not an API key
// issue)".
Error parseDust429(std::string_view body) {
  std::string trimmed(text::TrimSpace(body));
  std::string detail;
  if (auto parsed = json::Parse(trimmed); parsed.ok() && parsed.value().is_object()) {
    const Json& error = json::Get(parsed.value(), "error");
    if (error.is_object()) detail = json::GetString(error, "message");
    if (detail.empty()) detail = json::GetString(parsed.value(), "message");
  }
  if (detail.empty()) detail = trimmed;
  if (detail.empty()) detail = "no details from server";
  return Error::Make(RateLimitedError{"Dust 429: " + detail + " (OAuth active — not an API key issue)"});
}

// Padding is restored before standard decoding, for example a 6-character payload gets "==" to
// reach 8, and URL-safe decoding of the raw payload is the fallback. Any failure on the way gives
// kDefaultRegion instead of an error.
std::string extractRegionFromJWT(std::string_view token) {
  auto payload = jwtPayload(token);
  if (!payload) return std::string(kDefaultRegion);
  std::string padded(*payload);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  std::string decoded;
  if (!Base64Decode(padded, decoded) && !Base64URLDecode(*payload, decoded)) return std::string(kDefaultRegion);
  auto claims = json::Parse(decoded);
  if (!claims.ok() || !claims.value().is_object()) return std::string(kDefaultRegion);
  // The region is a namespaced custom claim ("https://dust.tt/region").
  for (const auto& [name, value] : claims.value().items()) {
    // The first matching claim with a non-empty string value wins.
    if (name.ends_with("/region") && value.is_string() && !value.get<std::string>().empty()) {
      return value.get<std::string>();
    }
  }
  return std::string(kDefaultRegion);
}

// Anything unreadable counts as expiring, which sends the caller to refresh instead of using a
// token it cannot check. For example, exp 1000 at now 950 is 50 s away, under 60, so the result is
// true.
bool jwtExpiresSoon(std::string_view token, std::chrono::system_clock::time_point now) {
  auto payload = jwtPayload(token);
  std::string decoded;
  if (!payload || !Base64URLDecode(*payload, decoded)) return true;
  auto claims = json::Parse(decoded);
  if (!claims.ok() || !claims.value().is_object()) return true;
  const Json& exp = json::Get(claims.value(), "exp");
  if (!exp.is_number()) return true;
  const long long nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // In floating point, so that an absurd exp cannot overflow; the fraction is dropped.
  return std::trunc(exp.get<double>()) - static_cast<double>(nowSeconds) < static_cast<double>(kEarlyRefreshSeconds);
}

Error openBrowser(const std::string& url) {
  std::string address(text::TrimSpace(url));
  // The trimmed address reaches the browser only if platform::IsSafeHTTPURL accepts it.
  if (!platform::IsSafeHTTPURL(address)) return Error::New("invalid login URL for browser", ErrorKind::InvalidInput);
  if (platform::OpenBrowser(address)) return Error::New("could not open browser");
  return {};
}

// Both token grants, device polling and refresh, post a form to this one endpoint; the answer is
// capped at kMaxAnswer bytes.
Result<net::Response> Auth::postForm(const Context& ctx, const std::vector<std::pair<std::string, std::string>>& form) {
  net::Request request;
  request.method = "POST";
  request.url = config_.workosURL + "/user_management/authenticate";
  request.headers.Set("Content-Type", std::string(net::kFormContentType));
  request.body = net::FormEncode(form);
  if (auto err = net::ValidateRequest(request)) return err;
  return client_.Do(ctx, request, kMaxAnswer);
}

Error Auth::saveTokens(const std::string& access, const std::string& refresh) {
  // The first failed write is returned, and the refresh token is then not written.
  if (auto err = config_.store->Set(kAccessTokenEntry, access)) return err;
  return config_.store->Set(kRefreshTokenEntry, refresh);
}

// Stores the pair and the region of a successful token answer.
Error Auth::storeGrant(const std::string& body, std::string_view step) {
  auto decoded = json::Parse(body);
  // A parse failure and a malformed answer share one return, so both get the step name as context.
  Error err = decoded.error();
  std::string access, refresh;
  if (!err) {
    if (!decoded.value().is_object()) {
      err = Error::New("token answer is not an object", ErrorKind::InvalidInput);
    } else {
      access = json::GetString(decoded.value(), "access_token");
      refresh = json::GetString(decoded.value(), "refresh_token");
      // A "grant" without a token would report a sign-in that left nothing to sign in with.
      if (access.empty()) err = Error::New("no access_token in answer", ErrorKind::InvalidInput);
    }
  }
  if (err) return Wrap(err, step);
  // Only the access token must be present; the refresh token is stored as received.
  if (auto saveErr = saveTokens(access, refresh)) return saveErr;
  // The region is read from each new access token, so a refresh can switch the host that BaseURL
  // picks.
  if (auto err = config_.store->Set(kRegionEntry, extractRegionFromJWT(access))) return Wrap(err, "save region");
  return {};
}

Error Auth::Login(const Context& ctx, const CodeCallback& onCode) {
  net::Request request;
  request.method = "POST";
  request.url = config_.workosURL + "/user_management/authorize/device";
  request.headers.Set("Content-Type", std::string(net::kFormContentType));
  request.body = net::FormEncode({{"client_id", config_.clientID}, {"scope", std::string(kScope)}});
  if (auto err = net::ValidateRequest(request)) return Wrap(err, "device authorize");
  auto response = client_.Do(ctx, request, kMaxAnswer);
  if (!response.ok()) return Wrap(response.error(), "device authorize");
  // Any status other than 200 fails, with the response body in the text.
  if (response.value().status != 200) {
    return Error::New("device authorize HTTP " + statusText(response.value().status) + ": " + response.value().body);
  }
  auto decoded = json::Parse(response.value().body);
  if (!decoded.ok()) return Wrap(decoded.error(), "decode device code response");
  if (!decoded.value().is_object()) {
    return Wrap(Error::New("not an object", ErrorKind::InvalidInput), "decode device code response");
  }
  const Json& answer = decoded.value;
  const std::string deviceCode = json::GetString(answer, "device_code");
  std::string verifyURL = json::GetString(answer, "verification_uri_complete");
  // verification_uri_complete is preferred because it already includes the user code; the plain
  // URI is the fallback.
  if (verifyURL.empty()) verifyURL = json::GetString(answer, "verification_uri");
  // onCode is optional and gets the user code and the link before the browser is tried.
  if (onCode) onCode(json::GetString(answer, "user_code"), verifyURL);
  // The link is also on screen: a browser that does not open is no failure.
  static_cast<void>(config_.openBrowser(verifyURL));

  // Times beyond a day are no real answer, and in nanoseconds they would overflow the clock.
  const auto deadline =
      config_.now() + std::chrono::seconds(std::clamp(json::GetInt(answer, "expires_in"), 0LL, kMaxSignInSeconds));
  // An interval below 1 means the 5 s default; a very large one is cut to a day.
  const long long given = std::min(json::GetInt(answer, "interval"), kMaxSignInSeconds);
  Clock::duration interval = given < 1 ? Clock::duration(kDefaultInterval) : std::chrono::seconds(given);
  // The deadline is checked before each wait, so an expires_in of 0 never polls and ends in the
  // timeout error.
  while (config_.now() < deadline) {
    // A wait cut short returns the context's error, not a timeout.
    if (!config_.wait(ctx, interval)) return ctx.Err();
    auto polled = pollToken(ctx, deviceCode);
    if (!polled.ok()) return polled.error();
    switch (polled.value) {
      case Poll::Granted:
        return {};
      case Poll::Pending:
        break;
      case Poll::SlowDown:
        interval = std::min<Clock::duration>(interval + kSlowDownStep, kMaxInterval);
        break;
    }
  }
  return Error::New("authentication timed out");
}

// A 200 stores the grant. Otherwise slow_down and authorization_pending steer the loop, while any
// other error code, or a non-200 body without one, ends sign-in.
Result<Auth::Poll> Auth::pollToken(const Context& ctx, const std::string& deviceCode) {
  auto response = postForm(
      ctx, {{"grant_type", std::string(kDeviceGrant)}, {"device_code", deviceCode}, {"client_id", config_.clientID}});
  if (!response.ok()) return Wrap(response.error(), "poll token");
  if (response.value().status == 200) {
    if (auto err = storeGrant(response.value().body, "decode token response")) return err;
    return Poll::Granted;
  }
  std::string code, description;
  if (auto decoded = json::Parse(response.value().body); decoded.ok() && decoded.value.is_object()) {
    code = json::GetString(decoded.value, "error");
    description = json::GetString(decoded.value, "error_description");
  }
  if (code == "slow_down") return Poll::SlowDown;
  if (code == "authorization_pending") return Poll::Pending;
  if (!code.empty()) return Error::New("auth error: " + code + " — " + description);
  return Error::New("unexpected token response HTTP " + statusText(response.value().status));
}

Error Auth::Refresh(const Context& ctx) { return refreshFrom(ctx, StoredAccessToken()); }

Error Auth::refreshFrom(const Context& ctx, const std::string& staleAccess) {
  std::unique_lock lock(refreshMutex(), std::defer_lock);
  // The lock is tried in 50 ms steps, so a waiting task notices its context ending instead of
  // blocking behind a slow refresh.
  while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
    if (ctx.Done()) return Wrap(ctx.Err(), "refresh");
  }
  // Another task may have renewed the pair while this one waited for the lock.
  const std::string current = StoredAccessToken();
  // Skips the request when the stored token is no longer the one the caller found stale and is not
  // itself about to expire. For example, two tasks holding token A both wait; the first stores B,
  // and the second then returns at once.
  if (!current.empty() && current != staleAccess && !jwtExpiresSoon(current)) return {};

  const std::string refresh = stored(kRefreshTokenEntry);
  if (refresh.empty()) return Error::New("no refresh token stored; please run `zelvik dust login`");
  auto response =
      postForm(ctx, {{"grant_type", "refresh_token"}, {"client_id", config_.clientID}, {"refresh_token", refresh}});
  if (!response.ok()) return Wrap(response.error(), "refresh");
  const int status = response.value().status;
  // A successful refresh is saved through storeGrant, the same way as a sign-in.
  if (status == 200) return storeGrant(response.value().body, "decode refresh response");
  // A rejected refresh token ends the session — unless the stored one is no longer the
  // token that was rejected (a sign-in replaced it meanwhile).
  if ((status == 400 || status == 401) && stored(kRefreshTokenEntry) == refresh) ClearAll();
  return Error::New("refresh HTTP " + statusText(status) + ": " + response.value().body);
}

Result<std::string> Auth::ValidAccessToken(const Context& ctx) {
  const std::string token = StoredAccessToken();
  if (token.empty()) return Error::New("not logged in to Dust");
  if (!jwtExpiresSoon(token)) return token;
  if (auto err = refreshFrom(ctx, token)) return err;
  // The token is read again, because refreshFrom may have returned early after another task
  // renewed the pair.
  std::string renewed = StoredAccessToken();
  if (renewed.empty()) return Error::New("not logged in to Dust");
  return renewed;
}

Result<net::Response> Auth::getMe(const Context& ctx, const std::string& token) {
  net::Request request;
  request.url = BaseURL() + "/api/v1/me";
  setDustHeaders(request, token, false);
  if (auto err = net::ValidateRequest(request)) return err;
  return client_.Do(ctx, request, kMaxAnswer);
}

Result<std::string> Auth::fetchUserEmail(const Context& ctx, const std::string& token) {
  auto response = getMe(ctx, token);
  if (!response.ok()) return response.error();
  if (response.value().status != 200) {
    return Error::New("/me HTTP " + statusText(response.value().status) + ": " + response.value().body);
  }
  auto decoded = json::Parse(response.value().body);
  if (!decoded.ok()) return decoded.err;
  const Json& user = json::Get(decoded.value, "user");
  return user.is_object() ? json::GetString(user, "email") : std::string();
}

StatusInfo Auth::Status(const Context& ctx) {
  StatusInfo info;
  // With no access token the default info means signed out. Otherwise the stored entries fill the
  // info before any network call, so a session that cannot refresh while offline still reports
  // LoggedIn with workspace and region.
  if (StoredAccessToken().empty()) return info;
  info.WorkspaceID = StoredWorkspaceID();
  info.Region = stored(kRegionEntry);
  info.LoggedIn = true;
  auto token = ValidAccessToken(ctx);
  if (!token.ok()) {
    // A rejected refresh has deleted the entries: that is a sign-out, not a session
    // that merely could not be renewed while offline.
    if (StoredAccessToken().empty()) return StatusInfo{};
    return info;
  }
  // The email is fetched only when a workspace has been saved, and a failure only leaves Email
  // empty.
  if (!info.WorkspaceID.empty()) {
    if (auto email = fetchUserEmail(ctx, token.value); email.ok()) info.Email = email.value;
  }
  return info;
}

Result<std::vector<Workspace>> Auth::FetchWorkspaces(const Context& ctx) {
  net::Response answer;
  // At most two /me calls: a 401 on the first triggers a refresh against that token and one retry.
  // A failed refresh keeps the 401 answer, which is reported below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto token = ValidAccessToken(ctx);
    if (!token.ok()) return token.error();
    auto response = getMe(ctx, token.value);
    if (!response.ok()) return response.err;
    answer = std::move(response.value);
    if (attempt == 0 && answer.status == 401) {
      if (refreshFrom(ctx, token.value)) break;
      continue;
    }
    break;
  }
  if (answer.status != 200) return Error::New("/me HTTP " + statusText(answer.status) + ": " + answer.body);
  auto decoded = json::Parse(answer.body);
  if (!decoded.ok()) return decoded.error();
  std::vector<Workspace> list;
  const Json& user = json::Get(decoded.value, "user");
  const Json& workspaces = user.is_object() ? json::Get(user, "workspaces") : user;
  // Only object entries become workspaces, and an answer without a workspaces array gives an empty
  // list.
  if (workspaces.is_array()) {
    for (const auto& w : workspaces) {
      if (w.is_object()) list.push_back({json::GetString(w, "sId"), json::GetString(w, "name")});
    }
  }
  return list;
}

Error Auth::SaveWorkspaceID(const std::string& sid) { return config_.store->Set(kWorkspaceEntry, sid); }

Error Auth::ClearAll() {
  // Every entry is tried; the first failure is reported.
  Error first;
  for (const char* name : {kAccessTokenEntry, kRefreshTokenEntry, kWorkspaceEntry, kRegionEntry}) {
    // NotFound is not a failure, so clearing an already empty store succeeds.
    if (auto err = config_.store->Delete(name); err && !err.Is(ErrorKind::NotFound) && !first) first = err;
  }
  return first;
}

}  // namespace zelvik::providers::dust
