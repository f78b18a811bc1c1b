// The Dust sign-in's entries kept in the program's secrets store (encrypted vault and
// system keyring), and the one sign-in object the provider, the sign-in screen and the
// command line share.
#pragma once

#include <memory>

#include "contract/provider.h"
#include "providers/dust/auth.h"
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

// The sign-in object of `provider` when it is a Dust provider, else a new one.
std::shared_ptr<providers::dust::Auth> DustAuthOf(const providers::ProviderPtr& provider);

// The sign-in object of the registered provider that signs in with a device code (a new
// one when none is registered).
std::shared_ptr<providers::dust::Auth> DustAuth();

// Signs out of Dust: the program's own session, then the command-line tool's. Without the
// tool, ending a session of our own is a success.
Error LogoutDust();

}  // namespace zelvik::app
