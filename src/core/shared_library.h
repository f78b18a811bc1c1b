// A system library opened while the program runs rather than linked: for the large ones most
// runs never use (the HTTP stack, the cryptography library, the zip reader, the desktop
// keyring). Linked, each would be mapped and relocated, with everything it pulls in, at
// every start — even for `zelvik version`.
#pragma once

#include <initializer_list>
#include <string>

#include "core/error.h"

namespace zelvik {

class SharedLibrary {
 public:
  // The first of `names` that opens (the names of the library's ABI, such as
  // "libcurl.so.4"; the unversioned name belongs to development packages only). A library
  // once opened is never closed: its threads, handles and callbacks may outlive any user.
  static Result<SharedLibrary> Open(std::initializer_list<const char*> names);

  SharedLibrary() = default;

  // Looks `symbol` up into `slot` (a function pointer). The first symbol that is missing is
  // remembered in Missing(); `slot` is then null.
  template <class F>
  void Bind(const char* symbol, F& slot) {
    slot = reinterpret_cast<F>(find(symbol));
    if (slot == nullptr && missing_.empty()) missing_ = symbol;
  }

  // The first symbol Bind did not find; empty when every one was there.
  const std::string& Missing() const { return missing_; }

  // The name the library was opened under.
  const std::string& Name() const { return name_; }

 private:
  void* find(const char* symbol) const;

  void* handle_ = nullptr;
  std::string name_;
  std::string missing_;
};

}  // namespace zelvik
