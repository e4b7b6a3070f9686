#pragma once
// Pictures of the binary Office formats (OfficeArt BLIP records): the picture bytes with their
// media type, found in one record or searched for in a record tree.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "shared/core/bytes.h"

namespace ondrel::officeart {

// Inflating a compressed metafile never produces more than this.
inline constexpr std::uint64_t max_picture_output = 134217728;

struct BlipPayload {
  std::variant<ByteView, Bytes> data;  // a view into the record, or an inflated metafile
  std::string_view media_type;
  std::string_view extension;

  ByteView bytes() const {
    if (const auto* view = std::get_if<ByteView>(&data)) return *view;
    return std::get<Bytes>(data);
  }
};

// One BLIP record (EMF, WMF, JPEG, PNG); none for other records, short data or bad DEFLATE.
std::optional<BlipPayload> blip_payload(std::uint16_t ver_instance, std::uint16_t rec_type, ByteView data,
                                        std::uint64_t max_output);

// The first decodable BLIP of a record tree, depth first; limited to 10000 records and 16
// stacked ranges.
std::optional<BlipPayload> read_officeart_image(ByteView bytes, std::uint64_t max_output);

}  // namespace ondrel::officeart
