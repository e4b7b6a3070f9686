#pragma once
// The model list of an OpenAI-compatible endpoint, as the settings page and the account relay
// ask for it: GET <base>/models through the server's outgoing HTTP client.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::rag {
class HttpClient;
}

namespace quillary::server {

struct UpstreamModel {
  std::string id;
  std::vector<std::string> efforts;  // left out of the JSON when empty

  bool operator==(const UpstreamModel&) const = default;
};

// An answer of 400 or more. The error's text carries only the status; the endpoint's own message
// and code travel beside it for callers that need them.
struct UpstreamStatusError {
  int status_code = 0;
  std::string upstream_code;
  std::string message;
};

// The text without one trailing "/".
std::string trimSlash(std::string_view text);

// The server's outgoing client: 10 seconds per request, body included.
std::shared_ptr<const rag::HttpClient> upstreamHttpClient();

runtime::Result<std::vector<UpstreamModel>> fetchUpstreamModels(const runtime::Context& ctx, std::string_view base,
                                                                 std::string_view key,
                                                                 const std::shared_ptr<const rag::HttpClient>& http =
                                                                     upstreamHttpClient());

// True for a 403 whose code is "relay_user_banned" or whose message says the user was banned.
bool isRelayUserBannedError(const runtime::Error& err);

// {"id": ..., "efforts": [...]} per model, efforts left out when empty; compact JSON text.
std::string upstreamModelsJSON(const std::vector<UpstreamModel>& models);

// The relay model list through the server's upstream model client.
relay::RelayModelFetch upstreamRelayFetch();

}  // namespace quillary::server
