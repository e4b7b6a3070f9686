/*
 * Assembles ZIP archives byte by byte, including ones a normal writer would refuse: wrong CRCs,
 * sizes that lie, corrupted data, ZIP64 sizes and entry counts. add and add_zeros compress each
 * entry at once and store it with its name, CRC, declared size and method. build writes each local
 * header and its data, with a central header for each entry kept aside. The central directory
 * follows the data, then the end records. Nothing is checked, so what the options say is written
 * as given.
 */
#include "zip/zip_builder.h"

#include <zlib.h>

namespace testsupport {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate (negative window bits, no zlib wrapper) is what ZIP stores. Input goes in slices of
// at most 1 GiB, since avail_in is a 32-bit count; with `zeros` each slice comes from one reused 1
// MiB buffer of zeros. For 3 GiB of zeros that makes 3072 passes, the last with Z_FINISH. An empty
// input finishes on the first pass.
std::vector<std::uint8_t> deflate_chunks(std::uint64_t size, const std::uint8_t* data, bool zeros) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> zero_chunk(zeros ? 1 << 20 : 0, 0);
  std::uint8_t buf[1 << 16];
  std::uint64_t fed = 0;
  int flush = Z_NO_FLUSH;
  do {
    std::uint64_t n = zeros ? std::min<std::uint64_t>(size - fed, zero_chunk.size()) : size - fed;
    n = std::min<std::uint64_t>(n, 1u << 30);
    zs.next_in = const_cast<Bytef*>(zeros ? zero_chunk.data() : data + fed);
    zs.avail_in = static_cast<uInt>(n);
    fed += n;
    flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
    // Output is drained while deflate fills the whole buffer; a pass that leaves room means
    // deflate has nothing more pending for this slice.
    do {
      zs.next_out = buf;
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

}  // namespace

ZipBuilder& ZipBuilder::add(std::string name, std::string_view data, ZipEntryOptions options) {
  Entry e;
  e.name = std::move(name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // Without an override the CRC is that of the real data; `declared_size` only changes the size
  // written to the headers. With data "hello" and a declared size of 1, the headers claim 1 byte
  // while 5 are stored.
  e.crc = options.crc.value_or(static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), bytes, data.size())));
  e.size = options.declared_size.value_or(data.size());
  e.method = options.deflate ? 8 : 0;
  e.compressed = options.deflate ? deflate_chunks(data.size(), bytes, false)
                                 : std::vector<std::uint8_t>(bytes, bytes + data.size());
  if (options.corrupt_data && !e.compressed.empty()) {
    // Every even-indexed byte is flipped with a fixed mask, so the stored data no longer matches
    // its CRC, and may not inflate either.
    for (std::size_t i = 0; i < e.compressed.size(); i += 2) e.compressed[i] ^= 0x5A;
  }
  entries_.push_back(std::move(e));
  return *this;
}

ZipBuilder& ZipBuilder::add_zeros(std::string name, std::uint64_t size, ZipEntryOptions options) {
  Entry e;
  e.name = std::move(name);
  uLong crc = crc32(0, nullptr, 0);
  std::vector<std::uint8_t> zero_chunk(1 << 20, 0);
  // The CRC of `size` zero bytes is computed in 1 MiB slices, so no buffer of the full size is
  // ever held.
  for (std::uint64_t done = 0; done < size;) {
    std::uint64_t n = std::min<std::uint64_t>(size - done, zero_chunk.size());
    crc = crc32_z(crc, zero_chunk.data(), n);
    done += n;
  }
  e.crc = options.crc.value_or(static_cast<std::uint32_t>(crc));
  e.size = options.declared_size.value_or(size);
  e.method = 8;
  e.compressed = deflate_chunks(size, nullptr, true);
  entries_.push_back(std::move(e));
  return *this;
}

std::vector<std::uint8_t> ZipBuilder::build() const {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> central;
  for (const auto& e : entries_) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // From this size up, both 32-bit size fields hold 0xFFFFFFFF and the real sizes go in a
    // 16-byte ZIP64 extra field after the name.
    const bool zip64 = e.size >= 0xFFFFFFFFull;
    auto header = [&](std::vector<std::uint8_t>& o, bool is_central) {
      put32(o, is_central ? 0x02014b50 : 0x04034b50);
      // Only the central header carries this extra version field and the trailing disk, attribute
      // and offset fields; the rest is shared with the local header.
      if (is_central) put16(o, 45);
      put16(o, zip64 ? 45 : 20);
      put16(o, 0);
      put16(o, e.method);
      put16(o, 0);
      put16(o, 0x21);
      put32(o, e.crc);
      put32(o, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed.size()));
      put32(o, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
      put16(o, static_cast<std::uint32_t>(e.name.size()));
      put16(o, zip64 ? 20 : 0);
      if (is_central) {
        put16(o, 0);
        put16(o, 0);
        put16(o, 0);
        put32(o, 0);
        put32(o, offset);
      }
      o.insert(o.end(), e.name.begin(), e.name.end());
      if (zip64) {
        put16(o, 1);
        put16(o, 16);
        put64(o, e.size);
        put64(o, e.compressed.size());
      }
    };
    header(out, false);
    out.insert(out.end(), e.compressed.begin(), e.compressed.end());
    // The central copy records `offset`, where this entry's local header starts.
    header(central, true);
  }
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  const std::uint64_t count = entries_.size();
  // From 0xFFFF entries up, a ZIP64 end record and its locator come before the classic end record.
  // With 70000 entries the classic counts read 0xFFFF and the real count sits in the 64-bit
  // record.
  if (count >= 0xFFFF) {
    const std::uint64_t eocd64 = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    // The locator points back to where the ZIP64 end record starts.
    put64(out, eocd64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
  put16(out, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

}  // namespace testsupport
