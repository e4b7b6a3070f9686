// The document tables read before the body: code pages, fonts, styles, lists, overrides.

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/rtf/tables.h"
#include "formats/rtf/test_util.h"

namespace ondrel::formats::rtf {
namespace {

using model::ListMarker;
using namespace std::string_view_literals;
using Piece = std::variant<std::string, std::uint8_t>;

// \ansicpg sets the document code page, and a bare \ansicpg with no number is ignored, so the
// later \ansicpg950 wins. Without any \ansicpg the result is windows-1252, and 437 also yields
// windows-1252.
TEST(RtfDocumentTables, DocumentCodePage) {
  struct Case {
    std::string_view rtf;
    std::string_view code_page;
  };
  for (const auto& c : {Case{"{\\rtf1\\ansi\\ansicpg1252 x}", "windows-1252"}, Case{"{\\rtf1\\ansicpg437 x}", "windows-1252"},
                        Case{"{\\rtf1\\ansicpg1257 x}", "windows-1257"}, Case{"{\\rtf1\\ansicpg\\ansicpg950 x}", "Big5"},
                        Case{"{\\rtf1 x}", "windows-1252"}})
    EXPECT_EQ(read_document_tables(c.rtf).code_page, c.code_page) << c.rtf;
}

// Charsets 2 and 0 fall back to the document's windows-1250. A \f without a number is not stored.
// The repeated \f3 keeps its last definition, charset 161, which gives windows-1253, so four
// entries remain.
TEST(RtfDocumentTables, FontCodePages) {
  const auto tables = read_document_tables(
      "{\\rtf1\\ansicpg1250{\\fonttbl{\\f0\\fcharset128 MS Mincho;}{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset0 A;}"
      "{\\f\\fcharset134 lost;}{\\f3\\fcharset204 old;}{\\f3\\fcharset161 new;}}}");
  EXPECT_EQ(tables.font_code_pages.at(0), "Shift_JIS");
  EXPECT_EQ(tables.font_code_pages.at(1), "windows-1250");
  EXPECT_EQ(tables.font_code_pages.at(2), "windows-1250");
  EXPECT_EQ(tables.font_code_pages.at(3), "windows-1253");
  EXPECT_EQ(tables.font_code_pages.size(), 4u);
}

// Properties inherit through \sbasedon. \outlinelevel0 gives heading level 1, and style 2 takes
// that level from style 1 while turning bold off and adding italic. A base id with no style, such
// as 222, contributes nothing. The name "Block Text" makes a quote style, and style 6 reaches the
// same result from a hex-escaped UTF-16 name.
TEST(RtfDocumentTables, StylesResolveThroughTheirBases) {
  const auto tables = read_document_tables(
      "{\\rtf1{\\stylesheet{\\ql Normal;}{\\s1\\sbasedon0\\outlinelevel0\\b heading 1;}"
      "{\\s2\\sbasedon1\\b0\\i Heading child;}{\\s5\\sbasedon222 Block Text;}{\\*\\cs10 Default Paragraph Font;}"
      "{\\s6\\outlinelevel9 \\'ff\\'fe\\'51\\'00\\'75\\'00\\'6f\\'00\\'74\\'00\\'65\\'00\\'3b\\'00}}}");
  ASSERT_EQ(tables.styles.size(), 4u);
  const RtfStyle& heading = tables.styles.at(1);
  EXPECT_EQ(heading.heading_level, 1);
  EXPECT_EQ(heading.bold, true);
  EXPECT_FALSE(heading.italic);
  EXPECT_EQ(heading.block_style, BlockStyle::none);
  const RtfStyle& child = tables.styles.at(2);
  EXPECT_EQ(child.heading_level, 1);
  EXPECT_EQ(child.bold, false);
  EXPECT_EQ(child.italic, true);
  EXPECT_EQ(tables.styles.at(5).block_style, BlockStyle::quote);
  // A UTF-16 name with its mark; an outline level past 8 is ignored.
  EXPECT_EQ(tables.styles.at(6).block_style, BlockStyle::quote);
  EXPECT_FALSE(tables.styles.at(6).heading_level);
}

// Two styles based on each other still resolve: style 1 ends up both bold and italic. One warning
// is logged for each style in the cycle, two in all.
TEST(RtfDocumentTables, StyleCyclesWarnAndStillResolve) {
  CapturedLog log;
  const auto tables = read_document_tables("{\\rtf1{\\stylesheet{\\s1\\sbasedon2\\b One;}{\\s2\\sbasedon1\\i Two;}}}");
  ASSERT_EQ(tables.styles.size(), 2u);
  EXPECT_EQ(tables.styles.at(1).bold, true);
  EXPECT_EQ(tables.styles.at(1).italic, true);
  EXPECT_EQ(tables.styles.at(2).bold, true);
  auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("style inheritance cycle at rtf style "); }),
            2);
}

// The first byte of the level text is its length. The numbers string lists positions in the text,
// counting the length byte as position 0, where a level index byte stands. In case 1, positions 1
// and 3 hold \x00 and \x01, giving level 0, ".", level 1. In case 2, length 2 cuts off position 3.
TEST(RtfDocumentTables, LevelTextTemplates) {
  struct Case {
    std::string_view text;
    std::string_view numbers;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"\x03\x00.\x01;"sv, "\x01\x03"sv, {Piece(std::uint8_t{0}), Piece(std::string(".")), Piece(std::uint8_t{1})}},
      {"\x02\x00.\x01;"sv, "\x01\x03"sv, {Piece(std::uint8_t{0}), Piece(std::string("."))}},
      // A byte below 9 that is not at a number position is literal; a count past the end stops there.
      {"\x09(\x00)"sv, ""sv, {Piece(std::string("(\x00)", 3))}},
      {"", "", {}},
      {"\x03\xa7\x00\xa7"sv, "\x02"sv, {Piece(std::string("\xC2\xA7")), Piece(std::uint8_t{0}), Piece(std::string("\xC2\xA7"))}},
  };
  // The final case shows that other text bytes go through the code page to UTF-8, while the index
  // byte at position 2 stays a level.
  for (const auto& c : cases) {
    EXPECT_EQ(rtf_decode_text(std::string(c.text.data(), c.text.size()), c.numbers, default_code_page).pieces, c.pieces);
  }
}

// \levelnfc codes map to markers: 23 to bullet, 2 to lower roman, 255 to none, 4 to lower alpha, 3
// (here spelled \levelnfcn3) to upper alpha, 1 to upper roman, and 22 and 0 to decimal.
// \levellegal sets legal, and a negative \levelstartat becomes 0.
TEST(RtfDocumentTables, ListsAndOverrides) {
  const auto tables = read_document_tables(
      "{\\rtf1{\\*\\listtable{\\list"
      "{\\listlevel\\levelnfc23\\levelstartat4{\\leveltext\\'01\\'00;}{\\levelnumbers\\'01;}}"
      "{\\listlevel\\levelnfc2\\levellegal1\\levelstartat-5{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}}"
      "{\\listlevel\\levelnfc255}{\\listlevel\\levelnfc4}{\\listlevel\\levelnfcn3}{\\listlevel\\levelnfc1}"
      "{\\listlevel\\levelnfc22}{\\listlevel\\levelnfc0}{\\listlevel}{\\listlevel\\levelnfc2}"
      "\\listid7}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}"
      "{\\listoverride\\listid7\\ls2{\\lfolevel\\levelnfc0\\levelstartat9{\\leveltext\\'02\\'00);}{\\levelnumbers\\'01;}}"
      "{\\lfolevel\\levelstartat2}}{\\listoverride\\listid55\\ls3}{\\listoverride\\ls4}}}");
  const RtfList& list = tables.lists.at(7);
  // A bullet level keeps no label pieces, even though its level text holds a number position.
  EXPECT_EQ(list[0].marker, ListMarker::bullet);
  EXPECT_TRUE(list[0].label.pieces.empty());
  EXPECT_EQ(list[0].start, 4);
  EXPECT_EQ(list[1].marker, ListMarker::lower_roman);
  EXPECT_TRUE(list[1].label.legal);
  EXPECT_EQ(list[1].start, 0);
  EXPECT_EQ(list[1].label.pieces, (std::vector<Piece>{Piece(std::uint8_t{1}), Piece(std::string("."))}));
  EXPECT_FALSE(list[2].marker);
  EXPECT_EQ(list[3].marker, ListMarker::lower_alpha);
  EXPECT_EQ(list[4].marker, ListMarker::upper_alpha);
  EXPECT_EQ(list[5].marker, ListMarker::upper_roman);
  EXPECT_EQ(list[6].marker, ListMarker::decimal);
  EXPECT_EQ(list[7].marker, ListMarker::decimal);
  // A level without \levelnfc keeps the bullet default; a tenth level is read and dropped.
  EXPECT_EQ(list[8].marker, ListMarker::bullet);
  // An override with no \lfolevel groups copies list 7 unchanged.
  EXPECT_EQ(tables.overrides.at(1)[1].marker, ListMarker::lower_roman);
  // Level overrides apply by their order: the first becomes decimal "N)" from 9, the second restarts at 2.
  const RtfList& changed = tables.overrides.at(2);
  EXPECT_EQ(changed[0].marker, ListMarker::decimal);
  EXPECT_EQ(changed[0].start, 9);
  EXPECT_EQ(changed[0].label.pieces, (std::vector<Piece>{Piece(std::uint8_t{0}), Piece(std::string(")"))}));
  EXPECT_EQ(changed[1].start, 2);
  // An unknown list id gives nine bullet levels; an override without \listid is not stored.
  const RtfList& unknown = tables.overrides.at(3);
  EXPECT_TRUE(std::all_of(unknown.begin(), unknown.end(),
                          [](const RtfListLevel& level) { return level.marker == ListMarker::bullet && level.start == 1; }));
  EXPECT_FALSE(tables.overrides.contains(4));
}

}  // namespace
}  // namespace ondrel::formats::rtf
