/*
 * Little-endian readers and the record header parser. record_at yields a record only when its
 * 8-byte header and its whole declared payload lie inside the bytes, so a walk over siblings stops
 * at the first record that does not fit.
 */
#include "formats/ppt/records.h"

namespace ondrel::formats::ppt {

std::uint16_t read_u16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(ByteView bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::optional<Record> record_at(ByteView bytes, std::size_t position) {
  if (position > bytes.size() || bytes.size() - position < 8) return std::nullopt;
  Record record;
  record.ver_instance = read_u16(bytes, position);
  record.type = read_u16(bytes, position + 2);
  record.length = read_u32(bytes, position + 4);
  // The length is compared against what remains, so a huge length cannot overflow an end offset.
  if (record.length > bytes.size() - position - 8) return std::nullopt;
  record.offset = position;
  record.payload = bytes.subspan(position + 8, record.length);
  return record;
}

}  // namespace ondrel::formats::ppt
