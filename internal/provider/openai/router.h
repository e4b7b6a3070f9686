#pragma once
// One client per channel, and the routing of each request to a channel.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "provider/openai/client.h"
#include "provider/provider.h"

namespace quillary::provider::openai {

// One channel as the router takes it; the caller builds it from the channel settings.
struct ChannelSpec {
  std::string name;      // unique among the channels
  std::string base_url;  // may be empty: the default public API root
  std::string api_key;   // may be empty
  std::vector<std::string> models;  // the ids of its model entries, in settings order
};

struct RouterOptions {
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
};

class Router : public Provider {
 public:
  Router(const std::vector<ChannelSpec>& specs, std::string default_model, RouterOptions options = {});

  std::string Name() const override { return "openai"; }
  // The model is the request's, else the default one. A request that names its channel (the
  // one model resolution chose) goes to that channel; otherwise to the first channel that
  // declares the model.
  runtime::Result<std::shared_ptr<ChunkQueue>> Stream(const runtime::Context& ctx,
                                                      const Request& request) const override;

 private:
  std::map<std::string, std::shared_ptr<const Client>> clients_;
  std::map<std::string, std::string> model_owners_;
  std::string default_model_;
};

// Never fails today; callers still check and report "init provider: %w".
runtime::Result<std::shared_ptr<Router>> NewRouter(const std::vector<ChannelSpec>& specs,
                                                   const std::string& default_model, RouterOptions options = {});

}  // namespace quillary::provider::openai
