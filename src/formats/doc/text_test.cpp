/*
 * Drives convert_doc_text over hand-built DocContexts and mostly compares the Markdown rendered
 * from the result. context_of fills the parallel per-character arrays with one piece and no
 * modifier; paragraph_run and char_run add PAPX and CHPX runs whose fc ranges match that layout;
 * markdown_of converts and renders. Cases cover control characters, note references, style runs,
 * tracked deletions, drop caps, fields and their depth cap, headings, numbered lists, tables and
 * pictures.
 */
#include <gtest/gtest.h>

#include "formats/doc/context.h"
#include "formats/doc/test_bytes.h"
#include "model/plain_text.h"
#include "render/markdown/render.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;
using model::Block;

// A context whose character i sits at fc 2i and CP i, all in piece 0.
DocContext context_of(const std::u32string& text) {
  DocContext context;
  for (std::size_t i = 0; i < text.size(); ++i) {
    context.chars.push_back(text[i]);
    // Characters sit two bytes apart, as in text that is not compressed.
    context.char_fcs.push_back(static_cast<std::uint32_t>(2 * i));
    context.char_cps.push_back(static_cast<std::uint32_t>(i));
    context.char_pieces.push_back(0);
  }
  // One piece with no modifier; a test may set piece_prms[0] to a grpprl index.
  context.piece_prms.push_back(std::nullopt);
  return context;
}

// A paragraph run over characters [first, last] (fc 2*first .. 2*last + 2).
void paragraph_run(DocContext& context, std::size_t first, std::size_t last, const std::string& grpprl,
                   std::uint16_t istd = 0) {
  PropRun run;
  // First 0 and last 1 cover fc 0 up to 4, both characters.
  run.fc_first = static_cast<std::uint32_t>(2 * first);
  run.fc_lim = static_cast<std::uint32_t>(2 * last + 2);
  run.istd = istd;
  // Paragraph properties are parsed once here, from the grpprl.
  apply_sprm(view(grpprl), {}, run.props);
  context.papx_runs.push_back(std::move(run));
}

void char_run(DocContext& context, std::size_t first, std::size_t last, const std::string& grpprl) {
  PropRun run;
  run.fc_first = static_cast<std::uint32_t>(2 * first);
  run.fc_lim = static_cast<std::uint32_t>(2 * last + 2);
  // Character grpprls stay raw; the converter reads them per character.
  run.grpprl.assign(grpprl.begin(), grpprl.end());
  context.chpx_runs.push_back(std::move(run));
}

std::string markdown_of(DocContext& context) {
  auto blocks = convert_doc_text(context, 0, context.chars.size());
  // A failed conversion is recorded and renders as an empty document.
  EXPECT_TRUE(blocks) << blocks.error().debug_string();
  model::Document document;
  if (blocks) document.blocks = std::move(*blocks);
  return render::markdown::render_markdown(document);
}

TEST(DocText, SpecialCharacters) {
  auto context = context_of(U"a\tb\x1E" U"c\x85\x9F" U"d\x0B" U"e\r");
  // Tab becomes a space, 0x1E a hyphen, 0x85 and 0x9F vanish, and the line break renders as a
  // backslash before the newline.
  EXPECT_EQ(markdown_of(context), "a b-cd\\\ne\n");
}

TEST(DocText, NoteReferenceReplacesTheCharacter) {
  auto context = context_of(U"abc\r");
  // Index 1 is 'b', so the paragraph holds "a", the reference and "c".
  context.note_refs[1] = "fn0";
  auto blocks = convert_doc_text(context, 0, 4);
  ASSERT_TRUE(blocks);
  const auto& content = (*blocks)[0].get_if<Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[1], model::Inline::note_ref("fn0"));
}

TEST(DocText, StyleRunsSplitText) {
  auto context = context_of(U"bold plain\r");
  // Characters 0-3, "bold", are bold.
  char_run(context, 0, 3, u16(sprm::c_bold) + u8(1));
  EXPECT_EQ(markdown_of(context), "**bold** plain\n");
}

TEST(DocText, TrackedDeletionsAreLeftOut) {
  // "a " + deleted "gone " + "b", a wholly deleted paragraph, and a deleted mark joining two.
  auto context = context_of(U"a gone b\rold\rjoined\rhere\r");
  // Indices 2-6 are "gone "; 9-12 are "old" with its mark; 19 is the mark after "joined".
  char_run(context, 2, 6, u16(sprm::c_deleted) + u8(1));
  char_run(context, 9, 12, u16(sprm::c_deleted) + u8(0x81));
  char_run(context, 19, 19, u16(sprm::c_deleted) + u8(1));
  EXPECT_EQ(markdown_of(context), "a b\n\njoinedhere\n");
  // Marks of a deleted field stay: its code and result go with the deletion.
  auto field = context_of(U"x\x13 HYPERLINK \"https://e.test/\" \x14site\x15y\r");
  // Indices 1-36 run from the field's begin mark to its end mark; with the content gone,
  // instruction and result are empty and the field adds nothing.
  char_run(field, 1, 36, u16(sprm::c_deleted) + u8(1));
  EXPECT_EQ(markdown_of(field), "xy\n");
}

TEST(DocText, DropCapStartsTheNextParagraph) {
  auto context = context_of(U"D\rrop cap.\rL\r");
  // "D" and "L" are drop-cap paragraphs; "rop cap." between them is plain.
  paragraph_run(context, 0, 1, u16(0x442C) + u16(0x0019));
  paragraph_run(context, 2, 11, "");
  paragraph_run(context, 12, 13, u16(0x442C) + u16(0x0012));
  // The last drop cap has no paragraph after it and stays one of its own.
  EXPECT_EQ(markdown_of(context), "Drop cap.\n\nL\n");
}

TEST(DocText, Fields) {
  auto link = context_of(U"\x13 HYPERLINK \"https://example.com/\" \x14site\x15 after\r");
  EXPECT_EQ(markdown_of(link), "[site](https://example.com/) after\n");
  auto no_separator = context_of(U"x\x13 PAGE \x15y\x15\r");
  // PAGE has no separator and gives nothing; the stray end mark after y is ignored.
  EXPECT_EQ(markdown_of(no_separator), "xy\n");
  auto unclosed = context_of(U"\x13 HYPERLINK \"https://a.example/\" \x14open\r");
  // The field still open at the paragraph mark is closed by the builder and keeps its link.
  EXPECT_EQ(markdown_of(unclosed), "[open](https://a.example/)\n");
}

// Length of the longest chain of links nested inside links.
std::size_t link_depth(const std::vector<model::Inline>& inlines) {
  std::size_t deepest = 0;
  for (const auto& inline_ : inlines) {
    if (const auto* link = inline_.get_if<model::Inline::Link>()) deepest = std::max(deepest, 1 + link_depth(link->content));
  }
  return deepest;
}

TEST(DocText, NestedFieldsAreDepthLimited) {
  std::u32string text;
  // 1000 nested hyperlinks, each opened through its separator, around one word.
  for (int i = 0; i < 1000; ++i) text += U"\x13 HYPERLINK \"https://x.example/\" \x14";
  text += U"deep";
  for (int i = 0; i < 1000; ++i) text += U"\x15";
  text += U"\r";
  auto context = context_of(text);
  auto blocks = convert_doc_text(context, 0, context.chars.size());
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  const auto& content = (*blocks)[0].get_if<Block::Paragraph>()->content;
  EXPECT_EQ(link_depth(content), 32u);
  // Fields past the limit are read as text of the innermost kept field.
  EXPECT_TRUE(model::inlines_plain_text(content).ends_with("deep"));
}

TEST(DocText, HeadingsFromStylesAndOutline) {
  auto context = context_of(U"A\rB\rC\r");
  DocStyle heading2;
  heading2.heading_level = 2;
  context.styles[2] = heading2;
  paragraph_run(context, 0, 1, u16(0x2640) + u8(2), 2);  // own outline 3 under a level-2 style
  paragraph_run(context, 2, 3, u16(0x2640) + u8(0));
  paragraph_run(context, 4, 5, u16(0x2640) + u8(9));
  // Outline 0 gives a level-1 heading, while 9 gives none.
  EXPECT_EQ(markdown_of(context), "## A\n\n# B\n\nC\n");
}

// One list (ilfo 1) with decimal levels, numbered "%1." by default.
DocList decimal_list() {
  DocList list;
  list.list_id = 42;
  // Every level has the decimal marker, so any ilvl is counted.
  for (auto& level : list.levels) level.marker = model::ListMarker::decimal;
  return list;
}

TEST(DocText, NumberedHeadingsCount) {
  auto context = context_of(U"One\rTwo\r");
  context.lists[1] = decimal_list();
  paragraph_run(context, 0, 3, u16(0x2640) + u8(0) + u16(0x460B) + u16(1));
  paragraph_run(context, 4, 7, u16(0x2640) + u8(0) + u16(0x460B) + u16(1));
  // Both headings share ilfo 1, so the counter runs 1 then 2.
  EXPECT_EQ(markdown_of(context), "# 1. One\n\n# 2. Two\n");
}

TEST(DocText, ListsBreakOnBlankParagraphs) {
  auto context = context_of(U"a\rb\r\rc\rd\r");
  context.lists[1] = decimal_list();
  const std::string item = u16(0x460B) + u16(1);
  paragraph_run(context, 0, 1, item);
  paragraph_run(context, 2, 3, item);
  paragraph_run(context, 4, 4, "");
  paragraph_run(context, 5, 6, item);
  paragraph_run(context, 7, 8, u16(0x460B) + u16(9));  // unknown ilfo: a bullet item
  // The blank paragraph yields no block and splits the first list from the second.
  auto blocks = convert_doc_text(context, 0, context.chars.size());
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 3u);
  const auto* first = (*blocks)[0].get_if<Block::ListBlock>();
  const auto* second = (*blocks)[1].get_if<Block::ListBlock>();
  const auto* bullets = (*blocks)[2].get_if<Block::ListBlock>();
  ASSERT_TRUE(first && second && bullets);
  EXPECT_EQ(first->list.items.size(), 2u);
  EXPECT_EQ(second->list.start, 3u);  // numbering goes on across the break
  EXPECT_EQ(second->list.items.size(), 1u);
  EXPECT_EQ(bullets->list.marker, model::ListMarker::bullet);
}

TEST(DocText, TableRowsAndUnterminatedRow) {
  // Cells a, b, c end at indices 1, 3, 5; index 6 ends the row; d ends at 8; e has no mark.
  auto context = context_of(U"a\x07" U"b\x07" U"c\x07\x07" U"d\x07" U"e");
  const std::string in_table = u16(0x2416) + u8(1);
  paragraph_run(context, 0, 5, in_table);
  paragraph_run(context, 6, 6, in_table + u16(0x2417) + u8(1));
  paragraph_run(context, 7, 9, in_table);
  // The unterminated row keeps default edges; text after the last mark is a paragraph of its own.
  EXPECT_EQ(markdown_of(context), "|  |  |  |\n| --- | --- | --- |\n| a | b | c |\n| d |  |  |\n\ne\n");
}

TEST(DocText, PictureOutsideTheDataStreamIsDropped) {
  auto context = context_of(U"x\x01y\r");
  char_run(context, 1, 1, u16(sprm::c_pic_location) + u32(0));
  context.data_stream = Bytes{0xFF, 0, 0, 0, 4, 0, 0, 0};  // lcb 255 in 8 bytes
  EXPECT_EQ(markdown_of(context), "xy\n");
  EXPECT_TRUE(context.assets.assets().empty());
}

TEST(DocText, PictureMetTwiceIsOneAsset) {
  auto context = context_of(U"\x01 \x01\r");
  char_run(context, 0, 2, u16(sprm::c_pic_location) + u32(0));
  const std::string blip = u16(0x6E00) + u16(0xF01E) + u32(20) + std::string(17, 'u') + "PNG";
  // The lcb covers the 6-byte header and the blip; cb_header 6 puts the payload right after the
  // header.
  const std::string data = u32(static_cast<std::uint32_t>(6 + blip.size())) + u16(6) + blip;
  context.data_stream.assign(data.begin(), data.end());
  // Both picture characters, at 0 and 2, point at Data offset 0.
  auto blocks = convert_doc_text(context, 0, context.chars.size());
  ASSERT_TRUE(blocks);
  ASSERT_EQ(context.assets.assets().size(), 1u);
  EXPECT_EQ(context.assets.assets()[0].origin_part, "data/pic0.png");
  EXPECT_EQ(context.assets.assets()[0].data, (std::vector<std::uint8_t>{'P', 'N', 'G'}));
  const auto& content = (*blocks)[0].get_if<Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0], model::Inline::image("", model::ImageSource::asset(0)));
  // The second picture reuses asset 0; content[1] is the space between them.
  EXPECT_EQ(content[2], content[0]);
}

TEST(DocText, PieceModifierAppliesToggles) {
  auto context = context_of(U"ab\r");
  context.prc_grpprls.push_back(Bytes{0x36, 0x08, 0x01});  // italic
  // Piece 0 takes grpprl 0 as its modifier.
  context.piece_prms[0] = 0;
  EXPECT_EQ(markdown_of(context), "*ab*\n");
  context.piece_prms[0] = 5;  // past the grpprls: no effect
  EXPECT_EQ(markdown_of(context), "ab\n");
}

}  // namespace
}  // namespace ondrel::formats::doc
