// The local proxy manager: finds an installed CLIProxyAPI, downloads and unpacks the newest
// release from GitHub (checked against the checksums published with it), writes its
// configuration, starts it detached and stops the process it started, probes whether it
// runs and is signed in, and drives the Antigravity sign-in through its management API.
// Every operation blocks; the setup screen runs them as commands.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/error.h"

namespace zelvik::providers::cliproxy {

inline constexpr const char* DefaultBaseURL = "http://localhost:8317";
inline constexpr int DefaultPort = 8317;
inline constexpr const char* DefaultManagementPassword = "qorvix-ctrl-basis";
inline constexpr const char* DefaultAPIKey = "pz-tarnum-hoven";
inline constexpr const char* DefaultGitHubURL = "https://github.com";
inline constexpr const char* GitHubOwner = "router-for-me";

// The proxy program as the user knows it on this system, for texts that tell them what to run.
#ifdef _WIN32
inline constexpr const char* ProgramName = "CLIProxyAPI.exe";
#else
inline constexpr const char* ProgramName = "cli-proxy-api";
#endif

// What the program keeps as settings for the proxy. Empty members take the defaults above;
// the two hosts may be overridden as every host is: ZELVIK_CLIPROXY_URL (when no address
// is stored) and ZELVIK_GITHUB_URL.
struct Settings {
  std::string BaseURL;
  std::string ManagementPassword;
  std::string APIKey;
  std::string GitHubURL;
};

// `settings` with every empty member filled in.
Settings WithDefaults(Settings settings);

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

// Executable names, in the order they are looked for.
const std::vector<std::string>& ExecutableNames();
// Release repositories of GitHubOwner, newest-first preference.
const std::vector<std::string>& ReleaseRepos();

// Where an installed proxy is looked for, in order (the search path comes after these).
std::vector<std::filesystem::path> exeCandidates();
// The first candidate that exists, else the first executable name found on the search path,
// else empty.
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
// folder beside it.
Error writeConfig(const std::filesystem::path& installDir, const Settings& settings);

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

  // Downloads the newest release into `dest`, unpacks it and writes the configuration.
  // Progress fractions go to `progress` when given, never waiting on it. Returns the
  // executable's path.
  Result<std::string> DownloadAndInstall(const Context& ctx, const std::filesystem::path& dest,
                                         const Sender<double>* progress) const;

  // Starts `exe` detached in its own folder, with the management password in its
  // environment, and writes its process id beside it so a later run can stop it.
  Error StartProxy(const std::string& exe) const;
  // Stops the process StartProxy started for `exe` (this run or an earlier one).
  Error StopProxy(const std::string& exe) const;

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

}  // namespace zelvik::providers::cliproxy
