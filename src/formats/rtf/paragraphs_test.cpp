// Paragraph roles: headings, quote and code runs, list items from list overrides and from
// old-style paragraph numbering, display formulas.

#include <gtest/gtest.h>

#include <string>

#include "formats/rtf/test_util.h"

namespace ondrel::formats::rtf {
namespace {

// List 1: decimal level 0 starting at 3 with "N.", decimal level 1 "N.M)"; list 2: bullets
// at level 0 and no marker at level 1. Override 1 uses list 1, override 2 list 2, override 3
// names a list that does not exist.
const std::string list_tables =
    "{\\*\\listtable"
    "{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
    "{\\listlevel\\levelnfc0{\\leveltext\\'04\\'00.\\'01);}{\\levelnumbers\\'01\\'03;}}\\listid11}"
    "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}}"
    "{\\listlevel\\levelnfc255{\\leveltext\\'00;}{\\levelnumbers;}}\\listid22}}"
    "{\\*\\listoverridetable{\\listoverride\\listid11\\listoverridecount0\\ls1}"
    "{\\listoverride\\listid22\\listoverridecount0\\ls2}{\\listoverride\\listid99\\ls3}}";

// The list and override tables come before the body, so every body can refer to \ls1 to \ls3.
std::string doc(std::string_view body) { return "{\\rtf1\\ansi" + list_tables + std::string(body) + "}"; }

// Level 0 starts at 3 and counts on per item; level 1 starts over under each new level-0 item,
// which gives 3.1) and later 4.1).
TEST(RtfParagraphs, NumberedListsCountPerLevel) {
  EXPECT_EQ(rtf_markdown(doc("\\pard\\ls1 one\\par\\pard\\ls1\\ilvl1 sub\\par\\pard\\ls1 two\\par"
                             "\\pard\\ls1\\ilvl1 again\\par")),
            "3. one\n\n   - 3.1) sub\n\n4. two\n\n   - 4.1) again\n");
}

// A level without a marker gives a plain paragraph; an unknown \ls7 takes its label from the list
// text; the override naming a missing list yields a bullet item without a label.
TEST(RtfParagraphs, BulletsNoMarkerAndMissingOverrides) {
  EXPECT_EQ(rtf_markdown(doc("\\pard\\ls2 dot\\par\\pard\\ls2\\ilvl1 plain\\par")), "- dot\n\nplain\n");
  EXPECT_EQ(rtf_markdown(doc("{\\listtext a)\\tab}\\pard\\ls7 seven\\par")), "- a) seven\n");
  EXPECT_EQ(rtf_markdown(doc("\\pard\\ls3 fallback\\par")), "- fallback\n");
}

// Whitespace-only list text gives no list item; a written "12." sets the old-style count so the
// next numbered paragraph shows 13; \pnlvlblt gives bullets.
TEST(RtfParagraphs, ListTextAloneAndOldStyleNumbering) {
  EXPECT_EQ(rtf_markdown("{\\rtf1 {\\listtext (a)\\tab}text\\par}"), "- (a) text\n");
  EXPECT_EQ(rtf_markdown("{\\rtf1 {\\listtext   }text\\par}"), "text\n");
  EXPECT_EQ(rtf_markdown("{\\rtf1 {\\pntext 12.\\tab}{\\*\\pn\\pnlvlbody\\pndec}\\pnlvlbody a\\par"
                         "\\pard\\pnlvlbody b\\par}"),
            "12. a\n13. b\n");
  EXPECT_EQ(rtf_markdown("{\\rtf1 \\pnlvlblt a\\par\\pard\\pnlvlblt b\\par}"), "- a\n- b\n");
}

// The blank paragraph between items ends the first list, so there are two list blocks, of one and
// two items.
TEST(RtfParagraphs, BlankParagraphSplitsLists) {
  auto document = read_rtf(as_bytes(doc("\\pard\\ls2 a\\par\\pard\\par\\pard\\ls2 b\\par\\pard\\ls2 c\\par")));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 2u);
  EXPECT_EQ(document->blocks[0].get_if<model::Block::ListBlock>()->list.items.size(), 1u);
  EXPECT_EQ(document->blocks[1].get_if<model::Block::ListBlock>()->list.items.size(), 2u);
}

// Style 2 is based on style 1 and inherits its heading level; \outlinelevel2 gives a level-3
// heading.
TEST(RtfParagraphs, HeadingsFromStylesAndOutlineLevels) {
  const std::string styles =
      "{\\stylesheet{\\ql Normal;}{\\s1\\sbasedon0\\outlinelevel0\\b heading 1;}{\\s2\\sbasedon1 Sub;}"
      "{\\s3 Quote;}{\\s4 Source Code;}}";
  EXPECT_EQ(rtf_markdown("{\\rtf1" + styles + "\\pard\\s1\\b Title\\par\\pard\\s2 Child\\par}"), "# Title\n\n# Child\n");
  EXPECT_EQ(rtf_markdown("{\\rtf1 \\pard\\outlinelevel2 Third\\par\\pard body\\par}"), "### Third\n\nbody\n");
  // A numbered heading keeps its number as text.
  EXPECT_EQ(rtf_markdown("{\\rtf1" + list_tables + styles + "\\pard\\s1\\ls1 Numbered\\par}"), "# 3. Numbered\n");
  // Consecutive quote paragraphs share one quote and consecutive code paragraphs share one fence.
  EXPECT_EQ(rtf_markdown("{\\rtf1" + styles + "\\pard\\s3 q1\\par\\pard\\s3 q2\\par\\pard\\s4 x = 1\\par\\pard\\s4 y\\par}"),
            "> q1\n>\n> q2\n\n```\nx = 1\ny\n```\n");
}

// Paragraphs that are empty or hold only spaces or a tab add no blocks.
TEST(RtfParagraphs, EmptyParagraphsMakeNothing) {
  EXPECT_EQ(rtf_markdown("{\\rtf1 \\par\\par a\\par   \\par\\tab\\par}"), "a\n");
}

}  // namespace
}  // namespace ondrel::formats::rtf
