/*
 * Tests the embedded CID CMap reader on code-length choice, skipped entries, ordering and the
 * insertion cap. It also checks the built-in Korea1 CID-to-Unicode table row by row and the
 * PredefinedCMaps cache, which needs the converted binary CMap folder.
 */
#include <gtest/gtest.h>

#include "tounicode/cid_cmap.h"
#include "tounicode/korea1_data.h"
#include "tounicode/predefined.h"

namespace pagewright::tounicode {
namespace {

using Entries = std::unordered_map<uint16_t, uint16_t>;

TEST(ParseCidCmap, CodeLengthFromCodeSpaceOrTokens) {
  auto two = parse_cid_cmap("1 begincidchar <0041> 34 endcidchar");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->map, (Entries{{0x41, 34}}));
  EXPECT_EQ(two->code_byte_length, 2);
  EXPECT_EQ(parse_cid_cmap("begincidchar <41> 34 endcidchar")->code_byte_length, 1);
  // The last code space token decides, not the longest.
  const char* body = " endcodespacerange begincidchar <41> 1 endcidchar";
  // Both code spaces hold one- and two-byte ranges. Only the order differs, and with it the
  // result.
  EXPECT_EQ(parse_cid_cmap(std::string("begincodespacerange <00> <80> <8140> <9FFC>") + body)->code_byte_length, 2);
  EXPECT_EQ(parse_cid_cmap(std::string("begincodespacerange <8140> <9FFC> <00> <80>") + body)->code_byte_length, 1);
}

TEST(ParseCidCmap, EntriesThatParseAndEntriesSkipped) {
  struct Case {
    const char* text;
    Entries want;
  };
  // Each case pairs a CMap text with the exact map expected. A null result is compared as an empty
  // map.
  const Case cases[] = {
      {"begincidrange <0001> <0003> 100 endcidrange", {{1, 100}, {2, 101}, {3, 102}}},
      {"begincidrange <0003> <0001> 100 endcidrange", {}},
      {"begincidrange <0001> <0003> 65534 endcidrange", {{1, 65534}, {2, 65535}, {3, 65535}}},
      {"begincidchar <01> +5 <02> 65535 <03> 65536 <04> -1 <05> 12abc endcidchar", {{1, 5}, {2, 65535}}},
      {"begincidchar <00 41> 1 < 0042 > 2 endcidchar", {{0x42, 2}}},
      {"begincidchar <0001> 1 foo <0002> 2 endcidchar", {{1, 1}}},
      // Every cidchar section is read before any cidrange section.
      {"begincidrange <0001> <0001> 9 endcidrange begincidchar <0001> 3 endcidchar", {{1, 9}}},
      // An unterminated cidchar section ends that step only.
      {"begincidrange <0007> <0007> 70 endcidrange begincidchar <0001> 1", {{7, 70}}},
  };
  for (const auto& c : cases) {
    auto map = parse_cid_cmap(c.text);
    EXPECT_EQ(map ? map->map : Entries{}, c.want) << c.text;
  }
  EXPECT_FALSE(parse_cid_cmap("%PDF-1.4 not a cmap at all"));
}

// The first range fills all 65,536 insertions with CID equal to code, so the second section is
// never read.
TEST(ParseCidCmap, InsertionLimitEndsParsing) {
  auto map = parse_cid_cmap(
      "begincidrange <0000> <FFFF> 0 endcidrange begincidrange <0000> <0000> 7 endcidrange");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->map.size(), 65536u);
  EXPECT_EQ(map->map.at(0), 0);  // the second section was never read
  EXPECT_EQ(map->map.at(0xFFFF), 0xFFFF);
}

TEST(Korea1Table, TellingRowsOfTheCollection) {
  ToUnicodeCMap map = korea1_cmap();
  EXPECT_EQ(map.char_map.size(), kKorea1PairCount);
  EXPECT_EQ(map.code_byte_length, 2);
  // Decodes by hand the UTF-8 of at most three bytes that the table holds for a CID, returning 0
  // when the CID is absent.
  auto cp = [&](uint16_t cid) -> char32_t {
    auto it = map.char_map.find(cid);
    if (it == map.char_map.end()) return 0;
    const auto& t = it->second;
    // Three-byte UTF-8 at most: every code point is in the BMP.
    if (t.size() == 1) return static_cast<unsigned char>(t[0]);
    if (t.size() == 2) return ((t[0] & 0x1F) << 6) | (t[1] & 0x3F);
    return ((t[0] & 0x0F) << 12) | ((t[1] & 0x3F) << 6) | (t[2] & 0x3F);
  };
  // CIDs 1 to 95 map to U+0020 to U+007E.
  for (uint16_t cid = 1; cid <= 95; ++cid) EXPECT_EQ(cp(cid), 0x1F + cid);
  EXPECT_EQ(cp(101), 0x3000);
  EXPECT_EQ(cp(1086), 0xAC00);
  EXPECT_EQ(cp(3435), 0xD79D);
  EXPECT_EQ(cp(3436), 0x4F3D);
  EXPECT_EQ(cp(9333), 0xAC02);
  EXPECT_EQ(cp(18154), 0xD7A3);
  std::vector<bool> hangul(11172);
  char32_t previous = 0;
  for (uint16_t cid = 1086; cid <= 3435; ++cid) {
    EXPECT_GT(cp(cid), previous);
    previous = cp(cid);
  }
  // No pair may be zero, a surrogate, private use or a compatibility ideograph. CIDs must rise
  // strictly, and together the pairs must cover all 11,172 precomposed Hangul syllables.
  for (size_t i = 0; i < kKorea1PairCount; ++i) {
    char32_t u = kKorea1Pairs[i].code_point;
    EXPECT_FALSE(u == 0 || (u >= 0xD800 && u <= 0xF8FF) || (u >= 0xF900 && u <= 0xFAFF)) << kKorea1Pairs[i].cid;
    if (u >= 0xAC00 && u <= 0xD7A3) hangul[u - 0xAC00] = true;
    if (i > 0) {
      EXPECT_LT(kKorea1Pairs[i - 1].cid, kKorea1Pairs[i].cid);
    }
  }
  EXPECT_EQ(std::count(hangul.begin(), hangul.end(), true), 11172);
}

TEST(PredefinedCMaps, ReadOncePerCacheAndAbsentCollections) {
  PredefinedCMaps cache;
  const ToUnicodeCMap* gb1 = cache.ucs2("GB1");
  ASSERT_NE(gb1, nullptr) << "binary CMap folder missing";
  EXPECT_EQ(gb1->code_byte_length, 2);
  // Comparing pointers shows the second call returns the cached map.
  EXPECT_EQ(cache.ucs2("GB1"), gb1);  // the same map, not read again
  EXPECT_EQ(cache.ucs2("Japan2x"), nullptr);
  EXPECT_NE(cache.encoding("UniGB-UCS2-H"), nullptr);
  EXPECT_EQ(cache.encoding("No-Such-CMap"), nullptr);
}

}  // namespace
}  // namespace pagewright::tounicode
