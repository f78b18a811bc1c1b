// Opening libraries with the dynamic loader.
#include <dlfcn.h>

#include "core/shared_library.h"

namespace zelvik {

Result<SharedLibrary> SharedLibrary::Open(std::initializer_list<const char*> names) {
  std::string why;
  for (const char* name : names) {
    // Local: the library's symbols stay out of the program's namespace, so two versions of
    // one library (one pulled in by another library) cannot be mixed up.
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
      SharedLibrary library;
      library.handle_ = handle;
      library.name_ = name;
      return library;
    }
    const char* error = dlerror();
    if (why.empty()) why = error != nullptr ? error : name;
  }
  return Error::New("load " + std::string(names.size() > 0 ? *names.begin() : "library") + ": " + why,
                    ErrorKind::NotFound);
}

void* SharedLibrary::find(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

}  // namespace zelvik
