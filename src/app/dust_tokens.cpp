/*
 * Adapts the secrets store to the Dust token-store interface and hands out the Dust sign-in
 * object, preferring the registered provider's so every user shares its state.
 */
#include "app/dust_tokens.h"

#include "providers/dust/cli_bridge.h"
#include "providers/dust/dust.h"
#include "contract/registry.h"
#include "store/secrets/secrets.h"

namespace zelvik::app {

Result<std::string> SecretsTokenStore::Get(const std::string& name) { return store::secrets::Get(name); }

Error SecretsTokenStore::Set(const std::string& name, const std::string& value) {
  return store::secrets::Set(name, value);
}

Error SecretsTokenStore::Delete(const std::string& name) {
  auto err = store::secrets::Delete(name);
  // A missing entry counts as deleted, so deleting twice succeeds.
  return store::secrets::IsNotFound(err) ? Error() : err;
}

std::shared_ptr<providers::dust::Auth> NewDustAuth() {
  return std::make_shared<providers::dust::Auth>(
      providers::dust::DefaultAuthConfig(std::make_shared<SecretsTokenStore>()));
}

std::shared_ptr<providers::dust::Auth> DustAuth() {
  auto provider = providers::DefaultRegistry()->Get("dust");
  if (auto dust = std::dynamic_pointer_cast<providers::dust::Provider>(provider)) return dust->GetAuth();
  return NewDustAuth();
}

Error LogoutDust() {
  auto auth = DustAuth();
  // Tokens are cleared first; after that, when an access token had been stored and DetectCLI finds
  // no tool, it returns success, otherwise CLILogout's result.
  const bool signedInHere = !auth->StoredAccessToken().empty();
  if (auto err = auth->ClearAll()) return Wrap(err, "dust logout");
  std::string tool;
  if (signedInHere && !providers::dust::DetectCLI(tool)) return {};
  return providers::dust::CLILogout();
}

}  // namespace zelvik::app
