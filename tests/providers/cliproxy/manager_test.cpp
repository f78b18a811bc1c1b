// The local proxy manager against loopback servers: a fake GitHub (the redirect from
// /releases/latest, the asset, the checksums) and fake management and messages APIs.
#include "providers/cliproxy/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archives.h"
#include "core/json.h"
#include "core/text.h"
#include "net/status_error.h"
#include "platform/crypto.h"
#include "platform/identity.h"
#include "providers/cliproxy/archive.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace zelvik::providers::cliproxy {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelvik::testing::FileMode;
using zelvik::testing::LoopbackServer;

// Reads the whole file as bytes. A missing file gives an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The asset this system downloads for `repo` at `version`.
std::string Asset(const std::string& repo, const std::string& version) { return assetName(repo, version); }

// A top folder holding a readme and an executable script. The install is expected to put both
// directly in the destination.
std::string DefaultArchive() {
  return zelvik::testing::TarGz({
      {.name = "CLIProxyAPI/README.md", .data = "readme"},
      {.name = "CLIProxyAPI/cli-proxy-api", .data = "#!/bin/sh\nexit 0\n", .mode = 0755},
  });
}

// GitHub as far as releases go. CLIProxyAPIPlus has no release; CLIProxyAPI's latest is
// `tag`, with `archive` as its asset and `checksums` published beside it.
struct FakeGitHub {
  // The checksums are computed from the archive at construction. Replacing `archive` afterwards
  // leaves them stale, which is how a tampered download is made.
  explicit FakeGitHub(std::string tag = "v6.1.2", std::string archive = DefaultArchive()) : tag(std::move(tag)) {
    this->archive = std::move(archive);
    checksums = platform::crypto::SHA256Hex(this->archive).value() + "  " + Asset("CLIProxyAPI", Version()) + "\n";
    server.Get("/router-for-me/CLIProxyAPIPlus/releases/latest",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/router-for-me/CLIProxyAPI/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // An absolute github.com location even though the server is local. Only the tag is taken
      // from it, and downloads still go to the local server.
      res.set_header("Location", "https://github.com/router-for-me/CLIProxyAPI/releases/tag/" + this->tag);
    });
    server.Get(R"(/router-for-me/CLIProxyAPI/releases/download/([^/]+)/([^/]+))", [this](const httplib::Request& req,
                                                                                         httplib::Response& res) {
      // Any other tag in the download path is unknown.
      if (req.matches[1] != this->tag) {
        res.status = 404;
        return;
      }
      if (req.matches[2] == "checksums.txt") {
        res.set_content(checksums, "text/plain");
      } else if (req.matches[2] == Asset("CLIProxyAPI", Version()) && stallAsset) {
        // A known length, the first part, then nothing more.
        res.set_content_provider(100000, "application/gzip", [this](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) {
            std::string part(40000, 'x');
            sink.write(part.data(), part.size());
            return true;
          }
          // Waits until the client goes away or the server stops, so the download hangs until it
          // is cancelled.
          while (sink.is_writable() && !server.WaitForStop(std::chrono::milliseconds(20))) {
          }
          // Returning false aborts the response, so the declared length is never reached.
          return false;
        });
      } else if (req.matches[2] == Asset("CLIProxyAPI", Version()) && assetStatus == 200) {
        res.set_content(this->archive, "application/gzip");
      } else {
        res.status = 404;
      }
    });
  }
  // Asset names use the version without a leading "v", so "v6.1.2" gives "6.1.2".
  std::string Version() const { return tag.starts_with("v") ? tag.substr(1) : tag; }
  // Only GitHubURL is set; everything else takes the manager's defaults.
  Settings settings() const { return Settings{.GitHubURL = server.URL()}; }

  LoopbackServer server;
  std::string tag;
  std::string archive;
  std::string checksums;
  // Any value other than 200 makes the asset route answer 404.
  int assetStatus = 200;
  // When set, the asset is served as a stalled download. It takes precedence over assetStatus.
  bool stallAsset = false;
};

TEST(Hosts, BaseURLsAreCheckedAtTheirHostAndPort) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  } cases[] = {
      {"http://localhost:8317", "localhost:8317", 8317},
      {"https://proxy.internal:9000/v1/messages", "proxy.internal:9000", 9000},
      {"http://127.0.0.1", "127.0.0.1:8317", 8317},
      {"HTTP://127.0.0.1/v1", "127.0.0.1:8317", 8317},
      {"localhost:7000/x", "localhost:7000", 7000},
  };
  // Without a port, 8317 is assumed. The case of the scheme and a missing scheme make no
  // difference, and any path is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(extractHost(c.url), c.host) << c.url;
    EXPECT_EQ(extractPort(c.url), c.port) << c.url;
  }
}

TEST(Settings, EmptyOnesTakeTheDefaultsAndGitHubItsOverride) {
  zelvik::testing::ScopedEnv env;
  // Both overrides are cleared so the built-in defaults show.
  env.Set("ZELVIK_GITHUB_URL", std::nullopt);
  env.Set("ZELVIK_CLIPROXY_URL", std::nullopt);
  auto s = WithDefaults({});
  EXPECT_EQ(s.BaseURL, "http://localhost:8317");
  EXPECT_EQ(s.ManagementPassword, "qorvix-ctrl-basis");
  EXPECT_EQ(s.APIKey, "pz-tarnum-hoven");
  EXPECT_EQ(s.GitHubURL, "https://github.com");
  env.Set("ZELVIK_GITHUB_URL", "http://127.0.0.1:1/");
  // The trailing slash of the override is dropped.
  EXPECT_EQ(WithDefaults({}).GitHubURL, "http://127.0.0.1:1");
  EXPECT_EQ(Manager({}).ReleasesPageURL(), "http://127.0.0.1:1/router-for-me/CLIProxyAPI/releases");
  // The proxy's address: a stored one wins over the override.
  env.Set("ZELVIK_CLIPROXY_URL", "http://127.0.0.1:2");
  // With no stored BaseURL, the environment override is used. A stored one wins and also loses its
  // trailing slash.
  EXPECT_EQ(WithDefaults({}).BaseURL, "http://127.0.0.1:2");
  EXPECT_EQ(WithDefaults({.BaseURL = "http://127.0.0.1:3/"}).BaseURL, "http://127.0.0.1:3");
}

TEST(Config, LinesBindToLoopbackAndQuoteEveryValue) {
  // A quote in the password and a backslash in the key are escaped inside double quotes.
  auto text = configText("pass\"word", 8400, fs::path("/data/CLIProxy/auth"), "key\\1");
  EXPECT_EQ(text,
            "# CLIProxyAPI config - generated by zelvik\n"
            "# api-keys commented out -> Antigravity will be used.\n"
            "# api-keys:\n"
            "#   - key: \"sk-...\"\n"
            "#     description: \"My key\"\n"
            "host: \"127.0.0.1\"\n"
            "port: 8400\n"
            "remote-management:\n"
            "  allow-remote: false\n"
            "  secret-key: \"pass\\\"word\"\n"
            "auth-dir: \"/data/CLIProxy/auth\"\n"
            "api-keys:\n"
            "  - \"key\\\\1\"\n"
            "debug: false\n");
  // A line break in a setting cannot start a line of its own.
  EXPECT_THAT(configText("a\nport: 1", 8317, "/x", "k"), HasSubstr("secret-key: \"a\\nport: 1\"\n"));
  // Windows backslashes become forward slashes in auth-dir.
  EXPECT_THAT(configText("p", 8317, fs::path("C:\\Users\\me\\auth"), "k"), HasSubstr("auth-dir: \"C:/Users/me/auth\""));
}

TEST(Config, SecondWriteKeepsTheFirstAsBackupOwnerOnly) {
  zelvik::testing::TempHome home;
  auto dir = home.root() / "proxy";
  fs::create_directories(dir);
  Settings first = WithDefaults({.ManagementPassword = "one"});
  // writeConfig returns an error value, so false means success.
  ASSERT_FALSE(writeConfig(dir, first));
  ASSERT_FALSE(writeConfig(dir, WithDefaults({.ManagementPassword = "two"})));
  // The second write moves the first file to the backup.
  EXPECT_THAT(Read(dir / "config.yaml.bak"), HasSubstr("secret-key: \"one\""));
  EXPECT_THAT(Read(dir / "config.yaml"), HasSubstr("secret-key: \"two\""));
  EXPECT_EQ(FileMode(dir / "config.yaml"), 0600u);
  EXPECT_EQ(FileMode(dir / "config.yaml.bak"), 0600u);
  // The auth folder is created owner-only as well.
  EXPECT_EQ(FileMode(dir / "auth"), 0700u);
}

TEST(FindExe, OwnInstallFolderThenHomeFolders) {
  zelvik::testing::TempHome home;
  // XDG_DATA_HOME decides the default install folder. A PATH with no programs on it keeps system
  // copies out of the search.
  home.env().Set("XDG_DATA_HOME", (home.root() / "data").string());
  home.env().Set("PATH", (home.root() / "nobin").string());
  EXPECT_EQ(DefaultInstallDir(), home.root() / "data" / "CLIProxy");
  // Nothing exists yet, so the result is empty.
  EXPECT_EQ(FindExe(), "");
  auto make = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  };
  make(home.root() / "CLIProxyAPIPlus" / "cli-proxy-api");
  // A copy in the home's CLIProxyAPIPlus folder is found when nothing else exists.
  EXPECT_EQ(FindExe(), (home.root() / "CLIProxyAPIPlus" / "cli-proxy-api").string());
  make(home.root() / "data" / "CLIProxy" / "CLIProxyAPIPlus");
  // A file named CLIProxyAPIPlus in the install folder outranks the home copy.
  EXPECT_EQ(FindExe(), (home.root() / "data" / "CLIProxy" / "CLIProxyAPIPlus").string());
  make(home.root() / "data" / "CLIProxy" / "cli-proxy-api");
  // cli-proxy-api in the install folder outranks both.
  EXPECT_EQ(FindExe(), (home.root() / "data" / "CLIProxy" / "cli-proxy-api").string());
}

TEST(LatestRelease, FirstRepositoryWithATagWinsAndTagsAreKeptAsTheyAre) {
  FakeGitHub github("v6.1.2");
  Manager manager(github.settings());
  // CLIProxyAPIPlus answers 404, so CLIProxyAPI is the first repository with a tag.
  auto release = manager.resolveLatestTag(Context::Background());
  ASSERT_TRUE(release.ok()) << release.error().Message();
  // The tag keeps its "v".
  EXPECT_EQ(release.value().tag, "v6.1.2");
  EXPECT_EQ(release.value().repo, "CLIProxyAPI");
  // An asset name joins the repo, version, OS and architecture with underscores and ends in
  // .tar.gz.
  EXPECT_EQ(Asset("CLIProxyAPIPlus", "6.1.2"),
            "CLIProxyAPIPlus_6.1.2_" + platform::OSName() + "_" + platform::ArchName() + ".tar.gz");
}

TEST(LatestRelease, FailuresNameTheLastRepository) {
  struct Case {
    std::string location;
    int status;
    std::string message;
  } cases[] = {
      {"", 200, "CLIProxyAPI: github did not redirect from /releases/latest (status 200)"},
      {"https://github.com/elsewhere", 302, "CLIProxyAPI: unexpected redirect location: https://github.com/elsewhere"},
      {"https://github.com/x/releases/tag/", 302,
       "CLIProxyAPI: empty tag in redirect: https://github.com/x/releases/tag/"},
      // A tag is a plain name: one that would change the download path is refused.
      {"https://github.com/x/releases/tag/..%2F..", 302,
       "CLIProxyAPI: unexpected redirect location: https://github.com/x/releases/tag/..%2F.."},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    // The pattern matches both repositories, so each one fails the same way.
    server.Get(R"(/router-for-me/(\w+)/releases/latest)", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.location.empty()) res.set_header("Location", c.location);
    });
    auto release = Manager({.GitHubURL = server.URL()}).resolveLatestTag(Context::Background());
    // Only CLIProxyAPI, the last repository tried, is named in the error.
    EXPECT_EQ(release.error().Message(), c.message);
    // One request per repository, with no retries.
    EXPECT_EQ(server.Requests().size(), 2u);
  }
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  auto refused =
      Manager({.GitHubURL = "http://127.0.0.1:" + std::to_string(closedPort)}).resolveLatestTag(Context::Background());
  // A refused connection keeps its kind under the repository prefix.
  EXPECT_TRUE(refused.error().Is(ErrorKind::ConnectionRefused));
  EXPECT_TRUE(refused.error().Message().starts_with("CLIProxyAPI: ")) << refused.error().Message();
}

class Install : public ::testing::Test {
 protected:
  // Each test installs into a fresh folder under a temporary home.
  void SetUp() override { dest = home.root() / "share" / "CLIProxy"; }
  zelvik::testing::TempHome home;
  fs::path dest;
};

TEST_F(Install, DownloadsChecksUnpacksAndConfigures) {
  FakeGitHub github("v6.1.2");
  Manager manager(github.settings());
  // Holds up to 64 progress values, which are read only after the install returns.
  auto [progressTx, progressRx] = MakeChannel<double>(64);
  auto exe = manager.DownloadAndInstall(Context::Background(), dest, &progressTx);
  ASSERT_TRUE(exe.ok()) << exe.error().Message();
  // The archive's top folder is dropped, so the program lands directly in dest.
  EXPECT_EQ(exe.value(), (dest / "cli-proxy-api").string());
  // The install folder is owner-only.
  EXPECT_EQ(FileMode(dest) & 0777, 0700u);
  EXPECT_TRUE(FileMode(dest / "cli-proxy-api") & 0100);
  EXPECT_EQ(Read(dest / "README.md"), "readme");
  EXPECT_EQ(FileMode(dest / "config.yaml"), 0600u);
  // auth-dir points into the install folder.
  EXPECT_THAT(Read(dest / "config.yaml"), HasSubstr("auth-dir: \"" + (dest / "auth").string() + "\"\n"));
  EXPECT_EQ(FileMode(dest / "auth"), 0700u);
  // The tag is requested as it is; the asset name carries the version without the "v".
  bool sawAsset = false;
  for (const auto& r : github.server.Requests()) {
    sawAsset = sawAsset || r.path == "/router-for-me/CLIProxyAPI/releases/download/v6.1.2/CLIProxyAPI_6.1.2_" +
                                         platform::OSName() + "_" + platform::ArchName() + ".tar.gz";
  }
  EXPECT_TRUE(sawAsset);
  double last = -1;
  while (auto got = progressRx.TryReceive().value) last = *got;
  EXPECT_DOUBLE_EQ(last, 1.0);

  // A second installation keeps the first configuration as the backup.
  std::ofstream(dest / "config.yaml", std::ios::app) << "# edited by hand\n";
  // Installing the same release again makes the hand-edited configuration the backup.
  ASSERT_TRUE(manager.DownloadAndInstall(Context::Background(), dest, nullptr).ok());
  EXPECT_THAT(Read(dest / "config.yaml.bak"), HasSubstr("# edited by hand"));
  EXPECT_EQ(FileMode(dest / "config.yaml.bak"), 0600u);
}

TEST_F(Install, AnArchiveThatIsNotThePublishedOneIsRefusedBeforeUnpacking) {
  FakeGitHub tampered;
  // The checksums still describe DefaultArchive, so this download cannot match.
  tampered.archive = zelvik::testing::TarGz({{.name = "cli-proxy-api", .data = "evil", .mode = 0755}});
  auto err = Manager(tampered.settings()).DownloadAndInstall(Context::Background(), dest, nullptr).error();
  EXPECT_THAT(err.Message(), HasSubstr("checksum mismatch for CLIProxyAPI_6.1.2_"));
  // Nothing is written before the checksum passes.
  EXPECT_FALSE(fs::exists(dest));

  FakeGitHub unlisted;
  // A checksum list that lacks this asset is refused too.
  unlisted.checksums = std::string(64, 'a') + "  some-other-asset.zip\n";
  err = Manager(unlisted.settings()).DownloadAndInstall(Context::Background(), dest, nullptr).error();
  EXPECT_THAT(err.Message(), HasSubstr("no checksum published for CLIProxyAPI_6.1.2_"));
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Install, DownloadFailuresAreReported) {
  FakeGitHub github("v9.9.9");
  // The release resolves, but its asset is missing.
  github.assetStatus = 404;
  auto err = Manager(github.settings()).DownloadAndInstall(Context::Background(), dest, nullptr).error();
  // The error names the status and the full download URL.
  EXPECT_EQ(err.Message(), "download returned HTTP 404 for " + github.server.URL() +
                               "/router-for-me/CLIProxyAPI/releases/download/v9.9.9/CLIProxyAPI_9.9.9_" +
                               platform::OSName() + "_" + platform::ArchName() + ".tar.gz");
  EXPECT_FALSE(fs::exists(dest));

  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  // The lookup fails first: its error comes back as it is.
  err = Manager({.GitHubURL = "http://127.0.0.1:" + std::to_string(closedPort)})
            .DownloadAndInstall(Context::Background(), dest, nullptr)
            .error();
  // The tag lookup fails first, and its error kind survives.
  EXPECT_TRUE(err.Is(ErrorKind::ConnectionRefused)) << err.Message();
}

TEST_F(Install, ArchiveWithoutTheProgramIsReportedWithTheFolder) {
  // There is no executable anywhere in this archive.
  FakeGitHub github("v6.1.2", zelvik::testing::TarGz({{.name = "docs/README.md", .data = "only docs"}}));
  auto err = Manager(github.settings()).DownloadAndInstall(Context::Background(), dest, nullptr).error();
  EXPECT_EQ(err.Message(), "no executable found in archive (files extracted to " + dest.string() + ")");
  // Extracted files stay so the user can inspect them.
  EXPECT_TRUE(fs::exists(dest / "README.md"));  // what was written stays
}

TEST_F(Install, AConfigurationThatCannotBeWrittenIsAnError) {
  FakeGitHub github;
  fs::create_directories(dest);
  // A file where the auth folder belongs makes writing the configuration fail.
  std::ofstream(dest / "auth") << "a file where the auth folder belongs";
  std::ofstream(dest / "config.yaml") << "port: 9999\n";
  auto err = Manager(github.settings()).DownloadAndInstall(Context::Background(), dest, nullptr).error();
  EXPECT_TRUE(err.Message().starts_with("write config: ")) << err.Message();
  // The previous configuration is left untouched.
  EXPECT_EQ(Read(dest / "config.yaml"), "port: 9999\n");  // the working one is not lost
}

TEST_F(Install, CancellingTheDownloadUnpacksNothing) {
  FakeGitHub github;
  // The asset hangs after its first 40000 bytes.
  github.stallAsset = true;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto [progressTx, progressRx] = MakeChannel<double>(64);
  // Cancels as soon as one progress value shows the download has begun.
  std::thread canceller([&, rx = progressRx, cancel = cancel] {
    rx.Receive();  // the first part arrived
    cancel();
  });
  auto err = Manager(github.settings()).DownloadAndInstall(ctx, dest, &progressTx).error();
  // If no progress was ever sent, closing the channel ends the canceller's Receive so that join
  // returns.
  progressTx.Close();  // the canceller never waits for a part that will not come
  canceller.join();
  // A cancelled context comes back as a context error, and nothing is unpacked.
  EXPECT_TRUE(err.IsContextError()) << err.Message();
  EXPECT_FALSE(fs::exists(dest));
}

// ---- probing and sign-in against fake management and messages APIs ----

struct FakeProxy {
  // `authFiles` < 0: the management API refuses (401); else that many accounts.
  FakeProxy(int authFiles, int messageStatus) {
    // Answers 401 when authFiles is negative. Otherwise it returns that many active antigravity
    // accounts.
    server.Get("/v0/management/auth-files", [=](const httplib::Request&, httplib::Response& res) {
      if (authFiles < 0) {
        res.status = 401;
        return;
      }
      Json files = Json::array();
      for (int i = 0; i < authFiles; ++i) files.push_back(Json{{"provider", "antigravity"}, {"status", "active"}});
      res.set_content(json::Dump(Json{{"files", files}}), "application/json");
    });
    // Every message request gets messageStatus, whatever its body.
    server.Post("/v1/messages", [=](const httplib::Request&, httplib::Response& res) {
      res.status = messageStatus;
      res.set_content("{}", "application/json");
    });
  }
  std::string URL() const { return server.URL(); }
  LoopbackServer server;
};

TEST(Probe, VerdictsFollowTheProxysLife) {
  struct Case {
    int authFiles;
    int messageStatus;
    Status want;
  } cases[] = {
      {1, 200, StatusRunning},  {0, 200, StatusNotAuth},  // runs, but nobody signed in
      {-1, 401, StatusNotAuth}, {-1, 403, StatusNotAuth}, {-1, 400, StatusRunning},
  };
  // A working management API decides by account count. When it refuses, a one-token message
  // decides: 401 or 403 means nobody is signed in, and 400 means running.
  for (const auto& c : cases) {
    FakeProxy proxy(c.authFiles, c.messageStatus);
    Manager manager({.ManagementPassword = "mgmt", .APIKey = "key"});
    EXPECT_EQ(manager.ProbeStatus(proxy.URL()), c.want) << c.authFiles << " " << c.messageStatus;
    auto requests = proxy.server.Requests();
    ASSERT_FALSE(requests.empty());
    // The management password is sent as a bearer token.
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer mgmt");
    if (c.authFiles < 0) {
      // The probe sends a message only when management is refused.
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].Header("x-api-key"), "key");
      EXPECT_EQ(requests[1].Header("anthropic-version"), "2023-06-01");
      // The smallest possible request: max_tokens 1 and one "hi", with keys in sorted order.
      EXPECT_EQ(requests[1].body,
                R"({"max_tokens":1,"messages":[{"content":"hi","role":"user"}],"model":"gemini-claude-sonnet-4-5"})");
    }
  }
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  // With nothing listening, the proxy is not running.
  EXPECT_EQ(Manager({}).ProbeStatus("http://127.0.0.1:" + std::to_string(closedPort)), StatusNotRunning);
}

TEST(SignIn, LinkRequestErrors) {
  Manager manager({.ManagementPassword = "mgmt"});
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  auto unreachable = manager.GetAntigravityLoginURL("http://127.0.0.1:" + std::to_string(closedPort));
  // A refused connection is prefixed and keeps its kind.
  EXPECT_TRUE(unreachable.error().Message().starts_with("management api unreachable: ")) << unreachable.error().Message();
  EXPECT_TRUE(unreachable.error().Is(ErrorKind::ConnectionRefused));

  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {401, "{}", "management api returned HTTP 401"},
      {200, "<html>", "parse auth url response: "},
      {200, R"({"status":"busy","url":""})", "management api returned empty url (status=busy)"},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Get("/v0/management/antigravity-auth-url", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto got = manager.GetAntigravityLoginURL(server.URL());
    EXPECT_TRUE(got.error().Message().starts_with(c.message)) << got.error().Message();
    if (c.status != 200) {
      // A non-200 answer carries its status as a ManagementStatusError.
      ASSERT_TRUE(got.error().As<ManagementStatusError>());
      EXPECT_EQ(got.error().As<ManagementStatusError>()->Status, 401);
    }
  }
}

TEST(SignIn, PollsCarryTheStateAsOneParameter) {
  LoopbackServer server;
  std::string seenState;
  std::size_t seenParams = 0;
  server.Get("/v0/management/get-auth-status", [&](const httplib::Request& req, httplib::Response& res) {
    seenState = req.get_param_value("state");
    seenParams = req.params.size();
    // "done" maps to ok, "bad" to error, and anything else to wait.
    std::string status = seenState == "done" ? "ok" : seenState == "bad" ? "error" : "wait";
    res.set_content(json::Dump(Json{{"status", status}, {"error", "denied"}}), "application/json");
  });
  Manager manager({});
  // The space, the & and "state=" inside the state must be encoded, so the server sees one
  // parameter holding the whole value.
  auto pending = manager.PollAuthStatus(server.URL(), "a b&state=done");
  ASSERT_TRUE(pending.ok()) << pending.error().Message();
  // A "wait" status is still pending.
  EXPECT_FALSE(pending.value());
  EXPECT_EQ(seenState, "a b&state=done");
  EXPECT_EQ(seenParams, 1u);
  EXPECT_TRUE(manager.PollAuthStatus(server.URL(), "done").value());
  // An "error" status becomes an error carrying the server's message.
  EXPECT_EQ(manager.PollAuthStatus(server.URL(), "bad").error().Message(), "antigravity auth failed: denied");
}

}  // namespace
}  // namespace zelvik::providers::cliproxy
