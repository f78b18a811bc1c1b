// What a slash command works with, and nothing more: the chat session, the settings panel
// (which owns the system prompt), the provider through its contract (its traits, its
// listings and its optional capabilities), the chat's lifetime for background work, a way
// to post a notice, and the few things only the screen can do.
#pragma once

#include <string>

#include "contract/provider.h"
#include "core/context.h"
#include "screens/chat/chat_session.h"
#include "screens/chat/settings_panel.h"
#include "screens/chat/slashcmd.h"
#include "ui/runtime/cmd.h"

namespace zelvik::screens::chat {

// What the chat screen does for a slash command.
class SlashScreen {
 public:
  virtual ~SlashScreen() = default;
  // Sends `text` as the user's message, as Enter does (/retry).
  virtual ui::Cmd Send(const std::string& text) = 0;
  // Leaves the chat for `screen`, ending the request in flight (/new, /exit).
  virtual ui::Cmd Leave(int screen) = 0;
};

struct SlashContext {
  ChatSession& session;
  SettingsPanel& settings;
  providers::ProviderPtr provider;
  Context life;  // background work ends with the chat
  SlashScreen& screen;

  const providers::Traits& Traits() const { return session.Traits(); }
  // Which provider-specific commands this chat offers.
  SlashOffer Offer() const;
  // Appends a notice (an assistant turn labelled "zelvik" that never enters the history);
  // an error notice when `isError`. The screen shows it after the command.
  ui::Cmd Notice(const std::string& text, bool isError = false) const;
};

}  // namespace zelvik::screens::chat
