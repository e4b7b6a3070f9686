#include "extractor/fonts/decode.h"

#include <gtest/gtest.h>

#include <bitset>

namespace pagewright::fonts {
namespace {

using std::string_literals::operator""s;

struct Page {
  tounicode::FontCMaps font_cmaps;
  std::unordered_map<std::string, uint32_t> cmap_keys;
  std::unordered_map<std::string, tounicode::FontCMapEntry> inline_cmaps;
  std::unordered_map<std::string, CodeMap> code_maps;
  std::unordered_map<std::string, FontEncoding> encodings;
  FontTable fonts;
  MapChoices choices;

  std::optional<std::string> decode(const std::string& bytes, std::optional<std::string> base = std::nullopt,
                                    const std::string& font = "F1") {
    DecodeTables t{&font_cmaps, &cmap_keys, &inline_cmaps, &code_maps, &encodings, &fonts};
    return decode_text(&bytes, font, base, t, choices);
  }
};

TEST(DecodeText, TwoByteFontWithoutMaps) {
  Page p;
  p.fonts["F1"].two_byte = true;
  EXPECT_EQ(p.decode("\x00\x41\x00\x42"s), "AB");
  EXPECT_EQ(p.decode("\x82\x60"), "\uFFFD");
  EXPECT_EQ(p.decode("\x82\x60\x82\x61"), "\uFFFD\uFFFD");
}

TEST(DecodeText, ByteOrderMarkAndEmpty) {
  Page p;
  EXPECT_EQ(p.decode("\xFE\xFF\x00\x41\xD8\x00"s), "A\uFFFD");
  EXPECT_EQ(p.decode(""), "");
  std::string* none = nullptr;
  DecodeTables t;
  MapChoices c;
  EXPECT_EQ(decode_text(none, "F1", std::nullopt, t, c), std::nullopt);
}

TEST(DecodeText, TextFontsAndSymbolFonts) {
  Page p;
  EXPECT_EQ(p.decode("\x93", "ABCDEF+CMR10"), "\u0093");
  EXPECT_EQ(p.decode("\x93", "ABCDEF+Times-Roman"), "\u201C");
  EXPECT_EQ(p.decode("\xB7", "Symbol"), "\u2022");
  EXPECT_EQ(p.decode("\xFC", "Wingdings"), "\u2713");
  EXPECT_EQ(p.decode("A", "ZapfDingbats"), "A");
  EXPECT_EQ(p.decode("\xC3\xA9"), "\u00E9");  // valid UTF-8 with high bytes
}

TEST(DecodeText, CodeMapAndEncoding) {
  Page p;
  p.code_maps["F1"] = {{0x41, 0x3B1}};
  EXPECT_EQ(p.decode("AB\x01"), "\u03B1B");
  p.code_maps["F1"] = {{0x7A, 0x3B1}};
  p.encodings.emplace("F1", FontEncoding(base_encoding_table(BaseEncoding::Standard)));
  EXPECT_EQ(p.decode("\xAE"), "\uFB01");  // code map skipped: none of its codes shown
  // An encoding that leaves the bytes undefined: printable ASCII stands.
  std::array<char32_t, 256> empty{};
  p.encodings.erase("F1");
  p.encodings.emplace("F1", FontEncoding(empty));
  EXPECT_EQ(p.decode("AB"), "AB");
  // A font with a map key whose entry gives nothing returns none for undefined bytes.
  tounicode::FontCMapEntry entry;
  entry.main.code_byte_length = 2;
  p.font_cmaps[7] = entry;
  p.cmap_keys["F1"] = 7;
  EXPECT_EQ(p.decode("A\xC0"), std::nullopt);
}

// A math font's prime sits at the code of "0": when the font names the glyph (its Differences,
// its program's own encoding), the name decides, never the code's place in a standard encoding.
TEST(DecodeText, AGlyphTheFontNamesWinsOverItsCodesPosition) {
  std::array<char32_t, 256> own{};
  std::bitset<256> named;
  own[0x30] = 0x2032;  // prime, from the program's own encoding
  named.set(0x30);
  own[0x41] = 0x2135;  // aleph
  named.set(0x41);
  std::array<char32_t, 256> partial{};
  partial[0x32] = 0x2208;  // element; nothing at 0x30

  Page differences_and_program;
  differences_and_program.code_maps["F1"] = {{0x32, 0x2208}};
  differences_and_program.encodings.emplace("F1", FontEncoding(own, named));
  // Bytes the Differences leave out keep the glyph the program names there.
  EXPECT_EQ(differences_and_program.decode("\x30\x32"), "\u2032\u2208");
  EXPECT_EQ(differences_and_program.decode("A\x32"), "\u2135\u2208");

  Page program_only;
  program_only.encodings.emplace("F1", FontEncoding(own, named));
  EXPECT_EQ(program_only.decode("\x30\x30"), "\u2032\u2032");

  // An encoding that defines some of a string's codes keeps them; only the others are read
  // as bytes.
  Page undefined_code;
  undefined_code.encodings.emplace("F1", FontEncoding(partial));
  EXPECT_EQ(undefined_code.decode("\x30\x32"), "0\u2208");
}

TEST(DecodeWithEntry, OneBytePathFallsThrough) {
  tounicode::FontCMapEntry entry;
  entry.main.char_map[0x41] = "\uFFFD";
  entry.third = tounicode::ToUnicodeCMap{};
  entry.third->char_map[0x41] = "x";
  MapChoices choices;
  std::string name = "F1";
  CodeMap code_map{{0x42, 0x3B2}};
  DecodeContext ctx{name, &code_map, true, nullptr, choices};
  EXPECT_EQ(decode_with_entry(entry, "ABC\x09\x92", ctx), "x\u03B2C\u2019");
  DecodeContext symbolic{name, nullptr, false, nullptr, choices};
  EXPECT_EQ(decode_with_entry(entry, "\x92", symbolic), "\u0092");
  EXPECT_EQ(decode_with_entry(entry, "\x09", symbolic), std::nullopt);
  // A private-use value in the map gives way to the glyph's name, where it names a character.
  entry.main.char_map[0x43] = "\uE0B7";
  entry.main.char_map[0x44] = "\uE0B8";
  code_map[0x43] = 0x2022;
  EXPECT_EQ(decode_with_entry(entry, "CD", ctx), "\u2022\uE0B8");
}

// A ToUnicode map that gives U+FFFF (or nothing) for a code has no text for it: the glyph's
// name decides, from the Differences or else the program's own encoding, then the byte.
TEST(DecodeWithEntry, NoncharacterMappingsGiveWayToGlyphNames) {
  tounicode::FontCMapEntry entry;
  for (uint16_t code = 0x50; code <= 0x58; ++code) entry.main.char_map[code] = "\uFFFF";
  entry.main.char_map[0x59] = "\uFDD0";
  entry.main.char_map[0x5A] = "";
  entry.main.ranges.push_back(tounicode::CodeRange{0x61, 0x62, 0xFFFE});
  entry.main.char_map[0x41] = "A";
  MapChoices choices;
  std::string name = "F1";
  CodeMap differences{{0x50, 0x2211}};
  std::array<char32_t, 256> own{};
  own[0x58] = 0x222B;
  std::bitset<256> named;
  named.set(0x58);
  FontEncoding program(own, named);
  DecodeContext ctx{name, &differences, false, nullptr, choices, &program};
  EXPECT_EQ(decode_with_entry(entry, "APX", ctx), "A\u2211\u222B");
  EXPECT_EQ(decode_with_entry(entry, "YZa", ctx), "YZa");  // nothing names them: the bytes
  DecodeContext bare{name, nullptr, false, nullptr, choices};
  EXPECT_EQ(decode_with_entry(entry, "\x55\x01", bare), "U");
}

TEST(DecodeWithEntry, TwoBytePathChoosesBetweenMaps) {
  tounicode::FontCMapEntry entry;
  entry.main.code_byte_length = 2;
  entry.main.char_map[0x0001] = "\u00E7";  // a poor reading
  entry.second = tounicode::ToUnicodeCMap{};
  entry.second->code_byte_length = 2;
  entry.second->char_map[0x0001] = "the ";
  MapChoices choices;
  std::string name = "F1";
  DecodeContext ctx{name, nullptr, false, nullptr, choices};
  EXPECT_EQ(decode_with_entry(entry, "\x00\x01"s, ctx), "the ");
  for (int i = 0; i < 130; ++i) decode_with_entry(entry, "\x00\x01"s, ctx);
  EXPECT_EQ(choices.at(0).choice, MapChoice::Choice::Second);

  tounicode::FontCMapEntry odd;
  odd.main.code_byte_length = 2;
  odd.main.char_map[0x41] = "a";
  odd.main.char_map[0x42] = "b";
  EXPECT_EQ(decode_with_entry(odd, "ABA", ctx), "aba");
  tounicode::FontCMapEntry empty;
  empty.main.code_byte_length = 2;
  EXPECT_EQ(decode_with_entry(empty, "\x00\x05"s, ctx), std::nullopt);
}

TEST(TextScore, Examples) {
  EXPECT_EQ(text_score("the cat"), 18);
  EXPECT_EQ(text_score("xqzv wplk"), 10);
  EXPECT_EQ(text_score("bcdfghjklmnpqrstvwxz"), 5);
  EXPECT_EQ(text_score("\uFFFD\uFFFD"), -12);
  EXPECT_EQ(text_score(""), 0);
}

}  // namespace
}  // namespace pagewright::fonts
