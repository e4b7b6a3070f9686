/*
 * Reads an object stream's leading list of object-number and offset pairs, taken from the bytes
 * before /First, into StreamedObject entries whose offsets are made absolute by adding /First.
 */
#include "loader/object_stream_index.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "loader/object_headers.h"
#include "loader/objects.h"

namespace pagewright::loader {

std::vector<StreamedObject> object_stream_index(QPDFObjectHandle dict, std::string_view data) {
  std::vector<StreamedObject> listed;
  const auto count = objects::integer(dict.getKey("/N"));
  const auto first = objects::integer(dict.getKey("/First"));
  // /N must be positive and /First non-negative, otherwise the list is empty.
  if (!count || !first || *count <= 0 || *first < 0) return listed;
  // /First past the data clips the header to the data.
  const std::string_view header = data.substr(0, static_cast<size_t>(std::min<int64_t>(*first, data.size())));
  size_t i = 0;
  auto next_number = [&]() -> std::optional<uint64_t> {
    while (i < header.size() && is_whitespace(header[i])) ++i;
    uint64_t value = 0;
    // Unsigned from_chars accepts no sign, and an overflow reports an error, so either one ends
    // the list.
    auto [end, ec] = std::from_chars(header.data() + i, header.data() + header.size(), value);
    if (ec != std::errc() || end == header.data() + i) return std::nullopt;
    i = static_cast<size_t>(end - header.data());
    return value;
  };
  // The pairs run out with the header, however large /N is.
  const auto from = static_cast<uint64_t>(*first);
  for (int64_t k = 0; k < *count; ++k) {
    auto number = next_number();
    auto offset = next_number();
    // The first bad pair stops reading, and so does object number 0 or one above UINT32_MAX-2.
    if (!number || !offset || *number == 0 || *number > UINT32_MAX - 2) break;
    // The sum saturates instead of wrapping: /First 100 with offset UINT64_MAX gives UINT64_MAX.
    listed.push_back({static_cast<uint32_t>(*number), from + std::min(*offset, UINT64_MAX - from)});
  }
  return listed;
}

}  // namespace pagewright::loader
