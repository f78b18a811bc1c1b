// Runs store operations in a process of its own, under conditions a test cannot set up in
// its own process: a data folder made read-only by a read-only bind mount, a full disk
// (a file-size limit), another host name, or simply a second process writing at the same
// time. Prints "ok" or "error: <message>" for the operation and exits 0 or 1; exits 77
// when the condition cannot be set up on this system (no namespaces, say).
//
//   store_writer [--read-only DIR] [--file-size-limit BYTES] [--host NAME] OPERATION [ARGS]
//
// Operations: the store writes named in kWrites below; "get-secrets KEY..." prints each
// key's value or error, one a line; "hammer PREFIX COUNT" saves COUNT prompt presets,
// COUNT secrets and COUNT/4 services named after PREFIX.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyring.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/sessions/history.h"

namespace {

using namespace zelvik;

constexpr int kCannotSetUp = 77;
constexpr std::size_t kBig = 20000;  // larger than any file-size limit the tests set

bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// New namespaces of `kinds`; without root, inside a user namespace of our own where this
// user is mapped to itself, which is enough for mounts and host names there.
bool EnterNamespaces(int kinds) {
  if (::geteuid() == 0) return ::unshare(kinds) == 0;
  const auto uid = ::geteuid();
  const auto gid = ::getegid();
  if (::unshare(kinds | CLONE_NEWUSER) != 0) return false;
  WriteText("/proc/self/setgroups", "deny");
  return WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
         WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// `dir` read-only for this process alone: a read-only bind mount of it over itself.
bool MakeReadOnly(const char* dir) {
  return EnterNamespaces(CLONE_NEWNS) && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(dir, dir, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         ::mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Writes past `bytes` fail with EFBIG instead of ending the process.
bool LimitFileSize(long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool SetHostName(const char* name) {
  return EnterNamespaces(CLONE_NEWUTS) && ::sethostname(name, std::strlen(name)) == 0;
}

store::services::ServiceEntry Service(const std::string& id, const std::string& name) {
  store::services::ServiceEntry entry;
  entry.ID = id;
  entry.Name = name;
  entry.Enabled = true;
  entry.Transport.BaseURL = "https://" + id + ".example.com";
  return entry;
}

// Every store write, each changing something that is not there yet.
const std::map<std::string, std::function<Error()>> kWrites = {
    {"prefs-theme", [] { return store::prefs::SetTheme("nord"); }},
    {"prefs-last-model", [] { return store::prefs::SetLastModel("groq", "llama"); }},
    {"prefs-prompt", [] { return store::prefs::SetPrompt("new", "text"); }},
    {"prefs-delete-prompt", [] { return store::prefs::DeletePrompt("small"); }},
    {"prefs-toggle-skill", [] { return store::prefs::ToggleSkill("pdf").err; }},
    {"session-new",
     [] {
       store::sessions::Session session;
       session.Messages = {{.Role = "user", .Content = std::string(kBig, 'n')}};
       return store::sessions::Save(session);
     }},
    {"session-resave",
     [] {
       auto listed = store::sessions::List();
       if (!listed.ok() || listed.value.empty()) return Error::New("no session to save again");
       listed.value.front().Title = "renamed";
       return store::sessions::Save(listed.value.front());
     }},
    {"session-delete",
     [] {
       auto listed = store::sessions::List();
       if (!listed.ok() || listed.value.empty()) return Error::New("no session to delete");
       return store::sessions::Delete(listed.value.front().ID);
     }},
    {"secret-set", [] { return store::secrets::Set("new", "value"); }},
    {"secret-delete", [] { return store::secrets::Delete("small"); }},
    {"services-save",
     [] {
       return store::services::Save(store::services::Config{.Services = {Service("saved", std::string(kBig, 's'))}});
     }},
    {"services-add", [] { return store::services::AddService(Service("added", "Added")); }},
    {"services-replace", [] { return store::services::ReplaceService("small-svc", Service("replaced", "Replaced")); }},
    {"services-delete", [] { return store::services::DeleteService("small-svc"); }},
    {"services-enable", [] { return store::services::SetEnabled("svc", false); }},
};

int Report(const Error& err) {
  if (err) {
    std::printf("error: %s\n", err.Message().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

int Hammer(const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + "-" + std::to_string(i);
    if (Error err = store::prefs::SetPrompt(name, "preset " + name)) return Report(err);
    if (Error err = store::secrets::Set(name, "key " + name)) return Report(err);
    if (i % 4 == 0) {
      if (Error err = store::services::AddService(Service(name, name))) return Report(err);
    }
  }
  return Report({});
}

}  // namespace

int main(int argc, char** argv) {
  // The vault's key goes to vault.key: the system's credential store is never touched.
  store::secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const std::string option = argv[i];
    bool ready = false;
    if (option == "--read-only") {
      ready = MakeReadOnly(argv[i + 1]);
    } else if (option == "--file-size-limit") {
      ready = LimitFileSize(std::atol(argv[i + 1]));
    } else if (option == "--host") {
      ready = SetHostName(argv[i + 1]);
    }
    if (!ready) {
      std::printf("cannot set up %s: %s\n", option.c_str(), std::strerror(errno));
      return kCannotSetUp;
    }
  }
  if (i >= argc) return 2;
  const std::string operation = argv[i];
  if (auto it = kWrites.find(operation); it != kWrites.end()) return Report(it->second());
  if (operation == "get-secrets") {
    for (++i; i < argc; ++i) {
      auto value = store::secrets::Get(argv[i]);
      std::printf("%s=%s\n", argv[i], value.ok() ? value.value.c_str() : ("error: " + value.err.Message()).c_str());
    }
    return 0;
  }
  if (operation == "hammer" && i + 2 < argc) return Hammer(argv[i + 1], std::atoi(argv[i + 2]));
  return 2;
}
