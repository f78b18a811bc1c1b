/*
 * Implements the proxy manager: locating an installed proxy, installing the newest GitHub release,
 * writing its YAML configuration, starting and stopping it, and querying its management API.
 * Manager keeps settings passed through WithDefaults, so every method sees trimmed URLs with the
 * defaults filled in. DownloadAndInstall runs resolveLatestTag, streams the archive into memory
 * through DownloadSink, compares its SHA-256 with the release's checksums file, unpacks it into
 * dest, picks the program with ChooseExecutable and then calls writeConfig. StartProxy records the
 * started process id in a file beside the program, which StopProxy later reads and deletes.
 */
#include "providers/cliproxy/manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/json.h"
#include "core/text.h"
#include "net/client.h"
#include "net/json_http.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/folders.h"
#include "platform/hosts.h"
#include "platform/identity.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "providers/anthropiccompat/convert.h"
#include "providers/cliproxy/archive.h"

namespace zelvik::providers::cliproxy {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr seconds kLatestLimit{10};
constexpr seconds kDialLimit{2};
constexpr seconds kAuthFilesLimit{3};
constexpr seconds kTestMessageLimit{8};
constexpr seconds kLoginURLLimit{10};
constexpr seconds kAuthStatusLimit{5};
// Progress is offered about once per 32 KiB received; every answer other than the archive itself
// is capped at 1 MiB.
constexpr std::size_t kProgressBlock = 32 * 1024;
constexpr std::size_t kSmallAnswerBytes = 1 << 20;
constexpr const char* kChecksumsFile = "checksums.txt";

std::string TrimURL(std::string_view url) {
  std::string out(text::TrimSpace(url));
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

net::Request Get(std::string url) {
  net::Request request;
  request.url = std::move(url);
  return request;
}

// Quotes a value for a YAML double-quoted scalar.
std::string YAMLQuoted(std::string_view value) {
  // Each byte is handled alone: a quote or backslash gets a backslash, newline, carriage return
  // and tab get their short escapes, other control bytes and DEL a \x escape, and bytes from 0x80
  // up pass unchanged so UTF-8 survives; e.g. a"b becomes "a\"b" with the outer quotes added.
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// A release tag is a plain name; anything else in a redirect could steer later paths.
bool PlainTag(std::string_view tag) {
  // Allows only ASCII letters, digits and the characters . - _ +, so "v6.1.0" passes while a tag
  // holding "/" or "?" fails; an empty tag passes here, which is why the caller rejects empty
  // first.
  return std::all_of(tag.begin(), tag.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+'; });
}

// Collects a download in memory, offering progress and refusing oversized answers.
class DownloadSink : public net::BodySink {
 public:
  DownloadSink(const Sender<double>* progress, std::size_t cap) : progress_(progress), cap_(cap) {}

  // The status is kept even when refused, so the caller can report a non-200 answer; an announced
  // Content-Length above the cap is refused before any body arrives, and a missing, unparsable or
  // non-positive length leaves total_ at 0, which turns progress off.
  bool OnHead(const net::ResponseHead& head) override {
    status = head.status;
    if (status != 200) return false;
    long long announced = 0;
    auto length = head.headers.Get("Content-Length");
    if (!length.empty() && std::sscanf(length.c_str(), "%lld", &announced) == 1 && announced > 0) {
      total_ = static_cast<std::size_t>(announced);
    }
    if (total_ > cap_) {
      tooLarge = true;
      return false;
    }
    return true;
  }

  bool OnBody(std::string_view bytes) override {
    // The cap is checked again on the bytes actually received, since the header may be absent or
    // understate them.
    if (body.size() + bytes.size() > cap_) {
      tooLarge = true;
      return false;
    }
    body.append(bytes);
    // A loop rather than a single test, because one large block can cross several marks; e.g. 70
    // KiB arriving at once with the mark at 32 KiB moves it to 96 KiB and offers twice.
    while (body.size() >= nextReport_) {
      nextReport_ += kProgressBlock;
      offer();
    }
    return true;
  }

  // Offers the final fraction, which OnBody does not send when the size is not a multiple of the
  // block size.
  void Finish() { offer(); }

  int status = 0;
  bool tooLarge = false;
  std::string body;

 private:
  void offer() {
    // No sender, a sender that tests false, or an unknown total means no progress; TrySend does
    // not wait, and the fraction is clamped to 1 when more arrives than was announced.
    if (progress_ == nullptr || !*progress_ || total_ == 0) return;
    progress_->TrySend(std::min(1.0, static_cast<double>(body.size()) / static_cast<double>(total_)));
  }

  const Sender<double>* progress_;
  std::size_t cap_;
  std::size_t total_ = 0;
  std::size_t nextReport_ = kProgressBlock;
};

// The executable among the unpacked files: the last one named like the proxy (on
// Windows: the last ".exe"), else the last one the archive marked executable.
fs::path ChooseExecutable(const std::vector<UnpackedFile>& files) {
#ifdef _WIN32
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    if (text::ToLower(it->path.filename().string()).ends_with(".exe")) return it->path;
  }
  return {};
#else
  // The outer loop runs over the files from the end, so the last file matching any known name
  // wins, compared case-insensitively.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    auto name = text::ToLower(it->path.filename().string());
    for (const auto& known : ExecutableNames()) {
      if (name == text::ToLower(known)) return it->path;
    }
  }
  // Fallback: the owner-execute bit (octal 0100) of the mode the archive recorded.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    if (it->mode & 0100) return it->path;
  }
  return {};
#endif
}

// The error_code overload makes a missing or unreadable path report false instead of throwing.
bool IsProgramFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// Blank addresses, after trimming spaces and trailing slashes, take platform::HostURL's answer for
// their host, with the built-in address as its fallback.
Settings WithDefaults(Settings settings) {
  settings.BaseURL = TrimURL(settings.BaseURL);
  if (settings.BaseURL.empty()) settings.BaseURL = platform::HostURL("CLIPROXY", DefaultBaseURL);
  if (text::TrimSpace(settings.ManagementPassword).empty()) settings.ManagementPassword = DefaultManagementPassword;
  if (text::TrimSpace(settings.APIKey).empty()) settings.APIKey = DefaultAPIKey;
  settings.GitHubURL = TrimURL(settings.GitHubURL);
  if (settings.GitHubURL.empty()) settings.GitHubURL = platform::HostURL("GITHUB", DefaultGitHubURL);
  return settings;
}

const std::vector<std::string>& ExecutableNames() {
#ifdef _WIN32
  static const std::vector<std::string> names = {"cli-proxy-api.exe", "CLIProxyAPIPlus.exe"};
#else
  static const std::vector<std::string> names = {"cli-proxy-api", "CLIProxyAPIPlus"};
#endif
  return names;
}

const std::vector<std::string>& ReleaseRepos() {
  static const std::vector<std::string> repos = {"CLIProxyAPIPlus", "CLIProxyAPI"};
  return repos;
}

// Candidate paths in search order: on Windows the fixed C: folders, then subfolders of APPDATA and
// LOCALAPPDATA, elsewhere subfolders of the data home; on both, folders under the home directory
// come last. Environment values are UTF-8 and widened before they become paths.
std::vector<fs::path> exeCandidates() {
  std::vector<fs::path> out;
#ifdef _WIN32
  for (const auto& name : ExecutableNames()) {
    out.push_back(fs::path("C:\\CLIProxyAPI") / name);
    out.push_back(fs::path("C:\\CLIProxyAPIPlus") / name);
  }
  for (const char* variable : {"APPDATA", "LOCALAPPDATA"}) {
    std::string value = platform::GetEnv(variable);
    if (value.empty()) continue;
    fs::path base(platform::UTF8ToWide(value));
    for (const auto& name : ExecutableNames()) {
      for (const char* folder : {"CLIProxy", "CLIProxyAPI", "CLIProxyAPIPlus"}) out.push_back(base / folder / name);
    }
  }
#else
  // Our own install folder (DefaultInstallDir) comes first among these.
  fs::path data = platform::DataHome();
  for (const auto& name : ExecutableNames()) {
    for (const char* folder : {"CLIProxy", "CLIProxyAPI", "CLIProxyAPIPlus"}) out.push_back(data / folder / name);
  }
#endif
  fs::path home = platform::HomeDir();
  if (!home.empty()) {
    for (const auto& name : ExecutableNames()) {
      for (const char* folder : {"CLIProxyAPI", "CLIProxyAPIPlus"}) out.push_back(home / folder / name);
    }
  }
  return out;
}

// The first candidate that exists as a regular file wins; only then is the search path tried, name
// by name in ExecutableNames order; the result is empty when nothing is found.
std::string FindExe() {
  for (const auto& candidate : exeCandidates()) {
    if (IsProgramFile(candidate)) return candidate.string();
  }
  for (const auto& name : ExecutableNames()) {
    auto found = platform::LookPath(name);
    if (found.ok()) return found.value();
  }
  return {};
}

// On Windows APPDATA\CLIProxy, else HOME\CLIProxyAPI, else C:\CLIProxyAPI; elsewhere the CLIProxy
// folder of the data home, the same folder exeCandidates checks first there.
fs::path DefaultInstallDir() {
#ifdef _WIN32
  if (auto appData = platform::GetEnv("APPDATA"); !appData.empty()) {
    return fs::path(platform::UTF8ToWide(appData)) / "CLIProxy";
  }
  if (auto home = platform::HomeDir(); !home.empty()) return home / "CLIProxyAPI";
  return fs::path("C:\\CLIProxyAPI");
#else
  return platform::DataHome() / "CLIProxy";
#endif
}

std::string extractHost(std::string_view baseURL) {
  std::string_view host = text::TrimSpace(baseURL);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (host.size() >= scheme.size() && text::ToLower(host.substr(0, scheme.size())) == scheme) {
      host.remove_prefix(scheme.size());
      break;
    }
  }
  host = host.substr(0, host.find('/'));
  std::string out(host);
  if (out.find(':') == std::string::npos) out += ":" + std::to_string(DefaultPort);
  return out;
}

// Reads the digits after the last colon of extractHost's result, which is never empty because a
// port is appended when no colon is present. "[::1]" has its last colon inside the brackets and
// yields DefaultPort, while "[::1]:9000" yields 9000; a non-digit, an empty port, zero, or a value
// above 65535 also gives DefaultPort.
int extractPort(std::string_view baseURL) {
  std::string host = extractHost(baseURL);
  auto colon = host.rfind(':');
  if (colon == std::string::npos || (host.front() == '[' && host.find(']', colon) != std::string::npos)) {
    return DefaultPort;
  }
  int port = 0;
  for (char c : host.substr(colon + 1)) {
    if (c < '0' || c > '9') return DefaultPort;
    port = port * 10 + (c - '0');
    if (port > 65535) return DefaultPort;
  }
  return port > 0 ? port : DefaultPort;
}

// Backslashes in the auth folder become forward slashes, so a Windows path needs no escaping
// beyond YAMLQuoted; the password, folder and API key are the only values taken from input, and
// each is quoted.
std::string configText(const std::string& managementPassword, int port, const fs::path& authDir,
                       const std::string& apiKey) {
  std::string auth = authDir.string();
  std::replace(auth.begin(), auth.end(), '\\', '/');
  std::string out;
  out += "# CLIProxyAPI config - generated by zelvik\n";
  out += "# api-keys commented out -> Antigravity will be used.\n";
  out += "# api-keys:\n";
  out += "#   - key: \"sk-...\"\n";
  out += "#     description: \"My key\"\n";
  // Loopback only: the management API and the signed-in accounts are for this machine.
  out += "host: \"127.0.0.1\"\n";
  out += "port: " + std::to_string(port) + "\n";
  out += "remote-management:\n";
  out += "  allow-remote: false\n";
  out += "  secret-key: " + YAMLQuoted(managementPassword) + "\n";
  out += "auth-dir: " + YAMLQuoted(auth) + "\n";
  out += "api-keys:\n";
  out += "  - " + YAMLQuoted(apiKey) + "\n";
  out += "debug: false\n";
  return out;
}

Error writeConfig(const fs::path& installDir, const Settings& settings) {
  auto config = installDir / "config.yaml";
  auto authDir = installDir / "auth";
  // The owner-only auth folder is created first, so if that fails nothing has been written.
  if (auto err = platform::CreateDirs(authDir, platform::FileAccess::OwnerOnly)) return err;
  // The earlier file is copied aside rather than moved, so a failed write below leaves it
  // in place; the copy holds the same kind of secrets.
  auto previous = platform::ReadFile(config);
  // Only an existing file is backed up; NotFound means a first install, and any other read failure
  // stops before the configuration is touched.
  if (previous.ok()) {
    if (auto err = platform::WriteFileAtomic(installDir / "config.yaml.bak", previous.value(),
                                             platform::FileAccess::OwnerOnly)) {
      return err;
    }
  } else if (!previous.error().Is(ErrorKind::NotFound)) {
    return previous.error();
  }
  // The port written is the one in the settings' base URL, so the proxy listens where the provider
  // dials.
  return platform::WriteFileAtomic(
      config, configText(settings.ManagementPassword, extractPort(settings.BaseURL), authDir, settings.APIKey),
      platform::FileAccess::OwnerOnly);
}

std::string assetName(const std::string& repo, const std::string& version) {
  // The repository is compared case-insensitively and any repository other than CLIProxyAPIPlus
  // gets the CLIProxyAPI prefix, e.g. CLIProxyAPI with version 6.1.0 on a non-Windows system gives
  // CLIProxyAPI_6.1.0_{os}_{arch}.tar.gz.
  std::string prefix = text::ToLower(repo) == "cliproxyapiplus" ? "CLIProxyAPIPlus" : "CLIProxyAPI";
  std::string os = platform::OSName();
  std::string extension = os == "windows" ? ".zip" : ".tar.gz";
  return prefix + "_" + version + "_" + os + "_" + platform::ArchName() + extension;
}

Manager::Manager(Settings settings) : settings_(WithDefaults(std::move(settings))) {}

std::string Manager::ReleasesPageURL() const {
  // This is always the CLIProxyAPI repository's page, whichever repository a download came from.
  return settings_.GitHubURL + "/" + GitHubOwner + "/CLIProxyAPI/releases";
}

Result<Manager::Release> Manager::resolveLatestTag(const Context& ctx) const {
  // Redirects are not followed, because the tag is read from the Location header of the
  // /releases/latest redirect.
  net::Client client(net::ClientOptions{.timeout = kLatestLimit, .followRedirects = false});
  Error last;
  // Repositories are tried in ReleaseRepos order and the first usable tag wins; each failure
  // overwrites last, so when every one fails the error returned is the last repository's.
  for (const auto& repo : ReleaseRepos()) {
    auto answer = client.Do(ctx, Get(settings_.GitHubURL + "/" + GitHubOwner + "/" + repo + "/releases/latest"),
                            kSmallAnswerBytes);
    if (!answer.ok()) {
      last = Wrap(answer.error(), repo);
      // A cancelled context ends the search instead of moving on to the next repository.
      if (ctx.Done()) break;
      continue;
    }
    std::string location = answer.value().headers.Get("Location");
    if (location.empty()) {
      last = Error::New(repo + ": github did not redirect from /releases/latest (status " +
                        std::to_string(answer.value().status) + ")");
      continue;
    }
    constexpr std::string_view marker = "/releases/tag/";
    // The last "/releases/tag/" in the location marks where the tag starts, e.g.
    // ".../releases/tag/v6.2.1" gives "v6.2.1".
    auto at = location.rfind(marker);
    if (at == std::string::npos) {
      last = Error::New(repo + ": unexpected redirect location: " + location);
      continue;
    }
    std::string tag = location.substr(at + marker.size());
    if (tag.empty()) {
      last = Error::New(repo + ": empty tag in redirect: " + location);
      continue;
    }
    if (!PlainTag(tag)) {
      last = Error::New(repo + ": unexpected redirect location: " + location);
      continue;
    }
    return Release{tag, repo};
  }
  return last;
}

Result<std::string> Manager::DownloadAndInstall(const Context& ctx, const fs::path& dest,
                                                const Sender<double>* progress) const {
  auto release = resolveLatestTag(ctx);
  if (!release.ok()) return release.error();
  const auto& [tag, repo] = release.value();
  // A leading "v" is dropped for the asset name only; the download folder keeps the tag as
  // published, e.g. tag v6.2.1 gives version 6.2.1 fetched from ".../download/v6.2.1/".
  std::string version = tag.starts_with("v") ? tag.substr(1) : tag;
  std::string asset = assetName(repo, version);
  std::string folder = settings_.GitHubURL + "/" + GitHubOwner + "/" + repo + "/releases/download/" + tag + "/";
  // FormatOf is applied to the asset name before any transfer, so a failure here returns before
  // anything is downloaded.
  auto format = FormatOf(asset);
  if (!format.ok()) return format.error();

  net::Client client;  // only the caller's context bounds a download
  std::string url = folder + asset;
  DownloadSink sink(progress, kMaxDownloadBytes);
  if (auto err = client.Stream(ctx, Get(url), sink)) return Wrap(err, "download");
  // The status is checked before tooLarge, so an oversized body is reported only for a 200 answer.
  if (sink.status != 200) {
    return Error::New("download returned HTTP " + std::to_string(sink.status) + " for " + url);
  }
  if (sink.tooLarge) return Error::New("download: " + asset + " is larger than allowed", ErrorKind::InvalidInput);
  // A context that ended during the transfer still stops the install before the checksums are
  // fetched.
  if (ctx.Done()) return ctx.Err();
  sink.Finish();

  // Nothing is unpacked, let alone run, unless it is the archive the release published.
  std::string sumsURL = folder + kChecksumsFile;
  auto sums = client.Do(ctx, Get(sumsURL), kSmallAnswerBytes);
  if (!sums.ok()) return Wrap(sums.error(), "download checksums");
  if (sums.value().status != 200) {
    return Error::New("download returned HTTP " + std::to_string(sums.value().status) + " for " + sumsURL);
  }
  // ChecksumFor looks the asset up in the checksums text; the archive held in memory is then
  // hashed and the two hex strings must match exactly.
  auto expected = ChecksumFor(sums.value().body, asset);
  if (!expected.ok()) return expected.error();
  auto actual = platform::crypto::SHA256Hex(sink.body);
  if (!actual.ok()) return Wrap(actual.error(), "checksum");
  if (actual.value() != expected.value) {
    return Error::New("checksum mismatch for " + asset + ": expected " + expected.value + ", got " + actual.value(),
                      ErrorKind::InvalidInput);
  }

  // The destination is created owner-only, and unpacking happens only after the checksum matched.
  if (auto err = platform::CreateDirs(dest, platform::FileAccess::OwnerOnly)) return err;
  auto files = Unpack(sink.body, format.value(), dest);
  if (!files.ok()) return files.error();
  fs::path exe = ChooseExecutable(files.value);
  if (exe.empty()) {
#ifdef _WIN32
    return Error::New("no .exe found in zip (files extracted to " + dest.string() + ")");
#else
    return Error::New("no executable found in archive (files extracted to " + dest.string() + ")");
#endif
  }
  // ChooseExecutable works from the archive's listing, so the chosen path is confirmed on disk
  // before it is made executable.
  if (!IsProgramFile(exe)) return Error::New("exe not found after extraction: " + exe.string());
  if (auto err = MakeExecutable(exe)) return err;
  // The configuration is written into dest beside the program as the last step; if it fails, the
  // unpacked files stay where they are and the error is returned.
  if (auto err = writeConfig(dest, settings_)) return Wrap(err, "write config");
  return exe.string();
}

Error Manager::StartProxy(const std::string& exe) const {
  // The path is made absolute so the working directory and the pid file both resolve to the
  // program's own folder.
  fs::path program = fs::absolute(exe);
  platform::ProcessOptions options;
  options.argv = {program.string()};
  options.dir = program.parent_path().string();
  // The password goes through the environment, never the command line others can read.
  options.env = {{"MANAGEMENT_PASSWORD", settings_.ManagementPassword}};
  // HOME and USERPROFILE both point at our home folder, so the proxy finds it under either name.
  if (auto home = platform::HomeDir(); !home.empty()) {
    options.env.emplace_back("HOME", home.string());
    options.env.emplace_back("USERPROFILE", home.string());
  }
  auto pid = platform::StartDetached(options);
  if (!pid.ok()) return pid.error();
  // Without the id the proxy can still be used; only a later restart could not stop it.
  (void)platform::WriteFileAtomic(program.parent_path() / PidFileName, std::to_string(pid.value()) + "\n",
                                  platform::FileAccess::OwnerOnly);
  return {};
}

Error Manager::StopProxy(const std::string& exe) const {
  fs::path program = fs::absolute(exe);
  auto pidFile = program.parent_path() / PidFileName;
  auto recorded = platform::ReadFile(pidFile);
  if (!recorded.ok()) return {};  // nothing we started
  int pid = 0;
  // Content that does not start with a number greater than 1 is left alone and reported as no
  // error.
  if (std::sscanf(recorded.value().c_str(), "%d", &pid) != 1 || pid <= 1) return {};
  // StopDetached receives the program path as well as the id; the pid file is removed whatever it
  // returns, and its error is passed on.
  auto err = platform::StopDetached(pid, program);
  std::error_code ec;
  fs::remove(pidFile, ec);
  return err;
}

std::string Manager::apiRoot(const std::string& baseURL) const {
  std::string root = anthropiccompat::normalizeBaseURL(baseURL.empty() ? settings_.BaseURL : baseURL);
  if (root.find("://") == std::string::npos) root = "http://" + root;
  return root;
}

Status Manager::ProbeStatus(const std::string& baseURL) const {
  std::string base = baseURL.empty() ? settings_.BaseURL : baseURL;
  // Stage one: nothing accepting TCP on host:port within two seconds means not running. Every
  // request in this method uses the background context and is bounded only by its own timeout.
  if (net::DialTCP(Context::Background(), extractHost(base), kDialLimit)) return StatusNotRunning;
  std::string root = apiRoot(base);

  net::Request files = Get(root + "/v0/management/auth-files");
  files.headers.Set("Authorization", "Bearer " + settings_.ManagementPassword);
  auto listed =
      net::Client(net::ClientOptions{.timeout = kAuthFilesLimit}).Do(Context::Background(), files, kSmallAnswerBytes);
  // Stage two: a 2xx JSON object from the management API decides alone, Running when its files
  // array is non-empty and NotAuth otherwise; an unreachable API, another status or a body that is
  // not an object falls through to stage three.
  if (listed.ok() && listed.value().status / 100 == 2) {
    auto decoded = json::Parse(listed.value().body);
    if (decoded.ok() && decoded.value().is_object()) {
      const Json& list = json::Get(decoded.value, "files");
      return list.is_array() && !list.empty() ? StatusRunning : StatusNotAuth;
    }
  }

  net::Request message;
  message.method = "POST";
  message.url = root + "/v1/messages";
  message.headers.Set("Content-Type", "application/json");
  message.headers.Set("x-api-key", settings_.APIKey);
  message.headers.Set("anthropic-version", "2023-06-01");
  // Stage three: a one-token test message naming "gemini-claude-sonnet-4-5"; a transport failure
  // means not running, 401 or 403 means not signed in, and any other status, error statuses
  // included, counts as running.
  Json body = Json::object();
  body["max_tokens"] = 1;
  body["messages"] = Json::array({Json{{"content", "hi"}, {"role", "user"}}});
  body["model"] = "gemini-claude-sonnet-4-5";
  message.body = json::Dump(body);
  auto answered = net::Client(net::ClientOptions{.timeout = kTestMessageLimit})
                      .Do(Context::Background(), message, kSmallAnswerBytes);
  if (!answered.ok()) return StatusNotRunning;
  if (answered.value().status == 401 || answered.value().status == 403) return StatusNotAuth;
  return StatusRunning;
}

Result<AntigravityAuthState> Manager::GetAntigravityLoginURL(const std::string& baseURL) const {
  net::Request request = Get(apiRoot(baseURL) + "/v0/management/antigravity-auth-url");
  request.headers.Set("Authorization", "Bearer " + settings_.ManagementPassword);
  auto answer =
      net::Client(net::ClientOptions{.timeout = kLoginURLLimit}).Do(Context::Background(), request, kSmallAnswerBytes);
  if (!answer.ok()) return Wrap(answer.error(), "management api unreachable");
  if (answer.value().status != 200) return Error::Make(ManagementStatusError{answer.value().status});
  auto decoded = json::Parse(answer.value().body);
  if (!decoded.ok()) return Wrap(decoded.error(), "parse auth url response");
  if (!decoded.value().is_object()) {
    return Wrap(Error::New("not an object", ErrorKind::InvalidInput), "parse auth url response");
  }
  AntigravityAuthState state{json::GetString(decoded.value, "url"), json::GetString(decoded.value, "state")};
  // Only the URL is required; an empty state is passed back as it is, and the error quotes the
  // answer's own status field.
  if (state.URL.empty()) {
    return Error::New("management api returned empty url (status=" + json::GetString(decoded.value, "status") + ")");
  }
  return state;
}

Result<bool> Manager::PollAuthStatus(const std::string& baseURL, const std::string& state) const {
  // The state comes from the proxy; encoded, it can only ever be this one parameter.
  net::Request request =
      Get(apiRoot(baseURL) + "/v0/management/get-auth-status?" + net::FormEncode({{"state", state}}));
  request.headers.Set("Authorization", "Bearer " + settings_.ManagementPassword);
  auto answer = net::Client(net::ClientOptions{.timeout = kAuthStatusLimit})
                    .Do(Context::Background(), request, kSmallAnswerBytes);
  if (!answer.ok()) return answer.error();
  // The HTTP status is not checked here: the body's status field decides, "ok" giving true,
  // "error" giving an error with the body's message, and any other value, a missing one included,
  // giving false.
  auto decoded = json::Parse(answer.value().body);
  if (!decoded.ok()) return Wrap(decoded.error(), "parse auth status response");
  std::string status = json::GetString(decoded.value, "status");
  if (status == "ok") return true;
  if (status == "error") return Error::New("antigravity auth failed: " + json::GetString(decoded.value, "error"));
  return false;
}

}  // namespace zelvik::providers::cliproxy
