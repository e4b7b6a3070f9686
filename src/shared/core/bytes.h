#pragma once
// Byte buffers of the conversion library: inputs are borrowed views; package parts are
// shared, immutable buffers that live as long as their last holder.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ondrel {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

inline std::string_view as_chars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace ondrel
