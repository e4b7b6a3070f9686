#pragma once
// Fixed safety limits of the conversion library. Each value is allowed; one more trips the
// limit, which the caller reports as ConvertError ResourceLimit with the limit's name.

#include <cstdint>
#include <string_view>

namespace ondrel {

enum class Limit : std::uint8_t {
  max_entry_count,
  max_entry_bytes,
  max_total_bytes,
  max_xml_depth,
  max_xml_nodes,
  max_asset_total_bytes,
  max_expansion,
  max_expansion_text_bytes,
  max_grid_slots,
  max_records,
  max_record_depth,
};

// The limit's name as callers and Python see it ("max_entry_count").
std::string_view limit_name(Limit limit);

namespace limits {
inline constexpr std::uint64_t max_entry_count = 100'000;
inline constexpr std::uint64_t max_entry_bytes = 128ull << 20;
inline constexpr std::uint64_t max_total_bytes = 512ull << 20;
inline constexpr std::uint64_t max_xml_depth = 256;
inline constexpr std::uint64_t max_xml_nodes = 2'000'000;
inline constexpr std::uint64_t max_asset_total_bytes = 128ull << 20;
inline constexpr std::uint64_t max_expansion = 4'000'000;
inline constexpr std::uint64_t max_expansion_text_bytes = 64ull << 20;
inline constexpr std::uint64_t max_grid_slots = 4'000'000;
inline constexpr std::uint64_t max_records = 16'000'000;
inline constexpr std::uint64_t max_record_depth = 63;
}  // namespace limits

}  // namespace ondrel
