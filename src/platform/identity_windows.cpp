// Host and account names on Windows.
#include <windows.h>

#include "platform/folders.h"
#include "platform/identity.h"
#include "platform/utf16.h"

namespace zelvik::platform {

namespace detail {
std::string AccountName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  // On success GetUserNameW sets size to the count including the terminating null, hence the size
  // - 1 below.
  if (!GetUserNameW(name, &size) || size == 0) return {};
  return WideToUTF8(std::wstring_view(name, size - 1));
}
}  // namespace detail

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  // Here, unlike GetUserNameW, success leaves size as the count without the null, so nothing is
  // subtracted.
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return {};
  return WideToUTF8(std::wstring_view(name, size));
}

}  // namespace zelvik::platform
