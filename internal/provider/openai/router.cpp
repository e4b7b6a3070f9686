/*
 * Builds one Client per channel and sends each request to a channel. A request that names its
 * channel goes to it; any other goes to the first channel that declared its model.
 */
#include "provider/openai/router.h"

#include "runtime/format.h"

namespace quillary::provider::openai {

Router::Router(const std::vector<ChannelSpec>& specs, std::string default_model, RouterOptions options)
    : default_model_(std::move(default_model)) {
  // Specs are taken in order, so the order of the settings decides model ownership.
  for (const auto& spec : specs) {
    Config config;
    config.api_key = spec.api_key;
    // A channel without a base URL falls back to kDefaultBaseURL. No per-client model is set,
    // because Stream always writes the resolved model into the request.
    config.base_url = spec.base_url.empty() ? kDefaultBaseURL : spec.base_url;
    config.idle_timeout = options.idle_timeout;
    // A later spec with the same name replaces the client, while try_emplace below keeps the first
    // owner of each model. With two specs named "a", a model from the first still routes to "a",
    // now served by the second's client.
    clients_.insert_or_assign(spec.name, std::make_shared<const Client>(std::move(config)));
    for (const auto& model : spec.models) model_owners_.try_emplace(model, spec.name);
  }
}

runtime::Result<std::shared_ptr<ChunkQueue>> Router::Stream(const runtime::Context& ctx,
                                                            const Request& request) const {
  std::string model = request.model.empty() ? default_model_ : request.model;
  std::string channel = request.channel;
  // A named channel skips the model lookup entirely, so the model need not be declared by that
  // channel.
  if (channel.empty()) {
    auto owner = model_owners_.find(model);
    if (owner == model_owners_.end()) {
      return runtime::fail("router: 模型 " + runtime::quote(model) + " 未声明于任何渠道");
    }
    channel = owner->second;
  }
  auto client = clients_.find(channel);
  if (client == clients_.end()) return runtime::fail("router: 渠道 " + runtime::quote(channel) + " 不存在");
  // The request is copied so that the resolved model travels with it and the client's empty
  // configured model never applies.
  Request routed = request;
  routed.model = std::move(model);
  return client->second->Stream(ctx, routed);
}

runtime::Result<std::shared_ptr<Router>> NewRouter(const std::vector<ChannelSpec>& specs,
                                                   const std::string& default_model, RouterOptions options) {
  // Construction has no failing step here, so the result always holds a router.
  return std::make_shared<Router>(specs, default_model, options);
}

}  // namespace quillary::provider::openai
