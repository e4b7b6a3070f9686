#pragma once
// The JSON form of a channel and its model entries, with the TOML key names. Include only where
// JSON is handled: it pulls in nlohmann-json.

#include "config/config.h"
#include "runtime/json.h"

namespace quillary::config {

// vision is left out when false, effort when absent, the level lists and the map when empty.
runtime::OrderedJson ModelEntryToJSON(const ChannelModelConfig& entry);
runtime::OrderedJson ChannelToJSON(const ChannelConfig& channel);

// Missing or null members keep their zero value; unknown members are ignored; a member of the
// wrong type fails, naming the member.
Result<ChannelModelConfig> ModelEntryFromJSON(const runtime::Json& value);
Result<ChannelConfig> ChannelFromJSON(const runtime::Json& value);

}  // namespace quillary::config
