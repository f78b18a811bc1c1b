// The root's route table: one row per screen saying how the screen is built, what it
// needs read from the stores before it can be (read off the loop, in a command), and
// where Esc on it leads. The root keeps the routing state below and walks these rows;
// what each screen needs to be made lives here, not in the root.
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

// What the root remembers across screens; rows read it and change what their screen's
// opening changes.
struct Routing {
  int width = 0;
  int height = 0;
  int activeID = screens::ScreenNone;  // the screen in front (none: the splash)
  std::string providerID;              // the provider the user is working with
  std::string modelID;                 // the model or agent chosen
  std::string modelName;
  std::optional<store::sessions::Session> resumeSess;  // loaded into the next chat
  // Where back leads from the key, chat and local proxy screens; none: the service picker.
  int prevScreen = screens::ScreenNone;
  bool hintConsumed = false;  // the start-up hint has been acted on
  // The provider's sign-in or setup screen has just reported done: the next model picker
  // opens (and clears it); every other visit passes through that screen again.
  bool signInPassed = false;
  // The key screen was opened on the way into a chat whose model is known: a saved key
  // leads on to that chat.
  bool keyThenChat = false;
  bool overChat = false;                   // the screen being opened goes over the kept chat
  std::vector<std::string> pendingFiles;   // marked on the workspace screen, for the next chat
  std::shared_ptr<ui::Model> servicePick;  // the one service picker of the run
};

// A row's outcome: the screen with the command it starts with; or, when the user must
// pass elsewhere first (a key, a sign-in, a pending start-up hint), no screen and the
// target to go to, `init` started alongside.
struct Opened {
  std::shared_ptr<ui::Model> screen;
  ui::Cmd init;
  int redirect = screens::ScreenNone;
};

// What the key-guarded rows read first: the provider's stored key ("" when none).
struct storedKey {
  std::string key;
};
// Handed to the Dust sign-in row: offer a new sign-in even to a signed-in user.
struct forceSignIn {};

// Work done off the loop whose answer is handed to the row's build.
using Read = std::function<ui::Msg()>;

struct Route {
  int id;
  // Opens over the chat when one is kept (the chat stays and is shown again on Esc).
  bool overChat;
  // What must be read before the screen can be built; null, or an empty Read, when
  // nothing. Skipped when the request already carries it.
  Read (*read)(const Routing&);
  // `given` is what was read, or what the request carried (a preset, an entry); `back`
  // is the row's Esc target.
  Opened (*build)(Routing&, const ui::Msg& given, int back);
  int (*back)(const Routing&);
};

// The row of `id`; identifiers without a screen get the welcome screen's row.
const Route& RouteFor(int id);

// The provider in `routing.providerID` was chosen: on to its models (through its key or
// sign-in screen when it needs one), its warm-up started when its traits ask for one.
Opened ProviderChosen(const Routing& routing);

}  // namespace zelvik::app
