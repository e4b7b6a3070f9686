#pragma once
// The record walks over the PowerPoint Document stream: the persist directory found through
// the edit chain, the slide lists it leads to, and the depth-first walk of containers.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "formats/ppt/collector.h"
#include "formats/ppt/records.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::ppt {

inline constexpr std::uint64_t max_records = 16'000'000;
inline constexpr std::size_t max_record_depth = 64;

using PersistDirectory = std::unordered_map<std::uint32_t, std::uint32_t>;

struct EditChain {
  PersistDirectory directory;
  ByteView document;  // the Document container's payload
};

// The newest edit's view of the document; none when any link of the chain is unusable.
std::optional<EditChain> read_edit_chain(ByteView stream, ByteView current_user);

std::optional<ByteView> find_slide_list(ByteView document, std::uint16_t instance);

Result<void> walk_ppt_records(SlideTextCollector& collector, ByteView list, const PersistDirectory& directory,
                              ByteView stream, GroupKind kind, std::uint16_t container_type);
// `outer_depth`: the containers already open around `payload` in an enclosing walk.
Result<void> walk_ppt_container(SlideTextCollector& collector, ByteView payload, std::size_t outer_depth = 0);

}  // namespace ondrel::formats::ppt
