// The store's JSON file encoding.
#include "store/json_file.h"

namespace zelvik::store {

std::string EncodeFile(const Json& value) {
  const std::string text = json::Dump(value, 2);
  std::string out;
  out.reserve(text.size() + 1);
  // Outside strings JSON never contains these characters, so escaping them everywhere in
  // the text only touches string contents.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  out += '\n';
  return out;
}

}  // namespace zelvik::store
