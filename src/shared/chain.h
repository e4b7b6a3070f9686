#pragma once
// Walks a WordprocessingML style and its basedOn ancestors: a property a style does not set
// comes from the nearest ancestor that does. Cycles are refused; each style is visited once.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "package/xml.h"
#include "shared/blockstyle.h"
#include "shared/core/convert_error.h"

namespace ondrel {

struct StyleEntry {
  const package::XmlElement* element = nullptr;  // the w:style element, borrowed
  std::optional<std::string> based_on;
};
using StyleTable = std::unordered_map<std::string, StyleEntry>;

// One optional pStyle id per list level 0..8 of a numbering definition.
using LevelStyleIds = std::array<std::optional<std::string>, 9>;

struct RunToggles {
  bool bold = false;
  bool italic = false;
  bool strike = false;
};

// A heading level, or the decision that the paragraph is no heading (outline level 9+).
struct HeadingDecision {
  std::optional<std::uint8_t> level;
};

template <class T>
using StyleStep = std::function<std::optional<T>(const package::XmlElement&)>;

// The first decision along the chain from `start_id`; absent when the id is unknown, the
// chain ends, or no style decides; Malformed on a cycle.
template <class T>
Result<std::optional<T>> resolve_style_chain(const StyleTable& table, std::string_view start_id, const StyleStep<T>& step);

Result<std::optional<HeadingDecision>> chain_heading_level(const StyleTable& table, std::string_view style_id);
Result<std::optional<BlockStyle>> chain_block_style(const StyleTable& table, std::string_view style_id);
Result<std::optional<std::uint8_t>> chain_level_style_slot(const StyleTable& table, std::string_view style_id,
                                                           const LevelStyleIds& level_style_ids);
// Flips each toggle once for every style in the chain that switches it on.
Result<void> chain_run_toggles(const StyleTable& table, std::string_view style_id, RunToggles& toggles);
Result<std::optional<std::uint64_t>> chain_numbering(const StyleTable& table, std::string_view style_id);
std::optional<std::uint8_t> match_level_style_id(const LevelStyleIds& level_style_ids, std::string_view id);

}  // namespace ondrel
