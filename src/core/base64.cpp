// Base64 encoding and decoding.
#include "core/base64.h"

namespace zelvik {

std::string Base64Encode(std::string_view data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((data.size() + 2) / 3));
  std::size_t i = 0;
  // Each whole three-byte group becomes four digits, so input whose length is a multiple of three
  // gets no padding.
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  // One leftover byte gives two digits and "==", two give three digits and "=": "M" (0x4D) yields
  // digits 19 and 16, so "TQ==".
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace zelvik

namespace zelvik {

namespace {

int decodeDigit(char c, bool urlSafe) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (urlSafe ? '-' : '+')) return 62;
  if (c == (urlSafe ? '_' : '/')) return 63;
  return -1;
}

// Decodes digits without padding; a final group of one digit cannot hold a byte.
bool decodeDigits(std::string_view text, bool urlSafe, std::string& out) {
  // Four digits carry three bytes, three carry two and two carry one, but a lone digit holds only
  // six bits.
  if (text.size() % 4 == 1) return false;
  out.clear();
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int digit = decodeDigit(c, urlSafe);
    if (digit < 0) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(digit);
    bits += 6;
    // Each time eight bits are buffered one byte is emitted; the two or four bits left after the
    // last digit are discarded.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

}  // namespace

bool Base64Decode(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return decodeDigits(text.substr(0, text.size() - padding), false, out);
}

// There is no multiple-of-four rule here, and any '=' is rejected because it is not a digit of
// this alphabet.
bool Base64URLDecode(std::string_view text, std::string& out) { return decodeDigits(text, true, out); }

}  // namespace zelvik
