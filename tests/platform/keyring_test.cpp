// The credential-store layer through its interface: the in-memory double, the empty
// store, and the Secret Service store's behaviour when there is no service or it hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/keyring.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

using namespace std::chrono_literals;
using zelvik::testing::ScopedEnv;
using zelvik::testing::TempHome;

TEST(Keyring, MemoryStoreRoundTripAndNotFound) {
  // The concrete type is kept for UserOf and FailDelete, while the calls under test go through the
  // CredentialStore interface.
  auto store = std::make_shared<MemoryCredentialStore>();
  CredentialStore& api = *store;
  EXPECT_TRUE(api.Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  // Deleting an absent target reports NotFound, the same kind Get uses.
  EXPECT_TRUE(api.Delete("zelvik/groq").Is(ErrorKind::NotFound));
  ASSERT_TRUE(api.Set("zelvik/groq", "zelvik", "k1").ok());
  // A second Set on the same target replaces the secret.
  ASSERT_TRUE(api.Set("zelvik/groq", "zelvik", "k2").ok());
  EXPECT_EQ(api.Get("zelvik/groq").value(), "k2");
  EXPECT_EQ(store->UserOf("zelvik/groq"), "zelvik");
  ASSERT_TRUE(api.Delete("zelvik/groq").ok());
  EXPECT_TRUE(api.Get("zelvik/groq").error().Is(ErrorKind::NotFound));

  // With a delete failure set, Delete returns that error, which must not be mistaken for NotFound
  // even though the target is already gone.
  store->FailDelete(Error::New("access denied"));
  Error err = api.Delete("zelvik/groq");
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(err.Is(ErrorKind::NotFound));
}

TEST(Keyring, EmptyStoreHoldsNothing) {
  // Reads and deletes find nothing, and writes are refused rather than dropped quietly.
  NoCredentialStore store;
  EXPECT_TRUE(store.Get("zelvik/x").error().Is(ErrorKind::NotFound));
  EXPECT_TRUE(store.Delete("zelvik/x").Is(ErrorKind::NotFound));
  EXPECT_FALSE(store.Set("zelvik/x", "zelvik", "v").ok());
}

// Windows keeps credentials in the Credential Manager, which has no bus to be missing or hang.
[[maybe_unused]] constexpr const char* kSessionBus = "the Secret Service over a D-Bus session bus is POSIX only";

// Writes, overwrites, reads and deletes one credential of its own in `store`.
void ExpectRoundTrip(CredentialStore& store) {
  // A random suffix keeps this credential apart from real ones and from other runs sharing the
  // store.
  const std::string target = "zelvik/test-" + std::to_string(std::random_device{}());
  // Non-ASCII text checks that the secret is stored byte for byte.
  ASSERT_TRUE(store.Set(target, "zelvik", "секрет value").ok());
  EXPECT_EQ(store.Get(target).value(), "секрет value");
  ASSERT_TRUE(store.Set(target, "zelvik", "second").ok());
  EXPECT_EQ(store.Get(target).value(), "second");
  EXPECT_TRUE(store.Delete(target).ok());
  EXPECT_TRUE(store.Get(target).error().Is(ErrorKind::NotFound));
  // A second Delete finds nothing.
  EXPECT_TRUE(store.Delete(target).Is(ErrorKind::NotFound));
}

#ifdef _WIN32
TEST(Keyring, CredentialManagerRoundTrip) {
  auto store = MakeSystemCredentialStore(5000ms);
  ExpectRoundTrip(*store);
}
#endif

TEST(Keyring, NoSessionBusMeansAbsentAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#endif
  ScopedEnv env;
  // With no session bus address there is nothing to connect to.
  env.Set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  auto store = MakeSystemCredentialStore(5000ms);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(store->Get("zelvik/key" + std::to_string(i)).error().Is(ErrorKind::NotFound));
  EXPECT_TRUE(store->Delete("zelvik/key").Is(ErrorKind::NotFound));
  EXPECT_FALSE(store->Set("zelvik/key", "zelvik", "v").ok());
  // Fourteen calls in under 500 ms against a 5000 ms limit, so none of them waits for the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

#ifndef _WIN32
// A unix socket that accepts connections and never says a word, like a wedged bus.
class SilentBus {
 public:
  // Binds a listening socket at path and accepts on a thread. The test then points
  // DBUS_SESSION_BUS_ADDRESS at it.
  explicit SilentBus(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf copies the path into sun_path, cut to the field's size.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, 8), 0) << std::strerror(errno);
    // Accepted sockets are kept open and never read or written, so a client waits for a reply that
    // never comes. clients_ is touched only by this thread until join.
    acceptor_ = std::thread([this] {
      while (!stop_) {
        const int client = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, which ends the loop.
        if (client < 0) return;
        clients_.push_back(client);
        ++connections_;
      }
    });
  }
  ~SilentBus() {
    // shutdown wakes the thread blocked in accept before join. Without it, join would wait for one
    // more client.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    // The accepted sockets are closed after join, when the acceptor no longer uses clients_.
    for (int client : clients_) ::close(client);
  }
  // The D-Bus address form for a unix socket path.
  std::string Address() const { return "unix:path=" + path_.string(); }
  // How many clients have connected so far.
  int Connections() const { return connections_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  // Atomic because the acceptor thread writes it while the test thread reads it.
  std::atomic<int> connections_{0};
  std::vector<int> clients_;
  std::thread acceptor_;
};

#endif

TEST(Keyring, HangingBusCostsTheTimeLimitOnce) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#else
  TempHome home;
  SilentBus bus(home.root() / "bus");
  ScopedEnv env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  // A 300 ms limit, which the first call may spend waiting for the silent bus.
  auto store = MakeSystemCredentialStore(300ms);

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(store->Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  // The bound is loose: the first call must end, but may take the limit and more.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(store->Get("zelvik/key").error().Is(ErrorKind::NotFound));
  // Twelve more calls in under 250 ms, less than one limit, so the store must remember the failed
  // bus and not wait on it again.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms) << "later calls must not wait again";
#endif
}

TEST(Keyring, MissingLibraryIsAbsentWithoutTryingTheBus) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#else
  TempHome home;
  SilentBus bus(home.root() / "bus");
  ScopedEnv env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());

  // A system without the Secret Service library: nothing is stored there, and the bus is
  // never even connected to.
  auto missing = MakeSystemCredentialStore(300ms, "libzelvik-no-such-secret-library.so.0");
  EXPECT_TRUE(missing->Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  EXPECT_FALSE(missing->Set("zelvik/groq", "zelvik", "v").ok());
  EXPECT_TRUE(missing->Delete("zelvik/groq").Is(ErrorKind::NotFound));
  // Zero connections shows the store gave up over the library alone, before touching the socket.
  EXPECT_EQ(bus.Connections(), 0);

#ifdef ZELVIK_HAVE_LIBSECRET
  // The installed library does go to the bus (which then never answers).
  auto present = MakeSystemCredentialStore(300ms);
  // The default library is tried against the same silent bus.
  EXPECT_TRUE(present->Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  // The acceptor counts connections on its own thread, so this polls for up to 1000 × 10 ms = 10 s
  // instead of reading the count once.
  for (int i = 0; i < 1000 && bus.Connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(bus.Connections(), 1);
#endif
#endif
}

TEST(Keyring, UnreachableBusIsAbsent) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#endif
  TempHome home;
  ScopedEnv env;
  // An address naming a socket that does not exist, so connecting fails.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-such-socket").string());
  auto store = MakeSystemCredentialStore(5000ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(store->Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  // Under 2 s against a 5000 ms limit: a failed connection does not wait for the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

#ifndef _WIN32
bool OnPath(const char* program) {
  // command -v exits 0 only when the shell finds the program. All output is discarded.
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs this test binary again with `filter` inside a private session bus, after `setup`.
int RunUnderPrivateBus(const std::string& setup, const std::string& filter) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Builds ZELVIK_KEYRING_CHILD=1 dbus-run-session -- sh -c '<setup>exec "<self>"
  // --gtest_filter=<filter>'. The variable marks the child run. setup must be empty or end in a
  // connector such as && and must hold no single quote. exec makes the test binary the shell's
  // last step.
  const std::string command = "ZELVIK_KEYRING_CHILD=1 dbus-run-session -- sh -c '" + setup + "exec \"" + self +
                              "\" --gtest_filter=" + filter + "'";
  // The raw wait status from std::system is returned, so callers use WIFEXITED and WEXITSTATUS.
  return std::system(command.c_str());
}

#endif

TEST(Keyring, BusWithoutSecretServiceChild) {
  // Not skipped by _WIN32 like the others, because the variable is set by RunUnderPrivateBus,
  // which exists only off Windows.
  if (std::getenv("ZELVIK_KEYRING_CHILD") == nullptr) GTEST_SKIP() << "runs under dbus-run-session only";
  auto store = MakeSystemCredentialStore(5000ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(store->Get("zelvik/groq").error().Is(ErrorKind::NotFound));
  EXPECT_TRUE(store->Delete("zelvik/groq").Is(ErrorKind::NotFound));
  EXPECT_FALSE(store->Set("zelvik/groq", "zelvik", "v").ok());
  // All three calls together must finish in 2 s, well under one 5000 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Keyring, BusWithoutSecretService) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#else
  if (!OnPath("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
  // A keyring daemon on PATH could be started on demand by the private bus, which would then have
  // a Secret Service after all.
  if (OnPath("gnome-keyring-daemon")) GTEST_SKIP() << "a secret service could be activated on this machine";
  // Should the parent test also match the child's filter, this guard keeps it from starting
  // further buses.
  if (std::getenv("ZELVIK_KEYRING_CHILD") != nullptr) GTEST_SKIP();
  const int status = RunUnderPrivateBus("", "Keyring.BusWithoutSecretServiceChild");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Runs only inside a private session bus with a fresh GNOME Keyring (started by the test
// below); it is skipped in an ordinary run.
TEST(Keyring, RealSecretServiceChild) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#else
  if (std::getenv("ZELVIK_KEYRING_CHILD") == nullptr) GTEST_SKIP() << "runs under dbus-run-session only";
  auto store = MakeSystemCredentialStore(10000ms);
  ExpectRoundTrip(*store);
#endif
}

TEST(Keyring, RealSecretService) {
#ifdef _WIN32
  GTEST_SKIP() << kSessionBus;
#else
  if (!OnPath("dbus-run-session") || !OnPath("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are not installed";
  }
  if (std::getenv("ZELVIK_KEYRING_CHILD") != nullptr) GTEST_SKIP();
  const int status =
      RunUnderPrivateBus("printf \"\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ",
                         "Keyring.RealSecretServiceChild");
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 0 means every expectation in the child passed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace zelvik::platform
