// Pseudo-code listings: one statement a line in a code block, with their nesting, under their
// caption; never a table, never a paragraph of steps run together.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "markdown/fixture_markdown_testing.h"
#include "markdown/line_facts.h"
#include "markdown/line_testing.h"
#include "markdown/listings.h"
#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

using testing::line;
using testing::line_of;
using testing::run;

// One stretch of the Markdown: the lines between two fence lines, with fenced telling whether they
// lay inside a code block.
struct Block {
  bool fenced = false;
  std::vector<std::string> lines;
};

// The Markdown cut into code blocks and the text between them.
std::vector<Block> blocks_of(const std::string& md) {
  // Starts with one unfenced block so that text before the first fence has a block to go in.
  std::vector<Block> out(1);
  std::istringstream in(md);
  std::string text;
  while (std::getline(in, text)) {
    if (text.starts_with("```")) {
      // Each fence line opens a block of the other kind and is itself dropped. Because only the
      // start is tested, a fence with an info string ("```text") counts too.
      out.push_back({!out.back().fenced, {}});
      continue;
    }
    out.back().lines.push_back(text);
  }
  return out;
}

// Three step numbers in a row on one line, or two block ends: steps run together.
bool runs_steps_together(const std::string& text) {
  // One or two digits, a colon and white space, not preceded by a word character or a dot, so "x1:
  // " and "2.10: " are not taken as steps. Group 2 holds the number.
  static const std::regex step(R"((^|[^\w.])(\d{1,2}):\s)");
  std::vector<int> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), step); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[2]));
  // Three matches in a row rising by one: "3: a 4: b 5: c" gives 3, 4, 5 and fails the line; "1:
  // 3: 4:" does not.
  for (size_t k = 0; k + 2 < numbers.size(); ++k) {
    if (numbers[k + 1] == numbers[k] + 1 && numbers[k + 2] == numbers[k] + 2) return true;
  }
  // Two block ends on one line, "end for" or "endfor", mean two statements were run together.
  static const std::regex closing(R"(\bend\s?(for|while|if)\b)");
  return std::distance(std::sregex_iterator(text.begin(), text.end(), closing), std::sregex_iterator()) >= 2;
}

// The code block right after an unfenced block that mentions the caption. The caption is searched
// for as a substring, so it must be given with its Markdown bold marks.
const Block* fence_after(const std::vector<Block>& blocks, const std::string& caption) {
  for (size_t k = 0; k + 1 < blocks.size(); ++k) {
    if (blocks[k].fenced || !blocks[k + 1].fenced) continue;
    for (const std::string& text : blocks[k].lines) {
      if (text.find(caption) != std::string::npos) return &blocks[k + 1];
    }
  }
  return nullptr;
}

// Unlike fence_after, this needs an exact, whole-line match inside a code block.
const Block* fence_holding(const std::vector<Block>& blocks, const std::string& text) {
  for (const Block& b : blocks) {
    if (b.fenced && std::find(b.lines.begin(), b.lines.end(), text) != b.lines.end()) return &b;
  }
  return nullptr;
}

class ListingsFixture : public ::testing::Test {
 protected:
  // The PDF is converted once for the whole suite and md_ is shared by every test. If the
  // conversion fails, md_ stays empty.
  static void SetUpTestSuite() {
    auto result = process_pdf_bytes(fixtures::read_testdata("listings.pdf"), PdfOptions{});
    ASSERT_TRUE(result && result->markdown);
    md_ = *result->markdown;
  }
  static std::string md_;
};
std::string ListingsFixture::md_;

TEST_F(ListingsFixture, NumberedStepsOneALineWithTheirNesting) {
  const auto blocks = blocks_of(md_);
  const Block* listing = fence_after(blocks, "**Algorithm 1** Share of common neighbours");
  ASSERT_NE(listing, nullptr) << md_;
  // Step numbers are padded to the widest (two digits), and the four spaces a level go before that
  // padding: "     4:" is level 1 plus one pad space, while "    10:" is level 1 with none. The
  // "Require:"/"Ensure:" heads carry no number and are written as they stand.
  const std::vector<std::string> expected = {
      "Require: S₁, k ▷ the seed set",
      "Ensure: the share of CN(1,2) in S₁",
      " 1: i ← 0 ▷ seeds taken",
      " 2: total ← 0",
      " 3: while i < k do",
      "     4: s ← Top(S₁)",
      // The exponents stay with their statement.
      "     5: Fi ← N (1)(s) ∪ N (2)(s)",
      "     6: for all v ∈ Fi do",
      "         7: if d(s, v) < dtd then",
      "             8: total ← total + 1",
      "         9: end if",
      "    10: end for",
      "    11: i ← i + 1",
      "12: end while",
      "13: return 100 − unique/total",
  };
  EXPECT_EQ(listing->lines, expected);
  // The caption that wraps stays one caption, its last word with it.
  EXPECT_NE(md_.find("of *k* seeds\n"), std::string::npos) << md_;
}

TEST_F(ListingsFixture, KeywordLinesUnderTheirCaptionAndWithoutOne) {
  const auto blocks = blocks_of(md_);
  const Block* training = fence_after(blocks, "**Algorithm 2** Training by averaged updates");
  ASSERT_NE(training, nullptr) << md_;
  // With no step numbers there is no padding, so indentation comes only from where each statement
  // starts.
  const std::vector<std::string> expected = {
      "w(0) ← 0, v ← 0",
      "for n = 1 to N do",
      "    for x = 1 to X do",
      "        wi+1 ← update(wi, Sx, Tx)",
      "        v ← v + wi+1",
      "    end for",
      "end for",
      "w ← v/(N · X)",
  };
  EXPECT_EQ(training->lines, expected);
  // Set in the running text without a caption, the block's head and end show it.
  const Block* choice = fence_holding(blocks, "for all networks G in the collection do");
  ASSERT_NE(choice, nullptr) << md_;
  // Found with no caption, from its "for … do" head and "end for" end.
  EXPECT_EQ(choice->lines, (std::vector<std::string>{"for all networks G in the collection do",
                                                     "    for t = 1 to 4 do", "        rt ← spread(G, t)",
                                                     "    end for", "    keep the t with the largest rt",
                                                     "end for"}));
}

TEST_F(ListingsFixture, NoTableNoStepsRunTogetherAndProseStaysProse) {
  // Every line of the output is checked, fenced or not.
  for (const Block& b : blocks_of(md_)) {
    for (const std::string& text : b.lines) {
      EXPECT_FALSE(text.starts_with("|")) << text;
      EXPECT_FALSE(runs_steps_together(text)) << text;
    }
  }
  // A sentence whose lines open with "if … then" and "for" is no listing.
  EXPECT_NE(md_.find("and if the spread changed by less than a tenth then we kept the old threshold"),
            std::string::npos)
      << md_;
}

// Hand-made lines at 12 units' spacing, 10 units' type.
Listings listings_of(const std::vector<TextLine>& lines) {
  // The 14-unit gap is above the 12-unit spacing of these lines, so each line is linked to the
  // next.
  return find_listings(lines, plain_texts(lines), 10.0f, 14.0f);
}

TEST(FindListings, AnchorsAndWhatIsNoListing) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<bool> listing;
  };
  // Under the caption nothing is linked, so the run over it is tried, and every line of that run
  // is marked, "store x with its time" included. The broken run holds two pairs of steps, each
  // under three. In the last case the end sits one line below its head, under the two lines
  // needed.
  const Case cases[] = {
      {"caption under its listing",
       {"x ← read(g)", "store x with its time", "y ← y + x", "Algorithm 3: Reading the gauges"},
       {true, true, true, false}},
      {"two numbered steps are too few",
       {"1: read the stage", "2: store it", "The stages are then compared."},
       {false, false, false}},
      {"a numbered run broken off",
       {"1: read the stage", "2: store it", "4: compare", "5: report"},
       {false, false, false, false}},
      {"prose lines opening like statements",
       {"For the gauges of the upper reach we do", "if the stage rises by a tenth then", "the end of the record"},
       {false, false, false}},
      {"a head right over its end is too short to tell",
       {"while the river is high do", "end while"},
       {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<TextLine> lines;
    // All lines start at x 72, each 12 units below the last.
    for (size_t k = 0; k < c.texts.size(); ++k) lines.push_back(line(c.texts[k], 72, 700.0f - 12.0f * k));
    EXPECT_EQ(listings_of(lines).lines, c.listing) << c.name;
  }
}

// The statement's place, not the step number's, gives the nesting; numbers line up at the colon.
TEST(FindListings, NestingFromWhereTheStatementStarts) {
  std::vector<TextLine> lines;
  // The step numbers are runs of their own ending in ':', so the second run's x is the statement's
  // start. The base is 73.7 and the unit is 88.6 − 73.7 = 14.9, above 0.3 × 10. Steps 9 and 11 sit
  // at level 1 and step 10 at level 0, with "9" padded to two digits.
  const std::pair<const char*, float> steps[] = {{"9:", 61.4f}, {"10:", 56.8f}, {"11:", 56.8f}};
  const float statement_x[] = {88.6f, 73.7f, 88.6f};
  const char* statements[] = {"i ← i + 1", "end while", "x ← 0"};
  for (size_t k = 0; k < 3; ++k)
    lines.push_back(line_of({run(steps[k].first, steps[k].second, 600.0f - 12.0f * k),
                             run(statements[k], statement_x[k], 600.0f - 12.0f * k)}));
  EXPECT_EQ(listings_of(lines).texts,
            (std::vector<std::string>{"     9: i ← i + 1", "10: end while", "    11: x ← 0"}));
}

// A statement set far off the page nests as deep as a listing goes, no deeper.
TEST(FindListings, AStatementFarOffThePageNestsAtTheDeepestLevel) {
  std::vector<TextLine> lines;
  const std::pair<const char*, float> steps[] = {{"1:", 56.8f}, {"2:", 56.8f}, {"3:", 56.8f}};
  // (3e30 − 73.7) / 14.9 is far past level 10, so it is clamped to 10, that is 40 spaces.
  // One-digit numbers add no padding.
  const float statement_x[] = {73.7f, 88.6f, 3e30f};
  const char* statements[] = {"x ← 0", "i ← i + 1", "y ← x"};
  for (size_t k = 0; k < 3; ++k)
    lines.push_back(line_of({run(steps[k].first, steps[k].second, 600.0f - 12.0f * k),
                             run(statements[k], statement_x[k], 600.0f - 12.0f * k)}));
  const Listings found = listings_of(lines);
  ASSERT_EQ(found.texts.size(), 3u);
  EXPECT_EQ(found.texts[0], "1: x ← 0");
  EXPECT_EQ(found.texts[1], "    2: i ← i + 1");
  EXPECT_TRUE(found.texts[2].starts_with(std::string(40, ' ') + "3: ")) << found.texts[2];
  EXPECT_FALSE(found.texts[2].starts_with(std::string(41, ' '))) << found.texts[2];
}

}  // namespace
}  // namespace pagewright::markdown
