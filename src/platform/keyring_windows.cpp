// The system credential store on Windows: generic credentials of the Credential Manager,
// the secret kept as UTF-16LE text as other programs expect.
// windows.h comes first: the other Windows headers rely on it.
#include <windows.h>

#include <wincred.h>

#include <system_error>
#include <vector>

#include "platform/folders.h"
#include "platform/keyring.h"
#include "platform/utf16.h"

namespace zelvik::platform {

namespace {

// Passed only because MakeSystemCredentialStore takes a time limit; the Windows store ignores it.
constexpr std::chrono::milliseconds kUnusedTimeLimit{0};

// Only ERROR_NOT_FOUND becomes NotFound, so callers can tell a missing credential apart from other
// failures, which are all Generic.
Error WindowsError(const std::string& step, DWORD code) {
  return Error::New(step + ": " + std::system_category().message(static_cast<int>(code)),
                    code == ERROR_NOT_FOUND ? ErrorKind::NotFound : ErrorKind::Generic);
}

// Each operation converts its UTF-8 arguments to UTF-16 and works on a generic credential keyed by
// the target name.
class CredentialManagerStore final : public CredentialStore {
 public:
  Result<std::string> Get(const std::string& target) override {
    const std::wstring wideTarget = UTF8ToWide(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(wideTarget.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      return WindowsError("read credential " + target, GetLastError());
    }
    // The blob size is in bytes, so dividing by sizeof(wchar_t) (2 on Windows) gives code units: a
    // 10-byte blob yields 5 characters.
    std::wstring secret(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                        credential->CredentialBlobSize / sizeof(wchar_t));
    // The blob is wiped before CredFree so the secret does not stay in released memory.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return WideToUTF8(secret);
  }

  Error Set(const std::string& target, const std::string& user, const std::string& secret) override {
    std::wstring wideTarget = UTF8ToWide(target);
    std::wstring wideUser = UTF8ToWide(user);
    std::wstring wideSecret = UTF8ToWide(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wideTarget.data();
    credential.UserName = wideUser.data();
    // The size is in bytes and excludes any terminator: "abc" is stored as 6 bytes.
    credential.CredentialBlobSize = static_cast<DWORD>(wideSecret.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(wideSecret.data());
    // Local-machine persistence keeps the credential across logon sessions on this computer.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = CredWriteW(&credential, 0) != 0;
    // The error code is captured right after CredWriteW, before any other work, so it reflects the
    // write.
    const DWORD code = GetLastError();
    // The wide copy of the secret is wiped whether or not the write succeeded.
    SecureZeroMemory(wideSecret.data(), wideSecret.size() * sizeof(wchar_t));
    if (!ok) return WindowsError("write credential " + target, code);
    return {};
  }

  Error Delete(const std::string& target) override {
    const std::wstring wideTarget = UTF8ToWide(target);
    if (!CredDeleteW(wideTarget.c_str(), CRED_TYPE_GENERIC, 0)) {
      return WindowsError("delete credential " + target, GetLastError());
    }
    return {};
  }
};

}  // namespace

// The Credential Manager answers locally and at once; there is nothing to bound.
CredentialStorePtr MakeSystemCredentialStore(std::chrono::milliseconds, const std::string&) {
  return std::make_shared<CredentialManagerStore>();
}

CredentialStorePtr SystemCredentialStore() {
  // A function-local static is built once, with initialization that C++ makes thread-safe, so
  // every caller shares one store.
  static const CredentialStorePtr store = MakeSystemCredentialStore(kUnusedTimeLimit);
  return store;
}

}  // namespace zelvik::platform
