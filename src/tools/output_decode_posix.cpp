// The console character set on POSIX systems is the locale's (LC_ALL, LC_CTYPE, LANG),
// read without changing the program's own locale.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <string>

#include "core/text.h"
#include "tools/output_decode.h"

namespace zelvik::tools {

std::string DecodeCharset(std::string_view bytes, const char* charset) {
  iconv_t cd = ::iconv_open("UTF-8", charset);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is the failure value iconv_open documents.
  if (cd == reinterpret_cast<iconv_t>(-1)) return text::ToValidUTF8(bytes);
  std::string out;
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement character, then go on.
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return text::ToValidUTF8(out);
}

std::string DecodeConsoleBytes(std::string_view bytes) {
  locale_t environmentLocale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
  if (environmentLocale == nullptr) return text::ToValidUTF8(bytes);
  std::string charset = ::nl_langinfo_l(CODESET, environmentLocale);
  ::freelocale(environmentLocale);
  return DecodeCharset(bytes, charset.c_str());
}

}  // namespace zelvik::tools
