#pragma once
// Model resolution helpers: channel rules, the built-in capability table of model families and
// the snapshot of effort levels of known model ids. Resolution itself is on Config.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace quillary::config {

// The first broken channel rule, in channel order; an empty list is valid.
Result<void> ValidateChannels(const std::vector<ChannelConfig>& channels);

struct Capability {
  std::int64_t context_window = 0;
  bool takes_effort = false;
};

// The first model family (case-insensitive, anchored at the start) that matches the id.
std::optional<Capability> LookupCapability(std::string_view model);

// The effort levels of a known model id: the lower-cased id, else the part after its last "/".
std::optional<std::vector<std::string>> LookupSnapshotEfforts(std::string_view model);

// The effort levels a model entry accepts; empty when it takes none.
std::vector<std::string> EntryEfforts(const ChannelModelConfig& entry);

// The snapshot's raw data, for checks of its shape.
struct SnapshotRow {
  std::string_view id;
  std::uint8_t list;
};
std::span<const std::span<const std::string_view>> SnapshotEffortLists();
std::span<const SnapshotRow> SnapshotRows();

}  // namespace quillary::config
