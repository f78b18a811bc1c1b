// The root model: owns the one active screen, forwards messages to it, and handles the
// messages by which screens ask to go elsewhere — building the next screen with what it
// needs and starting the background work it waits for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/msgs.h"
#include "store/sessions/session.h"
#include "ui/runtime/model.h"

namespace zelvik::app {

// Messages the root sends to itself.
struct healthPollMsg {
  std::string providerID;
  int attempt = 0;
  bool success = false;
};
struct dustWarmupMsg {
  Error err;
};
struct dustSwitchMsg {
  Error err;
};
// A provider's stored key, read off the loop, and what it was read for.
struct storedKeyMsg {
  enum class Purpose { Select, Chat };
  std::string providerID;
  std::string key;
  Purpose purpose = Purpose::Select;
};
// The outcome of storing a key the key screen accepted.
struct keyStoredMsg {
  std::string providerID;
  std::string key;
  Error err;
};
// The registry was rebuilt from services.json; `thenPicker` opens the service picker.
struct providersReloadedMsg {
  bool thenPicker = false;
};

class RootModel : public ui::Model {
 public:
  // `hint` is "provider" or "provider/model" from the command line, or empty; `theme` is
  // the stored theme name (unknown names change nothing), read by the caller before the
  // loop starts (see StoredTheme).
  explicit RootModel(const std::string& hint = "", const std::string& theme = "");

  // The theme saved in the preferences ("" when none); reads a file.
  static std::string StoredTheme();

  ui::Cmd Init() override;
  ui::Cmd Update(const ui::Msg& msg) override;
  std::string View() const override;

  // For tests and diagnostics.
  const ui::Model& Active() const { return *active_; }
  // The screen identifier of the active screen (0 for the splash).
  int ActiveScreen() const { return activeID_; }
  const std::string& ProviderID() const { return providerID_; }
  const std::string& ModelID() const { return modelID_; }
  int PrevScreen() const { return prevScreen_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Where a just-started local router is polled: the registered router's address (stored
  // in the settings), else the default "http://localhost:20128" (ZELVIK_OMNIROUTE_URL).
  static std::string OmniRouteAddress();

 private:
  ui::Cmd navigate(int target);
  ui::Cmd afterProviderSelected();
  // The provider in providerID_ was chosen: its key screen first when it needs a key that
  // is not stored, else on towards its models.
  ui::Cmd selectProvider();
  // Opens the chat with the provider's stored key (ignored when it needs none).
  ui::Cmd openChat(const std::string& key);
  ui::Cmd activate(std::shared_ptr<ui::Model> screen, int id, ui::Cmd init);
  int backTarget() const;
  // Shows the chat kept while the sessions or workspace screen was open, with the files
  // marked there.
  ui::Cmd returnToChat(const std::vector<std::string>& files);

  std::shared_ptr<ui::Model> active_;
  int activeID_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::string providerID_;
  std::string modelID_;
  std::string modelName_;
  std::optional<store::sessions::Session> resumeSess_;
  bool hintConsumed_ = false;
  int prevScreen_ = 0;
  bool dustAuthOK_ = false;
  bool cliproxyOK_ = false;
  // The key screen was opened on the way into a chat whose model is already chosen: a
  // saved key leads straight on to that chat instead of asking for the model again.
  bool keyThenChat_ = false;
  std::shared_ptr<ui::Model> servicePick_;
  // The chat the sessions or workspace screen was opened from, shown again on their Esc;
  // it goes on receiving its own background messages meanwhile.
  std::shared_ptr<ui::Model> keptChat_;
  // Files marked on the workspace screen opened from the welcome menu, for the next chat.
  std::vector<std::string> pendingFiles_;
};

// Background commands of the root.
ui::Cmd loadModelsCmd(const std::string& providerID);
ui::Cmd healthPollCmd(const std::string& providerID, int attempt,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(500));
ui::Cmd startLocalServerCmd(const std::string& providerID);
ui::Cmd initDustWarmupCmd(const std::string& providerID);
ui::Cmd switchDustAgentCmd(const std::string& providerID, const std::string& agentID);

// The command line that starts a provider's local server ("" when it has none).
std::string defaultStartCmd(const std::string& providerID);

}  // namespace zelvik::app
