// Bookmarked titles found among a document's lines.
#include "markdown/outline_titles.h"

#include <gtest/gtest.h>

namespace pagewright::markdown {
namespace {

TextLine line_on(uint32_t page) {
  TextLine l;
  l.page = page;
  return l;
}

TEST(OutlineTitles, FoundOnTheirPageWhateverTheNumberAndCase) {
  std::vector<TextLine> lines = {line_on(1), line_on(1), line_on(1), line_on(2), line_on(2), line_on(3), line_on(3)};
  std::vector<std::string> texts = {"Braided Rivers",     "1 INTRODUCTION",       "Results are shown below",
                                    "2.1 Field Sites",    "Results",              "References",
                                    "References"};
  std::vector<structure::OutlineEntry> outline = {
      {"Introduction", 1, 0},        // the page prints the number and capitals
      {"2.1 Field  Sites", 2, 1},    // spacing aside
      {"Results", 1, 0},             // on the next page; a sentence that starts with it is no match
      {"References", 3, 0},          // the first of two equal lines
      {"Acknowledgments", 3, 0},     // not on the page
      {"Braided Rivers", 0, 0},      // leads to no page
  };
  std::unordered_map<size_t, int> expected = {{1, 0}, {3, 1}, {4, 0}, {5, 0}};
  EXPECT_EQ(find_outline_titles(lines, texts, outline), expected);
}

}  // namespace
}  // namespace pagewright::markdown
