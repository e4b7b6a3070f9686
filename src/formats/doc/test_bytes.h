#pragma once
// Little-endian byte strings for the binary fixtures of the tests.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "shared/core/bytes.h"

namespace ondrel::formats::doc::testing {

inline std::string u8(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string u16(unsigned v) { return u8(v) + u8(v >> 8); }
inline std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
inline std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += u8(v);
  return out;
}
inline ByteView view(const std::string& s) { return as_bytes(s); }

// Writes `value` at `offset`, growing the buffer with zeros.
inline void put(std::string& buffer, std::size_t offset, const std::string& value) {
  if (buffer.size() < offset + value.size()) buffer.resize(offset + value.size(), '\0');
  buffer.replace(offset, value.size(), value);
}

}  // namespace ondrel::formats::doc::testing
