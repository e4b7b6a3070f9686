#include <gtest/gtest.h>

#include <algorithm>

#include "formats/rtf/test_util.h"

namespace ondrel::formats::rtf {
namespace {

// Pairs an RTF input with the exact Markdown expected for it, including the trailing newline.
struct Case {
  std::string_view rtf;
  std::string_view markdown;
};

// Runs every case even after one fails, since EXPECT_EQ does not stop the test. It streams the RTF
// input into the failure message so the failing case can be identified.
void check(std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(rtf_markdown(c.rtf), c.markdown) << c.rtf;
}

// Formatting set inside a group ends at the group's closing brace, \b0 turns bold off explicitly,
// and \plain resets it. In "\b0  off" the first space only delimits the control word, and the
// second space is text.
TEST(RtfBody, CharacterFormattingFollowsGroups) {
  check({
      {"{\\rtf1 {\\b bold} plain\\par}", "**bold** plain\n"},
      {"{\\rtf1 \\b1 on\\b0  off\\par}", "**on** off\n"},
      {"{\\rtf1 \\i it\\plain  x\\par}", "*it* x\n"},
      {"{\\rtf1 {\\strike gone}\\par}", "~~gone~~\n"},
  });
}

// Text under \v or \deleted is dropped while \revised text is kept. A \line or \par inside a
// hidden group is dropped along with its text.
TEST(RtfBody, HiddenAndDeletedTextIsLeftOut) {
  check({
      {"{\\rtf1 This is hidden: {\\v secret}shown.\\par}", "This is hidden: shown.\n"},
      {"{\\rtf1 this is {\\deleted an excessively modified}{\\revised a} deletion.\\par}", "this is a deletion.\n"},
      {"{\\rtf1 \\v gone\\v0 kept \\deleted x\\plain y\\par}", "kept y\n"},
      {"{\\rtf1 a{\\v\\line b}c\\par}", "ac\n"},
      // Moved text as a writer saves it: the old place is a deletion, the new one an insertion.
      {"{\\rtf1 Start {\\deleted {\\*\\bkmkstart __RefMoveFrom__move1}moved }{{\\*\\bkmkend __RefMoveFrom__move1}middle }"
       "{\\revised {\\*\\bkmkstart __RefMoveTo__move1}moved }end.\\par}",
       "Start middle moved end.\n"},
      // A deleted or hidden paragraph mark joins the paragraph to the next.
      {"{\\rtf1 one{\\deleted \\par}two\\par{\\v old\\par}three\\par}", "onetwo\n\nthree\n"},
  });
}

TEST(RtfBody, UnicodeEscapesAndFallbacks) {
  check({
      {"{\\rtf1 a\\uc1\\u8212?b\\par}", "a\xE2\x80\x94" "b\n"},
      {"{\\rtf1 a\\uc0\\u8212?b\\par}", "a\xE2\x80\x94?b\n"},
      {"{\\rtf1 a\\uc2\\u8212??b\\par}", "a\xE2\x80\x94" "b\n"},
      {"{\\rtf1 \\u-10179?\\u-8704?\\par}", "\xF0\x9F\x98\x80\n"},
      {"{\\rtf1 x\\u-8704?y\\par}", "xy\n"},
      // The fallback of a hex byte is eaten the same way.
      {"{\\rtf1 \\u233\\'e9!\\par}", "\xC3\xA9!\n"},
      // The count comes from the group that holds the escape.
      {"{\\rtf1 {\\uc2 \\u8212 ab}c\\par}", "\xE2\x80\x94" "c\n"},
  });
}

// \tab becomes a plain space, \_ a hyphen, \~ a space, and \- vanishes. \line ends the Markdown
// line with a backslash hard break.
TEST(RtfBody, SymbolsAndSpecialCharacters) {
  check({
      {"{\\rtf1 a\\tab b\\emdash c\\endash d\\lquote e\\rquote\\ldblquote f\\rdblquote\\bullet\\par}",
       "a b\xE2\x80\x94" "c\xE2\x80\x93" "d\xE2\x80\x98" "e\xE2\x80\x99\xE2\x80\x9C" "f\xE2\x80\x9D\xE2\x80\xA2\n"},
      {"{\\rtf1 \\{x\\}\\_y\\~z\\-w\\par}", "{x}-y zw\n"},
      {"{\\rtf1 one\\line two\\par}", "one\\\ntwo\n"},
  });
}

// A group opened with \* and an unknown word adds no text, nor do the info, header and font table
// destinations. For an object, only the text of its \result group is kept.
TEST(RtfBody, SkippedDestinations) {
  check({
      {"{\\rtf1 {\\*\\xyzzy text}{\\info{\\title x}}{\\header h}{\\fonttbl{\\f0 Arial;}}body\\par}", "body\n"},
      {"{\\rtf1 {\\object{\\*\\objdata 0102}{\\result shown}}\\par}", "shown\n"},
  });
}

// A bookmark start becomes an anchor whose name has the spaces around it trimmed. The bookmark end
// and a start whose name is all spaces add nothing, so the paragraph holds only the anchor and the
// text.
TEST(RtfBody, BookmarksBecomeAnchors) {
  auto document = read_rtf(as_bytes("{\\rtf1 {\\*\\bkmkstart  here }{\\*\\bkmkend here}x{\\*\\bkmkstart   }\\par}"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 1u);
  const auto& content = document->blocks[0].get_if<model::Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0], model::Inline::anchor("here"));
  EXPECT_EQ(content[1], model::Inline::text("x"));
}

// A HYPERLINK field becomes a Markdown link whose text is the field result. Another instruction,
// such as PAGE, leaves only the result text.
TEST(RtfBody, FieldsBecomeLinks) {
  check({
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"https://example.com/\"}{\\fldrslt link}} after\\par}",
       "[link](https://example.com/) after\n"},
      {"{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}\\par}", "7\n"},
  });
}

// A font's \fcharset sets the code page used for hex bytes while that font is active. \f0 has no
// charset, so it falls back to \ansicpg. In the first case \f1 has charset 204, which maps to
// windows-1251, and \f0 uses windows-1252. In the last case a UTF-8 byte-order mark at the start
// of the hex run overrides windows-1251.
TEST(RtfBody, CodePagesPerFontAndByteOrderMarks) {
  check({
      {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\f1 \\'a9\\'c0\\f0 \\'c0\\par}",
       "\xC2\xA9\xD0\x90\xC3\x80\n"},
      {"{\\rtf1\\ansicpg936 \\'d6\\'d0\\'ce\\'c4\\par}", "\xE4\xB8\xAD\xE6\x96\x87\n"},
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset136 M;}}\\f0 \\'a4\\'a4\\par}", "\xE4\xB8\xAD\n"},
      {"{\\rtf1\\ansicpg1251 \\'ef\\'bb\\'bf\\'c3\\'a9\\par}", "\xC3\xA9\n"},
  });
}

// Note ids count from "rtf0", and \ftnalt marks an endnote. The third footnote holds only spaces,
// so it is not stored and two notes remain.
TEST(RtfBody, FootnotesAndEndnotes) {
  auto document = read_rtf(as_bytes("{\\rtf1 x{\\footnote\\pard y\\par z}{\\footnote\\ftnalt e} w{\\footnote   }\\par}"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->notes.size(), 2u);
  EXPECT_EQ(document->notes[0].id, "rtf0");
  EXPECT_EQ(document->notes[0].kind, model::NoteKind::footnote);
  EXPECT_EQ(document->notes[1].kind, model::NoteKind::endnote);
  // \par inside the note is a line break, not a paragraph end; a blank note leaves no trace.
  EXPECT_EQ(render::markdown::render_markdown(*document), "x[^1][^2] w\n\n[^1]: y\\\n    z\n\n[^2]: e\n");
}

// Hex picture data becomes an asset named by its storage index and blip type. The \macpict picture
// adds neither an asset nor an inline, so the jpeg becomes index 1. The odd trailing hex digit in
// "8950 4e4" is dropped, leaving three bytes. \bin4 takes the next four raw bytes literally,
// braces and backslash included.
TEST(RtfBody, PicturesBecomeAssets) {
  auto document = read_rtf(as_bytes("{\\rtf1 {\\pict\\pngblip 8950 4e4}{\\pict\\macpict 00}{\\pict\\jpegblip\\bin4 {}\\a}\\par}"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->assets.size(), 2u);
  EXPECT_EQ(document->assets[0].origin_part, "pict/0.png");
  EXPECT_EQ(document->assets[0].media_type, "image/png");
  EXPECT_EQ(document->assets[0].data, (std::vector<std::uint8_t>{0x89, 0x50, 0x4e}));
  EXPECT_EQ(document->assets[1].origin_part, "pict/1.jpg");
  EXPECT_EQ(document->assets[1].data, (std::vector<std::uint8_t>{'{', '}', '\\', 'a'}));
  ASSERT_EQ(document->blocks.size(), 1u);
  const auto& content = document->blocks[0].get_if<model::Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1].get_if<model::Inline::Image>()->source, model::ImageSource::asset(1));
}

// \mf with \mnum and \mden becomes \frac, and \msSup with \me and \msup becomes a superscript.
TEST(RtfBody, FormulasGoThroughOmml) {
  // A paragraph formula alone is a display math block; one beside text stays inline.
  check({
      {"{\\rtf1 {\\mmath{\\*\\moMathPara{\\moMath{\\mf{\\mnum{\\mr 1}}{\\mden{\\mr 2}}}}}}\\par}", "$$\n\\frac{1}{2}\n$$\n"},
      {"{\\rtf1 x {\\mmath{\\*\\moMath{\\msSup{\\me{\\mr a}}{\\msup{\\mr 2}}}}}\\par}", "x $a^{2}$\n"},
      // Case matters and \mfrac is not an element: the text stays, unstructured.
      {"{\\rtf1 {\\mmath{\\*\\moMath{\\mfrac{\\mr q}}{\\mF{\\mr w}}}}\\par}", "$qw$\n"},
  });
}

// An extra closing brace and a missing one both still yield the text. The log carries the recovery
// message exactly once for each document.
TEST(RtfBody, UnbalancedGroupsRecoverWithOneWarning) {
  for (std::string_view rtf : {"{\\rtf1 a\\par}}", "{\\rtf1 {a\\par"}) {
    CapturedLog log;
    EXPECT_EQ(rtf_markdown(rtf), "a\n") << rtf;
    auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "recovered unbalanced rtf groups"), 1) << rtf;
  }
}

// The signature must come first, byte for byte. Empty input, a cut-off signature, one preceded by
// a UTF-8 byte-order mark, and plain text all fail as Malformed with no part named.
TEST(RtfBody, RejectsNonRtf) {
  for (std::string_view input : {"", "{\\rt", "\xEF\xBB\xBF{\\rtf1 x}", "hello world"}) {
    auto document = read_rtf(as_bytes(input));
    ASSERT_FALSE(document);
    const auto* malformed = std::get_if<Malformed>(&document.error().value());
    ASSERT_NE(malformed, nullptr);
    EXPECT_EQ(malformed->detail, "not an RTF file");
    EXPECT_FALSE(malformed->part);
  }
}

}  // namespace
}  // namespace ondrel::formats::rtf
