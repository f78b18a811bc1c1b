/*
 * Implements the root's background commands. Each returns a ui::Cmd whose closure holds copies of
 * its arguments. When run, it looks the provider up in the default registry afresh, does blocking
 * work (listing, process start, an HTTP probe, store access) and answers with exactly one message.
 * Starting a local server is a chain: startLocalServerCmd answers with a healthPollMsg at attempt
 * 0, and each healthPollCmd answers with another whose attempt has grown or whose success is set,
 * until the attempt limit turns it into ServerLaunchErrMsg.
 */
#include "app/root_commands.h"

#include <thread>

#include "app/registration.h"
#include "contract/registry.h"
#include "core/text.h"
#include "net/client.h"
#include "platform/process.h"
#include "screens/msgs.h"
#include "store/secrets/secrets.h"
#include "store/sessions/history.h"

namespace zelvik::app {

using screens::ServerLaunchErrMsg;

namespace {

// Failed polls allowed before giving up. At the default 500 ms pause this is the 15 s the message
// names, plus whatever time the requests themselves take.
constexpr int kHealthAttempts = 30;

// The words of a provider's local server command, blank ones left out.
std::vector<std::string> startWords(const providers::ProviderPtr& provider) {
  std::vector<std::string> words;
  if (!provider) return words;
  for (const auto& word : provider->GetTraits().localServerCommand) {
    // Only blank words are dropped, so a command made of nothing but spaces yields an empty list,
    // which callers treat as no command.
    if (!text::TrimSpace(word).empty()) words.push_back(word);
  }
  return words;
}

// The port of an http(s) address, the scheme's own when none is written.
std::string portOf(std::string_view url) {
  const bool secure = url.starts_with("https://");
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find('/'));
  auto colon = url.rfind(':');
  if (colon != std::string_view::npos && url.find(']', colon) == std::string_view::npos) {
    return std::string(url.substr(colon + 1));
  }
  return secure ? "443" : "80";
}

// Why the poll gave up: the program and the port it should have bound.
std::string notStartedText(const providers::ProviderPtr& provider, const std::string& providerID,
                           const std::string& address) {
  auto words = startWords(provider);
  // Names the program, that is the first word of the start command, and falls back to the provider
  // id when there is no command.
  std::string text = (words.empty() ? providerID : words[0]) + " не стартовал за 15 с — проверьте установку";
  if (!address.empty()) text += " или порт " + portOf(address);
  return text;
}

template <class Capability, class Call>
Error callWithin8s(const std::string& providerID, Call call) {
  auto provider = providers::DefaultRegistry()->Get(providerID);
  if (!provider) return Error::New("provider " + text::Quote(providerID) + " not found");
  // A registered provider without the capability is not an error: an empty Error comes back and
  // nothing is called.
  auto capable = providers::As<Capability>(provider);
  if (!capable) return {};
  // The timeout bounds the call, and cancel runs after it returns to release the context.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(8));
  auto err = call(*capable, ctx);
  cancel();
  return err;
}

}  // namespace

ui::Cmd loadModelsCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    auto provider = providers::DefaultRegistry()->Get(providerID);
    if (!provider) {
      return screens::ModelsLoadedMsg{{}, Error::New("провайдер " + text::Quote(providerID) + " не найден")};
    }
    // Runs with a background context and no timeout, so the listing takes as long as the provider
    // does.
    auto models = provider->ListModels(Context::Background());
    return screens::ModelsLoadedMsg{std::move(models.value), models.err};
  });
}

ui::Cmd startLocalServerCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    auto provider = providers::DefaultRegistry()->Get(providerID);
    // There are two distinct failures: no command at all here, and a command of only blank words
    // just below.
    if (!provider || provider->GetTraits().localServerCommand.empty()) {
      return ServerLaunchErrMsg{"команда запуска для " + providerID + " не задана"};
    }
    platform::ProcessOptions options;
    options.argv = startWords(provider);
    if (options.argv.empty()) return ServerLaunchErrMsg{"пустая команда запуска"};
    auto started = platform::StartDetached(options);
    if (!started.ok()) {
      return ServerLaunchErrMsg{options.argv[0] + " не установлен или недоступен: " + started.err.Message()};
    }
    // Polling is not started here; the answer is a healthPollMsg at attempt 0 with success false.
    return healthPollMsg{providerID, 0, false};
  });
}

ui::Cmd healthPollCmd(const std::string& providerID, int attempt, std::chrono::milliseconds pause) {
  return ui::Cmd([providerID, attempt, pause]() -> ui::Msg {
    std::this_thread::sleep_for(pause);
    auto provider = providers::DefaultRegistry()->Get(providerID);
    auto endpoint = providers::As<providers::Endpoint>(provider);
    const std::string address = endpoint ? endpoint->BaseURL() : std::string();
    // The limit is checked before any request, so attempt 30 fails without probing.
    if (attempt >= kHealthAttempts) return ServerLaunchErrMsg{notStartedText(provider, providerID, address)};
    // With no address (the provider is gone or is not an Endpoint), the attempt is spent without a
    // request.
    if (address.empty()) return healthPollMsg{providerID, attempt + 1, false};
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(400));
    net::Request request;
    request.url = address + "/v1/models";
    auto response = net::Client().Do(ctx, request, 64 * 1024);
    cancel();
    // Any answer under 500 counts as up, e.g. a 401 from a server that wants a key. On success the
    // attempt count stays unchanged; the body is capped at 64 KiB.
    if (response.ok() && response.value.status < 500) return healthPollMsg{providerID, attempt, true};
    return healthPollMsg{providerID, attempt + 1, false};
  });
}

ui::Cmd initDustWarmupCmd(const std::string& providerID) {
  return ui::Cmd([providerID]() -> ui::Msg {
    return dustWarmupMsg{callWithin8s<providers::Warmable>(
        providerID, [](providers::Warmable& w, const Context& ctx) { return w.Warmup(ctx); })};
  });
}

ui::Cmd switchDustAgentCmd(const std::string& providerID, const std::string& agentID) {
  return ui::Cmd([providerID, agentID]() -> ui::Msg {
    // The inner lambda runs before callWithin8s returns, so its reference to agentID points at the
    // command's own copy.
    return dustSwitchMsg{callWithin8s<providers::Agents>(
        providerID, [&](providers::Agents& s, const Context& ctx) { return s.SwitchAgent(ctx, agentID); })};
  });
}

ui::Cmd loadSessionsCmd() {
  return ui::Cmd([]() -> ui::Msg {
    auto list = store::sessions::List();
    return screens::SessionsLoadedMsg{std::move(list.value), list.err};
  });
}

ui::Cmd saveKeyCmd(const std::string& providerID, const std::string& key) {
  return ui::Cmd([providerID, key]() -> ui::Msg {
    // The key goes back in the message alongside the store's error; it is stored under the name
    // resolveKeyRef gives for the provider.
    return keyStoredMsg{providerID, key, store::secrets::Set(providers::resolveKeyRef(providerID), key)};
  });
}

ui::Cmd reloadProvidersCmd(bool thenPicker) {
  return ui::Cmd([thenPicker]() -> ui::Msg {
    ReloadProviders();
    return providersReloadedMsg{thenPicker};
  });
}

}  // namespace zelvik::app
