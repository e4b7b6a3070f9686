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
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.value) << c.name;
}

}  // namespace
}  // namespace pagewright::glyph_names
