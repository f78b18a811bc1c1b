// Answers to a stream request that are not event streams. A service may ignore
// "stream": true and send the whole completion as one JSON document; that answer is
// handed on whole. Text that is neither (an HTML page from a proxy or a login portal)
// is an error naming the status and the content type, never an empty answer.
#pragma once

#include <functional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "net/headers.h"
#include "net/json_http.h"

namespace zelvik::net {

// Called with the answer of a stream request that came as one JSON document (content
// type application/json), read whole up to kMaxWholeBodyBytes.
using WholeAnswerHandler = std::function<Error(const Json& answer)>;

// StreamChatRequest that hands a whole JSON answer to `onWholeAnswer`. Without that
// handler (the shorter form) such an answer is an error naming the status and content type.
Error StreamChatRequest(const Context& ctx, const std::string& url, const ExtraHeaders& headers, const Json& body,
                        const PayloadHandler& onPayload, const WholeAnswerHandler& onWholeAnswer);

// "answer is not JSON (HTTP 200, content type "text/html")": what a caller reports for an
// answer it cannot decode, instead of the JSON reader's own words.
Error NotJSONError(int status, const Headers& headers);

}  // namespace zelvik::net
