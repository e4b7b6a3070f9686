// Numbered titles run into their paragraph, told from styled leads that are no titles.
#include "markdown/run_in_title.h"

#include <gtest/gtest.h>

#include "layout/synthetic_pages.h"

namespace pagewright::markdown {
namespace {

// One item of a test line: its text and whether it is set in italic.
struct Part {
  const char* text;
  bool italic;
};

// Builds a line on page 1 at y 700 with items from x 72, each 5 points per byte wide and 3 points
// apart. For example "2.1.1" spans 72 to 97, so the next item starts at 100.
TextLine line_of(std::initializer_list<Part> parts) {
  TextLine line;
  line.y = 700;
  line.page = 1;
  float x = 72;
  for (const Part& p : parts) {
    float width = static_cast<float>(std::string_view(p.text).size()) * 5.0f;
    TextItem item = layout::synthetic::text_item(p.text, x, 700, width, 10, 1);
    item.italic = p.italic;
    line.items.push_back(std::move(item));
    x += width + 3.0f;
  }
  return line;
}

// Each case names the expected title text, or nullopt when the line must give no title.
TEST(RunInTitle, NumberedStyledLeadsOnly) {
  struct Case {
    const char* name;
    TextLine line;
    bool roman_sections;
    std::optional<std::string> title;
  } cases[] = {
      {"sub-subsection", line_of({{"2.1.1", true}, {"Tagged stones.", true}, {"The camera network", false}}), false,
       "2.1.1 Tagged stones"},
      {"under Roman sections", line_of({{"1)", true}, {"Retries:", true}, {"A gauge repeats", false}}), true,
       "1) Retries"},
      {"a counted lead elsewhere", line_of({{"1)", true}, {"Retries:", true}, {"A gauge repeats", false}}), false,
       std::nullopt},
      {"one level only", line_of({{"2", true}, {"Methods.", true}, {"We counted", false}}), false, std::nullopt},
      {"no number", line_of({{"Long-form summaries.", true}, {"They are rarely", false}}), false, std::nullopt},
      {"no closing mark", line_of({{"2.1.1", true}, {"Tagged stones", true}, {"the camera", false}}), false,
       std::nullopt},
      {"not styled", line_of({{"2.1.1", false}, {"Tagged stones.", false}, {"The camera", false}}), false,
       std::nullopt},
      {"the whole line", line_of({{"2.1.1", true}, {"Tagged stones.", true}}), false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = run_in_title(c.line, c.roman_sections);
    // Reduces the result to its text so that a refused line compares equal to nullopt.
    EXPECT_EQ(found ? std::optional<std::string>(found->text) : std::nullopt, c.title) << c.name;
  }
}

// An unnumbered lead is no title, yet the line it opens is no heading either.
TEST(RunInTitle, UnnumberedLeads) {
  // A single italic item ends in ":", so the lead is one item long and its text loses the colon.
  auto keywords = run_in_lead(line_of({{"Keywords:", true}, {"braided rivers, bedload, terraces", false}}));
  ASSERT_TRUE(keywords);
  EXPECT_EQ(keywords->text, "Keywords");
  EXPECT_EQ(keywords->items, 1u);
  // The first lead has no closing mark. The second line has no item after "Keywords:", so both are
  // refused.
  EXPECT_FALSE(run_in_lead(line_of({{"Braided Rivers", true}, {"as Archives", false}})));
  EXPECT_FALSE(run_in_lead(line_of({{"Keywords:", true}})));
}

}  // namespace
}  // namespace pagewright::markdown
