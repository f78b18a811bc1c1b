#include "app/dust_tokens.h"

#include "contract/registry.h"
#include "providers/dust/dust.h"
#include "store/secrets/secrets.h"

namespace zelvik::app {

Result<std::string> SecretsTokenStore::Get(const std::string& name) { return store::secrets::Get(name); }

Error SecretsTokenStore::Set(const std::string& name, const std::string& value) {
  return store::secrets::Set(name, value);
}

Error SecretsTokenStore::Delete(const std::string& name) {
  auto err = store::secrets::Delete(name);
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

Error LogoutDust(const std::shared_ptr<providers::dust::Auth>& given) {
  auto auth = given ? given : DustAuth();
  auth->ClearAll();
  // ClearAll goes on past a failed deletion; a token left behind would keep the user signed in.
  if (!auth->StoredAccessToken().empty()) return Error::New("the stored Dust tokens could not be deleted");
  return {};
}

providers::dust::CLIStatusResult DustSignInStatus() {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(15));
  auto info = DustAuth()->Status(ctx);
  cancel();
  providers::dust::CLIStatusResult result;
  result.Installed = true;  // the sign-in is built in
  result.Authenticated = info.LoggedIn;
  result.UserInfo = info.Email;
  result.Workspace = info.WorkspaceID;
  return result;
}

}  // namespace zelvik::app
