// Fills the libcurl table: on POSIX systems by loading the library the first time it is
// needed; on Windows from the library the program is linked with.
#include "net/curl_library.h"

#include <mutex>
#include <string>

#include "core/shared_library.h"

namespace zelvik::net::curl {

namespace {

// Zero-initialised, so every pointer is null until Fill runs; Fill writes it only inside Load's
// call_once, and it is only read afterwards through Functions.
Api table{};

#ifndef _WIN32

// Opens the library by the name of its ABI and binds each symbol into the table by name; Bind
// records names it cannot find instead of failing at once, so the error below lists every missing
// function together.
Error Fill() {
  // The name of the library's ABI, the one its runtime package installs.
  auto library = SharedLibrary::Open({"libcurl.so.4"});
  // A library that cannot be opened is reported before any symbol is looked up.
  if (!library.ok()) return Wrap(library.error(), "load libcurl");
  auto& lib = library.value();
  lib.Bind("curl_global_init", table.global_init);
  lib.Bind("curl_easy_init", table.easy_init);
  lib.Bind("curl_easy_cleanup", table.easy_cleanup);
  lib.Bind("curl_easy_setopt", table.easy_setopt);
  lib.Bind("curl_easy_getinfo", table.easy_getinfo);
  lib.Bind("curl_easy_perform", table.easy_perform);
  lib.Bind("curl_easy_strerror", table.easy_strerror);
  lib.Bind("curl_easy_escape", table.easy_escape);
  lib.Bind("curl_free", table.free);
  lib.Bind("curl_multi_init", table.multi_init);
  lib.Bind("curl_multi_cleanup", table.multi_cleanup);
  lib.Bind("curl_multi_add_handle", table.multi_add_handle);
  lib.Bind("curl_multi_remove_handle", table.multi_remove_handle);
  lib.Bind("curl_multi_perform", table.multi_perform);
  lib.Bind("curl_multi_poll", table.multi_poll);
  lib.Bind("curl_multi_wakeup", table.multi_wakeup);
  lib.Bind("curl_multi_info_read", table.multi_info_read);
  lib.Bind("curl_multi_strerror", table.multi_strerror);
  lib.Bind("curl_slist_append", table.slist_append);
  lib.Bind("curl_slist_free_all", table.slist_free_all);
  lib.Bind("curl_url", table.url);
  lib.Bind("curl_url_cleanup", table.url_cleanup);
  lib.Bind("curl_url_set", table.url_set);
  lib.Bind("curl_url_get", table.url_get);
  if (!lib.Missing().empty()) {
    return Error::New("load libcurl: " + lib.Missing() + " missing (libcurl 7.84 or later is needed)");
  }
  return {};
}

#else

// With libcurl linked in, the table takes the addresses of the linked functions in the member
// order of Api, so this branch cannot fail.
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

// std::call_once makes concurrent first requests load and initialise only once; the static outcome
// is returned unchanged on every later call, so a failed load is never retried.
Error Load() {
  static std::once_flag once;
  static Error outcome;
  std::call_once(once, [] {
    outcome = Fill();
    // Global initialisation runs only when every function was bound, since an incomplete table
    // cannot be called through.
    if (!outcome && table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) outcome = Error::New("curl global init failed");
  });
  return outcome;
}

const Api& Functions() { return table; }

}  // namespace zelvik::net::curl
