/*
 * Tests the reference checker against a fixed library of four selected papers: checkEntry on
 * single entries, the arithmetic of matchScore, Check over a whole answer, and the text helpers
 * norm, foldWidth and editDistance. Entry cases compare the whole optional EntryCheck, so the
 * excerpt, the status and every field check, in order, must agree. An empty result means the entry
 * is in order. Some cases depend on the order of kLibrary, because equal fits go to the earlier
 * paper.
 */
#include "refcheck/check.h"

#include <gtest/gtest.h>

#include "refcheck/entry_check_json.h"
#include "refcheck/text.h"
#include "runtime/json.h"
#include "runtime/utf8.h"

namespace quillary::refcheck {

// Lets gtest print a failed EntryCheck as its API JSON; it sits in the type's own namespace so
// that argument-dependent lookup finds it.
void PrintTo(const EntryCheck& c, std::ostream* os) { *os << runtime::to_api_json(entry_check_to_json(c)); }

namespace {

const Truth kResNet{"Deep Residual Learning for Image Recognition", "He K, Zhang X, Ren S, Sun J", 2016};
const Truth kZhou{"机器学习", "周志华", 2016};
const Truth kRemote{"基于深度学习的遥感图像分类方法研究", "王晓明，李华，张伟", 2021};
const Truth kSmith{"Attention in translation", "Smith J, Doe A", 2018};
// Order matters: on an equal score checkEntry takes the paper that comes earlier in this list.
const std::vector<Truth> kLibrary = {kZhou, kResNet, kRemote, kSmith};

using Checks = std::vector<FieldCheck>;

struct EntryCase {
  const char* name;
  std::string entry;
  std::optional<EntryCheck> want;  // nothing: the entry is in order
};

TEST(CheckEntry, AgainstSelectedPapers) {
  const std::string resnet_head = "He K, Zhang X, Ren S, et al. Deep residual learning for image recognition";
  const std::string no_pages = resnet_head + "[J]. CVPR, 2016, 1(1).";
  const std::string wrong_year = "王晓明, 李华, 张伟. 基于深度学习的遥感图像分类方法研究[J]. 计算机学报, 2020, 44(5): 1021-1035.";
  // The statuses follow these cases. Journal, issue and pages have no library value, so they are
  // "unverified". An entry with a missing field is "missing" even when other fields are
  // unverified, and a year mismatch makes the entry "mismatch". no_pages is about 95 characters
  // and so gets cut; wrong_year is shorter than 80 and is kept whole. Books ([M]) get no journal,
  // issue or pages checks. A title that fits nothing can still find its paper through two matching
  // authors (20 points). An entry that fits no paper is "unverified" with no fields.
  const EntryCase cases[] = {
      {"journal entry in order", resnet_head + "[J]. CVPR, 2016, 1(1): 770-778.", std::nullopt},
      {"book gets no publication checks", "周志华. 机器学习[M]. 北京: 清华大学出版社, 2016.", std::nullopt},
      {"missing pages", no_pages,
       EntryCheck{runtime::truncate_runes(no_pages, 80), "missing",
                  Checks{{"journal", "unverified", "CVPR", ""},
                         {"issue", "unverified", "1(1)", ""},
                         {"pages", "missing", "", ""}}}},
      {"wrong year", wrong_year,
       EntryCheck{wrong_year, "mismatch",
                  Checks{{"year", "mismatch", "2020", "2021"},
                         {"journal", "unverified", "计算机学报", ""},
                         {"issue", "unverified", "44(5)", ""},
                         {"pages", "unverified", "1021-1035", ""}}}},
      {"year and journal missing", "王晓明. 基于深度学习的遥感图像分类方法研究[J]. 44(5): 1021-1035.",
       EntryCheck{"王晓明. 基于深度学习的遥感图像分类方法研究[J]. 44(5): 1021-1035.", "missing",
                  Checks{{"year", "missing", "", "2021"},
                         {"journal", "missing", "", ""},
                         {"issue", "unverified", "44(5)", ""},
                         {"pages", "unverified", "1021-1035", ""}}}},
      {"author one edit away", "Smth J, Doe A. Attention in translation[M]. 2018.",
       EntryCheck{"Smth J, Doe A. Attention in translation[M]. 2018.", "mismatch",
                  Checks{{"authors", "mismatch", "Smth J", "Smith J"}}}},
      {"author far from every name", "Brown T, 等. Deep residual learning for image recognition[M]. 2016.",
       EntryCheck{"Brown T, 等. Deep residual learning for image recognition[M]. 2016.", "mismatch",
                  Checks{{"authors", "mismatch", "Brown T", "He K, Zhang X, Ren S, Sun J"}}}},
      {"wrong title found by its authors", "He K, Zhang X. Residual nets revisited[M]. 2016.",
       EntryCheck{"He K, Zhang X. Residual nets revisited[M]. 2016.", "mismatch",
                  Checks{{"title", "mismatch", "Residual nets revisited", kResNet.title}}}},
      {"title widths and spacing ignored",
       "Ｈｅ　Ｋ. ＤＥＥＰ　Residual-Learning: for image RECOGNITION[M]. 2016.", std::nullopt},
      {"nothing fits", "[J] Unknown A. Something else entirely[J]. Nature, 2019, 5(2): 1-9.",
       EntryCheck{"[J] Unknown A. Something else entirely[J]. Nature, 2019, 5(2): 1-9.", "unverified", {}}},
  };
  for (const auto& c : cases) {
    // The case name goes into the failure message, so a failing row can be told apart from the
    // others.
    EXPECT_EQ(checkEntry(c.entry, kLibrary), c.want) << c.name;
  }
}

// The cut counts characters, not bytes. The ASCII entry has 81 bytes and keeps 80 plus "…". The
// Chinese head "无名氏. " is 5 characters, which leaves 75 title characters: exactly 15 copies of the
// 5-character phrase. So the excerpt ends on a whole phrase followed by "…".
TEST(CheckEntry, ExcerptCutAtEightyCharacters) {
  std::string entry = "Nobody. " + std::string(64, 'x') + "[J]. 2019";  // 81 characters
  ASSERT_EQ(entry.size(), 81u);
  auto check = checkEntry(entry, kLibrary);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->excerpt, entry.substr(0, 80) + "…");
  std::string chinese = "无名氏. ";
  for (int i = 0; i < 20; ++i) chinese += "很长的题目";  // 100 characters of title
  check = checkEntry(chinese + "[J]. 2019", kLibrary);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->excerpt, runtime::truncate_runes(chinese, 80));
  EXPECT_TRUE(check->excerpt.ends_with("很长的题目…"));
}

// In the first case the equal title gives 100, "He K" and "Sun J" add 10 each ("Nobody" adds
// nothing), and the year adds 5: 125. "residuallearning" is 16 characters and is contained in the
// title (80), but "residua" is too short. Later "Ren S" (10) plus the year (5) gives 15. Empty
// metadata against empty fields scores 0.
TEST(MatchScore, TitleAuthorsAndYear) {
  Fields f;
  f.title = "deep residual learning for image recognition";
  f.authors = {"He K", "Nobody", "Sun J"};
  f.years = {"2016"};
  EXPECT_EQ(matchScore(kResNet, f), 100 + 20 + 5);

  f.title = "Residual learning";  // 16 characters once normalised: contained
  f.authors = {};
  f.years = {};
  EXPECT_EQ(matchScore(kResNet, f), 80);
  f.title = "Residua";  // 7 characters: too short to count as contained
  EXPECT_EQ(matchScore(kResNet, f), 0);
  f.authors = {"Ren S"};
  f.years = {"2016"};
  EXPECT_EQ(matchScore(kResNet, f), 15);  // the year only adds to a fit
  EXPECT_EQ(matchScore(Truth{"", "", 0}, Fields{}), 0);
}

// Both papers score the same, because the title is equal, the author is the same and neither year
// is 2018. The reported library year shows which paper was picked, and so proves that the earlier
// paper wins.
TEST(CheckEntry, TieGoesToTheFirstSelectedPaper) {
  Truth first{"Graph neural networks: a review", "Zhou J", 2020};
  Truth second{"Graph neural networks: a review", "Zhou J", 2019};
  std::string entry = "Zhou J. Graph neural networks: a review[M]. 2018.";
  auto a = checkEntry(entry, {first, second});
  auto b = checkEntry(entry, {second, first});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->fields, (Checks{{"year", "mismatch", "2018", "2020"}}));
  EXPECT_EQ(b->fields, (Checks{{"year", "mismatch", "2018", "2019"}}));
}

// The authors are only white space and the year is 0, so neither is checked. The wrong author
// "Brown T" and the year 2015 therefore go unreported, and the equal title leaves nothing to
// report.
TEST(CheckEntry, LibraryWithoutAuthorsOrYearChecksLess) {
  Truth bare{"Deep Residual Learning for Image Recognition", "  ", 0};
  EXPECT_EQ(checkEntry("Brown T. Deep residual learning for image recognition[M]. 2015.", {bare}), std::nullopt);
}

// The body sentence cites "[1]" but does not start with an entry number, so only the three list
// lines become entries. Goodfellow fits no paper and is reported as unverified. With an empty
// library every entry is reported the same way.
TEST(Check, WholeAnswer) {
  std::string answer =
      "残差连接缓解了深层网络的退化问题 [1]。\n\n"
      "**参考文献**\n\n"
      "1. He K, Zhang X, Ren S, et al. Deep residual learning for image recognition[J]. CVPR, 2016: 770-778.\n"
      "2. 周志华. 机器学习[M]. 北京: 清华大学出版社, 2015.\n"
      "3. Goodfellow I, Bengio Y, Courville A. Deep learning[M]. MIT Press, 2016.\n";
  auto checks = Check(answer, kLibrary);
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].status, "missing");  // no volume or issue
  EXPECT_EQ(checks[0].fields.back(), (FieldCheck{"pages", "unverified", "770-778", ""}));
  EXPECT_EQ(checks[1].status, "mismatch");
  EXPECT_EQ(checks[1].fields, (Checks{{"year", "mismatch", "2015", "2016"}}));
  EXPECT_EQ(checks[2].status, "unverified");
  EXPECT_TRUE(checks[2].fields.empty());

  EXPECT_TRUE(Check("没有参考文献的回答。", kLibrary).empty());
  EXPECT_EQ(Check(answer, {}).size(), 3u);  // nothing selected: every entry unverified
}

// 1500 authors of about 12 bytes each go far past kMaxEntryBytes, so Parse drops the entry.
// Calling checkEntry on the body directly (substr(4) removes "[1] ") still works, but the field
// checks stop at 32.
TEST(Check, RunawayAuthorListIsBounded) {
  std::string authors;
  for (int i = 0; i < 1500; ++i) authors += "Author" + std::to_string(i) + " X, ";
  std::string entry = "[1] " + authors + "He K. Deep residual learning for image recognition[M]. 2016.";
  EXPECT_TRUE(Check(entry, kLibrary).empty());  // far longer than any reference entry
  auto check = checkEntry(entry.substr(4), kLibrary);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->fields.size(), 32u);
}

// norm drops case, spacing and punctuation and folds full-width forms, but keeps accents and CJK
// characters. foldWidth maps full-width ASCII and the ideographic space and leaves 《》 alone. When
// editDistance passes its cap, it returns cap + 1: kitten/sitting is 3 with cap 5, and also 3 with
// cap 2.
TEST(Text, NormAndEditDistance) {
  EXPECT_EQ(norm("Deep-Learning: A Survey"), norm("deeplearningasurvey"));
  EXPECT_EQ(norm("ＤＥＥＰ　Learning"), norm("deep learning"));
  EXPECT_EQ(norm("Ｄéjà vu，第１章"), U"déjàvu第1章");
  EXPECT_EQ(foldWidth("（１）！　《》"), "(1)! 《》");
  struct {
    std::u32string a, b;
    size_t cap, want;
  } cases[] = {
      {U"smith", U"smth", 1, 1},   {U"smith", U"smith", 1, 0}, {U"kitten", U"sitting", 5, 3},
      {U"kitten", U"sitting", 2, 3}, {U"", U"abc", 5, 3},      {U"abc", U"", 1, 2},
      {U"flaw", U"lawn", 3, 2},    {U"李华", U"李划", 1, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(editDistance(c.a, c.b, c.cap), c.want);
}

}  // namespace
}  // namespace quillary::refcheck
