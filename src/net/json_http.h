// JSON over HTTP for providers: a JSON POST, a JSON GET and a POST answered by a
// server-sent event stream read line by line. Error answers become HTTPStatusError with a
// readable text; every other failure is wrapped with the step that failed ("http do: ...")
// and keeps its cause, so callers can still test for cancellation or a status.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "net/client.h"
#include "net/headers.h"

namespace zelvik::net {

// The overall limit (connect, send, read the whole answer) of clients made by NewClient.
inline constexpr std::chrono::seconds DefaultTimeout{30};

inline constexpr std::string_view kUserAgent = "python-httpx/0.27.0";

Client NewClient();

// POSTs `body` as JSON. Below status 400 the first JSON value of the answer is decoded
// into `destination` when one is given; from 400 up the answer becomes an HTTPStatusError.
Error PostJSON(const Context& ctx, const Client& client, const std::string& url, const ExtraHeaders& headers,
               const Json& body, Json* destination);

// GETs `url` and decodes its JSON answer into `destination`.
Error GetJSON(const Context& ctx, const Client& client, const std::string& url, const ExtraHeaders& headers,
              Json& destination);

// Called with each event payload (the text after "data:", trimmed). An error stops the
// stream and is returned by StreamChatRequest.
using PayloadHandler = std::function<Error(std::string_view payload)>;

// POSTs `body` and reads the answer as an event stream until "[DONE]", its end, an error
// or the context's end. A stream has no time limit of its own; only `ctx` bounds it.
Error StreamChatRequest(const Context& ctx, const std::string& url, const ExtraHeaders& headers, const Json& body,
                        const PayloadHandler& onPayload);

}  // namespace zelvik::net
