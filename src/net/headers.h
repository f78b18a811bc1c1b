// HTTP header lists. Names compare without regard to case ("content-type" is
// "Content-Type"), and setting a header replaces every earlier value of that name, so a
// caller's own headers, applied after the fixed ones, win.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace zelvik::net {

// Headers a caller adds to every request of a service (from its configuration).
using ExtraHeaders = std::map<std::string, std::string>;

bool EqualFoldASCII(std::string_view a, std::string_view b);

class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Replaces every header named `name` (any case) by this one, at the place of the first.
  void Set(std::string name, std::string value);
  // Appends another value (answers may repeat a header).
  void Add(std::string name, std::string value);
  // Applies every header of `extra` with Set.
  void SetAll(const ExtraHeaders& extra);
  void Del(std::string_view name);

  // The first value of `name`, empty when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;

  const std::vector<Entry>& Entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

// A header name must be an HTTP token and a value must not hold CR, LF or NUL: anything
// else could smuggle extra headers or a second request onto the wire.
Error ValidateHeaders(const Headers& headers);

}  // namespace zelvik::net
