// Opening libraries with LoadLibrary.
#include <windows.h>

#include "core/shared_library.h"

namespace zelvik {

Result<SharedLibrary> SharedLibrary::Open(std::initializer_list<const char*> names) {
  DWORD code = 0;
  for (const char* name : names) {
    // Only the system's and the program's own folders are searched, never the current
    // folder, where anyone could leave a library of that name.
    if (HMODULE handle = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
      SharedLibrary library;
      library.handle_ = reinterpret_cast<void*>(handle);
      library.name_ = name;
      return library;
    }
    if (code == 0) code = GetLastError();
  }
  return Error::New(
      "load " + std::string(names.size() > 0 ? *names.begin() : "library") + ": error " + std::to_string(code),
      ErrorKind::NotFound);
}

void* SharedLibrary::find(const char* symbol) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), symbol));
}

}  // namespace zelvik
