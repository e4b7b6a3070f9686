// BLIP records to picture bytes, and the search for one in a record tree.

#include <gtest/gtest.h>

#include <zlib.h>

#include "shared/officeart.h"

namespace ondrel::officeart {
namespace {

// Little-endian encoders that build record headers byte by byte, matching what the reader decodes.
std::string u16le(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32le(std::uint32_t v) { return u16le(static_cast<std::uint16_t>(v)) + u16le(static_cast<std::uint16_t>(v >> 16)); }
// A record is its version/instance word, its type, a 32-bit data length and then the data.
std::string record(std::uint16_t ver_instance, std::uint16_t type, const std::string& data) {
  return u16le(ver_instance) + u16le(type) + u32le(static_cast<std::uint32_t>(data.size())) + data;
}
ByteView view(const std::string& s) { return as_bytes(s); }
std::string text_of(const BlipPayload& p) { auto b = p.bytes(); return std::string(b.begin(), b.end()); }

// Compresses the whole input in one Z_FINISH call into a buffer 64 bytes larger than the input.
// Negative window bits give raw DEFLATE and positive ones add the zlib wrapper.
std::string deflate_with(const std::string& input, int window_bits) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(input.size() + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
std::string raw_deflate(const std::string& input) { return deflate_with(input, -MAX_WBITS); }
std::string zlib_deflate(const std::string& input) { return deflate_with(input, MAX_WBITS); }

// Builds the 34 header bytes: the declared size at offset 0, zeros up to offset 32, the
// compression byte at 32 and one 0xFE byte at 33.
std::string metafile_header(std::uint32_t size, std::uint8_t compression) {
  return u32le(size) + std::string(24, '\0') + u32le(0) + std::string(1, static_cast<char>(compression)) + std::string(1, '\xFE');
}

TEST(BlipPayload, HeadersByInstance) {
  // Payloads of uncompressed pictures are views into the record: keep the records alive.
  const std::string one_uid = std::string(17, 'h') + "pic";
  const std::string two_uids = std::string(33, 'h') + "pic";
  const std::string short_jpeg(16, 'h');
  const std::string emf_data = std::string(16, 'u') + metafile_header(3, 0xFE) + "emf";
  const std::string dib(40, 'd');
  // Instance 0x6E0 takes the 17-byte skip, and instance 0x6E1 on the next call takes 33, so both
  // leave "pic".
  auto png = blip_payload(0x6E00, 0xF01E, view(one_uid), max_picture_output);
  ASSERT_TRUE(png);
  EXPECT_EQ(text_of(*png), "pic");
  EXPECT_EQ(png->media_type, "image/png");
  auto png_two_uids = blip_payload(0x6E10, 0xF01E, view(two_uids), max_picture_output);
  ASSERT_TRUE(png_two_uids);
  EXPECT_EQ(text_of(*png_two_uids), "pic");
  // Instance 0x46A needs 17 bytes, and these data hold only 16.
  EXPECT_FALSE(blip_payload(0x46A0, 0xF01D, view(short_jpeg), max_picture_output));  // shorter than its header
  // The compression byte 0xFE is not 0, so the three bytes after the header are returned
  // uncompressed.
  auto emf = blip_payload(0x3D40, 0xF01A, view(emf_data), max_picture_output);
  ASSERT_TRUE(emf);
  EXPECT_EQ(text_of(*emf), "emf");
  EXPECT_EQ(emf->extension, "emf");
  // Record type 0xF01F is not one of the four recognised types.
  EXPECT_FALSE(blip_payload(0x7A80, 0xF01F, view(dib), max_picture_output));  // DIB
}

TEST(BlipPayload, CompressedMetafileInflatesUpToItsDeclaredSize) {
  std::string picture(5000, 'w');
  // Instance 0x217 takes the 32-byte prefix. The 5000 compressed bytes stop at the header's
  // declared 1000.
  const std::string compressed = std::string(32, 'u') + metafile_header(1000, 0) + raw_deflate(picture);
  auto wmf = blip_payload(0x2170, 0xF01B, view(compressed), max_picture_output);
  ASSERT_TRUE(wmf);
  EXPECT_EQ(wmf->bytes().size(), 1000u);
  // These bytes fail the zlib header check and are rejected as raw DEFLATE, so no payload is
  // returned.
  const std::string damaged = std::string(32, 'u') + metafile_header(1000, 0) + "\xFF\xFF\xFF\xFF";
  EXPECT_FALSE(blip_payload(0x2170, 0xF01B, view(damaged), max_picture_output));
}

// LibreOffice's .doc files carry the zlib wrapper (78 9C) around the DEFLATE data.
TEST(BlipPayload, CompressedMetafileWithZlibHeaderInflates) {
  const std::string picture = "EMF!" + std::string(3000, 'e');
  const std::string wrapped = std::string(16, 'u') + metafile_header(3004, 0) + zlib_deflate(picture);
  // Offset 50 is the 16-byte prefix plus the 34-byte header, where the zlib stream begins.
  ASSERT_EQ(static_cast<unsigned char>(wrapped[16 + 34]), 0x78);
  auto emf = blip_payload(0x3D40, 0xF01A, view(wrapped), max_picture_output);
  ASSERT_TRUE(emf);
  EXPECT_EQ(text_of(*emf), picture);
  // A max_output of 100 is below the declared 3004 and wins.
  auto capped = blip_payload(0x3D40, 0xF01A, view(wrapped), 100);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->bytes().size(), 100u);
}

TEST(ReadOfficeArtImage, SearchesContainersAndFbse) {
  std::string png = record(0x6E00, 0xF01E, std::string(17, 'h') + "found");
  // A 0x000F container holds a record that is not a blip, followed by the PNG blip. The first
  // child is tried and skipped before the second is found.
  std::string tree = record(0x000F, 0xF000, record(0x0000, 0xF00B, "opt") + png);
  auto in_container = read_officeart_image(view(tree), max_picture_output);
  ASSERT_TRUE(in_container);
  EXPECT_EQ(text_of(*in_container), "found");

  // The byte at offset 33 is 4, so the nested blip starts at offset 36 + 4 = 40, just after
  // "name".
  std::string fbse_data = std::string(33, '\0') + std::string(1, '\x04') + std::string(2, '\0') + "name" + png;
  const std::string fbse = record(0x0002, 0xF007, fbse_data);
  auto through_fbse = read_officeart_image(view(fbse), max_picture_output);
  ASSERT_TRUE(through_fbse);
  EXPECT_EQ(text_of(*through_fbse), "found");
}

TEST(ReadOfficeArtImage, NestingLimit) {
  auto nested = [](int depth) {
    std::string inner = record(0x6E00, 0xF01E, std::string(17, 'h') + "deep");
    // Each loop wraps the previous tree in one more container record.
    for (int i = 0; i < depth; ++i) inner = record(0x000F, 0xF000, inner);
    return inner;
  };
  const std::string fifteen = nested(15);
  const std::string sixteen = nested(16);
  EXPECT_TRUE(read_officeart_image(view(fifteen), max_picture_output));
  EXPECT_FALSE(read_officeart_image(view(sixteen), max_picture_output));
}

}  // namespace
}  // namespace ondrel::officeart
