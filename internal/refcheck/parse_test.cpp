/*
 * Tests the parser. parseFields runs on realistic Chinese and English entries, splitAuthors on its
 * separators and trimming, and Parse on entry prefixes, continuation lines, table rows, the
 * citation test and the size limit. Field cases compare whole Fields values, so every member down
 * to typeMark must agree.
 */
#include "refcheck/parse.h"

#include <gtest/gtest.h>

namespace quillary::refcheck {

// Prints each name and value in angle brackets, so leading and trailing spaces show in a failure
// message.
void PrintTo(const Fields& f, std::ostream* os) {
  *os << "{authors:";
  for (const auto& a : f.authors) *os << " <" << a << ">";
  *os << " title:<" << f.title << "> years:";
  for (const auto& y : f.years) *os << " " << y;
  *os << " journal:<" << f.journal << "> volume:<" << f.volume << "> issue:<" << f.issue << "> pages:<" << f.pages
      << "> type:<" << f.typeMark << ">}";
}

namespace {

using Names = std::vector<std::string>;

struct FieldsCase {
  const char* entry;
  Fields want;
};

TEST(ParseFields, RealLookingEntries) {
  // Only leading full stops, colons, commas and spaces are cut from the publication part, so the
  // [C] entry's journal keeps its "//". "et al" and "等" count as authors. In the Vaswani case
  // there is no type mark: the head runs to the last comma before 2017, the title takes in the
  // journal name, and the journal stays empty because the rest starts with the year.
  const FieldsCase cases[] = {
      {"Zhang S, Li W. Deep learning for X[J]. Journal of Y, 2020, 12(3): 45-67.",
       {{"Zhang S", "Li W"}, "Deep learning for X", {"2020"}, "Journal of Y", "12", "3", "45-67", "J"}},
      {"王晓明, 李华, 张伟. 基于深度学习的遥感图像分类方法研究[J]. 计算机学报, 2021, 44(5): 1021-1035.",
       {{"王晓明", "李华", "张伟"}, "基于深度学习的遥感图像分类方法研究", {"2021"}, "计算机学报", "44", "5",
        "1021-1035", "J"}},
      {"He K, Zhang X, Ren S, et al. Deep residual learning for image recognition[C]//Proceedings of the IEEE "
       "Conference on Computer Vision and Pattern Recognition. Las Vegas: IEEE, 2016: 770-778.",
       {{"He K", "Zhang X", "Ren S", "et al"},
        "Deep residual learning for image recognition",
        {"2016"},
        "//Proceedings of the IEEE Conference on Computer Vision and Pattern Recognition. Las Vegas: IEEE",
        "",
        "",
        "770-778",
        "C"}},
      {"周志华. 机器学习[M]. 北京: 清华大学出版社, 2016: 121-139.",
       {{"周志华"}, "机器学习", {"2016"}, "北京: 清华大学出版社", "", "", "121-139", "M"}},
      {"刘洋. 城市热岛效应的时空演变研究[D]. 武汉: 武汉大学, 2019.",
       {{"刘洋"}, "城市热岛效应的时空演变研究", {"2019"}, "武汉: 武汉大学", "", "", "", "D"}},
      // The year stands where the volume would: only the issue is known.
      {"陈静. 高校图书馆数字资源建设研究[J]. 图书情报工作, 2020(5): 12-18.",
       {{"陈静"}, "高校图书馆数字资源建设研究", {"2020"}, "图书情报工作", "", "5", "12-18", "J"}},
      // A span of years after the colon is no page range; the range at the end is.
      {"Li M. Long-term monitoring of soil moisture[J]. Remote Sensing, 2021: 2019-2020, 33-41.",
       {{"Li M"}, "Long-term monitoring of soil moisture", {"2021", "2019", "2020"}, "Remote Sensing", "", "",
        "33-41", "J"}},
      // Full-width full stops and commas throughout.
      {"张三，李四、王五，等．人工智能伦理问题探析[J]．哲学研究，2022(3)：45-52．",
       {{"张三", "李四", "王五", "等"}, "人工智能伦理问题探析", {"2022"}, "哲学研究", "", "3", "45-52", "J"}},
      // Without a type mark the head ends at the last comma before the year.
      {"Vaswani A, Shazeer N, Parmar N. Attention is all you need. Advances in Neural Information Processing "
       "Systems, 2017, 30: 5998-6008.",
       {{"Vaswani A", "Shazeer N", "Parmar N"},
        "Attention is all you need. Advances in Neural Information Processing Systems",
        {"2017"},
        "",
        "",
        "",
        "5998-6008",
        ""}},
            // No comma before the year: the whole text is the head.
      {"Smith J. Notes on things 2019 and more", {{"Smith J"}, "Notes on things 2019 and more", {"2019"}}},
      {"**Kim Y**. Convolutional networks[J]. EMNLP, 2014: 1746~1751.",
       {{"Kim Y"}, "Convolutional networks", {"2014"}, "EMNLP", "", "", "1746-1751", "J"}},
      {"no year at all[J]", {{}, "no year at all", {}, "", "", "", "", "J"}},
      {"A. T[J]. J, 1990, 1991, 2001, 2002, 2003.", {{"A"}, "T", {"1990", "1991", "2001", "2002"}, "J", "", "", "", "J"}},
  };
  // The entry text is streamed as the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(parseFields(c.entry), c.want) << c.entry;
}

TEST(SplitAuthors, SeparatorsAndTrimming) {
  // A space does not split names ("王五 等"), but a comma before "等" makes it a name of its own.
  EXPECT_EQ(splitAuthors("张三，李四、王五 等"), (Names{"张三", "李四", "王五 等"}));
  EXPECT_EQ(splitAuthors("张三，李四、王五，等"), (Names{"张三", "李四", "王五", "等"}));
  EXPECT_EQ(splitAuthors(" Smith J.; Doe A. ,, ;"), (Names{"Smith J", "Doe A"}));
  EXPECT_EQ(splitAuthors("　李明。"), (Names{"李明"}));
  EXPECT_TRUE(splitAuthors(" . , ").empty());
}

const char* const kEntry = "Zhang S, Li W. Deep learning for X[J]. Journal of Y, 2020, 12(3): 45-67.";

TEST(Parse, EntryStartForms) {
  // Each form is removed whole, including quote, list and bold marks, leading spaces, and the
  // full-width "．" and "（1）".
  const char* prefixes[] = {"[1] ", "[12]　", "1. ", "1、", "1．", "1)", "(1) ", "（1）", "> [1] ", "- 1. ",
                            "**[1]** ", "**1.** ", "  [3] "};
  for (const char* p : prefixes) {
    auto entries = Parse(std::string("参考文献：\n") + p + kEntry + "\n");
    ASSERT_EQ(entries.size(), 1u) << p;
    EXPECT_EQ(entries[0], kEntry) << p;
  }
  // "1）" fails because the number pattern accepts only ")" and the parenthesis pattern needs an
  // opening one.
  EXPECT_TRUE(Parse(std::string("1）") + kEntry).empty());  // a lone full-width closing parenthesis
  EXPECT_TRUE(Parse(kEntry).empty());                       // no number, no entry
}

TEST(Parse, ContinuationAndEnd) {
  std::string text =
      "回答正文 [1]。\n\n参考文献\n"
      "[1] 周志华. 机器学习[M]. 北京:\n"
      "  清华大学出版社, 2016.\n"
      "[2] He K, Zhang X. Deep residual learning[J].\n"
      "\tCVPR, 2016: 770-778.\r\n"
      "\n"
      "  not joined after a blank line, 2016: 1-2\n"
      "[3] Not a citation, 2020.\n"
      "[4] No year at all[J]. Journal: 1-2.\n";
  // Continuation lines join with no space ("北京:清华大学出版社") and lose their "\r". The blank line
  // closes [2], so the indented line after it is not joined. [3] has no sign besides its year and
  // [4] has no year, so both are dropped.
  EXPECT_EQ(Parse(text), (Names{"周志华. 机器学习[M]. 北京:清华大学出版社, 2016.",
                                "He K, Zhang X. Deep residual learning[J].CVPR, 2016: 770-778."}));
}

TEST(Parse, TableRows) {
  std::string text =
      "| 序号 | 文献 |\n"
      "|---|---|\n"
      "| 1 | 周志华. 机器学习[M]. 北京: 清华大学出版社, 2016. |\n"
      "| 2 | **Li M**. Soil moisture[J]. Remote Sensing, 2021, 13(2): 5-9. |\n";
  // The header row and the "|---|" row have no year and are dropped. Bold marks inside cells are
  // stripped.
  EXPECT_EQ(Parse(text), (Names{"1   周志华. 机器学习[M]. 北京: 清华大学出版社, 2016.",
                                "2   Li M. Soil moisture[J]. Remote Sensing, 2021, 13(2): 5-9."}));
}

TEST(Parse, CitationNeedsYearAndOneMoreSign) {
  const char* kept[] = {"[1] A. T. J, 2020, 3(1).", "[1] A. T. J, 2020: 1-5", "[1] A. T. J, 2020. 1-5.",
                        "[1] A. T[S]. 2020."};
  for (const char* k : kept) EXPECT_EQ(Parse(k).size(), 1u) << k;
  const char* dropped[] = {"[1] A. T. J, 2020.", "[1] A. T[J]. J, 3(1): 1-5.", "1. 首先，2020 年的数据表明。"};
  for (const char* d : dropped) EXPECT_TRUE(Parse(d).empty()) << d;
}

// A single line past kMaxEntryBytes is dropped. The second entry grows from 2000 lines of 15
// bytes, and growth stops at the limit, but the entry is still dropped for its size.
TEST(Parse, OverlongEntryIsDropped) {
  std::string entry = "[1] A. " + std::string(kMaxEntryBytes, 'x') + "[J]. J, 2020, 3(1): 1-5.";
  EXPECT_TRUE(Parse(entry).empty());
  std::string grown = "[1] A. T[J]. J, 2020, 3(1): 1-5.\n";
  for (int i = 0; i < 2000; ++i) grown += "  continued words\n";
  EXPECT_TRUE(Parse(grown).empty());
}

}  // namespace
}  // namespace quillary::refcheck
