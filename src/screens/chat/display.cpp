#include "screens/chat/display.h"

#include <cctype>

#include "core/text.h"
#include "ui/style/sanitize.h"

namespace zelvik::screens::chat {

std::string stripANSI(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';' || text[j] == '?'))
        ++j;
      if (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) {
        i = j + 1;
        continue;
      }
    } else if (next == ']') {
      auto bell = text.find('\x07', i + 2);
      if (bell != std::string_view::npos) {
        i = bell + 1;
        continue;
      }
    } else if ((next >= 0x40 && next <= 0x5A) || (next >= 0x5C && next <= 0x5F)) {
      i += 2;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string displayText(std::string_view text) {
  auto clean = ui::SanitizeForDisplay(text);
  if (clean.find('\t') == std::string::npos) return clean;
  std::string out;
  out.reserve(clean.size() + 16);
  for (char c : clean) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string chatErrorText(std::string_view providerID, std::string_view message) {
  auto msg = stripANSI(message);
  auto lower = text::ToLower(msg);
  bool dust = providerID == "dust";
  if (text::Contains(lower, "unauthorized_client") || text::Contains(lower, "unauthorized client")) {
    return "Server rejected this client type (unauthorized_client). This is not an API key issue.";
  }
  if (text::Contains(msg, "429")) {
    if (msg.starts_with("Dust 429:")) return msg;
    if (dust) {
      return "Dust rate-limited the request (429). OAuth session is active; this is not a programmatic credits issue. "
             "Wait a moment and retry.";
    }
    return "API rate limit or credits exhausted (429).";
  }
  if (text::Contains(msg, "502") || text::Contains(msg, "503") || text::Contains(msg, "504")) {
    return msg + " [!] Temporary provider outage. Auto-retry was attempted once.";
  }
  if (text::Contains(msg, "401") || text::Contains(msg, "authorization") || text::Contains(msg, "unauthorized")) {
    return msg + (dust ? " [!] Dust: sign in again (open Dust provider in picker)" : " [!] Check API key (Ctrl+P)");
  }
  return msg;
}

}  // namespace zelvik::screens::chat
