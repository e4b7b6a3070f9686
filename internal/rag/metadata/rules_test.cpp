/*
 * Most tests run Extract over JSON block lists built by text() and compare each Extraction field.
 * The rest call the helpers declared in rules.h directly, one table of cases per helper.
 */
#include "rag/metadata/rules.h"

#include <gtest/gtest.h>

namespace quillary::rag::metadata {
namespace {

// Level 0 leaves text_level out, so the reader's default of 0 is what gets tested.
Block text(std::string t, int level = 0) {
  Block b = {{"type", "text"}, {"text", std::move(t)}, {"page_idx", 0}};
  if (level) b["text_level"] = level;
  return b;
}

using Strings = std::vector<std::string>;

// The contents line is not level 1. The heading loses its #, ** and title label. The authors walk
// drops the affiliation and skips the bracketed and dashed lines. It stops at the abstract block,
// so the name after the abstract is never read.
TEST(ExtractTest, ChineseFrontMatter) {
  std::vector<Block> blocks = {
      text("目录 摘要……………1", 0),
      text("# **题目：基于深度学习的图像识别研究**", 1),
      text("张三（北京大学 计算机学院）"),
      text("(通讯作者)"),
      text("—— 2020 年"),
      text("李四"),
      text("摘要：本文研究了图像识别。关键词：机器学习 深度学习；图像"),
      text("王五"),
  };
  std::string whole = "基于深度学习的图像识别研究 张三 李四 摘要";
  Extraction e = Extract(whole, blocks);
  EXPECT_EQ(e.Lang, "zh");
  EXPECT_EQ(e.Title, "基于深度学习的图像识别研究");
  EXPECT_EQ(e.Authors, "张三 李四");
  EXPECT_EQ(e.Abstract, "本文研究了图像识别。");
  EXPECT_EQ(e.Keywords, (Strings{"机器学习", "深度学习", "图像"}));
  EXPECT_DOUBLE_EQ(e.Confidence, 0.6);
  EXPECT_EQ(e.Year, 0);
}

// The anchor is the contents heading, because the author walk skips nothing when choosing it. The
// over-long and "Title:" headings after it are passed over. "the" and "Study" are stop words.
TEST(ExtractTest, EnglishFrontMatterSkipsContentsAndLongHeadings) {
  std::vector<Block> blocks = {
      text("Contents .......... 3", 1),
      text(std::string(121, 'x'), 1),
      text("Title: Learning to Rank", 1),
      text("Alice Smith (MIT)"),
      text("ABSTRACT ........ 2"),
      text("Abstract: We rank things. Keywords: ranking; the; machine learning, Study"),
      text("other page", 1),
  };
  blocks.push_back({{"type", "text"}, {"text", "Page two"}, {"page_idx", 1}, {"text_level", 1}});
  blocks.push_back({{"type", "image"}, {"text", "Figure"}});
  Extraction e = Extract("Learning to Rank", blocks);
  EXPECT_EQ(e.Lang, "en");
  EXPECT_EQ(e.Title, "Learning to Rank");
  // The author walk starts under the first level-1 block, passes later headings over, keeps the
  // name without its affiliation and stops at the abstract label.
  EXPECT_EQ(e.Authors, "Alice Smith");
  EXPECT_EQ(e.Abstract, "We rank things.");
  EXPECT_EQ(e.Keywords, (Strings{"ranking", "machine learning"}));
}

// The Latin heading is under half CJK in a zh paper, so it is neither title nor anchor, and
// nothing at all is extracted.
TEST(ExtractTest, ZhPaperRejectsLatinHeadingAsTitleAndAnchor) {
  std::vector<Block> blocks = {text("Journal of Something", 1), text("张三")};
  Extraction e = Extract("中文论文正文内容很多很多", blocks);
  EXPECT_EQ(e.Lang, "zh");
  EXPECT_EQ(e.Title, "");
  EXPECT_EQ(e.Authors, "");
}

// The first heading carries parentheses, so both ⏎-separated names are kept. "### Jim (X)" is a
// second heading and is ignored. The walk ends at the keyword block.
TEST(ExtractTest, HeadingAfterTitleWithAffiliationGivesNames) {
  std::vector<Block> blocks = {text("A Title", 1), text("## Bob Lee (Uni A)⏎Carol Wu (Uni B)", 2),
                               text("### Jim (X)", 2), text("Dan Ng"), text("Keywords: a; b")};
  EXPECT_EQ(Extract("en", blocks).Authors, "Bob Lee Carol Wu Dan Ng");
}

// A numeric type reads as an empty string and is not "text". Non-string text reads as empty, and
// the whole block is dropped as blank.
TEST(BlockReaderTest, LevelsAndPageIndexAcceptFloatsAndIgnoreOtherTypes) {
  std::vector<Block> blocks = {
      {{"type", "text"}, {"text", "x<sup>2</sup>"}, {"text_level", 1.0}, {"page_idx", 0.0}},
      {{"type", "text"}, {"text", "   "}},
      {{"type", "text"}, {"text", "p1"}, {"page_idx", 1}},
      {{"type", 3}, {"text", "bad type"}},
      {{"type", "text"}, {"text", 42}},
      "not an object",
  };
  auto page = textBlocksPage0(blocks);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].Text, "x2");
  EXPECT_EQ(page[0].TextLevel, 1);
}

// In the third case, "、" and ";;" separate, "**" is stripped and "of" is a stop word. A blank
// input yields no keywords.
TEST(KeywordsTest, Splitting) {
  struct Case {
    std::string in;
    Strings want;
  } cases[] = {
      {"机器学习 深度学习；图像", {"机器学习", "深度学习", "图像"}},
      {"machine learning, Study", {"machine learning"}},
      {"研究、**GAN**;; of", {"研究", "GAN"}},
      {"  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitKeywords(c.in), c.want) << c.in;
}

TEST(FusedAbstractTest, KeywordWordInsideSentenceSplits) {
  auto [abs, kws] = splitFusedAbstract("We study keywords: x1, y2\nmore text");
  EXPECT_EQ(abs, "We study");
  EXPECT_EQ(kws, (Strings{"x1", "y2"}));
}

// isCJK covers only the Han ideograph ranges, so kana count as letters but not as CJK.
TEST(LangTest, RatioAndDetection) {
  EXPECT_EQ(DetectLang("1234 !!"), "en");
  EXPECT_DOUBLE_EQ(cjkRatio("1234"), 0);
  EXPECT_EQ(DetectLang("abcdefg中文"), "en");    // 2/9 < 0.3
  EXPECT_EQ(DetectLang("abcdef中文中"), "zh");   // 3/9
  EXPECT_DOUBLE_EQ(cjkRatio("かな漢"), 1.0 / 3);  // kana are letters but not CJK here
}

// Each line has 12 parts. Three repeating values give a 0.25 distinct share, under the 0.3 cut,
// while four give 0.33.
TEST(RepetitionTest, WatermarkLinesDropped) {
  auto line = [](const Strings& values) {
    std::string s;
    for (int i = 0; i < 12; ++i) s += (i ? " · " : "") + values[static_cast<size_t>(i) % values.size()];
    return s;
  };
  std::string three = line({"a", "b", "c"});
  std::string four = line({"a", "b", "c", "d"});
  EXPECT_EQ(collapseRepetitionLines("keep\n" + three + "\nend"), "keep\nend");
  EXPECT_EQ(collapseRepetitionLines("keep\n" + four), "keep\n" + four);
}

TEST(CleanPage0Test, ImagesAndHeadingsGoOneLine) {
  EXPECT_EQ(CleanPage0Text("# Title\n![fig](a.png)caption\n  ## Sub  text\n"), "Title caption Sub text");
}

// The rows cover an upload-hash prefix with a copy counter, "et al", a name with a digit, a name
// too long, the title_author form and an empty title.
TEST(UploadFilenameTest, Forms) {
  struct Case {
    std::string path;
    std::string author;
    int year;
  } cases[] = {
      {"C:\\up\\0a1b2c3d4e_张三 - 2019 - 深度学习 (1).pdf", "张三", 2019},
      {"/x/Smith et al - 2021 - A Title.PDF", "Smith et al", 2021},
      {"Smith2 - 2021 - A Title.pdf", "", 0},
      {"Averyveryverylongname - 2021 - A Title.pdf", "", 0},
      {"深度学习综述_李四.pdf", "李四", 0},
      {"_李四.pdf", "", 0},
      {"paper.pdf", "", 0},
  };
  for (const auto& c : cases) {
    auto [author, year] = parseUploadFilename(c.path);
    EXPECT_EQ(author, c.author) << c.path;
    EXPECT_EQ(year, c.year) << c.path;
  }
}

TEST(NameShapeTest, Cases) {
  EXPECT_TRUE(nameShapeOK("张三 等"));
  EXPECT_TRUE(nameShapeOK("J. Smith"));
  EXPECT_FALSE(nameShapeOK("张"));
  EXPECT_FALSE(nameShapeOK("ab张三"));  // half CJK is not more than half
  EXPECT_FALSE(nameShapeOK("Smith, J"));
  EXPECT_EQ(stripEtAl("Smith et al."), "Smith");
  EXPECT_EQ(stripEtAl(" Smith "), " Smith ");
}

// Each row gives the extracted authors, the name from the file and the expected repair. Only a
// name of the same length that differs by a single character is replaced.
TEST(CorrectAuthorsTest, OneCharacterRepairs) {
  struct Case {
    std::string authors, file, want;
  } cases[] = {
      {"", "张三, 李四", "张三"},
      {"  ", "", "  "},
      {"张二，李四", "张三 李四", "张三，李四"},
      {"王二麻", "张三", "王二麻"},          // length differs
      {"赵六", "张三", "赵六"},              // two characters differ
      {"张三", "张三", "张三"},              // exact match stays
      {"Jon Smith; Ann", "John Smith", "Jon Smith; Ann"},
      {"Jahn; B", "John", "John; B"},
  };
  for (const auto& c : cases) EXPECT_EQ(CorrectAuthors(c.authors, c.file), c.want) << c.authors;
}

}  // namespace
}  // namespace quillary::rag::metadata
