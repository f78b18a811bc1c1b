#include "screens/msgs.h"

namespace zelvik::screens {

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

ui::Cmd NavigateTo(int screen) {
  return ui::Cmd([screen] { return NavMsg{screen}; });
}

}  // namespace zelvik::screens
