// The system credential store on POSIX systems: the desktop Secret Service (GNOME Keyring,
// KWallet and the like) through libsecret. Start-up reads about a dozen keys, so its
// absence has to cost nothing: without a session bus address it is absent at once, a bus
// without a secret service is found out with one cheap query, and every call is bounded in
// time so a hanging bus or an unlock prompt nobody answers cannot stall the program.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/folders.h"
#include "platform/keyring.h"

#ifdef ZELVIK_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace zelvik::platform {

namespace {

constexpr std::chrono::milliseconds kDefaultTimeLimit{2000};

#ifdef ZELVIK_HAVE_LIBSECRET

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
  explicit TimeLimit(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), watcher_([this, limit] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, limit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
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
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }
  bool Expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread watcher_;
};

// Owns a GError.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ != nullptr && error_->message != nullptr ? error_->message : ""; }

 private:
  GError* error_ = nullptr;
};

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

struct GVariantDeleter {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

VariantPtr CallBus(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* replyType,
                   const TimeLimit& limit, std::chrono::milliseconds timeout) {
  GErrorHolder error;
  return VariantPtr(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments, replyType,
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), limit.get(), error.out()));
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  Result<std::string> Get(const std::string& target) override {
    if (!Available()) return NotFound(target);
    TimeLimit limit(limit_);
    GErrorHolder error;
    gchar* secret = secret_password_lookup_sync(Schema(), limit.get(), error.out(), "target", target.c_str(), nullptr);
    if (error) return Failure("read credential", error, limit);
    if (secret == nullptr) return NotFound(target);
    std::string value = secret;
    secret_password_free(secret);
    return value;
  }

  Error Set(const std::string& target, const std::string& user, const std::string& secret) override {
    if (!Available()) return Error::New("no secret service on the session bus");
    TimeLimit limit(limit_);
    GErrorHolder error;
    const std::string label = "zelvik: " + target;
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), limit.get(),
                               error.out(), "target", target.c_str(), "user", user.c_str(), nullptr);
    if (error) return Failure("write credential", error, limit);
    return {};
  }

  Error Delete(const std::string& target) override {
    if (!Available()) return NotFound(target);
    TimeLimit limit(limit_);
    GErrorHolder error;
    const gboolean removed =
        secret_password_clear_sync(Schema(), limit.get(), error.out(), "target", target.c_str(), nullptr);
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

  bool Probe() const {
    if (GetEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return false;
    TimeLimit limit(limit_);
    GErrorHolder error;
    std::unique_ptr<GDBusConnection, GObjectDeleter<GDBusConnection>> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, limit.get(), error.out()));
    if (!bus) return false;
    // The shared connection would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    constexpr const char* kService = "org.freedesktop.secrets";
    VariantPtr owned =
        CallBus(bus.get(), "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), limit, limit_);
    if (!owned) return false;
    gboolean hasOwner = FALSE;
    g_variant_get(owned.get(), "(b)", &hasOwner);
    if (hasOwner) return true;

    VariantPtr activatable = CallBus(bus.get(), "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), limit, limit_);
    if (!activatable) return false;
    VariantPtr names(g_variant_get_child_value(activatable.get(), 0));
    gsize count = 0;
    const gchar** list = g_variant_get_strv(names.get(), &count);
    bool found = false;
    for (gsize i = 0; i < count && !found; ++i) found = g_strcmp0(list[i], kService) == 0;
    g_free(list);
    return found;
  }

  const std::chrono::milliseconds limit_;
  std::once_flag probed_;
  std::atomic<bool> absent_{false};
};

#endif  // ZELVIK_HAVE_LIBSECRET

}  // namespace

CredentialStorePtr MakeSystemCredentialStore(std::chrono::milliseconds timeLimit) {
#ifdef ZELVIK_HAVE_LIBSECRET
  return std::make_shared<SecretServiceStore>(timeLimit);
#else
  (void)timeLimit;
  return std::make_shared<NoCredentialStore>();
#endif
}

CredentialStorePtr SystemCredentialStore() {
  static const CredentialStorePtr store = MakeSystemCredentialStore(kDefaultTimeLimit);
  return store;
}

}  // namespace zelvik::platform
