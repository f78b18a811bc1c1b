// The local proxy manager: finds an installed CLIProxyAPI, downloads and unpacks the newest
// release from GitHub (checked against the checksums published with it) into a folder of
// its own and moves it into place only when whole, writes its configuration, starts it
// detached with a minimal environment (reusing the one it started when that still runs)
// and stops it, probes whether it runs and is signed in, and drives the Antigravity
// sign-in through its management API. Every operation blocks; the screens run them as
// commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"

namespace zelvik::providers::cliproxy {

inline constexpr const char* DefaultBaseURL = "http://localhost:8317";
inline constexpr int DefaultPort = 8317;
// The credentials earlier versions built in, the same on every install: recognised only
// so that they are replaced (IsLegacySecret), never used.
inline constexpr const char* LegacyManagementPassword = "qorvix-ctrl-basis";
inline constexpr const char* LegacyAPIKey = "pz-tarnum-hoven";
inline constexpr const char* DefaultGitHubURL = "https://github.com";
inline constexpr const char* GitHubOwner = "router-for-me";

// The proxy program as the user knows it on this system, for texts that tell them what to run.
#ifdef _WIN32
inline constexpr const char* ProgramName = "CLIProxyAPI.exe";
#else
inline constexpr const char* ProgramName = "cli-proxy-api";
#endif

// What the program keeps as settings for the proxy. Empty addresses take the defaults
// above; the two hosts may be overridden as every host is: ZELVIK_CLIPROXY_URL (when no
// address is stored) and ZELVIK_GITHUB_URL. The management password and the API key have
// no default: the program makes per-install ones (NewSecret) and keeps them in the secrets
// store; without them no configuration is written and no proxy started.
struct Settings {
  std::string BaseURL;
  std::string ManagementPassword;
  std::string APIKey;
  std::string GitHubURL;
};

// `settings` with the empty addresses filled in and the credentials trimmed.
Settings WithDefaults(Settings settings);

// A fresh secret from the system's cryptographic random source (64 hexadecimal digits).
Result<std::string> NewSecret();
// Whether a stored credential is missing or one of the built-in values of earlier
// versions, and so must be replaced by a fresh one.
bool IsLegacySecret(std::string_view value);

enum Status : int {
  StatusUnknown = 0,
  StatusRunning = 1,
  StatusNotAuth = 2,
  StatusNotRunning = 3,
};

struct AntigravityAuthState {
  std::string URL;
  std::string State;
};

// The management API answered a sign-in request with a status other than 200.
struct ManagementStatusError {
  int Status = 0;
  std::string Message() const { return "management api returned HTTP " + std::to_string(Status); }
};

// The release was refused before anything was unpacked: its archive does not match the
// checksum published with it, or none is published for it.
struct ChecksumRefused {
  std::string text;
  std::string Message() const { return text; }
};

// Executable names, in the order they are looked for.
const std::vector<std::string>& ExecutableNames();
// Release repositories of GitHubOwner, newest-first preference.
const std::vector<std::string>& ReleaseRepos();

// The folders an installed proxy is looked for in, in order (the search path comes after).
std::vector<std::filesystem::path> installFolders();
// The program an installation in `dir` recorded (ProgramRecordName), when it is there;
// else empty.
std::string RecordedProgram(const std::filesystem::path& dir);
// In each install folder in turn the recorded program, then the executable names; else the
// first executable name found on the search path; else empty.
std::string FindExe();
// The folder a download installs into.
std::filesystem::path DefaultInstallDir();

// "host:port" of a base URL: scheme dropped, cut at the first "/", DefaultPort added when
// no port is given.
std::string extractHost(std::string_view baseURL);
// The port of a base URL; DefaultPort when none is given or it is not a number.
int extractPort(std::string_view baseURL);

// The configuration file's text (lines end with a line feed). Quoted values are escaped for
// YAML, so no setting can end its string early.
std::string configText(const std::string& managementPassword, int port, const std::filesystem::path& authDir,
                       const std::string& apiKey);

// Writes config.yaml into `installDir`, keeping a copy of an existing one as config.yaml.bak
// (the file itself stays until the new one replaces it); makes the owner-only "auth"
// folder beside it. Settings without a management password or API key are refused.
Error writeConfig(const std::filesystem::path& installDir, const Settings& settings);

// Whether config.yaml's text already carries `settings` as writeConfig would write them
// for `installDir` (address, port, password, auth folder, API key). Configurations of
// earlier versions (the built-in password, every interface) do not.
bool configCurrent(std::string_view text, const std::filesystem::path& installDir, const Settings& settings);

// The environment the proxy runs with, instead of ours: the search path, the home folder,
// the locale, the temporary folder, the web proxy variables and the management password;
// none of the keys and tokens our own environment may hold.
std::vector<std::pair<std::string, std::string>> ProxyEnvironment(const Settings& settings);

// The release asset for this system: "{prefix}_{version}_{os}_{arch}.zip" on Windows,
// ".tar.gz" elsewhere.
std::string assetName(const std::string& repo, const std::string& version);

class Manager {
 public:
  explicit Manager(Settings settings);

  const Settings& settings() const { return settings_; }

  // The newest release: its tag and the repository it came from.
  struct Release {
    std::string tag;
    std::string repo;
  };
  Result<Release> resolveLatestTag(const Context& ctx) const;

  // Downloads the newest release, checks it, unpacks it into a folder beside `dest` and
  // moves it into `dest` only when whole: the configuration first, the program last, then
  // the record of the program's name. A failure leaves nothing new in `dest` that could
  // start without its configuration. Progress fractions go to `progress` when given, never
  // waiting on it. Returns the executable's path.
  Result<std::string> DownloadAndInstall(const Context& ctx, const std::filesystem::path& dest,
                                         const Sender<double>* progress) const;

  // Makes sure `exe`'s folder has a configuration carrying these settings, rewriting an
  // older one (kept as config.yaml.bak); returns whether it wrote one.
  Result<bool> Configure(const std::string& exe) const;
  // Configure, then starts `exe` detached in that folder with ProxyEnvironment and
  // writes its process id beside it. A proxy StartProxy started earlier that still runs is
  // kept when its configuration did not change, else stopped first: never two at once.
  Error StartProxy(const std::string& exe) const;
  // Stops the process StartProxy started for `exe` (this run or an earlier one); nothing
  // to stop is no error.
  Error StopProxy(const std::string& exe) const;
  // The id of the process StartProxy started for `exe` when it still runs that program;
  // else 0.
  int RunningPID(const std::string& exe) const;

  // Empty `baseURL` means the configured one.
  Status ProbeStatus(const std::string& baseURL) const;
  Result<AntigravityAuthState> GetAntigravityLoginURL(const std::string& baseURL) const;
  Result<bool> PollAuthStatus(const std::string& baseURL, const std::string& state) const;

  // The CLIProxyAPI release page on the GitHub host.
  std::string ReleasesPageURL() const;

 private:
  std::string apiRoot(const std::string& baseURL) const;

  Settings settings_;
};

// The file beside the executable that holds the id of the process StartProxy started.
inline constexpr const char* PidFileName = "cliproxy.pid";
// The file an installation writes beside the program, naming it: releases do not all
// name their program alike.
inline constexpr const char* ProgramRecordName = "cliproxy.program";

}  // namespace zelvik::providers::cliproxy
