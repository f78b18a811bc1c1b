/*
 * Implements the case-insensitive header list and the check that a list is fit to send. Each
 * operation scans the vector in order with EqualFoldASCII, which folds only ASCII A to Z, so Get
 * returns the earliest match. Set leaves one entry per name at the place of the first, while Add
 * appends repeats as an answer may carry them.
 */
#include "net/headers.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace zelvik::net {

namespace {

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 folds an upper-case letter onto its lower-case one, so one range test covers both
  // cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The c != 0 test is needed because strchr also finds the string's terminating NUL, which would
  // otherwise count as a token character.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

}  // namespace

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

void Headers::Set(std::string name, std::string value) {
  auto first =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return EqualFoldASCII(e.first, name); });
  if (first == entries_.end()) {
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  *first = Entry(std::move(name), std::move(value));
  // `name` was moved into the entry, so later duplicates are compared against the stored name
  // through its index; [Accept: a, X: b, ACCEPT: c] after Set("accept", "d") becomes [accept: d,
  // X: b].
  auto keep = first - entries_.begin();
  entries_.erase(std::remove_if(entries_.begin() + keep + 1, entries_.end(),
                                [&](const Entry& e) { return EqualFoldASCII(e.first, entries_[keep].first); }),
                 entries_.end());
}

void Headers::Add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::SetAll(const ExtraHeaders& extra) {
  for (const auto& [name, value] : extra) Set(name, value);
}

void Headers::Del(std::string_view name) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return EqualFoldASCII(e.first, name); }),
      entries_.end());
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& e : entries_) {
    if (EqualFoldASCII(e.first, name)) return e.second;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return EqualFoldASCII(e.first, name); });
}

Error ValidateHeaders(const Headers& headers) {
  for (const auto& [name, value] : headers.Entries()) {
    bool nameOK = !name.empty() && std::all_of(name.begin(), name.end(),
                                               [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
    if (!nameOK) return Error::New("invalid header field name " + text::Quote(name), ErrorKind::InvalidInput);
    // The explicit length 3 keeps NUL in the set; a plain literal would end before it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return Error::New("invalid header field value for " + text::Quote(name), ErrorKind::InvalidInput);
    }
  }
  return {};
}

}  // namespace zelvik::net
