// The libcurl side of Client. Each request gets its own easy handle driven by its own
// multi handle, so the calling thread can sleep in curl_multi_poll and be woken by
// curl_multi_wakeup the moment the context ends, while write callbacks still run on the
// calling thread.
#include "net/client.h"

#include "net/curl_library.h"

#include "core/io_guard.h"
#include "core/text.h"
#include "net/bounds.h"
#include "net/redirect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text.h"

namespace zelvik::net {

namespace {

// libcurl is loaded on first use (see net/curl_library.h); every entry point below calls
// this before any curl function.
Error EnsureGlobalInit() { return curl::Load(); }

// Loopback is never sent through a proxy (as browsers and most clients do), whatever the
// proxy variables say; hosts listed in no_proxy keep their meaning.
const std::string& NoProxyList() {
  static const std::string list = [] {
    std::string out = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
        out.append(",").append(v);
        break;
      }
    }
    return out;
  }();
  return list;
}

ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::ConnectionRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
      return ErrorKind::UnexpectedEOF;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::InvalidInput;
    default:
      return ErrorKind::Generic;
  }
}

Error TransportError(CURLcode code, const char* detail) {
  std::string message = (detail != nullptr && *detail != '\0') ? detail : curl_easy_strerror(code);
  if (KindOf(code) == ErrorKind::UnexpectedEOF) message = "unexpected EOF: " + message;
  return Error::New(std::move(message), KindOf(code));
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// What the callbacks share with the loop in Client::Stream.
struct Transfer {
  CURL* easy = nullptr;
  BodySink* sink = nullptr;
  ResponseHead head;
  bool headDelivered = false;
  bool stoppedBySink = false;
  // Set when redirects are ours to follow: the answer that names one ends the exchange.
  bool watchRedirects = false;
  std::string redirectLocation;
  int redirectStatus = 0;

  bool DeliverHead() {
    if (headDelivered) return !stoppedBySink;
    headDelivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    if (!sink->OnHead(head)) stoppedBySink = true;
    return !stoppedBySink;
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The end of one answer's head: a redirect we follow ends the exchange here, before
    // its body reaches the sink.
    if (t.watchRedirects) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      const bool followed = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      if (followed && t.head.headers.Has("Location")) {
        t.redirectLocation = t.head.headers.Get("Location");
        t.redirectStatus = static_cast<int>(status);
        return 0;
      }
    }
  } else if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim 1xx): forget earlier headers.
    t.head.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.head.headers.Add(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.DeliverHead()) return 0;
  if (!t.sink->OnBody(std::string_view(data, size * count))) {
    t.stoppedBySink = true;
    return 0;  // makes curl end the transfer
  }
  return size * count;
}

std::unique_ptr<curl_slist, SlistDeleter> HeaderList(const Headers& headers) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    if (auto* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : headers.Entries()) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // A body above 1 KiB would otherwise wait for "100 Continue", which many servers never send.
  if (!headers.Has("Expect")) append("Expect:");
  return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

class CollectingSink : public BodySink {
 public:
  explicit CollectingSink(std::size_t cap) : cap_(cap) {}
  bool OnHead(const ResponseHead& head) override {
    response.status = head.status;
    response.headers = head.headers;
    return true;
  }
  bool OnBody(std::string_view bytes) override {
    if (cap_ > 0 && response.body.size() + bytes.size() > cap_) {
      response.body.append(bytes.substr(0, cap_ - response.body.size()));
      response.truncated = true;
      return false;
    }
    response.body.append(bytes);
    return true;
  }
  Response response;

 private:
  std::size_t cap_;
};

}  // namespace

Error ValidateRequest(const Request& request) {
  if (auto err = EnsureGlobalInit()) return err;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Error::New("out of memory");
  if (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    return Error::New("invalid URL " + text::Quote(request.url), ErrorKind::InvalidInput);
  }
  char* scheme = nullptr;
  std::string schemeText;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
    schemeText = scheme;
    curl_free(scheme);
  }
  if (schemeText != "http" && schemeText != "https") {
    return Error::New("unsupported protocol scheme " + text::Quote(schemeText), ErrorKind::InvalidInput);
  }
  if (request.method.empty() || request.method.find_first_of(" \r\n\t") != std::string::npos) {
    return Error::New("invalid method " + text::Quote(request.method), ErrorKind::InvalidInput);
  }
  return ValidateHeaders(request.headers);
}

Result<RedirectTarget> ResolveRedirect(std::string_view from, std::string_view location) {
  if (auto err = EnsureGlobalInit()) return err;
  std::unique_ptr<CURLU, UrlDeleter> base(curl_url());
  std::unique_ptr<CURLU, UrlDeleter> target(curl_url());
  if (!base || !target) return Error::New("out of memory");
  const std::string fromText(from);
  const std::string locationText(location);
  if (curl_url_set(base.get(), CURLUPART_URL, fromText.c_str(), 0) != CURLUE_OK ||
      curl_url_set(target.get(), CURLUPART_URL, fromText.c_str(), 0) != CURLUE_OK) {
    return Error::New("invalid URL " + text::Quote(from), ErrorKind::InvalidInput);
  }
  // Set on a handle that holds a URL already, a relative location is resolved against it.
  if (curl_url_set(target.get(), CURLUPART_URL, locationText.c_str(), 0) != CURLUE_OK) {
    return Error::New("invalid redirect location " + text::Quote(location), ErrorKind::InvalidInput);
  }
  auto part = [](CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(url, which, &value, flags) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    return out;
  };
  RedirectTarget result;
  result.url = part(target.get(), CURLUPART_URL);
  const std::string fromScheme = text::ToLower(part(base.get(), CURLUPART_SCHEME));
  const std::string toScheme = text::ToLower(part(target.get(), CURLUPART_SCHEME));
  if (fromScheme == "https" && toScheme == "http") {
    return Error::New("redirect from https to http refused: " + text::Quote(result.url), ErrorKind::InvalidInput);
  }
  result.sameOrigin =
      fromScheme == toScheme &&
      text::ToLower(part(base.get(), CURLUPART_HOST)) == text::ToLower(part(target.get(), CURLUPART_HOST)) &&
      part(base.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == part(target.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return result;
}

Result<Response> Client::Do(const Context& ctx, const Request& request, std::size_t maxBodyBytes) const {
  const bool ownLimit = maxBodyBytes == 0;
  CollectingSink sink(ownLimit ? kMaxWholeBodyBytes : maxBodyBytes);
  if (auto err = Stream(ctx, request, sink)) return err;
  // An error answer is only ever shown in part, so its beginning is enough.
  if (ownLimit && sink.response.truncated && sink.response.status < 400) {
    return Error::New("read body: answer larger than " + std::to_string(kMaxWholeBodyBytes >> 20) + " MiB",
                      ErrorKind::InvalidInput);
  }
  return std::move(sink.response);
}

namespace {

// The headers a request keeps when a redirect leads to another origin: nothing that could
// identify or authorise us there (keys, tokens, cookies, a service's own headers).
bool KeptAcrossOrigins(std::string_view name) {
  for (std::string_view kept :
       {"Accept", "Accept-Encoding", "Accept-Language", "Cache-Control", "Content-Type", "User-Agent", "Expect"}) {
    if (EqualFoldASCII(name, kept)) return true;
  }
  return false;
}

// One exchange without following redirects; a redirect to follow is left in `redirect`
// (empty otherwise) without reaching the sink.
Error StreamOnce(const ClientOptions& options, const Context& ctx, const Request& request, BodySink& sink,
                 std::string& redirect, int& redirectStatus) {
  if (auto err = ValidateRequest(request)) return err;
  if (ctx.Done()) return ctx.Err();

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Error::New("curl init failed");
  auto headerList = HeaderList(request.headers);

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.sink = &sink;
  transfer.watchRedirects = options.followRedirects;
  char errorText[CURL_ERROR_SIZE] = {0};

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, NoProxyList().c_str());
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  if (options.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  }
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return Error::New("curl multi add failed");

  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // Registered after the multi handle exists and removed (waiting for a running call)
    // before it goes away.
    CURLM* m = multi.get();
    auto wake = ctx.OnDone([m] { curl_multi_wakeup(m); });
    int running = 1;
    while (true) {
      CURLMcode mc = curl_multi_perform(m, &running);
      if (mc != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        std::snprintf(errorText, sizeof errorText, "%s", curl_multi_strerror(mc));
        finished = true;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      if (finished || transfer.stoppedBySink || ctx.Done()) break;
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
  }
  curl_multi_remove_handle(multi.get(), h);

  if (!transfer.redirectLocation.empty() && !ctx.Done()) {
    redirect = std::move(transfer.redirectLocation);
    redirectStatus = transfer.redirectStatus;
    return {};
  }
  if (transfer.stoppedBySink) return {};
  if (ctx.Done() && !(finished && result == CURLE_OK)) return ctx.Err();
  if (result != CURLE_OK) return TransportError(result, errorText);
  // An answer without a body never reached the write callback.
  transfer.DeliverHead();
  return {};
}

}  // namespace

Error Client::Stream(const Context& ctx, const Request& request, BodySink& sink) const {
  AssertNotOnLoopThread("net::Client (Do, Stream)");
  std::optional<Request> redirected;
  const Request* current = &request;
  for (long followed = 0;; ++followed) {
    std::string location;
    int status = 0;
    if (auto err = StreamOnce(options_, ctx, *current, sink, location, status)) return err;
    if (location.empty()) return {};
    if (followed >= options_.maxRedirects) {
      return Error::New("stopped after " + std::to_string(followed) + " redirects", ErrorKind::InvalidInput);
    }
    auto target = ResolveRedirect(current->url, location);
    if (!target.ok()) return target.error();
    Request next = *current;
    next.url = target.value().url;
    // As browsers do: 303 asks for a GET of the new place, and a POST answered by 301 or
    // 302 becomes one too; 307 and 308 repeat the request as it was.
    if ((status == 303 && next.method != "HEAD") || ((status == 301 || status == 302) && next.method == "POST")) {
      next.method = "GET";
      next.body.reset();
      next.headers.Del("Content-Type");
    }
    if (!target.value().sameOrigin) {
      Headers kept;
      for (const auto& [name, value] : next.headers.Entries()) {
        if (KeptAcrossOrigins(name)) kept.Add(name, value);
      }
      next.headers = std::move(kept);
    }
    redirected = std::move(next);
    current = &*redirected;
  }
}

Error DialTCP(const Context& ctx, std::string_view hostPort, std::chrono::milliseconds limit) {
  if (auto err = EnsureGlobalInit()) return err;
  if (ctx.Done()) return ctx.Err();
  if (hostPort.empty() || hostPort.find_first_of("/?#@ \t\r\n") != std::string_view::npos) {
    return Error::New("dial: invalid address " + text::Quote(hostPort), ErrorKind::InvalidInput);
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Error::New("curl init failed");
  std::string url = "http://" + std::string(hostPort) + "/";
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, limit.count())));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) return Wrap(TransportError(result, errorText), "dial tcp " + std::string(hostPort));
  return {};
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Without libcurl the request this body is for fails with the load error.
  if (EnsureGlobalInit()) return {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::string out;
  auto escape = [&](const std::string& s) {
    char* e = curl_easy_escape(easy.get(), s.data(), static_cast<int>(s.size()));
    if (e != nullptr) {
      out.append(e);
      curl_free(e);
    }
  };
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    escape(key);
    out.push_back('=');
    escape(value);
  }
  return out;
}

}  // namespace zelvik::net
