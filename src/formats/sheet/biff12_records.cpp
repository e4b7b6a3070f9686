/*
 * Reads the record stream of binary workbook parts and the fields inside one record payload.
 * read_biff12_record decodes a type of one or two bytes and a size of one to four bytes, each
 * carrying 7 bits per byte, with the high bit meaning another byte follows. It counts each record
 * against the record limit and returns the payload as a view into the part. PayloadCursor reads
 * little-endian fields from such a payload, and every read goes through take, so a short payload
 * fails instead of reading past its end.
 */
#include <bit>
#include <vector>

#include "formats/sheet/biff12_records.h"
#include "formats/sheet/biff_records.h"
#include "shared/core/limits.h"

namespace ondrel::formats::sheet {

ConvertError truncated_payload() { return malformed("truncated record payload"); }

Result<std::optional<Biff12Record>> read_biff12_record(Biff12Reader& reader) {
  const ByteView bytes = reader.bytes;
  std::size_t pos = reader.position;
  if (pos >= bytes.size()) return std::nullopt;
  if (++reader.records > limits::max_records) {
    return std::unexpected(resource_limit(Limit::max_records, "record stream exceeds the record budget"));
  }
  const std::uint8_t first = bytes[pos++];
  // Example: bytes 0x81 0x01 give type 1 | (1 << 7) = 129.
  std::uint16_t type = first & 0x7F;
  if (first & 0x80) {
    if (pos >= bytes.size()) return std::unexpected(malformed("truncated record header"));
    type = static_cast<std::uint16_t>(type | ((bytes[pos++] & 0x7F) << 7));
  }
  std::uint32_t size = 0;
  for (int i = 0;; ++i) {
    if (pos >= bytes.size()) return std::unexpected(malformed("truncated record header"));
    const std::uint8_t b = bytes[pos++];
    size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
    // A fourth size byte that still has its high bit set fails, which caps the size at 28 bits.
    if (i == 3) return std::unexpected(malformed("record size runs past four bytes"));
  }
  // Written as a subtraction so that a large size cannot overflow pos + size.
  if (size > bytes.size() - pos) return std::unexpected(malformed("record payload runs past the part"));
  reader.position = pos + size;
  return Biff12Record{type, bytes.subspan(pos, size)};
}

Result<ByteView> PayloadCursor::take(std::size_t n) {
  if (pos_ > payload_.size() || n > payload_.size() - pos_) return std::unexpected(truncated_payload());
  ByteView out = payload_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<std::uint8_t> PayloadCursor::u8() {
  auto b = take(1);
  if (!b) return std::unexpected(b.error());
  return (*b)[0];
}

Result<std::uint16_t> PayloadCursor::u16() {
  auto b = take(2);
  if (!b) return std::unexpected(b.error());
  return static_cast<std::uint16_t>((*b)[0] | ((*b)[1] << 8));
}

Result<std::uint32_t> PayloadCursor::u32() {
  auto b = take(4);
  if (!b) return std::unexpected(b.error());
  const ByteView v = *b;
  return static_cast<std::uint32_t>(v[0] | (v[1] << 8) | (v[2] << 16)) | (static_cast<std::uint32_t>(v[3]) << 24);
}

Result<double> PayloadCursor::f64() {
  auto b = take(8);
  if (!b) return std::unexpected(b.error());
  std::uint64_t bits = 0;
  // Bytes are assembled from the last to the first, reading the eight bytes as a little-endian
  // double.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | (*b)[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

Result<std::string> PayloadCursor::wide_string() {
  auto count = u32();
  if (!count) return std::unexpected(count.error());
  // The declared count is checked against the payload before anything is allocated.
  auto b = take(static_cast<std::size_t>(*count) * 2);
  if (!b) return std::unexpected(b.error());
  std::vector<std::uint16_t> units(*count);
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<std::uint16_t>((*b)[2 * i] | ((*b)[2 * i + 1] << 8));
  return utf16_to_utf8(units);
}

}  // namespace ondrel::formats::sheet
