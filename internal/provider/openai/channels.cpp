/*
 * Turns channel settings into router specs, copying each channel's model ids, and pins a request
 * to the channel and model that resolution chose.
 */
#include "provider/openai/channels.h"

namespace quillary::provider::openai {

std::vector<ChannelSpec> ChannelSpecs(const std::vector<config::ChannelConfig>& channels) {
  std::vector<ChannelSpec> specs;
  specs.reserve(channels.size());
  for (const auto& ch : channels) {
    ChannelSpec spec{ch.name, ch.base_url, ch.api_key, {}};
    for (const auto& model : ch.models) spec.models.push_back(model.id);
    specs.push_back(std::move(spec));
  }
  return specs;
}

void UseResolved(Request& request, const config::ResolvedModel& resolved) {
  request.channel = resolved.channel.name;
  request.model = resolved.entry.id;
}

}  // namespace quillary::provider::openai
