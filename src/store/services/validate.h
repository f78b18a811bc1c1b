// Checks on a custom service entry before it is saved or turned into a provider.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "net/url.h"
#include "store/services/config.h"

namespace zelvik::store::services {

// 2 to 64 characters: a lower-case letter or digit, then lower-case letters, digits, "_"
// or "-".
bool ValidID(std::string_view id);

// The first failing rule: identifier, display name, base address present, base address an
// http(s) address with a host (net::IsHTTPURL), base address https (plain http only for
// this machine: localhost, 127.0.0.0/8, [::1]).
Error ValidateEntry(const ServiceEntry& entry);

// A pasted endpoint turned into a base address: scheme added when missing ("https://"),
// one trailing "/" and a known endpoint suffix (/v1/messages, /chat/completions,
// /completions, /models, /messages) removed.
std::string NormalizeBaseURL(std::string_view text);

// Model identifiers typed as a list: separated by commas, semicolons, spaces or line
// breaks; empty items and repeats dropped, the order kept.
std::vector<std::string> ParseModelList(std::string_view text);

// Loopback "http://" addresses are the one exception to https.
using net::IsLoopbackHTTP;

}  // namespace zelvik::store::services
