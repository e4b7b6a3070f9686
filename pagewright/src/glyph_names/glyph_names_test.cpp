/*
 * Checks glyph_name_to_unicode against names that cover list entries, TeX and producer names,
 * suffixes and the "uni" and "u" forms, and checks that private-use values from the glyph list map
 * to their ordinary characters.
 */
#include "glyph_names/glyph_names.h"

#include <gtest/gtest.h>

namespace pagewright::glyph_names {
namespace {

TEST(GlyphNameToUnicode, KnownNamesAndForms) {
  struct Case {
    const char* name;
    std::optional<char32_t> value;
  } cases[] = {
      {"A", 0x41},          {"Omega", 0x2126},     {"Omegagreek", 0x03A9}, {"a71", 0x25CF},
      {"fi", 0xFB01},       {"C21", 0x2265},       {"C19", 0x7E},          {"a.sc", 0x61},
      {".notdef", {}},      {"uni00410042", 0x41}, {"uniF041", 0x41},      {"uF041", 0xF041},
      {"uniD800", {}},      {"union", 0x222A},     {"unicorn", {}},        {"dalethatafpatah", {}},
      {"controlSOT", 0x02DC}, {"controlSTX", 0x01}, {"uni0041.sc", 0x41},  {"u1F600.alt", {}},
      {"u1F600", 0x1F600},  {"parenleftBig", 0x28}, {"summationdisplay", 0x2211}, {"f_f_i", 0xFB03},
      {"angbracketleft", 0x3008}, {"euro", 0x20AC},  {"negationslash", 0x0338},
      // TeX's names the Adobe list lacks; where both have a name, the Adobe value stays.
      {"prime", 0x2032},    {"epsilon1", 0x03F5}, {"lscript", 0x2113},   {"subsetsqequal", 0x2291},
      {"ceilingleft", 0x2308}, {"triangleright", 0x25B7}, {"phi", 0x03C6}, {"diamond", 0x2666},
      // Noncharacters are no text.
      {"uniFFFF", {}},      {"uniFFFE", {}},      {"uniFDD0", {}},        {"u1FFFF", {}},
      {"u10FFFF", {}},      {"uniFDCF", 0xFDCF},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.value) << c.name;
}

TEST(GlyphNameToUnicode, PrivateUseValuesStandForOrdinaryCharacters) {
  struct Case {
    const char* name;
    std::optional<char32_t> standard;
  } cases[] = {
      {"parenlefttp", 0x239B}, {"bracerightbt", 0x23AD}, {"Asmall", U'a'},       {"Eacutesmall", 0xE9},
      {"oneoldstyle", U'1'},   {"copyrightsans", 0xA9},  {"registerserif", 0xAE}, {"dollarinferior", U'$'},
      {"apple", std::nullopt}, {"Acutesmall", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = glyph_name_to_unicode(c.name);
    // ASSERT ends the test at the first name that does not resolve, since the dereference below
    // needs a value; "apple" and "Acutesmall" resolve yet have no standard character.
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(standard_for_private_use(*value), c.standard) << c.name;
  }
  // Neither a value outside the private-use area nor one without a table entry maps to anything.
  EXPECT_FALSE(standard_for_private_use(U'A'));
  EXPECT_FALSE(standard_for_private_use(0xE000));
}

}  // namespace
}  // namespace pagewright::glyph_names
