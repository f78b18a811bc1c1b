// UTF-8 <-> UTF-16 for the wide-character Windows API: the one conversion every Windows
// source uses (the program's strings are UTF-8 everywhere else).
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace zelvik::platform {

// Invalid sequences become U+FFFD in either direction, as the system converter does.
std::string WideToUTF8(std::wstring_view wide);
std::wstring UTF8ToWide(std::string_view text);

}  // namespace zelvik::platform
#endif
