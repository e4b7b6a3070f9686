// Maps recovered from font programs built by testdata/make_fonts.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "font_program/face.h"
#include "font_program/program_maps.h"

namespace pagewright::font_program {
namespace {

std::string program(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

using Texts = std::unordered_map<uint16_t, std::string>;

TEST(TrueTypeCmapFallback, SubtableOrderDecidesEachGlyph) {
  FreeType ft;
  struct Case {
    const char* font;
    Texts want;
  };
  const Case cases[] = {
      // (3,0) before (3,1): glyph 5 keeps the symbol code; glyph 7 its first (lowest) code;
      // (3,10) format 12 adds a code above U+FFFF; the (1,0) subtable is never read.
      {"subtables.ttf", {{5, "\uF042"}, {7, "A"}, {8, "\U0001F600"}}},
      {"symbol.ttf", {{1, "\uF041"}, {2, "\uF0E9"}}},
      // Only a Macintosh subtable: glyph names instead; .notdef maps to nothing.
      {"names_mac.ttf", {{1, "A"}, {2, "B"}}},
  };
  for (const auto& c : cases) {
    auto map = truetype_cmap_fallback(ft, program(c.font));
    ASSERT_TRUE(map) << c.font;
    EXPECT_EQ(Texts(map->char_map.begin(), map->char_map.end()), c.want) << c.font;
    EXPECT_EQ(map->code_byte_length, 2);
    EXPECT_TRUE(map->ranges.empty());
  }
  EXPECT_FALSE(truetype_cmap_fallback(ft, "not a font program at all"));
  EXPECT_FALSE(truetype_cmap_fallback(ft, ""));
}

TEST(FontProgramCodeMap, ChosenSubtableGivesOneByteCodes) {
  FreeType ft;
  struct Case {
    const char* font;
    Texts want;
  };
  const Case cases[] = {
      // (1,0) decides: 0x8E reaches glyph 5, whose U+F042 loses its 0xF000.
      {"subtables.ttf", {{0x41, "A"}, {0x8E, "B"}}},
      // Symbol subtable: code c is looked up as 0xF000 + c.
      {"symbol.ttf", {{0x41, "A"}, {0xE9, "\u00E9"}}},
      {"names_mac.ttf", {{0x61, "A"}}},
      // No cmap: glyph ids are codes; names split at "." and "_".
      {"no_cmap.ttf",
       {{1, "A"}, {2, "a"}, {3, "\uFB03"}, {4, "A1"}, {6, "ti"}, {7, "A"}, {9, "B"}, {10, "Th"}}},
      // CFF outlines without cmap: names from the CFF charset.
      {"cff_no_cmap.otf", {{3, "A"}}},
  };
  for (const auto& c : cases) {
    auto map = font_program_code_map(ft, program(c.font));
    ASSERT_TRUE(map) << c.font;
    EXPECT_EQ(Texts(map->char_map.begin(), map->char_map.end()), c.want) << c.font;
    EXPECT_EQ(map->code_byte_length, 1);
  }
  EXPECT_FALSE(font_program_code_map(ft, "\x00\x01\x00\x00 truncated"));
}

TEST(FontProgramCodeMap, OversizedProgramsAreNotParsed) {
  FreeType ft;
  std::string big = program("symbol.ttf");
  big.resize(kMaxProgramBytes + 1);
  EXPECT_FALSE(open_face(ft, big));
  EXPECT_TRUE(open_face(ft, program("symbol.ttf")));
}

}  // namespace
}  // namespace pagewright::font_program
