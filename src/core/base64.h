// Standard Base64 (RFC 4648 alphabet, with padding) for code below the crypto layer, such
// as the terminal clipboard sequence, which cannot reach the OpenSSL-backed encoder.
#pragma once

#include <string>
#include <string_view>

namespace zelvik {

std::string Base64Encode(std::string_view data);

}  // namespace zelvik
