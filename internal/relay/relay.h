#pragma once
// The account's model relay: its credentials, the chat channel built from its model list, and
// the state of that list as the user sees it. Pure helpers here; the server's relay state
// lives in server/relay_state.cpp.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::relay {

inline constexpr std::string_view kRelayChannelName = "账号中转";
// Error codes of a relay model fetch that the relay state tells apart.
inline constexpr std::string_view kRelayListEmptyCode = "relay_model_list_empty";
inline constexpr std::string_view kRelayUserBannedCode = "relay_user_banned";

// Granted by the account service; never changed after publication.
struct RelayCreds {
  std::string BaseURL;
  std::string APIToken;
  std::string EmbeddingModel;
  std::string RerankModel;

  bool operator==(const RelayCreds&) const = default;
};

struct RelayModel {
  std::string id;
  std::vector<std::string> efforts;
};

// An answer of 400 or more from the relay's model list; reachable with Error::as<>().
struct RelayHTTPStatus {
  int code = 0;
};

// Fetches the relay's model list (GET <base>/models). A refusal of a banned user carries the
// code kRelayUserBannedCode; other HTTP failures a RelayHTTPStatus payload.
using RelayModelFetch = std::function<runtime::Result<std::vector<RelayModel>>(
    const runtime::Context& ctx, const std::string& base, const std::string& key)>;


struct RelayModelsState {
  std::string Status;  // "", "ready", "stale" or "fallback"
  std::optional<std::chrono::system_clock::time_point> LastSuccessAt;
  std::string FailureType;
  std::vector<std::string> ProxyEnv;
};

// The base without one trailing "/", ending in "/v1".
std::string relayAPIBase(std::string_view base);
bool chatCapable(std::string_view id, const RelayCreds* creds);
config::ChannelConfig relayChannelFromList(const RelayCreds& creds, const std::vector<RelayModel>& models);
runtime::Error relayListEmptyError();
std::string classifyRelayModelsFailure(const runtime::Error* err);

// Proxy variables that are set (non-blank), in the order HTTP_PROXY, HTTPS_PROXY, ALL_PROXY.
std::vector<std::string> relayProxyEnvNames();
std::string relayProxyHint(const std::vector<std::string>& names);
std::string relayProxyModelWarning(const std::vector<std::string>& names);
std::string relayUserBlockedMessage(std::string_view code);

}  // namespace quillary::relay
