// Legacy encodings to UTF-8.

#include "package/xml_decode.h"

#include <gtest/gtest.h>

namespace ondrel::package {
namespace {

TEST(DecodeWithEncoding, LegacyCodePagesAndMalformedBytes) {
  EXPECT_EQ(decode_with_encoding("GBK", "\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(decode_with_encoding("Big5", "\xA4\xA4\xA4\xE5"), "中文");
  EXPECT_EQ(decode_with_encoding("windows-1252", "caf\xE9"), "café");
  EXPECT_EQ(decode_with_encoding("Shift_JIS", "\x82"), "\xEF\xBF\xBD");  // a lead byte alone
}

TEST(DecodeWithEncoding, SurrogatePairAcrossTheConverterChunk) {
  // U+20000 in GB18030 comes out of the converter as a surrogate pair; with 8191 units before
  // it, the pair straddles the 8192-unit chunk and must still become one character.
  std::string bytes(8191, 'a');
  bytes += "\x95\x32\x82\x36";
  std::string want(8191, 'a');
  want += "\xF0\xA0\x80\x80";
  EXPECT_EQ(decode_with_encoding("gb18030", bytes), want);
}

}  // namespace
}  // namespace ondrel::package
