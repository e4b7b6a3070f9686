#include <gtest/gtest.h>

#include "formats/rtf/decode.h"

namespace ondrel::formats::rtf {
namespace {

// Every code page an RTF document can name reaches a real converter (a missing one would
// fall back to UTF-8 repair and turn the text into replacement characters).
TEST(RtfDecode, EveryCodePageHasAConverter) {
  struct Case {
    std::int32_t ansicpg;
    std::string_view bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {874, "\xA1", "\xE0\xB8\x81"},           {932, "\x82\xA0", "\xE3\x81\x82"},     {936, "\xD6\xD0", "\xE4\xB8\xAD"},
      {949, "\xB0\xA1", "\xEA\xB0\x80"},       {950, "\xA4\xA4", "\xE4\xB8\xAD"},     {1250, "\x8A", "\xC5\xA0"},
      {1251, "\xC0", "\xD0\x90"},              {1252, "\x80", "\xE2\x82\xAC"},        {1253, "\xC1", "\xCE\x91"},
      {1254, "\xD0", "\xC4\x9E"},              {1255, "\xE0", "\xD7\x90"},            {1256, "\xC7", "\xD8\xA7"},
      {1257, "\xC0", "\xC4\x84"},              {1258, "\xD2", "\xCC\x89"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_code_page(code_page_from_ansicpg(c.ansicpg), c.bytes), c.text) << c.ansicpg;
}

TEST(RtfDecode, ByteOrderMarksAndMalformedInput) {
  EXPECT_EQ(decode_with_bom_sniffing("windows-1251", "\xEF\xBB\xBF\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(decode_with_bom_sniffing("windows-1251", std::string_view("\xFF\xFE\x41\x00", 4)), "A");
  EXPECT_EQ(decode_with_bom_sniffing("windows-1251", std::string_view("\xFE\xFF\x00\x41", 4)), "A");
  // A lone byte is never a mark.
  EXPECT_EQ(decode_with_bom_sniffing("windows-1252", "\xFF"), "\xC3\xBF");
  // A truncated double-byte character becomes U+FFFD.
  EXPECT_EQ(decode_code_page("GBK", "a\xD6"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ondrel::formats::rtf
