// Base64 (RFC 4648) for code below the crypto layer: the standard alphabet with padding
// (the terminal clipboard sequence) and the URL-safe alphabet without padding (the parts
// of a JSON Web Token).
#pragma once

#include <string>
#include <string_view>

namespace zelvik {

std::string Base64Encode(std::string_view data);

// Standard alphabet; the length must be a multiple of four with "=" padding at the end.
// Returns false (and leaves `out` unspecified) on any other input.
bool Base64Decode(std::string_view text, std::string& out);

// URL-safe alphabet ("-" and "_"), no padding. Returns false on any other input.
bool Base64URLDecode(std::string_view text, std::string& out);

}  // namespace zelvik
