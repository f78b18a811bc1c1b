// Fills the libcurl table: on POSIX systems by loading the library the first time it is
// needed; on Windows from the library the program is linked with.
#include "net/curl_library.h"

#include <mutex>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace zelvik::net::curl {

namespace {

Api table{};

#ifndef _WIN32

// The name of the library's ABI, the one its runtime package installs (the unversioned
// name belongs to the development package only).
constexpr const char* kLibrary = "libcurl.so.4";

template <class F>
bool Bind(void* handle, const char* name, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

Error Fill() {
  // Never unloaded: handles and callbacks may outlive any one user.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Error::New(std::string("load libcurl: ") + (why != nullptr ? why : kLibrary));
  }
  std::string missing;
  Bind(handle, "curl_global_init", table.global_init, missing);
  Bind(handle, "curl_easy_init", table.easy_init, missing);
  Bind(handle, "curl_easy_cleanup", table.easy_cleanup, missing);
  Bind(handle, "curl_easy_setopt", table.easy_setopt, missing);
  Bind(handle, "curl_easy_getinfo", table.easy_getinfo, missing);
  Bind(handle, "curl_easy_perform", table.easy_perform, missing);
  Bind(handle, "curl_easy_strerror", table.easy_strerror, missing);
  Bind(handle, "curl_easy_escape", table.easy_escape, missing);
  Bind(handle, "curl_free", table.free, missing);
  Bind(handle, "curl_multi_init", table.multi_init, missing);
  Bind(handle, "curl_multi_cleanup", table.multi_cleanup, missing);
  Bind(handle, "curl_multi_add_handle", table.multi_add_handle, missing);
  Bind(handle, "curl_multi_remove_handle", table.multi_remove_handle, missing);
  Bind(handle, "curl_multi_perform", table.multi_perform, missing);
  Bind(handle, "curl_multi_poll", table.multi_poll, missing);
  Bind(handle, "curl_multi_wakeup", table.multi_wakeup, missing);
  Bind(handle, "curl_multi_info_read", table.multi_info_read, missing);
  Bind(handle, "curl_multi_strerror", table.multi_strerror, missing);
  Bind(handle, "curl_slist_append", table.slist_append, missing);
  Bind(handle, "curl_slist_free_all", table.slist_free_all, missing);
  Bind(handle, "curl_url", table.url, missing);
  Bind(handle, "curl_url_cleanup", table.url_cleanup, missing);
  Bind(handle, "curl_url_set", table.url_set, missing);
  Bind(handle, "curl_url_get", table.url_get, missing);
  if (!missing.empty()) return Error::New("load libcurl: " + missing + " missing (libcurl 7.84 or later is needed)");
  return {};
}

#else

Error Fill() {
  table = Api{&::curl_global_init,         &::curl_easy_init,       &::curl_easy_cleanup,
              &::curl_easy_setopt,         &::curl_easy_getinfo,    &::curl_easy_perform,
              &::curl_easy_strerror,       &::curl_easy_escape,     &::curl_free,
              &::curl_multi_init,          &::curl_multi_cleanup,   &::curl_multi_add_handle,
              &::curl_multi_remove_handle, &::curl_multi_perform,   &::curl_multi_poll,
              &::curl_multi_wakeup,        &::curl_multi_info_read, &::curl_multi_strerror,
              &::curl_slist_append,        &::curl_slist_free_all,  &::curl_url,
              &::curl_url_cleanup,         &::curl_url_set,         &::curl_url_get};
  return {};
}

#endif

}  // namespace

Error Load() {
  static std::once_flag once;
  static Error outcome;
  std::call_once(once, [] {
    outcome = Fill();
    if (!outcome && table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) outcome = Error::New("curl global init failed");
  });
  return outcome;
}

const Api& Functions() { return table; }

}  // namespace zelvik::net::curl
