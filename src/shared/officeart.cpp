/*
 * Pulls picture bytes out of OfficeArt records. read_officeart_image walks a byte range as a tree
 * of 8-byte-headed records, using an explicit stack of ranges. It offers every record to
 * blip_payload before deciding whether to descend into it. blip_payload recognises four record
 * types and strips their fixed prefix. For metafiles it also reads a 34-byte header, whose
 * compression byte decides between returning a view and inflating. Inflation tries the zlib
 * wrapper only when the first two bytes pass its header check, and otherwise reads raw DEFLATE.
 */
#include "shared/officeart.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <zlib.h>

namespace ondrel::officeart {
namespace {

// Little-endian reads with no bounds check. Callers must first make sure that 2 or 4 bytes exist
// at `at`.
std::uint16_t u16_at(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32_at(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Length of the metafile header that follows the uid prefix. Offset 0 holds the declared
// uncompressed size, and offset 32 holds the compression byte.
constexpr std::size_t metafile_header = 34;

// DEFLATE with or without the zlib wrapper, at most `limit` bytes out; none on a stream error.
std::optional<Bytes> inflate_with(ByteView input, std::uint64_t limit, int window_bits) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return std::nullopt;
  // inflateEnd runs on every return path once init has succeeded.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  Bytes out;
  std::uint8_t chunk[16384];
  zs.next_in = const_cast<Bytef*>(input.data());
  // avail_in is 32 bits wide, so input longer than 4 GiB is fed only up to that size.
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), 0xFFFFFFFFu));
  while (out.size() < limit) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
    std::size_t produced = sizeof chunk - zs.avail_out;
    // Output past `limit` is decoded but discarded. With a limit of 100 and a 16384-byte chunk,
    // 100 bytes are kept and the loop ends.
    std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(produced, limit - out.size()));
    out.insert(out.end(), chunk, chunk + keep);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with no output means no progress. If the input is exhausted, the stream was
    // truncated and the partial output is returned. Otherwise it is treated as failure.
    if (produced == 0) {
      if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated: keep what came out
      if (rc == Z_BUF_ERROR) return std::nullopt;
    }
  }
  return out;
}

// A CMF/FLG pair: deflate method, a window of at most 32 KiB and a valid check value.
bool has_zlib_header(ByteView input) {
  // Example: 0x78 0x9C passes. The low nibble is 8, the high nibble is 7, and 0x789C = 30876 = 31
  // × 996.
  return input.size() >= 2 && (input[0] & 0x0F) == 8 && (input[0] >> 4) <= 7 &&
         ((input[0] << 8) | input[1]) % 31 == 0;
}

// LibreOffice wraps compressed metafiles in a zlib header; raw DEFLATE is read as well.
std::optional<Bytes> inflate_metafile(ByteView input, std::uint64_t limit) {
  if (has_zlib_header(input)) {
    // When zlib decoding fails despite a matching header, the same bytes are retried as raw
    // DEFLATE, since two raw-DEFLATE bytes can pass the check by chance.
    if (auto wrapped = inflate_with(input, limit, MAX_WBITS)) return wrapped;
  }
  return inflate_with(input, limit, -MAX_WBITS);
}

}  // namespace

std::optional<BlipPayload> blip_payload(std::uint16_t ver_instance, std::uint16_t rec_type, ByteView data,
                                        std::uint64_t max_output) {
  std::uint16_t instance = ver_instance >> 4;
  if (rec_type == 0xF01A || rec_type == 0xF01B) {
    // The prefix before the header is 32 bytes for these two instance values and 16 for all
    // others.
    std::size_t uids = (instance == 0x3D5 || instance == 0x217) ? 32 : 16;
    if (data.size() < uids + metafile_header) return std::nullopt;
    ByteView header = data.subspan(uids, metafile_header);
    ByteView picture = data.subspan(uids + metafile_header);
    std::string_view media = rec_type == 0xF01A ? "image/emf" : "image/wmf";
    std::string_view extension = rec_type == 0xF01A ? "emf" : "wmf";
    // A compression byte of 0 means inflate. Any other value returns the bytes after the header as
    // a view into `data`, so the caller must keep the record bytes alive.
    if (header[32] == 0) {
      // Output is capped at the smaller of max_output and the header's declared size. A declared
      // size of 1000 over 5000 compressed bytes yields exactly 1000 bytes.
      auto inflated = inflate_metafile(picture, std::min<std::uint64_t>(max_output, u32_at(header, 0)));
      if (!inflated) return std::nullopt;
      return BlipPayload{std::move(*inflated), media, extension};
    }
    return BlipPayload{picture, media, extension};
  }
  if (rec_type == 0xF01D || rec_type == 0xF01E) {
    // These three instance values skip 33 bytes and the rest skip 17. Data shorter than the skip
    // is rejected, but data exactly as long gives an empty picture.
    std::size_t skip = (instance == 0x46B || instance == 0x6E1 || instance == 0x6E3) ? 33 : 17;
    if (data.size() < skip) return std::nullopt;
    if (rec_type == 0xF01D) return BlipPayload{data.subspan(skip), "image/jpeg", "jpg"};
    return BlipPayload{data.subspan(skip), "image/png", "png"};
  }
  return std::nullopt;
}

std::optional<BlipPayload> read_officeart_image(ByteView bytes, std::uint64_t max_output) {
  struct Range {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Range> stack{{0, bytes.size()}};
  std::size_t records = 0;
  while (!stack.empty()) {
    // `top` is used only before any push_back, which could reallocate the stack.
    Range& top = stack.back();
    if (top.end - top.start < 8) {
      stack.pop_back();
      continue;
    }
    std::uint16_t ver_instance = u16_at(bytes, top.start);
    std::uint16_t rec_type = u16_at(bytes, top.start + 2);
    std::uint32_t length = u32_at(bytes, top.start + 4);
    std::size_t data_start = top.start + 8;
    // A record overrunning its enclosing range abandons the rest of that range, not the whole
    // search.
    if (length > top.end - data_start) {
      stack.pop_back();
      continue;
    }
    std::size_t record_end = data_start + length;
    // The parent range is advanced past this record before any child is pushed, so the parent
    // resumes with the next sibling once the child range is used up.
    top.start = record_end;
    if (++records > 10000) return std::nullopt;
    ByteView data = bytes.subspan(data_start, length);
    if (auto payload = blip_payload(ver_instance, rec_type, data, max_output)) return payload;
    std::optional<Range> child;
    if (rec_type == 0xF007) {
      if (data.size() < 34) continue;
      // The blip inside record type 0xF007 begins 36 bytes into its data plus the byte at offset
      // 33. A value of 4 there puts it at offset 40, after a 4-byte name.
      std::size_t blip_start = data_start + 36 + data[33];
      if (blip_start < record_end) child = Range{blip_start, record_end};
    } else if ((ver_instance & 0xF) == 0xF) {
      child = Range{data_start, record_end};
    }
    if (child) {
      // The root range counts as one entry. Fifteen nested containers reach 16 entries and are
      // still searched, but a sixteenth push is refused and ends the search with nothing.
      if (stack.size() >= 16) return std::nullopt;
      stack.push_back(*child);
    }
  }
  return std::nullopt;
}

}  // namespace ondrel::officeart
