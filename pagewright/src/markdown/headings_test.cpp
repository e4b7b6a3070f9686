// The heading passes on hand-made lines: heading evidence, candidates and levels, the heading
// sequence, running-header removal, drop caps and wrapped lines, and the page line index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "markdown/analysis.h"
#include "markdown/bylines.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_merges.h"
#include "markdown/page_line_index.h"
#include "markdown/paper_title.h"
#include "markdown/running_headers.h"
#include "testsupport/table_pages.h"
#include "text_utils/text_utils.h"

namespace pagewright::markdown {
namespace {

using structure::StructRole;
using structure::StructType;

// Builds one text run whose width is estimated as half the size per byte, so Methods at 10 points
// is 35 wide. Height and font size both take the given size.
TextItem run(std::string text, float x, float y, float size = 10.0f, bool bold = false, uint32_t page = 1,
             std::string font = "Times-Roman") {
  TextItem it;
  it.width = static_cast<float>(text.size()) * size * 0.5f;
  it.text = std::move(text);
  it.font = std::move(font);
  it.kind = ItemKind::text();
  it.x = x;
  it.y = y;
  it.height = it.font_size = size;
  it.page = page;
  it.bold = bold;
  return it;
}

// Takes the baseline and page from the first run, so at least one run is needed.
TextLine line_of(std::vector<TextItem> items) {
  TextLine l;
  l.y = items.front().y;
  l.page = items.front().page;
  l.items = std::move(items);
  return l;
}

// Builds a line of a single run, with the same defaults as run.
TextLine line(std::string text, float x, float y, float size = 10.0f, bool bold = false, uint32_t page = 1,
              std::string font = "Times-Roman") {
  return line_of({run(std::move(text), x, y, size, bold, page, std::move(font))});
}

// Returns a long line that starts in lower case and is distinct for every index, so no two body
// lines of one page share text.
std::string body_text(size_t i) { return "the body line " + std::to_string(i) + " goes on with plain words in it"; }

// ---- Heading evidence

TEST(HeadingEvidence, IsolatedLines) {
  // Each case sets one text between paragraphs. Closing punctuation, a trailing joining word, a
  // two-letter word, a label with a number, a section number, seven words and a 9.4-point size all
  // fail; 9.5 points passes.
  struct Case {
    const char* text;
    float size;
    bool isolated;
  } cases[] = {
      {"Methods", 10, true},
      {"Results and Discussion", 10, true},
      {"Results of the", 10, false},
      {"Overview;", 10, false},
      {"Up", 10, false},
      {"Introduction to THE", 10, false},
      {"Table 2", 10, false},
      {"1. Scope", 10, false},
      {"Seven words are far too many here", 10, false},
      {"Small Print", 9.4f, false},
      {"Large Enough", 9.5f, true},
  };
  for (const Case& c : cases) {
    // Paragraph lines 12 apart; the short line 28 below and above them (gap 18).
    std::vector<TextLine> lines = {line(body_text(0), 72, 720), line(body_text(1), 72, 708),
                                   line(c.text, 72, 680, c.size), line(body_text(2), 72, 652),
                                   line(body_text(3), 72, 640)};
    // Only index 2, the short line, is checked; the paragraph lines around it are not.
    EXPECT_EQ(find_isolated_lines(lines, 10, 18).contains(2), c.isolated) << c.text;
  }
  // The first line of a page needs only the space below, the last only the space above.
  std::vector<TextLine> edges = {line("Methods", 72, 760), line(body_text(0), 72, 730), line(body_text(1), 72, 718),
                                 line("Summary", 72, 690), line("Appendix", 72, 760, 10, false, 2)};
  EXPECT_EQ(find_isolated_lines(edges, 10, 18), (LineSet{0, 3, 4}));
}

// The lines between a paper's title and its first section or paragraph: names, departments,
// addresses and mail, however large or apart they are set.
TEST(HeadingEvidence, TitleBlockLines) {
  // Puts the title line at 720, then each given text 14 points further down starting at 676, all
  // at 12 points.
  auto block = [](std::vector<std::string> texts, float title_size = 18, bool bold = true) {
    std::vector<TextLine> lines{line("Sparse Extraction at Scale", 150, 720, title_size, bold)};
    float y = 690;
    for (std::string& t : texts) lines.push_back(line(std::move(t), 150, y -= 14, 12));
    return lines;
  };
  // expected holds the indices of the author-block lines; neither the title line nor the line that
  // ends the block is ever in it. For the two cases with an 11-point body, a plain 12-point title
  // is under 13.2, so no block starts, while a bold one is over 11.55, so Aria Haghighi is in the
  // block.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    LineSet expected;
    float body = 10;
  } cases[] = {
      {"names, department, address, mail, then the abstract",
       block({"Doug Downey, Stefan Schoenmackers, and Oren Etzioni",
              "Turing Center, Department of Computer Science and Engineering", "University of Washington, Box 352350",
              "Seattle, WA 98195, USA", "ddowney@cs.washington.edu", "Abstract"}),
       {1, 2, 3, 4, 5}},
      {"authors side by side, each with an affiliation",
       block({"Michael Benedikt Evgeny Kharlamov", "Oxford University, UK Free University of Bozen-Bolzano, Italy",
              "Dan Olteanu Pierre Senellart", "1. INTRODUCTION"}),
       {1, 2, 3}},
      {"running text ends it", block({"Aria Haghighi", "we investigate the learning of sequence models here"}), {1}},
      // Bold from 1.05 times the body, plain from 1.2 times, a line is set apart as a title.
      {"no title larger than the text", block({"Aria Haghighi", "Abstract"}, 12, false), {}, 11},
      {"a bold title a little larger than the text", block({"Aria Haghighi", "Abstract"}, 12), {1}, 11},
      // A subtitle in sentence case does not end the block: the authors under it are in it.
      {"a subtitle, then the authors",
       [] {
         std::vector<TextLine> lines{line("Sparse Extraction at Scale", 150, 720, 18, true),
                                     line("A comparison of three corpora", 150, 700, 13),
                                     line("Doug Downey, Stefan Schoenmackers", 150, 680, 12), line("Abstract", 150, 650, 12)};
         return lines;
       }(),
       {1, 2}},
      // A badge above the title, read before it or after it, is not a heading.
      {"badges before and above the title",
       [] {
         std::vector<TextLine> lines{line("RESEARCH ARTICLE", 150, 760, 10, true), line("Sparse Extraction at Scale", 150, 720, 18, true),
                                     line("Open Access", 450, 760, 10, true), line("Doug Downey", 150, 690, 12),
                                     line("Introduction", 150, 650, 12)};
         return lines;
       }(),
       {0, 2, 3}},
  };
  for (const Case& c : cases) {
    // plain_texts supplies each line's text, parallel to the lines.
    EXPECT_EQ(find_author_lines(c.lines, plain_texts(c.lines), c.body), c.expected) << c.name;
  }
}

// The first page's title: its lines at its pitch in nearly its size, wherever it stands among
// the lines above the text; none on a page whose running text comes first.
TEST(HeadingEvidence, TitleLines) {
  using Range = std::optional<std::pair<size_t, size_t>>;
  // expected is the inclusive index range of the title's lines, or nullopt when no title is found.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    Range expected;
  } cases[] = {
      {"two lines of two sizes",
       {line("Sediment pulses and bar storage in a braided", 72, 720, 18, true),
        line("river of the Southern Alps", 72, 698, 16, true), line("Ada Lindqvist", 72, 670, 11),
        line("Abstract", 72, 640, 10, true)},
       Range({0, 1})},
      {"the authors a size down and further off",
       {line("On the average expansion of dusty worlds", 72, 700, 17.2f, true),
        line("Anna Kowalska and Jan Nowak", 72, 670, 14.3f, true), line("Abstract", 72, 640, 10, true)},
       Range({0, 0})},
      {"under a label and nine lines of affiliations",
       [] {
         // A label at 760, nine 8-point affiliations from 745 down to 665, then the title at index
         // 10 and the abstract head.
         std::vector<TextLine> lines{line("Research Article", 72, 760, 12, true)};
         for (int k = 0; k < 9; ++k)
           lines.push_back(line(std::to_string(k + 1) + " Department of Rivers, Lakeside University", 72,
                                745 - 10.0f * static_cast<float>(k), 8));
         lines.push_back(line("Sediment pulses of a braided river", 72, 640, 17, true));
         lines.push_back(line("Abstract", 72, 610, 10, true));
         return lines;
       }(),
       Range({10, 10})},
      {"a section's numbered title over its first subsection's",
       {line("1 Introduction", 72, 720, 14, true), line("1.1 Scope of the report", 72, 700, 12, true),
        line(body_text(1), 72, 685), line(body_text(2), 72, 673)},
       Range({0, 0})},
      {"a section set largest under the page's running text",
       {line("Economic assumptions", 72, 750, 10, true), line(body_text(1), 72, 735), line(body_text(2), 72, 723),
        line(body_text(3), 72, 711), line(body_text(4), 72, 699), line("Accuracy of the projections", 72, 676, 13, true),
        line(body_text(5), 72, 661)},
       std::nullopt},
      {"under a licence of two lines",
       {line("Research Article", 72, 760, 12, true), line(body_text(1), 72, 745), line(body_text(2), 72, 733),
        line("Sediment pulses of a braided river", 72, 700, 17, true), line("Abstract", 72, 670, 10, true)},
       Range({3, 3})},
  };
  // The 18- and 16-point pair gives 0 to 1; the 14.3-point author line under a 17.2-point title is
  // left out; and 1 Introduction is taken alone over its 12-point subsection.
  for (const Case& c : cases) EXPECT_EQ(find_title_lines(c.lines, plain_texts(c.lines), 10), c.expected) << c.name;
}

// Lines about a paper's authors, wherever they are read: never headings, however large.
TEST(HeadingEvidence, BylineLines) {
  // Builds one line from name runs, each optionally followed by a 7-point mark raised 4 points
  // with a 4-point gap after it; x advances by the estimated widths.
  auto marked = [](std::vector<std::pair<std::string, std::string>> names, float y) {
    std::vector<TextItem> items;
    float x = 150;
    for (auto& [name, mark] : names) {
      items.push_back(run(name, x, y, 12));
      x += items.back().width;
      if (!mark.empty()) {
        items.push_back(run(mark, x, y + 4, 7));
        x += items.back().width + 4;
      }
    }
    return line_of(std::move(items));
  };
  // In the two gutter cases only index 2, the line after the comma, is reported; the first half
  // and the line of marks are not.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    LineSet expected;
  } cases[] = {
      {"names with raised marks",
       {marked({{"Mara Jensen,", "1"}, {"Tomas Okafor", "2"}, {"and Li Wen", "1,2"}}, 700)},
       {0}},
      {"one mark is a title's note", {marked({{"Related Work and Future Directions", "*"}}, 700)}, {}},
      {"marks on words that are no names", {marked({{"results,", "1"}, {"methods", "2"}}, 700)}, {}},
      {"an affiliation opening with its mark",
       {line_of({run("1", 150, 704, 7), run("Department of Sports Medicine, North Sea University", 154, 700, 12)})},
       {0}},
      {"an element's mass number", {line("\u00B9\u00B3C NMR Spectra", 150, 700, 12)}, {}},
      {"a mail address", {line("Correspondence: jonas.berg@northsea.example.org", 150, 700, 12)}, {0}},
      // The author list cut at a gutter: its halves are read apart, marks between them.
      {"the next line of a list that ended on a comma",
       {line("Lan Rong, Yibin Jiang, Dayu Sun,", 150, 700, 13), line("7,8 1", 360, 718, 9),
        line("Liang Zhong, Ping Xiong", 150, 685, 13)},
       {2}},
      {"the half of a list's line right of a gutter, the half before it ending on a comma",
       {line("Lan Rong, Yibin Jiang, Dayu Sun,", 150, 685, 13), line("7,8 1", 360, 688, 9),
        line("Liang Zhong, Ping Xiong", 360, 685, 13)},
       {2}},
      {"a title beside a column's line that ended on a comma",
       {line("as the survey shows in detail,", 150, 685, 13), line("Results of the Survey", 360, 685, 13)},
       {}},
      {"a title under a sentence that ended on a comma, in another size",
       {line("as we saw in the survey,", 150, 700, 10), line("Results of the Survey", 150, 685, 13)},
       {}},
  };
  // Names with raised marks form a byline, and so do an affiliation opening with its mark and a
  // line with a mail address. A single asterisk on a title, marks on common words and a mass
  // number before an element do not.
  for (const Case& c : cases) EXPECT_EQ(find_byline_lines(c.lines, plain_texts(c.lines)), c.expected) << c.name;
}

TEST(HeadingEvidence, PagesCrowdedWithShortLinesGiveNone) {
  // Lines 30 apart: the short ones stand alone, the long ones are no titles.
  auto page = [](size_t lines, size_t short_ones) {
    // The lines lie 30 points apart from 760 down; the first short_ones are short titled lines and
    // the rest are body lines.
    std::vector<TextLine> out;
    for (size_t i = 0; i < lines; ++i)
      out.push_back(line(i < short_ones ? "Short Title Number " + std::to_string(i) : body_text(i), 72,
                         760 - 30.0f * static_cast<float>(i)));
    return out;
  };
  EXPECT_TRUE(find_isolated_lines(page(12, 4), 10, 18).empty());   // 4 of 12 is over a quarter
  EXPECT_EQ(find_isolated_lines(page(12, 3), 10, 18).size(), 3u);  // 3 of 12 is not
  EXPECT_EQ(find_isolated_lines(page(9, 4), 10, 18).size(), 4u);   // fewer than ten lines
}

TEST(HeadingEvidence, BoldParagraphsExclusionsAndSuppressedLevels) {
  // Bold lines of the given texts, 12 points apart from 700 down.
  auto bold_run = [](std::vector<const char*> texts) {
    std::vector<TextLine> out;
    for (size_t i = 0; i < texts.size(); ++i) out.push_back(line(texts[i], 72, 700 - 12.0f * float(i), 10, true));
    return out;
  };
  // 9 + 8 + 8 = 25 words, then 7 + 7 + 6 = 20.
  EXPECT_EQ(find_bold_paragraph_lines(
                bold_run({"one two three four five six seven eight nine", "one two three four five six seven eight",
                          "one two three four five six seven eight"}),
                10, 18),
            (LineSet{0, 1, 2}));
  // Twenty words over three bold lines give nothing, while twenty-five give all three.
  EXPECT_TRUE(find_bold_paragraph_lines(bold_run({"one two three four five six seven",
                                                  "one two three four five six seven", "one two three four five six"}),
                                        10, 18)
                  .empty());

  std::vector<TextLine> lines = {line("Well Above It", 120, 650), line("Inside The Chart", 150, 520),
                                 line("Far Below It", 120, 200),  line("A Listed Entry", 72, 180),
                                 line("A Table Cell", 72, 160),   line("A Paragraph", 72, 140),
                                 line("A Figure Label", 72, 120)};
  // Roles by line index; a null entry leaves that line untagged.
  const char* roles[] = {nullptr, nullptr, nullptr, "LI", "TD", "P", "Figure"};
  structure::McidRoles tags;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!roles[i]) continue;
    // The marked-content id is the line index, and the role is registered under page 1.
    lines[i].items[0].mcid = int64_t(i);
    tags[1][int64_t(i)] = StructRole::standard(*structure::standard_type(roles[i]));
  }
  TableHints hints{{1, {BoundingBox{100, 400, 400, 600}}}};
  EXPECT_EQ(find_excluded_lines(lines, {5}, hints, &tags), (LineSet{1, 3, 4, 5}));
  // With no hint, no tags and no set, nothing is excluded.
  EXPECT_EQ(find_excluded_lines(lines, {}, {}, nullptr), LineSet{});

  // Builds count body lines, all tagged: the first h2 as H2 and the rest as P.
  auto tagged = [](size_t count, size_t h2) {
    std::vector<TextLine> out;
    structure::McidRoles map;
    for (size_t i = 0; i < count; ++i) {
      out.push_back(line(body_text(i), 72, 700 - 12.0f * float(i)));
      out.back().items[0].mcid = int64_t(i);
      map[1][int64_t(i)] = StructRole::standard(i < h2 ? StructType::H2 : StructType::P);
    }
    return std::make_pair(out, map);
  };
  testpages::CapturedLog log(log::Level::Debug);
  auto [thirty, thirty_tags] = tagged(30, 6);
  // Six H2 lines out of thirty, 20 percent, suppress level 2 and log the ratio under the convert
  // target.
  EXPECT_EQ(find_suppressed_levels(thirty, &thirty_tags), (std::set<int>{2}));
  EXPECT_TRUE(
      log.contains("struct heading H2 overused: 6/30 lines (20%), suppressing", "pagewright::markdown::convert"))
      << log.text();
  auto [nineteen, nineteen_tags] = tagged(19, 6);
  // Six out of nineteen is a larger share, yet nothing is suppressed, so the share alone does not
  // decide.
  EXPECT_TRUE(find_suppressed_levels(nineteen, &nineteen_tags).empty());
  // Without a tag map, no level is suppressed.
  EXPECT_TRUE(find_suppressed_levels(thirty, nullptr).empty());
}

// ---- Heading candidates and levels

TEST(HeadingCandidates, LineMeasures) {
  // Two runs of five characters each; the 12-point run gives the line's size.
  TextLine two_sizes = line_of({run("aaaaa", 0, 0, 10), run("bbbbb", 40, 0, 12)});
  EXPECT_EQ(dominant_size(two_sizes), 12.0f);
  // Same size and same length, and the plain face is reported.
  TextLine two_fonts =
      line_of({run("aaaaa", 0, 0, 10, false, 1, "Arial-Bold"), run("bbbbb", 40, 0, 10, false, 1, "Arial")});
  EXPECT_EQ(dominant_font(two_fonts), "Arial");
  // Runs holding only a space or nothing give no bold text to weigh, so the line is not
  // bold-dominant.
  TextLine empty_texts = line_of({run(" ", 0, 0, 10, true), run("", 10, 0, 10, true)});
  EXPECT_FALSE(is_bold_dominant(empty_texts));
  EXPECT_EQ(column_bucket(line("x", 36, 0)), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(column_bucket(line("x", -36, 0)), -2);
  // Buckets are 24 points wide (36 gives 1.5), and a NaN x falls in bucket 0.
  EXPECT_EQ(column_bucket(line("x", NAN, 0)), 0);
  // debug_form spells out all three fields of the style.
  EXPECT_EQ(debug_form({"Helvetica-Bold", 3, true}),
            "VisualStyle { font: \"Helvetica-Bold\", x_bucket: 3, bold: true }");
}

TEST(HeadingCandidates, Selection) {
  // Each text stands alone on a line with a 10-point body, and candidate says whether it is
  // selected.
  struct Case {
    std::string text;
    float size = 10;
    bool bold = false;
    bool candidate = false;
  } cases[] = {
      {"Introduction", 10, false, true},
      {"introduction to the method", 10, false, false},
      {"Materials and methods", 10, false, false},
      {"Materials and Methods", 10, false, true},
      {"Materials and methods", 10, true, true},
      {"2.1. methods and results", 10, false, true},
      {"1. The 2.5 mm screw", 10, false, false},
      {"Results.", 10, false, false},
      {"Results;", 10, false, false},
      {"Results:", 10, false, true},
      {"One Two Three Four Five Six Seven Eight Nine Ten Eleven Twelve Thirteen", 10, false, false},
      {"Abc", 10, false, false},
      {"A" + std::string(140, 'b'), 10, false, false},
      {"Results", 7.3f, false, true},
      {"Results", 7.2f, false, false},
      {"\u2022 Bullet Point", 10, false, false},
      {"Figure 2 Map", 10, false, false},
      {"Contents ..... 12", 10, false, false},
      {"a) Apples And Pears", 10, false, false},
      {"12) Apples And Pears", 10, false, true},
      {"2024 1999", 10, false, false},
  };
  // The boundaries: 7.3 points passes and 7.2 fails; a closing colon passes while a full stop or
  // semicolon fails; 12) counts as a number while a) does not.
  for (const Case& c : cases) {
    std::vector<TextLine> lines = {line(c.text, 72, 700, c.size, c.bold)};
    EXPECT_EQ(select_heading_candidates(lines, 10, {}, {}).size(), c.candidate ? 1u : 0u) << c.text;
  }
  // A size of 12.04 comes back as 12.0, x 150 falls in bucket 6, and IV. is read as the roman
  // number 4.
  std::vector<TextLine> lines = {line("Introduction", 150, 700, 12.04f, true, 1, "Helvetica-Bold"),
                                 line("IV. Results", 72, 650)};
  auto found = select_heading_candidates(lines, 10, {}, {});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].style, (VisualStyle{"Helvetica-Bold", 6, true}));
  EXPECT_EQ(found[0].size, 12.0f);
  EXPECT_FALSE(found[0].number);
  EXPECT_EQ(found[1].number, (SectionNumber{{4}, true}));
  // With both lines excluded, there are no candidates.
  EXPECT_TRUE(select_heading_candidates(lines, 10, {}, {0, 1}).empty());
}

TEST(HeadingCandidates, Levels) {
  // Builds a bare candidate holding only a size, the bold flag and an optional number.
  auto candidate = [](float size, bool bold, std::optional<SectionNumber> number = std::nullopt) {
    HeadingCandidate c;
    c.size = size;
    c.style.bold = bold;
    c.number = std::move(number);
    return c;
  };
  // The level is computed against a 10-point body and a list of known heading sizes. A number
  // decides by its depth whatever the size: 4.2.1 is level 3, IV. is level 1, and seven parts
  // still give 6. Without a number, size and boldness decide.
  struct Case {
    HeadingCandidate c;
    std::vector<float> sizes;
    int level;
  } cases[] = {
      {candidate(11.4f, true), {18, 11.5f}, 2},
      {candidate(11.4f, false), {18, 11.5f}, 3},
      {candidate(14.2f, false), {18, 11.5f}, 3},
      {candidate(16, false), {18, 11.5f}, 3},
      {candidate(18.3f, false), {18, 11.5f}, 1},
      {candidate(14.2f, false), {18, 14}, 2},
      {candidate(25, false), {}, 1},
      {candidate(15, false), {}, 2},
      {candidate(12.6f, false), {}, 3},
      {candidate(12.2f, false), {}, 4},
      {candidate(11.5f, false), {}, 2},
      {candidate(8, false), {20, 16, 14, 12}, 5},
      {candidate(30, false), {20, 16, 14, 12}, 4},
      {candidate(30, false, SectionNumber{{4, 2, 1}, false}), {}, 3},
      {candidate(30, false, SectionNumber{{4}, true}), {}, 1},
      {candidate(8, false, SectionNumber{{1, 1, 1, 1, 1, 1, 1}, false}), {}, 6},
      // A size that is no number gives no level by size: the candidate takes the default one.
      {candidate(NAN, false), {}, 2},
      {candidate(NAN, true), {18, 11.5f}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(heading_level(c.c, 10, c.sizes), c.level) << c.c.size;
}

// size_heading_level gives no level when the size yields none, and it learns boldness only through
// the callback.
TEST(SizeHeadingLevel, OneRuleForEveryHeadingTest) {
  struct Case {
    float size;
    std::vector<float> sizes;
    bool bold;
    std::optional<int> level;
  } cases[] = {
      {25, {}, false, 1},          {15, {}, false, 2},         {12.6f, {}, false, 3},
      {12.2f, {}, false, 4},       {11.9f, {}, false, {}},     {18.3f, {18, 14}, false, 1},
      {16, {18, 14}, false, 3},    {13, {18, 14}, false, {}},  {11, {11}, true, 1},
      {11, {11}, false, {}},       {11, {14}, true, {}},       {NAN, {}, true, {}},
      {NAN, {18, 14}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_heading_level(c.size, 10, c.sizes, [&] { return c.bold; }), c.level) << c.size;
  }
  // Whether the line is bold is asked only in the band where it counts.
  int asked = 0;
  auto counting = [&] {
    ++asked;
    return true;
  };
  // At 25 and at 9 the size alone decides, so the callback is never called; at 11 against a list
  // holding 18, it is called once.
  size_heading_level(25, 10, std::vector<float>{18}, counting);
  size_heading_level(9, 10, std::vector<float>{18}, counting);
  EXPECT_EQ(asked, 0);
  size_heading_level(11, 10, std::vector<float>{18}, counting);
  EXPECT_EQ(asked, 1);
}

// ---- Heading sequence

// Paragraph lines at x = 150 in the body font, 12 apart, with `extra` lines (their own y)
// placed after the body line they follow.
std::vector<TextLine> document(size_t body_lines, std::vector<std::pair<size_t, TextLine>> extra, uint32_t page = 1) {
  std::vector<TextLine> out;
  for (size_t i = 0; i < body_lines; ++i) {
    out.push_back(line(body_text(i), 150, 760 - 12.0f * float(i), 10, false, page));
    // An extra lands after every body line and extra placed before it: after 9 it is at index 10,
    // after 12 at index 14.
    for (auto& [after, l] : extra) {
      if (after == i) out.push_back(l);
    }
  }
  return out;
}

// Runs the pass with a 10-point body, no heading sizes and nothing isolated or excluded, then
// sorts the result for comparison.
std::map<size_t, int> sequence_of(std::span<const TextLine> lines) {
  auto levels = detect_heading_sequence(lines, plain_texts(lines), 10, {}, {}, {});
  return {levels.begin(), levels.end()};
}

TEST(HeadingSequence, NumberingHierarchy) {
  // A line six points under the body line it follows, bold Helvetica by default, so it is not in
  // the body font.
  auto numbered = [](const char* text, size_t after, const char* font = "Helvetica-Bold", bool bold = true) {
    return std::make_pair(after, line(text, 150, 760 - 12.0f * float(after) - 6, 10, bold, 1, font));
  };
  // Plain body lines alone give nothing.
  EXPECT_TRUE(sequence_of(document(30, {})).empty());
  // Lines 10 and 14 of the page: the numbers nest and lie four lines apart.
  auto far = document(30, {numbered("3. Results", 9), numbered("3.1. Accuracy", 12)});
  ASSERT_EQ(plain_texts(far)[10], "3. Results");
  ASSERT_EQ(plain_texts(far)[14], "3.1. Accuracy");
  // Both lines are promoted by their numbering, with levels from their depths; they are four lines
  // apart, past the three needed.
  EXPECT_EQ(sequence_of(far), (std::map<size_t, int>{{10, 1}, {14, 2}}));
  // Two lines apart: not related, and the sidebar placement fails too.
  EXPECT_TRUE(sequence_of(document(30, {numbered("3. Results", 9), numbered("3.1. Accuracy", 10)})).empty());
  // Equal depths and different kinds never relate.
  EXPECT_TRUE(sequence_of(document(30, {numbered("3.1. Setup", 9), numbered("3.2. Accuracy", 15)})).empty());
  // The roman flag is part of the lookup key, so II. never sees 2.1. as its child.
  EXPECT_TRUE(sequence_of(document(30, {numbered("II. Setup", 9), numbered("2.1. Accuracy", 15)})).empty());
  // In the body font, neither bold nor larger: never numbered members.
  EXPECT_TRUE(sequence_of(document(30, {numbered("3. Results", 9, "Times-Roman", false),
                                        numbered("3.1. Accuracy", 15, "Times-Roman", false)}))
                  .empty());
  // A group larger than a fifth of the content lines is skipped (4 when there are 20).
  std::vector<std::pair<size_t, TextLine>> many;
  for (size_t k = 0; k < 5; ++k)
    many.push_back(numbered(k == 0 ? "3. Results" : ("3." + std::to_string(k) + ". Part").c_str(), 3 * k + 1));
  EXPECT_TRUE(sequence_of(document(15, many)).empty());
  // 45 content lines raise the limit to 9; each 3.k relates to 3., so all five are promoted.
  EXPECT_EQ(sequence_of(document(40, many)).size(), 5u);
}

TEST(HeadingSequence, SidebarStyle) {
  // An 8-point bold Helvetica label at x 40, six points under the body line it follows.
  auto label = [](const char* text, size_t after, uint32_t page = 1) {
    return std::make_pair(after, line(text, 40, 760 - 12.0f * float(after) - 6, 8, true, page, "Helvetica-Bold"));
  };
  auto labels = [&](const char* last) {
    return std::vector<std::pair<size_t, TextLine>>{label("Field Notes", 2), label("Site Visits", 7), label(last, 12)};
  };
  testpages::CapturedLog log(log::Level::Debug);
  // The labels sit at indices 3, 9 and 15: one page, six lines apart, 8 points below 9.5, bucket 2
  // against the body's 6, and three distinct texts of one size.
  auto promoted = document(30, labels("Lab Results"));
  EXPECT_EQ(sequence_of(promoted), (std::map<size_t, int>{{3, 2}, {9, 2}, {15, 2}}));
  EXPECT_TRUE(log.contains("heading sequence promotes line 3 via sidebar style \"Field Notes\"")) << log.text();
  // 30 body lines and three labels make 33 lines.
  EXPECT_TRUE(log.contains("heading sequence: 33 lines, 3 candidates, 0 excluded")) << log.text();

  // The last label ends in with, so the sidebar checks fail and the whole group is left alone.
  EXPECT_TRUE(sequence_of(document(30, labels("Results Along with"))).empty());
  // Text of the other column on a label's baseline.
  auto beside = document(30, labels("Lab Results"));
  // Index 10 now holds a line one point above the label at index 9, starting at x 300, 260 points
  // to its right.
  beside.insert(beside.begin() + 10, line("Other Column Words", 300, beside[9].y + 1));
  EXPECT_TRUE(sequence_of(beside).empty());
  // Spread over two pages.
  auto two_pages = document(30, {label("Field Notes", 2), label("Site Visits", 7)});
  auto second = document(30, {label("Lab Results", 12, 2)}, 2);
  two_pages.insert(two_pages.end(), second.begin(), second.end());
  // Placement needs a single page, so neither route promotes the split group.
  EXPECT_TRUE(sequence_of(two_pages).empty());
}

// ---- Running headers

// A page of `body` paragraph lines (texts unique to the page) under optional lines at the top.
std::vector<TextLine> page_of(uint32_t page, std::vector<TextLine> top, size_t body = 12) {
  // Body lines start at 700 and run 14 points apart; each text carries its page number.
  std::vector<TextLine> out;
  for (TextLine& l : top) {
    // Top lines and their runs are moved onto the given page, so lines built for any page can be
    // passed in.
    l.page = page;
    for (TextItem& it : l.items) it.page = page;
    out.push_back(std::move(l));
  }
  for (size_t i = 0; i < body; ++i)
    out.push_back(
        line("page " + std::to_string(page) + " says " + body_text(i), 72, 700 - 14.0f * float(i), 10, false, page));
  return out;
}

// Pages on which a line containing `needle` is left.
std::vector<uint32_t> pages_with(std::span<const TextLine> lines, std::string_view needle) {
  std::vector<uint32_t> out;
  for (const TextLine& l : lines) {
    // One entry per matching line, in line order, so a page can appear twice.
    if (text_utils::line_text(l).find(needle) != std::string::npos) out.push_back(l.page);
  }
  return out;
}

// Pages 1 to n.
std::vector<uint32_t> up_to(uint32_t n) {
  std::vector<uint32_t> out;
  for (uint32_t p = 1; p <= n; ++p) out.push_back(p);
  return out;
}

TEST(RunningHeaders, Texts) {
  // A trailing page number is dropped and runs of spaces collapse to one.
  EXPECT_EQ(normalize_header_text("Journal of Things  Vol. 3   127"), "Journal of Things Vol. 3");
  // A page counter goes with the number.
  const HeaderText foot = split_header_text("PLOS ONE | https://doi.org/10.1371/x June 13, 2018 3 / 21");
  EXPECT_EQ(foot.text, "PLOS ONE | https://doi.org/10.1371/x June 13,");
  EXPECT_EQ(foot.number, "3 / 212018");
  EXPECT_EQ(split_header_text("Page 3 of 12").text, "Page");
  EXPECT_EQ(split_header_text("FALL 2010 95").number, "95");
  EXPECT_EQ(split_header_text("94 AI MAGAZINE").number, "94");
  // A leading number goes as well as a trailing year: 12 Annual Report 2021 gives Annual Report.
  EXPECT_EQ(normalize_header_text("12 Annual Report 2021"), "Annual Report");
  // Only one leading number is dropped.
  EXPECT_EQ(normalize_header_text("12 34 Annual Report"), "34 Annual Report");
  EXPECT_EQ(normalize_header_text("Page 5"), "Page");
  // Heading signs, dashes, asterisks, bullets and numbered items count as markers even after
  // spaces; a dash glued to its word does not.
  for (const char* yes : {"# Title", "- item", "* item", "\u2022 item", "  3. Results", "1) Scope"})
    EXPECT_TRUE(starts_with_block_marker(yes)) << yes;
  for (const char* no : {"", "-item", "Annual 3. Report", "2021 report"})
    EXPECT_FALSE(starts_with_block_marker(no)) << no;
  // A run counts only when it is one repeated character with no break.
  EXPECT_TRUE(is_single_char_run("----------"));
  EXPECT_FALSE(is_single_char_run("---- ----"));
}

TEST(RunningHeaders, RemovedAfterTheirFirstPage) {
  // A head at 770, above the body lines that start at 700.
  auto header = [](std::string text, float y = 770) { return line(std::move(text), 72, y); };
  auto document_with = [&](uint32_t pages, auto top_of_page) {
    std::vector<TextLine> out;
    for (uint32_t p = 1; p <= pages; ++p) {
      auto page = page_of(p, top_of_page(p));
      out.insert(out.end(), page.begin(), page.end());
    }
    return out;
  };
  // Pages listed in where get the head; the other pages get only body lines.
  auto on_pages = [&](uint32_t pages, std::string text, std::set<uint32_t> where) {
    return document_with(pages, [=](uint32_t p) {
      return where.contains(p) ? std::vector<TextLine>{header(text)} : std::vector<TextLine>{};
    });
  };
  auto every = [](uint32_t n) {
    std::set<uint32_t> s;
    for (uint32_t p = 1; p <= n; ++p) s.insert(p);
    return s;
  };
  // left lists the pages on which the needle survives.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    uint32_t page_count;
    const char* needle;
    std::vector<uint32_t> left;
  } cases[] = {
      {"every page", on_pages(10, "Journal of Applied Things", every(10)), 10, "Journal", {1}},
      {"two of ten pages", on_pages(10, "Journal of Applied Things", {3, 7}), 10, "Journal", {3, 7}},
      {"two pages", on_pages(2, "Journal of Applied Things", every(2)), 2, "Journal", {1, 2}},
      {"29 of 100 pages", on_pages(100, "Journal of Applied Things", every(29)), 100, "Journal", up_to(29)},
      {"30 of 100 pages", on_pages(100, "Journal of Applied Things", every(30)), 100, "Journal", {1}},
      {"numbered chapter head",
       document_with(
           10,
           [&](uint32_t p) { return std::vector<TextLine>{header("Chapter 2 Results " + std::to_string(p + 10))}; }),
       10,
       "Chapter",
       {1}},
      {"a block marker", on_pages(10, "- For internal review -", every(10)), 10, "internal", up_to(10)},
      {"a rule", on_pages(10, std::string(40, '-'), every(10)), 10, "-----", up_to(10)},
      {"heights far apart",
       document_with(10,
                     [&](uint32_t p) {
                       return std::vector<TextLine>{header("Journal of Applied Things", p % 2 ? 770 : 700),
                                                    line("Foot", 72, 120)};
                     }),
       10, "Journal", up_to(10)},
      {"heights close",
       document_with(10,
                     [&](uint32_t p) {
                       return std::vector<TextLine>{header("Journal of Applied Things", p % 2 ? 770 : 745),
                                                    line("Foot", 72, 120)};
                     }),
       10,
       "Journal",
       {1}},
      // The page number beside the title goes with it.
      {"title and number on one baseline",
       document_with(10,
                     [&](uint32_t p) {
                       return std::vector<TextLine>{header("Annual Report"), line(std::to_string(p + 16), 500, 770)};
                     }),
       10,
       "Annual",
       {1}},
  };
  // The boundaries: a head on 29 of 100 pages stays while 30 of 100 goes; heads alternating
  // between 770 and 700 stay while 770 and 745 go; block markers and rules always stay.
  for (Case& c : cases) {
    // remove_running_headers returns the lines it keeps.
    auto kept = remove_running_headers(c.lines, c.page_count);
    EXPECT_EQ(pages_with(kept, c.needle), c.left) << c.name;
  }
  // Short heads with their page numbers, alternating between odd and even pages: each goes
  // after its first page, which keeps it as text that is never a heading.
  auto alternating = document_with(10, [&](uint32_t p) {
    return std::vector<TextLine>{header(p % 2 ? "FALL 2010 " + std::to_string(p + 92) : std::to_string(p + 92) + " AI MAGAZINE")};
  });
  auto left = remove_running_headers(alternating, 10);
  EXPECT_EQ(pages_with(left, "FALL"), (std::vector<uint32_t>{1}));
  EXPECT_EQ(pages_with(left, "MAGAZINE"), (std::vector<uint32_t>{2}));
  // furniture is set on exactly the remaining head lines and on no body line.
  for (const TextLine& l : left) {
    const std::string text = text_utils::line_text(l);
    EXPECT_EQ(l.furniture, text.find("FALL") != std::string::npos || text.find("MAGAZINE") != std::string::npos)
        << text;
  }
  // A foot that the columns part into pieces on most pages and that one page prints whole.
  auto foot = document_with(10, [&](uint32_t p) {
    const std::string count = std::to_string(p) + " / 10";
    // Page 10 prints the foot as one line; the other pages print it in two pieces, at x 72 and x
    // 300.
    if (p == 10) return std::vector<TextLine>{line("Notes on Coasts https://doi.org/10.5555/c " + count, 72, 40)};
    return std::vector<TextLine>{line("Notes on Coasts", 72, 40), line("https://doi.org/10.5555/c " + count, 300, 40)};
  });
  EXPECT_EQ(pages_with(remove_running_headers(foot, 10), "Notes"), (std::vector<uint32_t>{1}));
  // The title at 770, with the page number on the same baseline at x 500.
  auto numbered = document_with(10, [&](uint32_t p) {
    return std::vector<TextLine>{header("Annual Report"), line(std::to_string(p + 16), 500, 770)};
  });
  auto kept = remove_running_headers(numbered, 10);
  EXPECT_EQ(pages_with(kept, "17"), (std::vector<uint32_t>{1}));
  // Pages 2 to 10 each lose two lines, the title and its number, which makes 18.
  EXPECT_EQ(kept.size(), numbered.size() - 18);
  // No lines in, none out.
  EXPECT_TRUE(remove_running_headers({}, 10).empty());
}

TEST(RunningHeaders, OnlyLinesNearThePageEdgesCount) {
  // Thirty baselines: a sentence repeated mid-page is content, the foot line is furniture.
  std::vector<TextLine> lines;
  for (uint32_t p = 1; p <= 6; ++p) {
    // Thirty body lines run from 700 down to 294; index 15 sits mid-page at 490, and the foot lies
    // at 40, below all of them.
    auto page = page_of(p, {}, 30);
    page[15] = line("As noted in the opening chapter", 72, page[15].y, 10, false, p);
    page.push_back(line("Confidential draft of the review", 72, 40, 10, false, p));
    lines.insert(lines.end(), page.begin(), page.end());
  }
  auto kept = remove_running_headers(lines, 6);
  EXPECT_EQ(pages_with(kept, "opening chapter"), up_to(6));
  EXPECT_EQ(pages_with(kept, "Confidential"), (std::vector<uint32_t>{1}));
}

TEST(RunningHeaders, PagesOutOfOrder) {
  // Pages 1 and 2 were grouped side by side and come last.
  auto build = [](bool with_number) {
    std::vector<TextLine> lines;
    for (uint32_t p : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 1u, 2u}) {
      std::vector<TextLine> top = {line("Journal of Applied Things", 72, 770)};
      if (with_number) top.push_back(line(std::to_string(p), 500, 770));
      auto page = page_of(p, top);
      lines.insert(lines.end(), page.begin(), page.end());
    }
    return lines;
  };
  // Without page numbers the head survives on page 3, which is read first, and on pages 1 and 2;
  // with the numbers beside it, it survives on page 1 only.
  EXPECT_EQ(pages_with(remove_running_headers(build(false), 10), "Journal"), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(pages_with(remove_running_headers(build(true), 10), "Journal"), (std::vector<uint32_t>{1}));
}

// ---- Drop caps and wrapped lines

TEST(DropCaps, LetterRejoinsItsWord) {
  // In the first case the 36-point W, listed last, joins hen the war began and not it was spring,
  // even though it shares that line's baseline.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"an initial on its own line",
       {line("Chapter One", 72, 720, 14, false, 3), line("hen the war began", 110, 700, 10, false, 3),
        line("it was spring", 110, 688, 10, false, 3), line("W", 72, 688, 36, false, 3)},
       {"Chapter One", "When the war began", "it was spring"}},
      {"no line in lower case: the letter is lost",
       {line("Chapter One", 72, 720, 14, false, 3), line("W", 72, 688, 36, false, 3)},
       {"Chapter One"}},
      {"too small", {line("Intro", 72, 720), line("W", 72, 688, 24)}, {"Intro", "W"}},
      {"lower case and digits stay", {line("w", 72, 720, 36), line("42", 72, 688, 36)}, {"w", "42"}},
      {"an initial at the front of the line it sits on",
       {line("Chapter One", 72, 720, 14), line("hen the war began", 110, 700),
        line_of({run("W", 72, 688, 36), run("it was spring", 110, 688)})},
       {"Chapter One", "When the war began", "it was spring"}},
      {"a title in large type is no initial",
       {line("intro text", 72, 720), line_of({run("A", 72, 688, 36), run("Big Title", 130, 688, 36)})},
       {"intro text", "A Big Title"}},
      {"two initials on one page, each to its own paragraph",
       {line("Upper Reach", 72, 760, 14), line("hen the gauge", 110, 740), line("W", 72, 728, 36),
        line("Lower Reach", 72, 600, 14), line("elow the gorge", 110, 580), line("B", 72, 568, 36)},
       {"Upper Reach", "When the gauge", "Lower Reach", "Below the gorge"}},
  };
  // A lone capital with no lower-case line to join is dropped; the other lines keep their order.
  for (Case& c : cases) EXPECT_EQ(plain_texts(merge_drop_caps(c.lines, 10)), c.expected) << c.name;
}

TEST(WrappedLines, HeadingsAndBoldTitlesJoin) {
  // The one known heading size; the wrapped headings below are set at it.
  const std::vector<float> sixteen = {16};
  std::string long_first = "one two three four five six seven eight nine ten eleven";
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"a wrapped heading",
       {line("Results of the", 72, 700, 16), line("experiment", 72, 682, 16)},
       {"Results of the experiment"}},
      {"too many words",
       {line(long_first, 72, 700, 16), line("a b c d e f g h i j k", 72, 682, 16)},
       {long_first, "a b c d e f g h i j k"}},
      {"too far below",
       {line("Results of the", 72, 700, 16), line("experiment", 72, 665, 16)},
       {"Results of the", "experiment"}},
      {"three lines",
       {line("A Heading That", 72, 700, 16), line("Wraps Twice", 72, 684, 16), line("Over Lines", 72, 670, 16)},
       {"A Heading That Wraps Twice Over Lines"}},
      // A title over three lines is one title: each line is measured from the one above it.
      {"three lines far apart, each near the one above",
       {line("Adapting Open", 72, 700, 16), line("Information Extraction", 72, 672, 16),
        line("to Domain Relations", 72, 644, 16)},
       {"Adapting Open Information Extraction to Domain Relations"}},
      {"a bold title in lower case",
       {line("Definition of the", 72, 700, 10, true), line("main quantity", 72, 688, 10, true)},
       {"Definition of the main quantity"}},
      {"a bold title broken at a hyphen",
       {line("Definition of the quan-", 72, 700, 10, true), line("tity measured", 72, 688, 10, true)},
       {"Definition of the quantity measured"}},
      {"a bold title broken in its only run",
       {line("Quan-", 72, 700, 10, true), line("tity of the measure", 72, 688, 10, true)},
       {"Quantity of the measure"}},
      {"the title ends a sentence",
       {line("Definition of the.", 72, 700, 10, true), line("main quantity", 72, 688, 10, true)},
       {"Definition of the.", "main quantity"}},
      {"the next line starts in upper case",
       {line("Definition of the", 72, 700, 10, true), line("Main quantity", 72, 688, 10, true)},
       {"Definition of the", "Main quantity"}},
      // "APPENDIX" over the first appendix's lettered title: two titles.
      {"the next line opens with its own number",
       {line("APPENDIX", 72, 700, 16), line("A. RELATED WORK", 72, 682, 16)},
       {"APPENDIX", "A. RELATED WORK"}},
      {"a capital that is a word, not a number",
       {line("Shingle Sorting:", 72, 700, 16), line("A Study of Beaches", 72, 682, 16)},
       {"Shingle Sorting: A Study of Beaches"}},
      // A section's title right over its first subsection's, set alike.
      {"the next line opens with a number of two parts",
       {line("4. FRAMEWORK", 72, 700, 16), line("4.1 A Motivating Example", 72, 682, 16)},
       {"4. FRAMEWORK", "4.1 A Motivating Example"}},
      {"body text stays",
       {line("plain text of the", 72, 700), line("next line here", 72, 688)},
       {"plain text of the", "next line here"}},
  };
  // merge_wrapped_lines runs with a 10-point body, the one heading size of 16 and no tags.
  for (Case& c : cases) EXPECT_EQ(plain_texts(merge_wrapped_lines(c.lines, 10, sixteen, nullptr)), c.expected) << c.name;
}

// Titles set at the body's size and line spacing, told apart by their face: a title wrapped
// over two lines is joined when the two together stand over the paragraph below.
TEST(WrappedLines, BodySizeTitlesOverTheirParagraph) {
  const std::string body = "The tide gauge records the height of the water every six minutes along the bay.";
  // Italic lines at the body's 10 points.
  auto italic = [](std::string text, float x, float y) { return line(std::move(text), x, y, 10, false, 1, "Times-Italic"); };
  // Title lines lie 12 apart with the paragraph 14 below; the capitals are centred by their x.
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"a numbered italic title",
       {line(body, 72, 730), italic("B. Storage of Gauge Records Using", 72, 700), italic("Hybrid Placement", 72, 688),
        line(body, 72, 674)},
       {body, "B. Storage of Gauge Records Using Hybrid Placement", body}},
      {"a centred title in capitals",
       {line(body, 72, 730), line("APPENDIX", 254, 700), line("MEAN SETTLING DELAY", 226, 688), line(body, 72, 672)},
       {body, "APPENDIX MEAN SETTLING DELAY", body}},
      {"the first line ends a sentence",
       {line(body, 72, 730), italic("B. Storage of Gauge Records.", 72, 700), italic("Hybrid Placement", 72, 688),
        line(body, 72, 674)},
       {body, "B. Storage of Gauge Records.", "Hybrid Placement", body}},
      // Two lines of a numbered item in italics say more than a title does.
      {"italic text of many words",
       {line(body, 72, 730), italic("1. The storage of gauge records goes on through the", 72, 700),
        italic("whole of the winter and most of the spring", 72, 688), line(body, 72, 674)},
       {body, "1. The storage of gauge records goes on through the", "whole of the winter and most of the spring", body}},
      {"the paragraph is in the same face",
       {line(body, 72, 730), line("APPENDIX", 254, 700), line("MEAN SETTLING DELAY", 226, 688),
        line("MORE CAPITALS GO ON IN THIS LINE OF THE SAME FACE", 148, 672)},
       {body, "APPENDIX", "MEAN SETTLING DELAY", "MORE CAPITALS GO ON IN THIS LINE OF THE SAME FACE"}},
  };
  // merge_wrapped_titles is called with 10 and 14 in every case.
  for (Case& c : cases) EXPECT_EQ(plain_texts(merge_wrapped_titles(c.lines, 10, 14)), c.expected) << c.name;
}

// A section title whose line ends far short of the column, the next line's first word fitting
// after it with room to spare, did not wrap: the next line is a title of its own ("Experiment"
// over "Task and stimuli"). A numbered title, a paper's title and a label keep their lines
// together.
TEST(WrappedLines, TitlesShortOfTheColumnStayApart) {
  const std::string body = "The tide gauge records the height of the water every six minutes along the bay.";
  const std::vector<float> heading_sizes = {12, 20};
  // Titles at 12 points on the left edge; the paper's title uses 20 points, 24 apart.
  auto title = [](std::string text, float y, float size = 12) { return line(std::move(text), 72, y, size); };
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"a title over its first subsection's title",
       {line(body, 72, 730), title("Experiment", 700), title("Task and stimuli", 686), line(body, 72, 672)},
       {body, "Experiment", "Task and stimuli", body}},
      {"a numbered title",
       {line(body, 72, 730), title("B. Storage", 700), title("Using Hybrid Placement", 686), line(body, 72, 672)},
       {body, "B. Storage Using Hybrid Placement", body}},
      {"a paper's title",
       {title("Did You Notice?", 730, 20), title("Neuronal Processing of Feedback", 706, 20), line(body, 72, 672)},
       {"Did You Notice? Neuronal Processing of Feedback", body}},
      {"a label",
       {line(body, 72, 730), title("Sentence:", 700), title("Gauge Records", 686), line(body, 72, 672)},
       {body, "Sentence: Gauge Records", body}},
  };
  for (Case& c : cases)
    EXPECT_EQ(plain_texts(merge_wrapped_lines(c.lines, 10, heading_sizes, nullptr)), c.expected) << c.name;
  // Told apart by their face alone, at the body's size.
  const std::vector<TextLine> italic = {line(body, 72, 730), line("Experiment", 72, 700, 10, false, 1, "Times-Italic"),
                                        line("Task and stimuli", 72, 688, 10, false, 1, "Times-Italic"),
                                        line(body, 72, 674)};
  // Set in italics at the body's size, the same pair also stays apart under merge_wrapped_titles.
  EXPECT_EQ(plain_texts(merge_wrapped_titles(italic, 10, 14)),
            (std::vector<std::string>{body, "Experiment", "Task and stimuli", body}));
}

// A numbered title right above its first subsection's title is a title too, whatever stands
// between the subsection's title and its paragraph.
TEST(HeadingEvidence, OwnLineTitleOverItsFirstSubsection) {
  const std::string body = "The tide gauge records the height of the water every six minutes along the bay.";
  std::vector<TextLine> lines = {line(body, 72, 730), line("3. Approximation schemes of storage", 72, 700),
                                 line("3.1 Homogeneous Storage", 72, 686, 10, false, 1, "Times-Italic"),
                                 line(body, 72, 672)};
  // Both the plain parent title and the italic subsection title under it are found.
  LineSet found = find_own_line_headings(lines, plain_texts(lines), 10, 14);
  EXPECT_EQ(found, (LineSet{1, 2}));
  // Another number ("4." over "3.1") is no parent.
  lines[1] = line("4. Approximation schemes of storage", 72, 700);
  EXPECT_EQ(find_own_line_headings(lines, plain_texts(lines), 10, 14), LineSet{2});
  // No lines, no titles.
  EXPECT_TRUE(find_own_line_headings({}, {}, 10, 14).empty());
}

// A numbered title in a face of its own may run as far as the paragraph below it; a line of
// the same width in lower case is a sentence.
TEST(HeadingEvidence, OwnLineTitleAsWideAsItsColumn) {
  const std::string body = "The tide gauge records the height of the water every six minutes along the bay.";
  // Only the title-cased italic line as wide as the body counts; lower case or the body's own face
  // does not.
  struct Case {
    const char* title;
    const char* font;
    bool found;
  } cases[] = {
      {"B. Storage of Gauge Records Using Constant Length Data Placement Blocks", "Times-Italic", true},
      {"B. Storage of gauge records using constant length data placement blocks", "Times-Italic", false},
      {"B. Storage of Gauge Records Using Constant Length Data Placement Blocks", "Times-Roman", false},
  };
  for (const Case& c : cases) {
    std::vector<TextLine> lines = {line(body, 72, 730), line(c.title, 72, 700, 10, false, 1, c.font),
                                   line(body, 72, 686)};
    EXPECT_EQ(find_own_line_headings(lines, plain_texts(lines), 10, 14).contains(1), c.found) << c.title << " " << c.font;
  }
}

// A short title in capitals in a small face of its own ("REFERENCES" in a sans-serif at
// eight points over a ten-point body) stands over the entries below it.
TEST(HeadingEvidence, SmallCapitalsTitleInItsOwnFace) {
  const std::string body = "The tide gauge records the height of the water every six minutes along the bay.";
  const std::string entry = "Amundsen, K. and Berg, L. 2011. Sediment pulses in braided channels below gorges.";
  // An 8-point line in a sans face other than the body's.
  auto sans = [](std::string text, float x, float y, float size = 8) {
    return line(std::move(text), x, y, size, false, 1, "CMSS8");
  };
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    bool found;
  } cases[] = {
      {"over the entries", {line(body, 72, 730), sans("REFERENCES", 72, 708), line(entry, 73, 694, 8)}, true},
      {"centred over the text", {line(body, 72, 730), sans("REFERENCES", 250, 708), line(body, 72, 694)}, true},
      {"over a paragraph indented on its first line",
       {line(body, 72, 730), sans("ACKNOWLEDGMENTS", 72, 708), line(body, 87, 694), line(body, 72, 682)}, true},
      {"no space above", {line(body, 72, 720), sans("REFERENCES", 72, 708), line(entry, 73, 694, 8)}, false},
      {"in the face of the text below",
       {line(body, 72, 730), line("REFERENCES", 72, 708, 8), line(entry, 73, 694, 8)}, false},
      {"not in capitals", {line(body, 72, 730), sans("References", 72, 708), line(entry, 73, 694, 8)}, false},
      // A badge set beside its icon, away from the edge of the text below.
      {"beside an icon", {line(body, 72, 730), sans("OPEN ACCESS", 84, 708), line(entry, 72, 694, 8)}, false},
      {"tiny type", {line(body, 72, 730), sans("REFERENCES", 72, 708, 5), line(entry, 73, 694, 8)}, false},
      {"a caption below", {line(body, 72, 730), sans("INPUT", 72, 708), line("Figure 2. The gauges of the bay and their records.", 72, 694)}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_own_line_headings(c.lines, plain_texts(c.lines), 10, 14).contains(1), c.found) << c.name;
}

TEST(WrappedLines, HeadingVerdict) {
  // Page 1's tags: marked content 5 is a Span and 6 is an H2.
  structure::McidRoles roles{
      {1, {{5, StructRole::standard(StructType::Span)}, {6, StructRole::standard(StructType::H2)}}}};
  // Three runs; the second and third carry tags 5 and 6.
  TextLine tagged = line_of({run("body", 72, 700), run("size", 100, 700), run("text", 130, 700)});
  tagged.items[1].mcid = 5;
  tagged.items[2].mcid = 6;
  const std::vector<float> sizes = {18, 14};
  // Each verdict pairs whether the line is a heading with its level, 0 when it is not. The H2 tag
  // gives level 2 without any sizes; the other lines decide by size, and a NaN size gives no
  // heading.
  struct Case {
    TextLine l;
    std::vector<float> sizes;
    std::pair<bool, int> verdict;
  } cases[] = {
      {tagged, {}, {true, 2}},
      {line("Sixteen", 72, 700, 16), sizes, {true, 3}},
      {line("Thirteen", 72, 700, 13), sizes, {false, 0}},
      {line("Fourteen", 72, 700, 14.2f), sizes, {true, 2}},
      {line("Bold", 72, 700, 11, true), {11}, {true, 1}},
      {line("Plain", 72, 700, 11), {11}, {false, 0}},
      {line("Huge", 72, 700, 20), {}, {true, 1}},
      {line("Small", 72, 700, 12.4f), {}, {true, 4}},
      {line("Unsized", 72, 700, NAN), {}, {false, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(line_heading_level(c.l, 10, c.sizes, &roles), c.verdict);
}

// ---- The page line index against a plain scan

TEST(PageLineIndex, AgreesWithAScan) {
  // A fixed seed makes every run draw the same lines and queries.
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> ys(0, 60), xs(0, 500), widths(1, 80);
  for (size_t n : {5u, 40u, 300u}) {
    std::vector<TextLine> lines;
    for (size_t i = 0; i < n; ++i) {
      // Lines alternate between pages 1 and 2.
      uint32_t page = 1 + static_cast<uint32_t>(i % 2);
      // Few distinct baselines, so windows hold many lines.
      float y = std::round(ys(rng) / 4) * 4;
      TextItem a = run("w", xs(rng), y, 10, false, page);
      a.width = widths(rng);
      // The second run starts five points after the first one ends.
      TextItem b = run("v", a.x + a.width + 5, y, 10, false, page);
      b.width = widths(rng);
      lines.push_back(line_of({a, b}));
    }
    // A line with a NaN position sits in the index but must never match.
    lines.push_back(line("nan", NAN, NAN));
    PageLineIndex index(lines);
    for (int q = 0; q < 400; ++q) {
      uint32_t page = 1 + (q % 2);
      // Reference baselines come from the same 4-point grid, and the gap cycles from 0 to 19.
      float ref = std::round(ys(rng) / 4) * 4, gap = static_cast<float>(q % 20);
      float left = xs(rng), right = left + widths(rng);
      // The interval is open at 0 and closed at gap, matching the scan's d > 0 and d <= gap: lines
      // strictly above the reference by at most gap.
      YInterval above{0, false, gap, true};
      bool expect_above = false, expect_beside = false;
      float low = INFINITY, high = -INFINITY;
      for (const TextLine& l : lines) {
        if (l.page != page) continue;
        auto [l0, l1] = line_extent(l);
        float d = l.y - ref;
        // Overlap in x is strict on both sides, so extents that only touch do not count.
        if (d > 0 && d <= gap && l0 < right && left < l1) expect_above = true;
        // Beside means a baseline within two points either way; the expected range is the smallest
        // and largest first-run x among those lines, skipping NaN.
        if (std::fabs(d) <= 2 && !std::isnan(l.items[0].x)) {
          expect_beside = true;
          low = std::fmin(low, l.items[0].x);
          high = std::fmax(high, l.items[0].x);
        }
      }
      EXPECT_EQ(index.any_overlapping(page, ref, above, left, right), expect_above) << n << " " << q;
      auto range = index.first_x_range(page, ref, {-2, true, 2, true});
      ASSERT_EQ(range.has_value(), expect_beside) << n << " " << q;
      if (range) {
        EXPECT_EQ(*range, std::make_pair(low, high));
      }
    }
  }
}

TEST(BoldMerge, CrowdedBaselinesStillExact) {
  // Three thousand short lines just above the run, none over it: the run still has no neighbour.
  std::vector<TextLine> lines;
  // 3000 one-letter lines at x 400 to 449 with baselines 705 to 711, all to the right of and above
  // the bold run at x 72.
  for (int i = 0; i < 3000; ++i) lines.push_back(line("x", 400 + float(i % 50), 705 + float(i % 7), 10));
  lines.push_back(line("Results of the", 72, 700, 10, true));
  lines.push_back(line("Second Experiment", 72, 688, 10, true));
  // The two bold lines merge, so 3002 lines become 3001.
  EXPECT_EQ(merge_bold_lines(lines, 10, 14).size(), 3001u);
  lines.push_back(line("over the run", 80, 676));  // a neighbour below
  EXPECT_EQ(merge_bold_lines(lines, 10, 14).size(), 3003u);
}

}  // namespace
}  // namespace pagewright::markdown
