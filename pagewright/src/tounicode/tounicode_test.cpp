#include <gtest/gtest.h>

#include "tounicode/cmap.h"
#include "tounicode/parser.h"

namespace pagewright::tounicode {
namespace {

std::string cmap_text(std::string body, std::string codespace = "") {
  std::string s = "/CIDInit /ProcSet findresource begin\nbegincmap\n";
  if (!codespace.empty()) s += "1 begincodespacerange\n" + codespace + "\nendcodespacerange\n";
  return s + body + "\nendcmap\n";
}

TEST(CmapLookup, CharMapBeforeRangesAndRangeBounds) {
  ToUnicodeCMap map;
  map.ranges = {{0x0000, 0x00FF, 0x41}};
  EXPECT_EQ(cmap_lookup(map, 0x10), "Q");
  EXPECT_EQ(cmap_lookup(map, 0x100), std::nullopt);
  map.char_map[0x10] = "x";
  EXPECT_EQ(cmap_lookup(map, 0x10), "x");
}

// A producer that cannot name a glyph may map it to U+FFFF: a noncharacter, or nothing, is no
// text for the code, which then misses like an unmapped one (a range entry that covers it
// still gives its text).
TEST(CmapLookup, NoncharactersAndEmptyTextsAreMisses) {
  auto map = parse_tounicode_cmap(cmap_text(
      "5 beginbfchar\n<01> <FFFF>\n<02> <FDD0>\n<03> <D83FDFFE>\n<04> <0041FFFE>\n<05> <2211>\nendbfchar\n"
      "2 beginbfrange\n<10> <12> <FFFE>\n<20> <21> <FDEE>\nendbfrange"));
  ASSERT_TRUE(map);
  for (uint16_t code : {0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x20, 0x21})
    EXPECT_EQ(cmap_lookup(*map, code), std::nullopt) << code;
  EXPECT_EQ(cmap_lookup(*map, 0x05), "\u2211");
  EXPECT_EQ(cmap_lookup(*map, 0x12), "\U00010000");  // past the noncharacters the range goes on
  map->char_map[0x30] = "";
  map->char_map[0x10] = "\uFFFF";
  map->ranges.push_back(CodeRange{0x30, 0x30, 0x42});
  EXPECT_EQ(cmap_lookup(*map, 0x30), "B");
  EXPECT_EQ(decode_with_cmap(*map, "\x05\x01"), "\u2211");
  EXPECT_EQ(decode_with_cmap(*map, "\x05\x01\x02"), "");  // two misses of three
}

TEST(DecodeWithCmap, MissesAndPassthrough) {
  ToUnicodeCMap one;
  one.char_map[0x42] = "b";
  EXPECT_EQ(decode_with_cmap(one, "B"), "b");
  EXPECT_EQ(decode_with_cmap(one, "AB"), "Ab");   // one miss of two keeps the text
  EXPECT_EQ(decode_with_cmap(one, "ACB"), "");    // two misses of three
  ToUnicodeCMap two;
  two.code_byte_length = 2;
  two.passthrough = true;
  EXPECT_EQ(decode_with_cmap(two, std::string("\x4E\x2D", 2)), "\xE4\xB8\xAD");
  EXPECT_EQ(decode_with_cmap(two, std::string("\x00\x85", 2)), "");
  EXPECT_EQ(decode_with_cmap(two, std::string("\xD8\x00", 2)), "");
}

TEST(RenumberCmapCodes, AssignsConsecutiveCodesInCodeOrder) {
  ToUnicodeCMap map;
  map.char_map[0x20] = " ";
  map.ranges = {{0x41, 0x42, 0x61}};
  ToUnicodeCMap out = renumber_cmap_codes(map);
  EXPECT_EQ(out.char_map.at(1), " ");
  EXPECT_EQ(out.char_map.at(2), "a");
  EXPECT_EQ(out.char_map.at(3), "b");
  EXPECT_TRUE(out.ranges.empty());
}

TEST(ParseToUnicodeCmap, CodeByteLengthFromCodespaceAndSources) {
  auto four_digit = parse_tounicode_cmap(cmap_text("1 beginbfchar\n<0041> <0041>\nendbfchar"));
  ASSERT_TRUE(four_digit);
  EXPECT_EQ(four_digit->code_byte_length, 2);
  EXPECT_EQ(cmap_lookup(*four_digit, 0x41), "A");
  auto two_digit = parse_tounicode_cmap(cmap_text("1 beginbfchar\n<20> <0020>\nendbfchar", "<0000> <FFFF>"));
  EXPECT_EQ(two_digit->code_byte_length, 1);
  auto wide = parse_tounicode_cmap(cmap_text("1 beginbfchar\n<0020> <0020>\nendbfchar", "<0000> <FFFF>"));
  EXPECT_EQ(wide->code_byte_length, 2);
}

TEST(ParseToUnicodeCmap, RangesAndArrays) {
  auto map = parse_tounicode_cmap(cmap_text(
      "3 beginbfrange\n<0000> <00FF> <0041>\n<0300> <0301> <00660066>\n<0400> <0400> <006600660069>\nendbfrange\n"
      "2 beginbfrange\n<0010> <0012> [<0041> <0042>]\n<0020> <0021> [<0041> <0042> <0043>]\n<0030> <0030> <0058>\nendbfrange"));
  ASSERT_TRUE(map);
  EXPECT_EQ(cmap_lookup(*map, 0x05), "F");
  EXPECT_EQ(cmap_lookup(*map, 0x300), std::nullopt);  // two-character range destination dropped
  EXPECT_EQ(cmap_lookup(*map, 0x400), "ffi");          // unless the range is one code
  EXPECT_EQ(map->covered_codes(), 256u + 1 + 4 + 1);   // two ranges by their codes, four array pairs, one
  EXPECT_EQ(cmap_lookup(*map, 0x10), "A");            // array replaces the range
  EXPECT_EQ(cmap_lookup(*map, 0x11), "B");
  EXPECT_EQ(cmap_lookup(*map, 0x12), "S");            // not in the array: the range gives it
  EXPECT_EQ(cmap_lookup(*map, 0x21), "B");
  EXPECT_EQ(cmap_lookup(*map, 0x30), "X");
}

TEST(ParseToUnicodeCmap, CommentEndsOnlyItsSection) {
  auto map = parse_tounicode_cmap(cmap_text(
      "2 beginbfchar\n<01> <0041>\n% note\n<02> <0042>\nendbfchar\n1 beginbfchar\n<03> <0043>\nendbfchar"));
  ASSERT_TRUE(map);
  EXPECT_TRUE(cmap_lookup(*map, 1));
  EXPECT_FALSE(cmap_lookup(*map, 2));
  EXPECT_EQ(cmap_lookup(*map, 3), "C");
}

TEST(ParseToUnicodeCmap, UsecmapOnlyGivesNoneAndOwnEntriesStand) {
  EXPECT_FALSE(parse_tounicode_cmap("/Adobe-Japan1-UCS2 usecmap\n"));
  // The parent comes from the binary CMap folder; the stream's own entry wins over it.
  auto own = parse_tounicode_cmap("/Adobe-Japan1-UCS2 usecmap\n1 beginbfchar\n<01> <0041>\nendbfchar\n");
  ASSERT_TRUE(own);
  EXPECT_EQ(cmap_lookup(*own, 1), "A");
  EXPECT_GT(own->size(), 1000u);
  EXPECT_EQ(own->code_byte_length, 2);
  auto unknown = parse_tounicode_cmap("/No-Such-UCS2 usecmap\n1 beginbfchar\n<01> <0041>\nendbfchar\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->size(), 1u);
}

TEST(DecodeDestHex, Table) {
  struct Case {
    const char* token;
    std::optional<std::string> text;
  } cases[] = {
      {"D835DC00", "\xF0\x9D\x90\x80"}, {"D835", {}}, {"DC00D835", {}}, {"41", "A"}, {"85", {}},
      {"09", "\t"}, {"0009000A", "\t"}, {"000A000D", " "}, {"00200020", "  "}, {"002D00AD", "-"},
      {"00AD", "\xC2\xAD"}, {"00AD0041", "\xC2\xAD" "A"}, {"", {}}, {"123", {}}, {"0 0 4 1", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_dest_hex(c.token), c.text) << c.token;
}

}  // namespace
}  // namespace pagewright::tounicode
