// libcurl, reached through a table of its functions that is filled the first time a request
// is made. Most runs of the program (console commands, the interface until a screen asks a
// service something) make no request at all, and linking libcurl would have every one of
// them map it and the dozens of libraries it pulls in (TLS, Kerberos, LDAP, SSH, ...) at
// start. Only the HTTP client includes this; after it, the usual curl_* names call through
// the table, so the client reads like ordinary libcurl code.
#pragma once

#include <curl/curl.h>

#include "core/error.h"

namespace zelvik::net::curl {

struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_escape) easy_escape;
  decltype(&::curl_free) free;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
};

// Loads libcurl and runs its global initialisation, once per process; later calls return
// the first outcome. After no error, Functions() may be used.
Error Load();

// The loaded table. Only valid after Load() returned no error.
const Api& Functions();

}  // namespace zelvik::net::curl

// The client's calls go through the table. curl.h may define some of these names as
// macros of its own (type checks); they are replaced here.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_global_init(...) ::zelvik::net::curl::Functions().global_init(__VA_ARGS__)
#define curl_easy_init(...) ::zelvik::net::curl::Functions().easy_init(__VA_ARGS__)
#define curl_easy_cleanup(...) ::zelvik::net::curl::Functions().easy_cleanup(__VA_ARGS__)
#define curl_easy_setopt(...) ::zelvik::net::curl::Functions().easy_setopt(__VA_ARGS__)
#define curl_easy_getinfo(...) ::zelvik::net::curl::Functions().easy_getinfo(__VA_ARGS__)
#define curl_easy_perform(...) ::zelvik::net::curl::Functions().easy_perform(__VA_ARGS__)
#define curl_easy_strerror(...) ::zelvik::net::curl::Functions().easy_strerror(__VA_ARGS__)
#define curl_easy_escape(...) ::zelvik::net::curl::Functions().easy_escape(__VA_ARGS__)
#define curl_free(...) ::zelvik::net::curl::Functions().free(__VA_ARGS__)
#define curl_multi_init(...) ::zelvik::net::curl::Functions().multi_init(__VA_ARGS__)
#define curl_multi_cleanup(...) ::zelvik::net::curl::Functions().multi_cleanup(__VA_ARGS__)
#define curl_multi_add_handle(...) ::zelvik::net::curl::Functions().multi_add_handle(__VA_ARGS__)
#define curl_multi_remove_handle(...) ::zelvik::net::curl::Functions().multi_remove_handle(__VA_ARGS__)
#define curl_multi_perform(...) ::zelvik::net::curl::Functions().multi_perform(__VA_ARGS__)
#define curl_multi_poll(...) ::zelvik::net::curl::Functions().multi_poll(__VA_ARGS__)
#define curl_multi_wakeup(...) ::zelvik::net::curl::Functions().multi_wakeup(__VA_ARGS__)
#define curl_multi_info_read(...) ::zelvik::net::curl::Functions().multi_info_read(__VA_ARGS__)
#define curl_multi_strerror(...) ::zelvik::net::curl::Functions().multi_strerror(__VA_ARGS__)
#define curl_slist_append(...) ::zelvik::net::curl::Functions().slist_append(__VA_ARGS__)
#define curl_slist_free_all(...) ::zelvik::net::curl::Functions().slist_free_all(__VA_ARGS__)
#define curl_url(...) ::zelvik::net::curl::Functions().url(__VA_ARGS__)
#define curl_url_cleanup(...) ::zelvik::net::curl::Functions().url_cleanup(__VA_ARGS__)
#define curl_url_set(...) ::zelvik::net::curl::Functions().url_set(__VA_ARGS__)
#define curl_url_get(...) ::zelvik::net::curl::Functions().url_get(__VA_ARGS__)
