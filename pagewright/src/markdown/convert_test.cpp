// Line conversion, heading decision, paragraph measures, bold line merge, page elements and the
// generation driver, on small hand-made items and lines.
#include "markdown/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "layout/synthetic_pages.h"
#include "markdown/analysis.h"
#include "markdown/heading.h"
#include "markdown/line_merges.h"
#include "markdown/markdown.h"
#include "markdown/page_elements.h"
#include "text_utils/text_utils.h"

namespace pagewright::markdown {
namespace {

// A Text item as wide as half its font size per character.
TextItem item(std::string text, float x, float y, float size = 10.0f, bool bold = false, uint32_t page = 1) {
  // Each character is half the font size wide, so "first line of text" (18 characters) at 10
  // points is 90 points wide; a case that needs another width sets it on the returned item.
  float width = static_cast<float>(text.size()) * size * 0.5f;
  // Everything but the bold flag comes from layout::synthetic::text_item, so an item is upright
  // unless italic() marks it afterwards.
  TextItem it = layout::synthetic::text_item(std::move(text), x, y, width, size, page);
  it.bold = bold;
  return it;
}

// Taken and returned by value so a case table can wrap an item(...) call in place, as in
// italic(item("Astron-", 72, 700)).
TextItem italic(TextItem it) {
  it.italic = true;
  return it;
}

// The line takes its y and page from its single item, so line and item agree on where they stand;
// tests that need several items on one line push more onto items afterwards.
TextLine line_of(TextItem it) {
  TextLine l;
  l.y = it.y;
  l.page = it.page;
  l.items.push_back(std::move(it));
  return l;
}

// One line per item.
std::vector<TextLine> lines_of(std::vector<TextItem> items) {
  // The vector order is the reading order that convert receives; nothing here sorts by position.
  std::vector<TextLine> lines;
  for (TextItem& it : items) lines.push_back(line_of(std::move(it)));
  return lines;
}

// Image blocks and table hints are always empty and the outline keeps its default, so these tests
// reach only lines, options, tables, split pages and tagged roles. A null roles pointer means the
// lines carry no structure.
std::string run(std::vector<TextLine> lines, const MarkdownOptions& options = {}, BlockMap tables = {},
                std::set<uint32_t> split_pages = {}, const structure::McidRoles* roles = nullptr) {
  return convert(std::move(lines), options, std::move(tables), {}, {}, split_pages, roles);
}

// Body text at 10 points on a 12-point pitch: the paragraph gap is 18 (1.8 x body, too few gaps
// to measure) unless a case says otherwise.
TEST(Convert, ParagraphsListsCodeAndCaptions) {
  // Each case pairs a name, printed on failure, with its items (one line each) and the exact
  // Markdown expected.
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    const char* expected;
  } cases[] = {
      {"lines within the gap join",
       {item("first line of text", 72, 700), item("goes on here", 72, 688)},
       "first line of text goes on here\n"},
      {"a larger step breaks",
       {item("first paragraph", 72, 700), item("second one", 72, 675)},
       "first paragraph\n\nsecond one\n"},
      {"a broken word is mended",
       {item("the measure-", 72, 700), item("ment was taken", 72, 688)},
       "the measurement was taken\n"},
      {"a hyphen before a capital stays",
       {item("see Jean-", 72, 700), item("Pierre here", 72, 688)},
       "see Jean-Pierre here\n"},
      {"a word broken inside an italic run is mended",
       {italic(item("In Natural Lan-", 72, 700)), italic(item("guage Processing", 72, 688))},
       "*In Natural Language Processing*\n"},
      {"a hyphen kept before a digit closes the emphasis before it",
       {italic(item("the clusters of k-", 72, 700)), item("2 points", 72, 688)},
       "*the clusters of k*-2 points\n"},
      {"italic lines join in one emphasis",
       {italic(item("Proceedings of the", 72, 700)), italic(item("Conference", 72, 688))},
       "*Proceedings of the Conference*\n"},
      {"a word broken inside a bold run is mended",
       {item("The record was kept at every site.", 72, 712), item("Are some of the values con-", 72, 700, 10, true),
        item("sidered confidential?", 72, 688, 10, true)},
       "The record was kept at every site. **Are some of the values considered confidential?**\n"},
      {"a word broken where the style changes keeps both styles",
       {italic(item("Astron-", 72, 700)), item("omy and more", 72, 688)},
       "*Astron*omy and more\n"},
      {"an identifier keeps its own hyphen",
       {item("preprints gr-qc/0411067, hep-", 72, 700), item("th/9901001 and more", 72, 688)},
       "preprints gr-qc/0411067, hep-th/9901001 and more\n"},
      {"a word broken inside a list of places is mended",
       {item("published in Boston/Bur-", 72, 700), item("ridge/Dubuque by", 72, 688)},
       "published in Boston/Burridge/Dubuque by\n"},
      {"leader lines join on new lines",
       {item("Contents ......... 3", 72, 700), item("Introduction ..... 5", 72, 688)},
       "Contents ......... 3\nIntroduction ..... 5\n"},
      {"bullets and an indented continuation",
       {item("\u2022 Item one", 72, 700), item("wraps here", 75, 688), item("\u2022 Item two", 72, 676)},
       "- Item one wraps here\n- Item two\n"},
      {"a paragraph after a list stands apart",
       {item("\u2022 only item", 72, 700), item("Body text after the list goes on here", 72, 670)},
       "- only item\n\nBody text after the list goes on here\n"},
      {"numbered items", {item("1. first", 72, 700), item("2. second", 72, 688)}, "1. first\n2. second\n"},
      {"a line that starts like a caption goes on a sentence",
       {item("the numbers are in", 72, 700), item("Table 1 for both runs", 72, 688)},
       "the numbers are in Table 1 for both runs\n"},
      {"a caption mends a word it broke at its line end",
       {item("Figure 3: Feature vectors include lexi-", 72, 700), item("cal variants and confusions.", 72, 688),
        item("more text", 72, 664)},
       "Figure 3: Feature vectors include lexical variants and confusions.\n\nmore text\n"},
      {"a URL broken after a dot is one link",
       {item("the toolkit at http://mallet.", 72, 700), item("cs.umass.edu. Models are", 72, 688)},
       "the toolkit at [http://mallet.cs.umass.edu](http://mallet.cs.umass.edu). Models are\n"},
      {"a URL broken after a query's equals sign is one link",
       {item("data. http://www.ldc.upenn.edu/Entry.jsp?id=", 72, 700), item("LDC2007S12.", 72, 688)},
       "data. [http://www.ldc.upenn.edu/Entry.jsp?id=LDC2007S12](http://www.ldc.upenn.edu/Entry.jsp?id=LDC2007S12).\n"},
      {"a sentence after a URL stays apart",
       {item("see http://example.org/a.", 72, 700), item("The next one", 72, 688)},
       "see [http://example.org/a](http://example.org/a). The next one\n"},
      {"a caption closes the paragraph",
       {item("some text", 72, 700), item("Figure 2: A map.", 72, 688), item("more text", 72, 676)},
       "some text\n\nFigure 2: A map.\n\nmore text\n"},
      {"a caption goes on with the sentence it left open",
       {item("Table 2: Sediment per reach. For the upper", 72, 700), item("reach we used the tracer lines.", 72, 688),
        item("more text", 72, 664)},
       "Table 2: Sediment per reach. For the upper reach we used the tracer lines.\n\nmore text\n"},
      {"a line that opens with a reference to a table is no caption",
       {item("Table 2 compares the reaches by the", 72, 700), item("volume moved in each season.", 72, 688)},
       "Table 2 compares the reaches by the volume moved in each season.\n"},
      {"white space only writes nothing but its step still breaks",
       {item("before", 72, 700), item("   ", 72, 670), item("after", 72, 660)},
       "before\n\nafter\n"},
  };
  // Worked steps: 700 to 688 is 12, under the 18 gap, so the lines join with a space; 700 to 675
  // is 25, over it, so a blank line separates them. In the white-space case the blank line at 670
  // writes no text, but the 30-point step from 700 still breaks before "after".
  for (const Case& c : cases) EXPECT_EQ(run(lines_of(c.items)), c.expected) << c.name;
}

// Code lines are fenced, a fence closes before prose and around a table, and detect_code turns all
// of it off.
TEST(Convert, CodeLines) {
  // The three lines are 12 points apart, so without code detection they would form one paragraph.
  std::vector<TextItem> items = {item("line 1", 72, 700), item("line 2", 72, 688), item("body text", 72, 676)};
  // The first line becomes code through its font name alone and the second through the monospace
  // flag alone; the expected fence holds both, so either mark is enough.
  items[0].font = "Courier";
  items[1].monospace = true;
  // The closing fence is followed by a single newline before the body text, not a blank line.
  EXPECT_EQ(run(lines_of(items)), "```\nline 1\nline 2\n```\nbody text\n");
  MarkdownOptions no_code;
  no_code.detect_code = false;
  // With detection off, all three lines join, as 12-point steps make them one paragraph.
  EXPECT_EQ(run(lines_of(items), no_code), "line 1 line 2 body text\n");
  // One monospace word does not make a prose line code.
  TextLine mixed;
  // The three items share y 700 and page 1, so they form one line in which only "foo()" is
  // monospace.
  mixed.y = 700;
  mixed.page = 1;
  mixed.items = {item("then we call", 72, 700), item("foo()", 140, 700), item("here before it returns", 180, 700)};
  mixed.items[1].monospace = true;
  EXPECT_EQ(run({mixed}), "then we call foo() here before it returns\n");
  // A table anchored between code lines stands outside the fence.
  PlacedBlock table{"|a|b|\n|---|---|\n|1|2|", std::nullopt, 694, 72};
  std::vector<TextItem> code = {item("x = 1", 72, 700), item("y = 2", 72, 688)};
  for (TextItem& it : code) it.monospace = true;
  // The first fence closes before the table, the table gets a blank line on each side, and a new
  // fence opens for the line after it.
  EXPECT_EQ(run(lines_of(code), {}, {{1, {table}}}), "```\nx = 1\n```\n\n|a|b|\n|---|---|\n|1|2|\n\n```\ny = 2\n```\n");
  // The rest of a URL cut at a line end, in the typewriter face of the URL, goes on with it;
  // a URL inside code is the code's text.
  std::vector<TextItem> url = {item("sources at https://code.google.com/p/", 72, 700), item("word2vec/", 72, 688),
                               item("curl https://example.org/a", 72, 664)};
  // The first line is proportional and the second and third are monospace. The second joins the
  // URL cut at the first line's end into one link; the third, 24 points lower, is over the gap and
  // is written as a code block.
  url[1].monospace = url[2].monospace = true;
  EXPECT_EQ(run(lines_of(url)),
            "sources at [https://code.google.com/p/word2vec/](https://code.google.com/p/word2vec/)\n\n"
            "```\ncurl https://example.org/a\n```\n");
}

// A document set entirely in monospace keeps its prose as prose; only lines that read as code are
// fenced.
TEST(Convert, TypewriterDocumentsAreCodeOnlyWhereTheyReadAsCode) {
  // Builds a monospace item at x 72 for the given y.
  auto typed = [](std::string text, float y) {
    TextItem t = item(std::move(text), 72, y);
    t.monospace = true;
    return t;
  };
  // Set wholly in a monospace face: prose stays prose, a run of code lines is fenced.
  std::vector<TextItem> report = {typed("The district maintained 412 miles of paved road", 700),
                                  typed("during the year, as the tables show.", 688),
                                  typed("total = sum(miles)", 660), typed("print(total)", 648),
                                  typed("end", 636)};
  // The two prose lines are 12 apart and join; the 28-point step from 688 to 660 breaks, and the
  // three code lines below share one fence.
  EXPECT_EQ(run(lines_of(report)),
            "The district maintained 412 miles of paved road during the year, as the tables show.\n\n"
            "```\ntotal = sum(miles)\nprint(total)\nend\n```\n");
}

// Page markers, sentences across page breaks, table placement among lines, and tables in the right
// column of a split page.
TEST(Convert, PagesAndBlocks) {
  // With page_markers each page opens with an HTML comment naming its number, followed by a blank
  // line.
  MarkdownOptions markers;
  markers.page_markers = true;
  std::vector<TextItem> two_pages = {item("on one", 72, 700), item("on two", 72, 700, 10, false, 2)};
  // Both items stand at y 700, the second on page 2; the marker, not the step, separates them.
  EXPECT_EQ(run(lines_of(two_pages), markers), "<!-- Page 1 -->\n\non one\n\n<!-- Page 2 -->\n\non two\n");
  // A sentence that runs over the page break is one paragraph; a page that starts a new one or
  // a finished sentence keep their paragraphs apart.
  EXPECT_EQ(run(lines_of(two_pages)), "on one on two\n");
  const std::string open = "the first page ends in the middle of a", starts = "The second page starts a new one.",
                    goes_on = "sentence that the second page ends.", ended = "the first page ends with its sentence.";
  // An open line followed by a capitalised start on the next page still breaks, since the new page
  // begins a sentence.
  EXPECT_EQ(run(lines_of({item(open, 72, 700), item(starts, 72, 700, 10, false, 2)})), open + "\n\n" + starts + "\n");
  // A finished sentence followed by a lower-case start also breaks, since the first page's
  // sentence has ended.
  EXPECT_EQ(run(lines_of({item(ended, 72, 700), item(goes_on, 72, 700, 10, false, 2)})), ended + "\n\n" + goes_on + "\n");

  PlacedBlock table{"| a |\n| --- |", std::nullopt, 650, 72};
  // With no lines at all, a table on page 3 is written alone, with no surrounding blank lines.
  EXPECT_EQ(run({}, {}, {{3, {table}}}), "| a |\n| --- |\n");
  // Anchored between the two lines; a second table below every line comes at the page's end.
  PlacedBlock low{"| z |\n| --- |", std::nullopt, 10, 72};
  // The first table at 650 lies between lines at 700 and 600; the second at 10 is below every line
  // and comes last, after "Below.".
  EXPECT_EQ(run(lines_of({item("Above.", 72, 700), item("Below.", 72, 600)}), {}, {{1, {table, low}}}),
            "Above.\n\n| a |\n| --- |\n\nBelow.\n\n| z |\n| --- |\n");
  // A sentence that goes on below the table is not broken: the table waits for its end.
  MarkdownOptions no_headings;
  // Heading detection is off so the expected text depends only on paragraph breaks and table
  // placement, not on short lines read as titles.
  no_headings.detect_headings = false;
  // The 100-point step breaks the paragraph, but "the sentence above" has no full stop, so the
  // table at 650 waits until "goes on below." has ended it.
  EXPECT_EQ(run(lines_of({item("the sentence above", 72, 700), item("goes on below.", 72, 600),
                          item("Next one.", 72, 400)}),
                no_headings, {{1, {table}}}),
            "the sentence above\n\ngoes on below.\n\n| a |\n| --- |\n\nNext one.\n");
  // A table in the right column, beside left-column text, comes after the left column.
  PlacedBlock right{"| r |\n| --- |", std::nullopt, 650, 320};
  // Page 1 is in the split set, so its left column (x 72) is read before its right column (x 320).
  // The right-column table at 650 sits between "Right top." at 700 and "Right below." at 600.
  EXPECT_EQ(run(lines_of({item("Left top.", 72, 700), item("Left beside.", 72, 650), item("Left below.", 72, 600),
                          item("Right top.", 320, 700),
                          item("Right below.", 320, 600)}),
                no_headings, {{1, {right}}}, {1}),
            "Left top.\n\nLeft beside.\n\nLeft below.\n\nRight top.\n\n| r |\n| --- |\n\nRight below.\n");
}

TEST(Convert, ATableWaitsForASentenceGoingOnWithANumber) {
  struct Case {
    const char* name;
    const char* above;
    const char* below;
    bool waits;
  };
  // waits is true where the line below goes on the sentence above, so the table must come after
  // it; the two false cases close the sentence (a numbered title, a line after a full stop) so the
  // table stays between them.
  const Case cases[] = {
      {"a word broken before its digits", "Replacing BM-", "25 with cosine distance cuts the gap.", true},
      {"a figure after a verb", "the mean length of a sentence in the corpus is", "6.87 words.", true},
      {"a sentence left open after a percentage", "the error rate is still 23%", "lower on average.", true},
      {"a numbered title after an open line", "as the next section shows in the", "3 Experiments", false},
      {"a number after a finished sentence", "The sentence ends here.", "25 runs were made.", false},
  };
  MarkdownOptions no_headings;
  no_headings.detect_headings = false;
  // At 650 the table lies between the line above at 700 and the one below at 600.
  PlacedBlock table{"| a |\n| --- |", std::nullopt, 650, 72};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string above = c.above, below = c.below;
    // The expected text is built from the case: after both lines when it waits, between them when
    // it does not.
    const std::string expected = c.waits ? above + "\n\n" + below + "\n\n| a |\n| --- |\n"
                                         : above + "\n\n| a |\n| --- |\n\n" + below + "\n";
    EXPECT_EQ(run(lines_of({item(c.above, 72, 700), item(c.below, 72, 600)}), no_headings, {{1, {table}}}), expected);
  }
}

// Without split pages the right-column line at 700 follows the left column in reading order; the
// table under it must not go before the left column's text.
TEST(Convert, ATableOfTheRightColumnWaitsForItsColumn) {
  // Two columns read one after the other; the table stands in the right one, under its first line.
  std::vector<TextItem> items = {item("left column first line", 72, 700), item("left column goes on", 72, 688),
                                 item("right column opening line.", 320, 700),
                                 item("The right column goes on below its table here", 320, 640)};
  // Its position is x 320, y 690: in the right column, 10 points below that column's first line.
  PlacedBlock table{"|a|b|\n|---|---|\n|1|2|", std::nullopt, 690, 320, 450};
  // The left lines and the right column's opening line join into one paragraph; the table follows
  // that paragraph, and the right column's text below it starts a new one.
  EXPECT_EQ(run(lines_of(items), {}, {{1, {table}}}),
            "left column first line left column goes on right column opening line.\n\n|a|b|\n|---|---|\n|1|2|\n\n"
            "The right column goes on below its table here\n");
}

// The second line stands 60 points further right and 10 lower than the first.
TEST(Convert, ColumnJumpOnSplitPages) {
  std::vector<TextItem> items = {item("left column", 72, 700), item("right column", 132, 690)};
  // With page 1 split, the move to another column breaks the paragraph.
  EXPECT_EQ(run(lines_of(items), {}, {}, {1}), "left column\n\nright column\n");
  // Without the split the 10-point step is under the gap, so the lines join.
  EXPECT_EQ(run(lines_of(items)), "left column right column\n");
}

// The first pair runs from the column foot at 100 to the next column's top at 700 with no full
// stop, so it joins; the page 2 pair breaks because the first line ends its sentence.
TEST(Convert, ParagraphContinuesAtTheTopOfTheNextColumn) {
  // Lines of seven words or more: a short line standing alone would be a heading.
  std::vector<TextItem> items = {item("the sentence that began in this column runs", 72, 100),
                                 item("on in the next column and ends there.", 320, 700),
                                 item("A new one that ends at the column foot.", 72, 100, 10, false, 2),
                                 item("Fresh start of a paragraph in the next", 320, 700, 10, false, 2)};
  EXPECT_EQ(run(lines_of(items)),
            "the sentence that began in this column runs on in the next column and ends there.\n\nA new one that "
            "ends at the column foot.\n\nFresh start of a paragraph in the next\n");
}

// A footnote, figure text or caption that the reading order puts inside a paragraph going on
// in the next column or on the next page is written after that paragraph.
TEST(Convert, FloatsInsideAParagraphWaitForItsEnd) {
  // The shared lines: top and foot are 12 apart and form one paragraph, and foot ends on "to the",
  // leaving the sentence open.
  const TextItem top = item("Rivers carry gravel down from the gorge to the coast in pulses", 72, 700);
  const TextItem foot = item("of sediment that the floods of each winter deliver to the", 72, 688);
  // An 8-point note 28 points under foot; it is smaller than the 10-point body.
  const TextItem note = item("1 The lower gauge was moved in the second season.", 72, 660, 8);
  const TextItem caption = item("Figure 2: Bar heads and tails.", 72, 640);
  // Figure text indented to x 90, between foot at 688 and the caption at 640.
  const TextItem label = item("Bar heads", 90, 650);
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    const char* expected;
  } cases[] = {
      {"a footnote at the column foot",
       {top, foot, note, item("braided reach below, where the bars are reworked.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\n1 The lower gauge was moved in the "
       "second season.\n"},
      {"figure text and caption over a page break",
       {top, foot, label, caption, item("braided reach below, where the bars are reworked.", 72, 700, 10, false, 2),
        item("A new paragraph starts after the last line of the old.", 72, 670, 10, false, 2)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\nBar heads\n\nFigure 2: Bar heads and "
       "tails.\n\nA new paragraph starts after the last line of the old.\n"},
      {"a caption that ends its sentence, the paragraph going on at line spacing under it",
       {top, foot, item("Figure 2: Bar heads and tails.", 72, 712, 10, false, 2),
        item("braided reach below, where the bars are reworked.", 72, 700, 10, false, 2)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\nFigure 2: Bar heads and tails.\n"},
      {"the paragraph ends before the footnote",
       {top, item("of sediment that the floods of each winter deliver.", 72, 688), note,
        item("braided reach below, where the bars are reworked.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver.\n\n1 The lower gauge was moved in the second season.\n\nbraided reach below, where the bars are "
       "reworked.\n"},
      {"the next column starts a new paragraph",
       {top, foot, note, item("Braided reaches below the gorge rework their bars.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the\n\n1 The lower gauge was moved in the second season.\n\nBraided reaches below the gorge "
       "rework their bars.\n"},
      {"a notice of the first page a point smaller than the text",
       {top, foot, item("Appearing in Proceedings of the Conference on River Studies, 2024.", 72, 660, 9),
        item("braided reach below, where the bars are reworked.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\nAppearing in Proceedings of the "
       "Conference on River Studies, 2024.\n"},
      {"a bold notice under the column's foot",
       {top, foot, item("To appear in RivCon 2024", 72, 640, 10, true),
        item("braided reach below, where the bars are reworked.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\n**To appear in RivCon 2024**\n"},
      {"a note in the text's size set apart, closer than the text, under its mark",
       {top, foot, item("*", 72, 668), item("Supported by the river survey and the coast office of the region,", 77, 664),
        item("and by a grant of the regional council for the years 2020 to 2024.", 72, 654),
        item("braided reach below, where the bars are reworked.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods of each winter "
       "deliver to the braided reach below, where the bars are reworked.\n\n* Supported by the river survey and "
       "the coast office of the region, and by a grant of the regional council for the years 2020 to 2024.\n"},
      {"a sentence broken after a closing bracket",
       {top, item("of sediment that the floods deliver to the reaches (Table 2)", 72, 688), note,
        item("are the same in every winter of the record.", 320, 700)},
       "Rivers carry gravel down from the gorge to the coast in pulses of sediment that the floods deliver to the "
       "reaches (Table 2) are the same in every winter of the record.\n\n1 The lower gauge was moved in the second "
       "season.\n"},
      {"a list item going on over a page under a caption",
       {item("1. Pebbles released near the groynes travel the", 72, 100),
        item("Figure 2: Release sites of the tracers.", 72, 700, 10, false, 2),
        item("furthest, since the swash there runs along the beach.", 72, 680, 10, false, 2),
        item("The survey counts the tracers of each colour in spring.", 72, 640, 10, false, 2)},
       "1. Pebbles released near the groynes travel the furthest, since the swash there runs along the beach.\n\n"
       "Figure 2: Release sites of the tracers.\n\nThe survey counts the tracers of each colour in spring.\n"},
  };
  // In every case where the paragraph goes on, the floating lines come after its end; in "the next
  // column starts a new paragraph" the capital start closes the paragraph at "deliver to the" and
  // the note keeps its place before the new text.
  for (const Case& c : cases) EXPECT_EQ(run(lines_of(c.items)), c.expected) << c.name;
}

// Under a references title each entry is a paragraph: by its label, or back at the left edge
// after a hanging indent; a wrapped line that starts with a year is no list item.
TEST(Convert, ReferenceEntriesAreParagraphs) {
  // The 14-point title becomes a heading, and the entries under it follow the rules of the comment
  // above.
  std::vector<TextItem> items = {
      item("References", 72, 740, 14),
      item("[1] I. Halvorsen. Gravel in the gorge. Journal of Alpine", 72, 720),
      item("[2] T. Pereira. Radio links along braided rivers. In", 72, 708),
      item("Proceedings of the River Workshop.", 84, 696),
      item("Halvorsen, I. and Ngata, A. Terraces that fail, a survey.", 72, 684),
      item("Earth Surface Notes 12, 101-140.", 84, 672),
      item("Pereira, T. Hydrophones on gravel beds. River Methods,", 72, 660),
      item("2018. 55-61.", 84, 648),
  };
  // "[1]" and "[2]" each open an entry; the line at x 84 joins the entry above; the return to x 72
  // opens a new one; "2018. 55-61." at x 84 starts with a year and joins its entry instead of
  // becoming a numbered item.
  EXPECT_EQ(run(lines_of(items)),
            "# References\n\n[1] I. Halvorsen. Gravel in the gorge. Journal of Alpine\n\n[2] T. Pereira. Radio links along "
            "braided rivers. In Proceedings of the River Workshop.\n\nHalvorsen, I. and Ngata, A. Terraces that fail, a survey. Earth Surface Notes 12, "
            "101-140.\n\nPereira, T. Hydrophones on gravel beds. River Methods, 2018. 55-61.\n");
}

// A list whose labels stand apart left of the text, its wrapped lines under the text: a wrapped
// line that starts like a label goes on with its item, an item left unfinished at a column's
// foot goes on at the next column's top.
TEST(Convert, ItemsWithTheirLabelsApart) {
  // Builds one line with the label at x and the entry text 24 points to its right, both at the
  // same y.
  auto entry = [](std::string label, std::string text, float x, float y) {
    TextLine l = line_of(item(std::move(label), x, y));
    l.items.push_back(item(std::move(text), x + 24, y));
    return l;
  };
  // A wrapped line whose text is aligned with an entry's text, not its label.
  auto wrapped = [](std::string text, float x, float y) { return line_of(item(std::move(text), x + 24, y)); };
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    const char* expected;
  } cases[] = {
      {"a DOI",
       {entry("5.", "Ngata A. Bars and their shelters. River Methods 2017; 5: 1-9. doi:", 72, 700),
        wrapped("10.1002/rm.4780080408", 72, 688), entry("6.", "Okafor B. Cameras on the bank.", 72, 676)},
       "5. Ngata A. Bars and their shelters. River Methods 2017; 5: 1-9. doi: 10.1002/rm.4780080408\n6. Okafor B. "
       "Cameras on the bank.\n"},
      {"a page range's end and an initial",
       {entry("9.", "Tanaka Y. The gravel budget of a glacier river. Geomorph Lett 2013; 9: 470\u2013", 72, 700),
        wrapped("480.", 72, 688), entry("10.", "Xu Q. Stones under the willows (Salix", 66, 676),
        wrapped("L.) of the bars. J River Stud 2019; 22: 301-318.", 66, 664)},
       "9. Tanaka Y. The gravel budget of a glacier river. Geomorph Lett 2013; 9: 470\u2013 480.\n10. Xu Q. Stones "
       "under the willows (Salix L.) of the bars. J River Stud 2019; 22: 301-318.\n"},
      {"items nested under a finished sentence or opening a list",
       {entry("1.", "Count the stones on each bar.", 72, 700), wrapped("b. Paint them first.", 72, 688),
        entry("2.", "Materials", 72, 676), wrapped("a. Paint", 72, 664)},
       "1. Count the stones on each bar.\nb. Paint them first.\n2. Materials\na. Paint\n"},
      {"an item at a column's foot going on in the next column",
       {line_of(item("References", 72, 740, 14)),
        entry("1.", "Halvorsen I. The gorge and its gauges: a century of", 72, 100),
        wrapped("Records. J River Stud 1986; 24: 299-336.", 320, 700),
        entry("2.", "Okafor B. Cameras on the bank.", 320, 688)},
       "# References\n\n1. Halvorsen I. The gorge and its gauges: a century of Records. J River Stud 1986; 24: "
       "299-336.\n2. Okafor B. Cameras on the bank.\n"},
  };
  // Each case is one input with its exact expected Markdown; lines are passed as built, not
  // through lines_of.
  for (const Case& c : cases) EXPECT_EQ(run(c.lines), c.expected) << c.name;
}

// Lines larger than the 10-point body are headings, with the largest at the top level.
TEST(Convert, HeadingsBySize) {
  std::vector<TextItem> items = {item("Big Title Here", 72, 740, 20), item("body text line", 72, 700),
                                 item("more body text", 72, 688),     item("Section Heading", 72, 660, 14),
                                 item("and body again", 72, 640),     item("closing body", 72, 628)};
  // 20 points gives "#" and 14 points "##"; the body pairs, 12 points apart, join.
  EXPECT_EQ(run(lines_of(items)),
            "# Big Title Here\n\nbody text line more body text\n\n## Section Heading\n\nand body again closing body\n");
  MarkdownOptions off;
  off.detect_headings = false;
  // "Big Title Here" is 14 characters, plus the two newlines makes 16: with detection off the
  // title is written as a plain paragraph, without "#".
  EXPECT_EQ(run(lines_of(items), off).substr(0, 16), "Big Title Here\n\n");
}

TEST(Convert, TaggedRoles) {
  // The roles are keyed by page and then by marked-content id; page 1 holds ids 1 to 4.
  structure::McidRoles roles{{1,
                              {{1, structure::StructRole::standard(structure::StructType::LI)},
                               {2, structure::StructRole::standard(structure::StructType::LI)},
                               {3, structure::StructRole::standard(structure::StructType::H3)},
                               {4, structure::StructRole::standard(structure::StructType::BlockQuote)}}}};
  std::vector<TextItem> items = {item("first entry", 72, 700), item("second entry", 72, 688),
                                 item("A heading tagged as such even though it is a long line of words", 72, 660),
                                 item("quoted words", 72, 630)};
  // Item i gets id i+1, so each line matches one role in order: two list items, one H3 and one
  // block quote.
  for (int i = 0; i < 4; ++i) items[i].mcid = i + 1;
  // The two LI lines join into one list item, the H3 line becomes "###" despite its length, and
  // the block quote is prefixed with "> ".
  EXPECT_EQ(run(lines_of(items), {}, {}, {}, &roles),
            "- first entry second entry\n### A heading tagged as such even though it is a long line of words\n\n> "
            "quoted words\n");
}

TEST(HeadingDecision, Levels) {
  // Each field of the inputs points to data that lives in the test, so these pointers stay valid
  // through every decide_heading call.
  FontStats stats;
  HeadingEvidence none;
  std::unordered_map<size_t, int> no_map;
  // expected is the heading level, or empty for no heading; the defaults give an item with no
  // heading sizes, not pending, not isolated and with no tagged role.
  struct Case {
    const char* name;
    TextItem it;
    std::vector<float> sizes;
    bool pending = false;
    bool isolated = false;
    std::optional<int> role_level = std::nullopt;
    bool detect = true;
    // Worked cases at body 10: with no heading sizes, 12.2 points gives level 4, 15 gives 2 and 20
    // gives 1; with sizes {18, 14}, 14.2 matches the second size and gets 2, 16 matches none and
    // gets 3, and 12.5 is no heading.
    std::optional<int> expected;
  } cases[] = {
      {"12.2 points, no heading sizes", item("Three Word Title", 72, 700, 12.2f), {}, false, false, {}, true, 4},
      {"15 points", item("Three Word Title", 72, 700, 15), {}, false, false, {}, true, 2},
      {"20 points", item("Three Word Title", 72, 700, 20), {}, false, false, {}, true, 1},
      {"matches the second size", item("Three Word Title", 72, 700, 14.2f), {18, 14}, false, false, {}, true, 2},
      {"large, no size matches", item("Three Word Title", 72, 700, 16), {18, 14}, false, false, {}, true, 3},
      {"12.5 goes to the body rule", item("Three Word Title", 72, 700, 12.5f), {18, 14}, false, false, {}, true, {}},
      {"slightly larger bold", item("Three Word Title", 72, 700, 11.2f, true), {11}, false, false, {}, true, 1},
      {"slightly larger, not bold", item("Three Word Title", 72, 700, 11.2f), {11}, false, false, {}, true, {}},
      {"isolated bold body line", item("Related Work", 72, 700, 10, true), {}, false, true, {}, true, 2},
      {"numbered bold line under a paragraph", item("3.2 Setup", 72, 700, 10, true), {}, true, false, {}, true, 2},
      {"one plain word", item("Overview", 72, 700), {}, false, false, {}, true, {}},
      {"a prose fragment", item("and hence", 72, 700, 20), {}, false, false, {}, true, {}},
      {"sixteen words", item("a b c d e f g h i j k l m n o p", 72, 700, 20), {}, false, false, {}, true, {}},
      {"tagged H3 with many words",
       item("a b c d e f g h i j k l m n o p q r s t", 72, 700),
       {},
       false,
       false,
       3,
       true,
       3},
      {"detection off keeps roles", item("Three Word Title", 72, 700, 20), {}, false, false, 2, false, 2},
      {"detection off", item("Three Word Title", 72, 700, 20), {}, false, false, {}, false, {}},
  };
  for (const Case& c : cases) {
    // A fresh line, text and evidence per case, so no case sees another's isolated marks.
    TextLine l = line_of(c.it);
    std::string plain = c.it.text;
    HeadingEvidence ev;
    // The isolated set holds line index 0, the only line in the case, which turns the bold
    // 10-point "Related Work" into level 2.
    if (c.isolated) ev.isolated.insert(0);
    HeadingInputs in;
    in.line = &l;
    in.plain_text = plain;
    in.role_level = c.role_level;
    in.body_size = 10;
    // A body of 10 with a gap of 18 is the same measure the Convert tests use.
    in.paragraph_gap = 18;
    in.heading_sizes = c.sizes;
    in.stats = &stats;
    in.evidence = &ev;
    in.heading_map = &no_map;
    in.pending = c.pending;
    // With detection off, only a tagged role_level yields a heading, as the last two cases show.
    in.detect_headings = c.detect;
    EXPECT_EQ(decide_heading(in), c.expected) << c.name;
  }
}

// Body lines that only look large or bold: inline math, a formula, a sentence going on, and a
// numbered bold title that ends in another face.
TEST(HeadingDecision, BodyLinesSetLarger) {
  FontStats stats;
  std::unordered_map<size_t, int> no_map;
  // Builds a line placed at its first item's y and page that holds every given item.
  auto with = [](std::vector<TextItem> items) {
    TextLine l = line_of(items.front());
    l.items = std::move(items);
    return l;
  };
  // A 14-character text at 120 points would be 840 wide under item(); 73 points is the width of
  // the text at roughly 10 points, so the reported size and the glyphs disagree.
  TextItem huge_math = item("hLCsyn; LCsemi", 72, 700, 120);
  huge_math.width = 73;
  struct Case {
    const char* name;
    TextLine line;
    bool sentence_open = false;
    // The step from the line above defaults to 30, over the 18-point gap.
    float step = 30;
    std::optional<int> expected;
  } cases[] = {
      {"large math opens a line of text",
       with({item("x = hw", 72, 700, 13.4f), item("is then generated by the parser", 110, 700)}), false, 30, {}},
      {"a run that reports a size its glyphs are not set in",
       with({huge_math, item("and then the parser works", 150, 700)}), false, 30, {}},
      {"a line right under a sentence that goes on", line_of(item("Three Word Title", 72, 700, 20)), true, 12, {}},
      {"the same a paragraph gap below", line_of(item("Three Word Title", 72, 700, 20)), true, 30, 1},
      {"a formula", line_of(item("P (h) = L1(l1) H(h) R1(r1)", 72, 700, 20)), false, 30, {}},
      {"a formula of words", line_of(item("Ferritin index = sTfR / log ferritin", 72, 700, 20)), false, 30, {}},
      {"a list of names that goes on", line_of(item("Lan Rong, Yibin Jiang, Dayu Sun,", 72, 700, 20)), false, 30, {}},
      {"a step's label", line_of(item("Step 1:", 72, 700, 20, true)), false, 30, {}},
      {"ends on a word that goes on", line_of(item("Each production in the PCFG is", 72, 700, 20)), false, 30, {}},
      {"a bold title may end so", line_of(item("Each production in the PCFG is", 72, 700, 20, true)), false, 30, 1},
      {"a numbered bold title ending in another face",
       with({item("2.3", 72, 700, 10, true), item("Relation Assessment with", 90, 700, 10, true),
             item("REL-GRAMS", 215, 700)}),
       false, 30, 2},
  };
  // pending and sentence_open are set together from one flag, so each case is either under an open
  // sentence or under nothing.
  for (const Case& c : cases) {
    // The text is taken from all items of the line, so multi-item lines are judged as a whole.
    std::string plain = text_utils::line_text(c.line);
    HeadingEvidence ev;
    HeadingInputs in;
    in.line = &c.line;
    in.plain_text = plain;
    in.body_size = 10;
    in.paragraph_gap = 18;
    in.stats = &stats;
    in.evidence = &ev;
    in.heading_map = &no_map;
    in.pending = c.sentence_open;
    in.sentence_open = c.sentence_open;
    in.step = c.step;
    EXPECT_EQ(decide_heading(in), c.expected) << c.name;
  }
}

// A short line right above a row of figures heads a table's columns, not a section.
TEST(Convert, TableHeadIsNoHeading) {
  // Eight body lines every 12 points from 760 down to 676, enough to set the body size and gap.
  std::vector<TextLine> lines;
  for (int k = 0; k < 8; ++k) lines.push_back(line_of(item("the body text runs on in this paragraph here", 72, 760 - 12.0f * k)));
  lines.push_back(line_of(item("Num Tokens", 160, 650, 12)));
  for (float y : {636.0f, 622.0f}) {
    TextLine row = line_of(item("Setting", 100, y));
    // Each row puts two 12-point figures under "Num Tokens" at x 160 and 200.
    row.items.push_back(item("48K", 160, y, 12));
    row.items.push_back(item("193K", 200, y, 12));
    lines.push_back(std::move(row));
  }
  lines.push_back(line_of(item("and the body text goes on after the table", 72, 590)));
  const std::string md = run(std::move(lines));
  EXPECT_NE(md.find("Num Tokens"), std::string::npos) << md;
  // Searching for "# Num Tokens" also finds "##" and deeper headings, since each contains that
  // text.
  EXPECT_EQ(md.find("# Num Tokens"), std::string::npos) << md;
}

// A short paper: 24 body lines in `body_size` points, then on the next page a reference list
// of twice as many lines in 7.5 points under its title.
std::vector<TextItem> paper_with_references(const std::string& running, float body_size) {
  // 24 body lines from 700 down to 424, every 12 points, on page 1.
  std::vector<TextItem> items;
  for (int k = 0; k < 24; ++k) items.push_back(item(running, 72, 700 - 12.0f * static_cast<float>(k), body_size));
  // On page 2: a 7.5-point bold title at 700, then 48 entries every 9 points from 690 down to 267,
  // twice the body's line count.
  items.push_back(item("References", 72, 700, 7.5f, true, 2));
  for (int k = 0; k < 48; ++k)
    items.push_back(item("Author A, Author B: A study of the entries. J Refs 2001, 4:1-9.", 72,
                         690 - 9.0f * static_cast<float>(k), 7.5f, false, 2));
  return items;
}

// Type under 9 points is small print beside a larger body, unless most of the text is set in
// it: a journal's 8.5-point body is the body, and its lines are no rare size.
TEST(Analysis, BodySetUnderNinePoints) {
  // One running line, long enough to read as body text, repeated at each position.
  const std::string running = "the body of the article runs on over the whole line";
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    float body;
  } cases[] = {
      {"an 8.5-point body under larger titles",
       {item(running, 72, 700, 8.5f), item(running, 72, 690, 8.5f), item(running, 72, 680, 8.5f),
        item(running, 72, 670, 8.5f), item("Short Title", 72, 660, 9.5f), item("Title", 72, 640, 12),
        item("Another Title", 72, 620, 12)},
       8.5f},
      {"10-point text over many short 8-point notes",
       {item(running, 72, 700), item(running, 72, 690), item("[1] A. Note", 72, 680, 8), item("[2] B. Note", 72, 670, 8),
        item("[3] C. Note", 72, 660, 8), item("[4] D. Note", 72, 650, 8)},
       10.0f},
  };
  // Each case checks the measured body size and that the body size is not rare under the same
  // stats.
  for (const Case& c : cases) {
    const FontStats stats = compute_line_font_stats(lines_of(c.items));
    EXPECT_EQ(stats.body_size, c.body) << c.name;
    // Under 0.5 the size counts as common, so body lines at it are not singled out as headings.
    EXPECT_LT(size_rarity(c.body, stats), 0.5f) << c.name;
  }
}

// A reference list is no body text, however much of a short paper it fills; a paper's title
// that wraps onto "literature" opens no reference list.
TEST(Analysis, ReferenceListSetsNoBodySize) {
  const std::string running = "the body of the article runs on over the whole line";
  // The same document is checked with a 10-point body and an 8.5-point body, each under a
  // 7.5-point reference list.
  for (float body : {10.0f, 8.5f}) {
    // Although the 48 entries outnumber the 24 body lines, the body size stays that of the body
    // text.
    EXPECT_EQ(compute_line_font_stats(lines_of(paper_with_references(running, body))).body_size, body) << body;
    std::vector<TextItem> titled = paper_with_references(running, body);
    // Two 18-point title lines go at the top, the second being "literature"; the body size is
    // still the body's.
    titled.insert(titled.begin(), {item("A review of the", 72, 760, 18), item("literature", 72, 740, 18)});
    EXPECT_EQ(compute_line_font_stats(lines_of(titled)).body_size, body) << body;
  }
}

TEST(Analysis, FontStatsAndHeadingSizes) {
  // Two 10-point items, two 12-point items and one 8-point item.
  auto stats = compute_line_font_stats(lines_of(
      {item("a", 0, 0, 10), item("b", 0, 0, 10), item("c", 0, 0, 12), item("d", 0, 0, 12), item("e", 0, 0, 8)}));
  EXPECT_EQ(stats.body_size, 10.0f);
  // Only four of the five items are counted, so the 8-point item is left out.
  EXPECT_EQ(stats.counted_items, 4u);
  // The numbers fit one minus the share of counted items at a size: 12 points holds 2 of 4, giving
  // 0.5; 14 points holds none, giving 1.0.
  EXPECT_EQ(size_rarity(12, stats), 0.5f);
  EXPECT_EQ(size_rarity(14, stats), 1.0f);
  // A body set at 9.0 and 9.1 points through the text matrix is one size, rare in neither.
  auto split = compute_line_font_stats(lines_of({item("a", 0, 0, 9.0f), item("b", 0, 0, 9.1f), item("c", 0, 0, 9.1f),
                                                 item("d", 0, 0, 12)}));
  // 9.0 is counted together with the two 9.1 items, 3 of 4, giving 0.25; 12 holds 1 of 4, giving
  // 0.75.
  EXPECT_EQ(size_rarity(9.0f, split), 0.25f);
  EXPECT_EQ(size_rarity(12, split), 0.75f);
  // With no lines the body size falls back to 12.
  EXPECT_EQ(compute_line_font_stats({}).body_size, 12.0f);

  std::vector<TextItem> sized;
  // Six one-word items, largest first, with a 10-point body.
  for (float s : {24.0f, 24.3f, 18.0f, 14.0f, 12.1f, 11.9f}) sized.push_back(item("Word", 0, 0, s));
  // 24 and 24.3 give one size listed as 24.3, 18, 14 and 12.1 are kept, and 11.9 is dropped; the
  // list runs from largest to smallest.
  EXPECT_EQ(collect_heading_sizes(lines_of(sized), 10), (std::vector<float>{24.3f, 18.0f, 14.0f, 12.1f}));
  sized.push_back(item("Word", 0, 0, 24.4f));
  // Adding 24.4 makes it the first listed size, in place of 24.3.
  EXPECT_EQ(collect_heading_sizes(lines_of(sized), 10)[0], 24.4f);
  // A bold 11-point word is kept, a bold 10.4-point word is not, and a 30-point "2024" is not
  // either.
  EXPECT_EQ(collect_heading_sizes(
                lines_of({item("Bold", 0, 0, 11, true), item("Bold", 0, 0, 10.4f, true), item("2024", 0, 0, 30)}), 10),
            (std::vector<float>{11.0f}));
}

TEST(Analysis, ParagraphGap) {
  // Builds a column of one-character lines at x 0, each lower than the last by the given step,
  // starting at 700, and measures the gap for a 10-point body.
  auto gaps = [](std::vector<float> steps) {
    std::vector<TextItem> items{item("x", 0, 700)};
    float y = 700;
    for (float s : steps) items.push_back(item("x", 0, y -= s));
    return paragraph_gap_threshold(lines_of(items), 10);
  };
  // Four equal 12-point steps give 18, the same default as for a body of 10.
  EXPECT_FLOAT_EQ(gaps({12, 12, 12, 12}), 18);
  // Worked results from the shown inputs: {12,12,12,14,24} gives 15.6, {10,10,10,11,30} gives 15,
  // and {10,10,12,12,14,14} gives 15.6.
  EXPECT_FLOAT_EQ(gaps({12, 12, 12, 14, 24}), 15.6f);
  EXPECT_FLOAT_EQ(gaps({10, 10, 10, 11, 30}), 15);
  EXPECT_FLOAT_EQ(gaps({10, 10, 12, 12, 14, 14}), 15.6f);
  // Steps up the page and across pages are not gaps.
  auto lines = lines_of({item("x", 0, 700), item("x", 0, 712), item("x", 0, 700, 10, false, 2)});
  EXPECT_FLOAT_EQ(paragraph_gap_threshold(lines, 10), 18);
}

TEST(BoldMerge, RunsOfBoldLines) {
  // Builds a bold 10-point item.
  auto bold = [](const char* text, float x, float y) { return item(text, x, y, 10, true); };
  // Counts the lines left after merge_bold_lines with 10 and 14 as its last arguments.
  auto merged_count = [](std::vector<TextItem> items) {
    return merge_bold_lines(lines_of(std::move(items)), 10, 14).size();
  };
  EXPECT_EQ(merged_count({bold("Results of the", 72, 700), bold("second experiment", 72, 688)}), 1u);
  std::vector<TextLine> broken = merge_bold_lines(
      lines_of({bold("Results of the sec-", 72, 700), bold("ond experiment", 72, 688)}), 10, 14);
  ASSERT_EQ(broken.size(), 1u);
  // The hyphen at "sec-" is mended, giving "second" within one merged line.
  EXPECT_EQ(text_utils::line_text(broken[0]), "Results of the second experiment");
  EXPECT_EQ(merged_count({bold("Results of the", 72, 700), bold("second experiment", 72, 688),
                          item("a paragraph line below", 72, 678)}),
            3u);
  EXPECT_EQ(merged_count({bold("2.1 Results of the", 72, 700), bold("second experiment", 72, 688),
                          item("a paragraph line below", 72, 678)}),
            2u);
  // Four one-letter bold lines are not merged.
  EXPECT_EQ(merged_count({bold("a", 72, 700), bold("b", 72, 690), bold("c", 72, 680), bold("d", 72, 670)}), 4u);
  // Eight words plus eight stay apart; eight plus seven merge into one line.
  EXPECT_EQ(merged_count({bold("one two three four five six seven eight", 72, 700),
                          bold("nine ten eleven twelve thirteen fourteen fifteen sixteen", 72, 690)}),
            2u);
  EXPECT_EQ(merged_count({bold("one two three four five six seven eight", 72, 700),
                          bold("nine ten eleven twelve thirteen fourteen fifteen", 72, 690)}),
            1u);
  // A second line indented to x 113 is not merged with the first.
  EXPECT_EQ(merged_count({bold("Results of the", 72, 700), bold("second experiment", 113, 688)}), 2u);
  // A bold line at 12 points with a 10-point body is not a bold line; one at 9.5 points is.
  EXPECT_FALSE(is_bold_line(line_of(item("Big", 0, 0, 12, true)), 10));
  EXPECT_TRUE(is_bold_line(line_of(item("Small", 0, 0, 9.5f, true)), 10));

  // PW_NO_MERGE, even empty, keeps the two lines apart (and only valid UTF-8 counts). A bold
  // continuation in lower case is joined all the same, by the wrapped-line merge.
  std::vector<TextItem> pair = {bold("Results of the", 72, 700), bold("Second Experiment", 72, 688)};
  std::vector<TextItem> lower = {bold("Results of the", 72, 700), bold("second experiment", 72, 688)};
  ::setenv("PW_NO_MERGE", "", 1);
  EXPECT_TRUE(no_merge_requested());
  ::setenv("PW_NO_MERGE", "\xed\xa0\x80", 1);
  // A value that does not count leaves the request unset, as does removing the variable.
  EXPECT_FALSE(no_merge_requested());
  ::unsetenv("PW_NO_MERGE");
  EXPECT_FALSE(no_merge_requested());
  // With merging on, the two bold lines become one "##" heading.
  EXPECT_EQ(run(lines_of(pair)), "## Results of the Second Experiment\n");
  ::setenv("PW_NO_MERGE", "1", 1);
  // With PW_NO_MERGE set to "1", each bold line is its own heading.
  EXPECT_EQ(run(lines_of(pair)), "## Results of the\n\n## Second Experiment\n");
  // The lower-case pair is still joined into one heading while PW_NO_MERGE is set.
  EXPECT_EQ(run(lines_of(lower)), "## Results of the second experiment\n");
  ::unsetenv("PW_NO_MERGE");
}

TEST(PageElements, OrderRolesAndFlush) {
  // The third value of each block is its y: 100, 500 and 900.
  PlacedBlock t0{"t0", std::nullopt, 100, 0}, t1{"t1", std::nullopt, 500, 0}, i0{"i0", std::nullopt, 900, 0};
  BlockMap tables{{1, {t0, t1}}}, images{{1, {i0}}};
  auto order = [](const std::vector<PageElement>& e) {
    std::string s;
    for (const PageElement& x : e) s += x.block->markdown + " ";
    return s;
  };
  // Tables come before images and keep their given order, whatever their y.
  EXPECT_EQ(order(collect_page_blocks(1, tables, images)), "t0 t1 i0 ");
  // The four chart blocks share one split.
  ChartSplit split{{100, 300, 400, 500}, 250};
  PlacedBlock above_right{"ar", split, 600, 300}, above_left{"al", split, 550, 50}, beside{"bs", split, 400, 50},
      below{"bl", split, 100, 50};
  BlockMap chart{{1, {below, beside, above_right, above_left}}};
  // From the input order bl, bs, ar, al, the blocks come out as al, ar, bs, bl.
  EXPECT_EQ(order(collect_page_blocks(1, chart, {})), "al ar bs bl ");

  ElementsByPage elements{{1, collect_page_blocks(1, tables, images)}};
  WrittenElements written;
  std::string out = "text";
  bool pending = true;
  // The second flush of the same page adds nothing, so written records which blocks have been
  // emitted.
  flush_page_blocks(1, elements, written, out, pending);
  flush_page_blocks(1, elements, written, out, pending);
  // Each block is written with "\n\n\n" before and "\n\n" after; the final result holds each block
  // once.
  EXPECT_EQ(out, "text\n\n\nt0\n\n\nt1\n\n\ni0\n\n");
  // pending is cleared by the flush.
  EXPECT_FALSE(pending);

  structure::McidRoles roles{{1,
                              {{1, structure::StructRole::standard(structure::StructType::Span)},
                               {2, structure::StructRole::standard(structure::StructType::H2)},
                               {3, structure::StructRole::other_name("Sidebar")}}}};
  // A page 1 line of three items; the first never gets an id.
  TextLine l;
  l.page = 1;
  l.items = {item("a", 0, 0), item("b", 0, 0), item("c", 0, 0)};
  l.items[1].mcid = 1;
  l.items[2].mcid = 2;
  // Of Span on the second item and H2 on the third, the H2 role is returned.
  EXPECT_EQ(line_struct_role(l, &roles), structure::StructRole::standard(structure::StructType::H2));
  l.items[2].mcid = 3;
  // A named non-standard role on the third item is returned as is.
  EXPECT_EQ(line_struct_role(l, &roles), structure::StructRole::other_name("Sidebar"));
  l.items[2].mcid.reset();
  // With only the Span item tagged, no role is returned.
  EXPECT_EQ(line_struct_role(l, &roles), std::nullopt);
  // A null roles pointer returns no role.
  EXPECT_EQ(line_struct_role(l, nullptr), std::nullopt);
}

TEST(Generate, ItemKindsAndPlaceholders) {
  MarkdownContext context;
  context.page_count = 1;
  PdfRect rect{10, 10, 100, 100, 1};
  // No items with one rectangle gives empty output.
  EXPECT_EQ(generate_markdown({}, {}, std::span<const PdfRect>(&rect, 1), {}, context), "");

  // Builds a 50-point-square image item at x 72 on page 1 with the given text.
  auto image = [](std::string text, float y) {
    TextItem it;
    it.text = std::move(text);
    it.kind = ItemKind::image();
    it.x = 72;
    it.y = y;
    it.width = it.height = 50;
    it.page = 1;
    return it;
  };
  std::vector<TextItem> images = {image("[Image: Chart]", 600), image("[Image: ", 500), image("[Image: open", 400)};
  // With placeholders off, image items write nothing.
  EXPECT_EQ(generate_markdown(images, {}, {}, {}, context), "");
  MarkdownOptions placeholders;
  placeholders.image_placeholders = true;
  // Text wholly within "[Image: ...]" is unwrapped to its inside; other text is trimmed and put
  // after "Image: ", so "[Image: " gives "[Image:" and "[Image: open" stays whole.
  EXPECT_EQ(generate_markdown(images, placeholders, {}, {}, context),
            "![Image: Chart](image)\n\n![Image: [Image:](image)\n\n![Image: [Image: open](image)\n");

  TextItem link = item("https://example.org/hidden", 72, 680);
  // A link item with its own target; it is not written to the output.
  link.kind = ItemKind::link("https://example.org/hidden");
  TextItem field = item("Field value", 72, 660);
  field.kind = ItemKind::form_field();
  // The text is set after the item is built, so its width still comes from "Field value"; the
  // output uses the full field text.
  field.text = "Field value typed into the form box";
  // The steps from 700 to 660 are over the gap, so body and field are separate paragraphs.
  EXPECT_EQ(generate_markdown({item("Body words here on the first line", 72, 700), link, field}, {}, {}, {}, context),
            "Body words here on the first line\n\nField value typed into the form box\n");
}

TEST(Generate, CallerFurnitureAndStructureCoverage) {
  MarkdownContext context;
  context.page_count = 1;
  std::vector<bool> flags = {true};  // shorter than the items: the rest are no furniture
  // The flags are read by item index: only the first item is marked, so only the running header is
  // dropped.
  context.furniture_flags = &flags;
  EXPECT_EQ(generate_markdown({item("running header", 72, 760), item("kept body text of the page stays here", 72, 700)},
                              {}, {}, {}, context),
            "kept body text of the page stays here\n");

  // Only id 7 on page 1 has a role, an H1.
  structure::McidRoles roles{{1, {{7, structure::StructRole::standard(structure::StructType::H1)}}}};
  MarkdownContext tagged;
  tagged.page_count = 1;
  tagged.structure = &roles;
  TextItem title = item("Tagged title words that run past six words", 72, 740);
  // Only the title carries an id, so the share of tagged items depends on how many untagged items
  // follow.
  title.mcid = 7;
  const char* body = "body text line with enough words for prose";
  // One of two items tagged (50 %): the roles are used.
  EXPECT_EQ(generate_markdown({title, item(body, 72, 700)}, {}, {}, {}, tagged),
            "# Tagged title words that run past six words\n\nbody text line with enough words for prose\n");
  // One of three (33 %): they are not.
  EXPECT_EQ(generate_markdown({title, item(body, 72, 700), item("another body line", 72, 688)}, {}, {}, {}, tagged),
            "Tagged title words that run past six words\n\nbody text line with enough words for prose another body "
            "line\n");
}

}  // namespace
}  // namespace pagewright::markdown
