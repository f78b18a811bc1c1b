// The system credential store on POSIX systems: the desktop Secret Service (GNOME Keyring,
// KWallet and the like) through libsecret. Start-up reads about a dozen keys, so its
// absence has to cost nothing: without a session bus address it is absent at once, a bus
// without a secret service is found out with one cheap query, and every call is bounded in
// time so a hanging bus or an unlock prompt nobody answers cannot stall the program.
//
// libsecret is not linked but loaded at the first call that has a session bus to talk to:
// with GLib, GIO, libgcrypt and the rest it brings it would be most of the program's
// start-up time, paid by every run, and the program must run where it is not installed.
// Its headers give the types; every function is called through the table filled here.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/folders.h"
#include "platform/keyring.h"

#ifdef ZELVIK_HAVE_LIBSECRET
#include <libsecret/secret.h>

#include "core/shared_library.h"
#endif

namespace zelvik::platform {

namespace {

constexpr std::chrono::milliseconds kDefaultTimeLimit{2000};

#ifdef ZELVIK_HAVE_LIBSECRET

// The functions of libsecret and of the GLib libraries it depends on that the store uses.
struct SecretApi {
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_cancellable_is_cancelled) cancellable_is_cancelled;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_free) free;
  decltype(&::g_bus_get_sync) bus_get_sync;
  decltype(&::g_dbus_connection_set_exit_on_close) connection_set_exit_on_close;
  decltype(&::g_dbus_connection_call_sync) connection_call_sync;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_get) variant_get;
  decltype(&::g_variant_get_child_value) variant_get_child_value;
  decltype(&::g_variant_get_strv) variant_get_strv;
  decltype(&::g_variant_unref) variant_unref;
  decltype(&::secret_password_lookup_sync) password_lookup_sync;
  decltype(&::secret_password_store_sync) password_store_sync;
  decltype(&::secret_password_clear_sync) password_clear_sync;
  decltype(&::secret_password_free) password_free;
};

// The table for `library`, loaded once per process and name; null when the library or one
// of its functions is missing (the store then counts as absent). Never unloaded: GLib
// keeps threads and state of its own once started.
const SecretApi* LoadSecretApi(const std::string& library) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<SecretApi>> loaded;
  std::lock_guard lock(mu);
  if (auto it = loaded.find(library); it != loaded.end()) return it->second.get();
  std::unique_ptr<SecretApi> api;
  // A symbol is also looked up in the libraries it depends on (GLib, GObject, GIO).
  if (auto opened = SharedLibrary::Open({library.c_str()}); opened.ok()) {
    auto& lib = opened.value();
    api = std::make_unique<SecretApi>();
    lib.Bind("g_cancellable_new", api->cancellable_new);
    lib.Bind("g_cancellable_cancel", api->cancellable_cancel);
    lib.Bind("g_cancellable_is_cancelled", api->cancellable_is_cancelled);
    lib.Bind("g_object_unref", api->object_unref);
    lib.Bind("g_error_free", api->error_free);
    lib.Bind("g_free", api->free);
    lib.Bind("g_bus_get_sync", api->bus_get_sync);
    lib.Bind("g_dbus_connection_set_exit_on_close", api->connection_set_exit_on_close);
    lib.Bind("g_dbus_connection_call_sync", api->connection_call_sync);
    lib.Bind("g_variant_new", api->variant_new);
    lib.Bind("g_variant_get", api->variant_get);
    lib.Bind("g_variant_get_child_value", api->variant_get_child_value);
    lib.Bind("g_variant_get_strv", api->variant_get_strv);
    lib.Bind("g_variant_unref", api->variant_unref);
    lib.Bind("secret_password_lookup_sync", api->password_lookup_sync);
    lib.Bind("secret_password_store_sync", api->password_store_sync);
    lib.Bind("secret_password_clear_sync", api->password_clear_sync);
    lib.Bind("secret_password_free", api->password_free);
    if (!lib.Missing().empty()) api.reset();
  }
  return loaded.emplace(library, std::move(api)).first->second.get();
}

// A GVariant type string as the type it names (what G_VARIANT_TYPE does without its
// debug-build check, which would be one more function to load).
const GVariantType* VariantType(const char* type) { return reinterpret_cast<const GVariantType*>(type); }

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.korwen.zelvik.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Cancels its GCancellable when the time limit passes before it is destroyed.
class TimeLimit {
 public:
  TimeLimit(const SecretApi& api, std::chrono::milliseconds limit)
      : api_(api), cancellable_(api.cancellable_new()), watcher_([this, limit] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, limit, [this] { return finished_; })) api_.cancellable_cancel(cancellable_);
        }) {}
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  ~TimeLimit() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    cv_.notify_all();
    watcher_.join();
    api_.object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }
  bool Expired() const { return api_.cancellable_is_cancelled(cancellable_); }

 private:
  const SecretApi& api_;
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread watcher_;
};

// Owns a GError.
class GErrorHolder {
 public:
  explicit GErrorHolder(const SecretApi& api) : api_(api) {}
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error_ != nullptr) api_.error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ != nullptr && error_->message != nullptr ? error_->message : ""; }

 private:
  const SecretApi& api_;
  GError* error_ = nullptr;
};

struct GObjectDeleter {
  const SecretApi* api;
  void operator()(gpointer object) const {
    if (object != nullptr) api->object_unref(object);
  }
};

struct GVariantDeleter {
  const SecretApi* api;
  void operator()(GVariant* value) const {
    if (value != nullptr) api->variant_unref(value);
  }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

VariantPtr CallBus(const SecretApi& api, GDBusConnection* bus, const char* method, GVariant* arguments,
                   const GVariantType* replyType, const TimeLimit& limit, std::chrono::milliseconds timeout) {
  GErrorHolder error(api);
  return VariantPtr(api.connection_call_sync(
                        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments,
                        replyType, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), limit.get(), error.out()),
                    GVariantDeleter{&api});
}

class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore(std::chrono::milliseconds limit, std::string library)
      : limit_(limit), library_(std::move(library)) {}

  Result<std::string> Get(const std::string& target) override {
    if (!Available()) return NotFound(target);
    TimeLimit limit(*api_, limit_);
    GErrorHolder error(*api_);
    gchar* secret = api_->password_lookup_sync(Schema(), limit.get(), error.out(), "target", target.c_str(), nullptr);
    if (error) return Failure("read credential", error, limit);
    if (secret == nullptr) return NotFound(target);
    std::string value = secret;
    api_->password_free(secret);
    return value;
  }

  Error Set(const std::string& target, const std::string& user, const std::string& secret) override {
    if (!Available()) return Error::New("no secret service on the session bus");
    TimeLimit limit(*api_, limit_);
    GErrorHolder error(*api_);
    const std::string label = "zelvik: " + target;
    api_->password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), limit.get(),
                              error.out(), "target", target.c_str(), "user", user.c_str(), nullptr);
    if (error) return Failure("write credential", error, limit);
    return {};
  }

  Error Delete(const std::string& target) override {
    if (!Available()) return NotFound(target);
    TimeLimit limit(*api_, limit_);
    GErrorHolder error(*api_);
    const gboolean removed =
        api_->password_clear_sync(Schema(), limit.get(), error.out(), "target", target.c_str(), nullptr);
    if (error) return Failure("delete credential", error, limit);
    if (!removed) return NotFound(target);
    return {};
  }

 private:
  static Error NotFound(const std::string& target) {
    return Error::New("credential " + target + " not found", ErrorKind::NotFound);
  }

  // A call that ran out of time marks the service absent for the rest of the run.
  Error Failure(const std::string& step, const GErrorHolder& error, const TimeLimit& limit) {
    if (limit.Expired()) {
      absent_ = true;
      return Error::New(step + ": secret service did not answer in time", ErrorKind::Timeout);
    }
    return Error::New(step + ": " + error.message());
  }

  bool Available() {
    std::call_once(probed_, [this] { absent_ = !Probe(); });
    return !absent_;
  }

  // Sets api_ when the service can be used. The library is not even loaded without a bus.
  bool Probe() {
    if (GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return false;
    const SecretApi* api = LoadSecretApi(library_);
    if (api == nullptr) return false;
    TimeLimit limit(*api, limit_);
    GErrorHolder error(*api);
    std::unique_ptr<GDBusConnection, GObjectDeleter> bus(
        api->bus_get_sync(G_BUS_TYPE_SESSION, limit.get(), error.out()), GObjectDeleter{api});
    if (!bus) return false;
    // The shared connection would end the whole process when the bus goes away.
    api->connection_set_exit_on_close(bus.get(), FALSE);

    constexpr const char* kService = "org.freedesktop.secrets";
    VariantPtr owned =
        CallBus(*api, bus.get(), "NameHasOwner", api->variant_new("(s)", kService), VariantType("(b)"), limit, limit_);
    if (!owned) return false;
    gboolean hasOwner = FALSE;
    api->variant_get(owned.get(), "(b)", &hasOwner);
    bool found = hasOwner;
    if (!found) {
      VariantPtr activatable =
          CallBus(*api, bus.get(), "ListActivatableNames", nullptr, VariantType("(as)"), limit, limit_);
      if (!activatable) return false;
      VariantPtr names(api->variant_get_child_value(activatable.get(), 0), GVariantDeleter{api});
      gsize count = 0;
      const gchar** list = api->variant_get_strv(names.get(), &count);
      for (gsize i = 0; i < count && !found; ++i) found = list[i] != nullptr && std::strcmp(list[i], kService) == 0;
      api->free(list);
    }
    if (found) api_ = api;
    return found;
  }

  const std::chrono::milliseconds limit_;
  const std::string library_;
  // Set once by the probe, before any reader can see Available() true.
  const SecretApi* api_ = nullptr;
  std::once_flag probed_;
  std::atomic<bool> absent_{false};
};

#endif  // ZELVIK_HAVE_LIBSECRET

}  // namespace

CredentialStorePtr MakeSystemCredentialStore(std::chrono::milliseconds timeLimit, const std::string& library) {
#ifdef ZELVIK_HAVE_LIBSECRET
  return std::make_shared<SecretServiceStore>(timeLimit, library);
#else
  (void)timeLimit;
  (void)library;
  return std::make_shared<NoCredentialStore>();
#endif
}

CredentialStorePtr SystemCredentialStore() {
  static const CredentialStorePtr store = MakeSystemCredentialStore(kDefaultTimeLimit);
  return store;
}

}  // namespace zelvik::platform
