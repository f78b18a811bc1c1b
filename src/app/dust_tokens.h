// The Dust sign-in's entries kept in the program's secrets store (encrypted vault and
// system keyring), and the one sign-in object the provider, the sign-in screen and the
// command line share.
#pragma once

#include <memory>

#include "providers/dust/auth.h"
#include "providers/dust/cli_bridge.h"
#include "providers/dust/token_store.h"

namespace zelvik::app {

class SecretsTokenStore : public providers::dust::TokenStore {
 public:
  Result<std::string> Get(const std::string& name) override;
  Error Set(const std::string& name, const std::string& value) override;
  Error Delete(const std::string& name) override;
};

// A sign-in object over the secrets store with the configured hosts.
std::shared_ptr<providers::dust::Auth> NewDustAuth();

// The sign-in object of the registered Dust provider (a new one when none is registered).
std::shared_ptr<providers::dust::Auth> DustAuth();

// Signs out of Dust: deletes the four entries of `auth` (the registered provider's sign-in
// when none is given); an error when the access token is still stored afterwards.
Error LogoutDust(const std::shared_ptr<providers::dust::Auth>& auth = nullptr);

// The program's own sign-in as the settings screen shows it: signed in or not, the
// account's e-mail and the chosen workspace. Asks the service (it may renew the token).
providers::dust::CLIStatusResult DustSignInStatus();

}  // namespace zelvik::app
