#pragma once
// Glue between the channel settings and the router.

#include <vector>

#include "config/config.h"
#include "provider/openai/router.h"
#include "provider/request.h"

namespace quillary::provider::openai {

// One spec per channel, in order: name, base URL, key and the ids of its model entries.
std::vector<ChannelSpec> ChannelSpecs(const std::vector<config::ChannelConfig>& channels);

// Points `request` at the channel and model that resolution chose, so the router sends it there
// even when an earlier channel declares the same model id.
void UseResolved(Request& request, const config::ResolvedModel& resolved);

}  // namespace quillary::provider::openai
