/*
 * Bounds-checked little-endian readers for the binary structures: every read first asks fits
 * whether the field lies inside the bytes. fits compares length with the size before subtracting,
 * so neither `offset + length` nor `size - length` can wrap.
 */
#pragma once
// Little-endian fields of the binary structures; a field not wholly inside the bytes reads as 0.

#include <cstdint>

#include "shared/core/bytes.h"

namespace ondrel::formats::doc {

// Example: with 10 bytes, offset 9 and length 2 give 9 <= 8, which is false; offset 8 and length 2
// fit.
inline bool fits(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
  return length <= bytes.size() && offset <= bytes.size() - length;
}

inline std::uint8_t le_u8(ByteView bytes, std::uint64_t offset) { return fits(bytes, offset, 1) ? bytes[offset] : 0; }

inline std::uint16_t le_u16(ByteView bytes, std::uint64_t offset) {
  if (!fits(bytes, offset, 2)) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t le_u32(ByteView bytes, std::uint64_t offset) {
  if (!fits(bytes, offset, 4)) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace ondrel::formats::doc
