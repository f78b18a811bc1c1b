// Saves through the store without end, for the crash-consistency test to kill at any
// moment: every round writes the preferences, the vault, one session and services.json,
// each with a text that names its round and can be checked whole (Payload), then prints
// "round N" on standard output.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/keyring.h"
#include "store/prefs/prefs.h"
#include "store/secrets/secrets.h"
#include "store/services/config.h"
#include "store/sessions/history.h"

namespace {

// "r<round>:" followed by `size` copies of one letter chosen by the round.
std::string Payload(long round, std::size_t size) {
  return "r" + std::to_string(round) + ":" + std::string(size, static_cast<char>('a' + round % 26));
}

}  // namespace

int main() {
  using namespace zelvik;
  // Only the vault file is under test; the system's credential store stays untouched.
  store::secrets::SetCredentialStore(std::make_shared<platform::NoCredentialStore>());
  store::sessions::Session session;
  session.ProviderID = "mock";
  session.ModelID = "m";
  for (long round = 1;; ++round) {
    store::prefs::SetPrompt("crash", Payload(round, 300000));
    if (store::secrets::Set("crash", Payload(round, 100000))) return 1;
    session.Title = "r" + std::to_string(round);
    session.Messages = {{.Role = "user", .Content = Payload(round, 300000)}};
    if (store::sessions::Save(session)) return 1;
    store::services::ServiceEntry entry;
    entry.ID = "crash";
    entry.Name = Payload(round, 300000);
    entry.Transport.BaseURL = "http://127.0.0.1:1";
    if (store::services::Save(store::services::Config{.Services = {entry}})) return 1;
    std::printf("round %ld\n", round);
    std::fflush(stdout);
  }
}
