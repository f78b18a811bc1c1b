/*
 * Helpers shared by the screens: a display name for each screen identifier, a command that wraps a
 * navigation request in a NavMsg for the root to route, and the test for the key that shows or
 * hides the hidden beta providers.
 */
#include "screens/msgs.h"

#include "core/text.h"

namespace zelvik::screens {

// An identifier with no case here, such as ScreenNone or the value 11 that the enum skips, gets
// "Unknown" rather than an error.
const char* ScreenName(int id) {
  switch (id) {
    case ScreenWelcome:
      return "Welcome";
    case ScreenWorkspace:
      return "Workspace";
    case ScreenServicePicker:
      return "Service picker";
    case ScreenDustAuth:
      return "Dust sign-in";
    case ScreenAPIKey:
      return "API key";
    case ScreenModelPicker:
      return "Model picker";
    case ScreenChat:
      return "Chat";
    case ScreenSessions:
      return "Sessions";
    case ScreenSettings:
      return "Settings";
    case ScreenDoctor:
      return "Doctor";
    case ScreenServiceForm:
      return "Service form";
    case ScreenProxySetup:
      return "Local proxy setup";
    case ScreenSkills:
      return "Skills";
    default:
      return "Unknown";
  }
}

ui::Cmd NavigateTo(int screen) { return ui::Yield(NavMsg{screen}); }

bool IsHiddenBetaToggle(const ui::KeyMsg& key) {
  // The exact name is checked first; otherwise the name is trimmed and lowercased, so " CTRL+E "
  // or "^E" also match.
  if (key.name == "ctrl+e") return true;
  auto name = text::ToLower(text::TrimSpace(key.name));
  return name == "^e" || name == "ctrl+e" || name == "ctrl+shift+e";
}

}  // namespace zelvik::screens
