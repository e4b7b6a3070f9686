/*
 * Tests for removing page furniture (folios and the words around them) from a page's text items.
 * page_number_of checks one item for a page number by its text, height and kind.
 * remove_page_furniture takes every item and a page count. It returns the kept items, a removed
 * flag per input item in input order, and the pages that lost something. strip_page_furniture gets
 * the page count from the items themselves, and has_furniture_candidates reports candidates that
 * stay as content. Each test builds synthetic items and checks which texts survive.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "layout/furniture.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

// A body line so that pages carry ordinary text as well.
void add_body(std::vector<TextItem>& items, uint32_t page) {
  // At y 400 the line lies in the band where page_number_of rejects even a bare "12", so it is
  // never a candidate and must always survive.
  items.push_back(text_item("Body text of the page with several words", 72, 400, 468, 10, page));
}

// The items are taken by value and moved into the call, so a caller can reuse its own vector
// afterwards, as the alternating-margins test does after pop_back.
std::vector<std::string> kept_texts(std::vector<TextItem> items, uint32_t page_count) {
  std::vector<std::string> texts;
  for (const TextItem& item : remove_page_furniture(std::move(items), page_count).items) texts.push_back(item.text);
  return texts;
}

// Matches whole texts only, so when two items share a text a test cannot tell which one stayed.
bool kept(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(PageNumberOf, CandidateTest) {
  struct Case {
    const char* text;
    float y;
    ItemKind kind;
    std::optional<uint32_t> expected;
  };
  // Heights 40, 99.9 and 750 are accepted, while 100, 400 and 720 are rejected. Surrounding spaces
  // and leading zeros still parse (" 0042 " gives 42), and four digits pass but five do not.
  // Signs, letters, hyphens, images and links give no number, while a form field can.
  const Case cases[] = {
      {"12", 40, ItemKind::text(), 12},   {" 0042 ", 40, ItemKind::text(), 42}, {"2023", 750, ItemKind::text(), 2023},
      {"7", 99.9f, ItemKind::form_field(), 7}, {"12", 400, ItemKind::text(), std::nullopt},
      {"12", 100, ItemKind::text(), std::nullopt}, {"12", 720, ItemKind::text(), std::nullopt},
      {"12345", 40, ItemKind::text(), std::nullopt}, {"+7", 40, ItemKind::text(), std::nullopt},
      {"iv", 40, ItemKind::text(), std::nullopt},   {"-3-", 40, ItemKind::text(), std::nullopt},
      {"12", 40, ItemKind::image(), std::nullopt},  {"12", 40, ItemKind::link("12"), std::nullopt},
  };
  for (const Case& c : cases) {
    TextItem item = text_item(c.text, 300, c.y, 10);
    // The kind is set after construction so that one text and height can be tried with each kind.
    item.kind = c.kind;
    EXPECT_EQ(page_number_of(item), c.expected) << c.text << " at " << c.y;
  }
}

TEST(RemovePageFurniture, SegmentsAtTheFoot) {
  struct Case {
    const char* name;
    std::vector<TextItem> foot;
    std::vector<std::string> removed;
    std::vector<std::string> stays;
  };
  // A folio's own words and dashes go with it ("Page 3 of 10", "- 3 -"), but a lone "Page" before
  // "3" stays. Rows or stacks of numbers (totals, tick labels) stay whole. "2024" beside "Volume"
  // stays even though "2023" alone passes page_number_of.
  const Case cases[] = {
      {"bare number", {text_item("12", 300, 40, 10)}, {"12"}, {}},
      {"five digits", {text_item("12345", 300, 40, 25)}, {}, {"12345"}},
      {"hyphens in one item", {text_item("-3-", 300, 40, 15)}, {}, {"-3-"}},
      {"Page 3", {text_item("Page", 280, 40, 20), text_item("3", 302, 40, 5)}, {"3"}, {"Page"}},
      {"- 3 -", {text_item("-", 290, 40, 4), text_item("3", 297, 40, 5), text_item("-", 305, 40, 4)}, {"-", "3"}, {}},
      {"Page 3 of 10",
       {text_item("Page", 260, 40, 20), text_item("3", 282, 40, 5), text_item("of", 290, 40, 8),
        text_item("10", 300, 40, 10)},
       {"Page", "3", "of", "10"},
       {}},
      {"totals row",
       {text_item("12", 200, 40, 10), text_item("34", 212, 40, 10), text_item("56789", 224, 40, 25)},
       {},
       {"12", "34", "56789"}},
      {"number far from the footer text",
       {text_item("Proceedings of Synthetic Studies", 72, 40, 160), text_item("7", 300, 40, 5)},
       {"7"},
       {"Proceedings of Synthetic Studies"}},
      {"tick labels of a chart's axis",
       {text_item("300", 300, 60, 15), text_item("200", 300, 50, 15), text_item("100", 300, 40, 15)},
       {},
       {"300", "200", "100"}},
      {"right-aligned tick labels",
       {text_item("1000", 295, 60, 20), text_item("800", 300, 50, 15), text_item("600", 300, 40, 15)},
       {},
       {"1000", "800", "600"}},
      {"number above the limit beside words", {text_item("Volume", 270, 40, 30), text_item("2024", 302, 40, 20)}, {},
       {"Volume", "2024"}},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items;
    add_body(items, 1);
    items.insert(items.end(), c.foot.begin(), c.foot.end());
    // Page count 1: every foot item lies on the single page.
    auto texts = kept_texts(items, 1);
    for (const std::string& t : c.removed) EXPECT_FALSE(kept(texts, t)) << c.name << ": " << t;
    for (const std::string& t : c.stays) EXPECT_TRUE(kept(texts, t)) << c.name << ": " << t;
    EXPECT_TRUE(kept(texts, "Body text of the page with several words")) << c.name;
  }
}

TEST(RemovePageFurniture, ReportsPagesAndMask) {
  std::vector<TextItem> items;
  add_body(items, 1);
  add_body(items, 2);
  items.push_back(text_item("2", 300, 40, 5, 10, 2));
  // The image at the foot is not furniture: the mask below keeps it, and only the text folio at
  // index 2 is flagged.
  items.push_back(synthetic::image_item(300, 30, 20, 20, 2));
  auto removal = remove_page_furniture(items, 2);
  EXPECT_EQ(removal.pages_with_furniture, (std::set<uint32_t>{2}));
  EXPECT_EQ(removal.removed, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(removal.items.size(), 3u);

  // Empty input with zero pages yields empty items, mask and page set, with no failure.
  auto empty = remove_page_furniture({}, 0);
  EXPECT_TRUE(empty.items.empty() && empty.removed.empty() && empty.pages_with_furniture.empty());
  EXPECT_TRUE(strip_page_furniture({}).empty());
}

// "Chapter 3" holds a candidate that stays as content, so the check is true. A bare foot "3" is
// removed outright, leaving no candidate behind.
TEST(HasFurnitureCandidates, TrueOnlyForCandidatesKeptAsContent) {
  std::vector<TextItem> chapter;
  add_body(chapter, 1);
  chapter.push_back(text_item("Chapter", 72, 750, 40));
  chapter.push_back(text_item("3", 114, 750, 5));
  EXPECT_TRUE(has_furniture_candidates(chapter, 1));
  EXPECT_TRUE(kept(kept_texts(chapter, 1), "3")) << "a label's number stays unless confirmed";

  std::vector<TextItem> bare;
  add_body(bare, 1);
  bare.push_back(text_item("3", 300, 40, 5));
  EXPECT_FALSE(has_furniture_candidates(bare, 1));

  std::vector<TextItem> none;
  add_body(none, 1);
  EXPECT_FALSE(has_furniture_candidates(none, 1));
}

// A journal name with the page's number beside it on `repeats` of 30 pages.
std::vector<TextItem> journal_document(uint32_t repeats) {
  std::vector<TextItem> items;
  for (uint32_t page = 1; page <= 30; ++page) {
    add_body(items, page);
    if (page <= repeats) {
      items.push_back(text_item("Journal of Synthetic Layout", 72, 750, 140, 9, page));
      // The number is page + 100, so it never equals the page it sits on; only its repetition at
      // one height beside the same name marks it.
      items.push_back(text_item(std::to_string(page + 100), 215, 750, 15, 9, page));
    }
  }
  return items;
}

TEST(RemovePageFurniture, RepeatedNumberedHeaderLosesItsNumbers) {
  // Nine of thirty pages confirm the header and its numbers go, while eight do not and every
  // number stays. The journal name is kept in both cases.
  for (uint32_t repeats : {9u, 8u}) {
    auto removal = remove_page_furniture(journal_document(repeats), 30);
    size_t numbers = 0, names = 0;
    for (const TextItem& item : removal.items) {
      if (item.text == "Journal of Synthetic Layout") ++names;
      // Items at the header's height that are not the name are the numbers that survived.
      if (item.y == 750 && item.text != "Journal of Synthetic Layout") ++numbers;
    }
    EXPECT_EQ(names, repeats);
    EXPECT_EQ(numbers, repeats == 9 ? 0u : repeats) << repeats << " repeats";
  }
}

TEST(RemovePageFurniture, RepeatedHeaderNeedsOneHeightAndDistinctPages) {
  auto items = journal_document(9);
  for (TextItem& item : items) {
    // With page 9 moved, only eight pages share y 750. The previous test shows that is too few, so
    // nothing at all is removed.
    if (item.page == 9 && item.y == 750) item.y = 753;  // the header of page 9 three units higher
  }
  auto removal = remove_page_furniture(items, 30);
  EXPECT_TRUE(removal.pages_with_furniture.empty());
}

TEST(RemovePageFurniture, FacingPagesOnOneSheet) {
  std::vector<TextItem> items;
  add_body(items, 1);
  // Two folios at the ends of one footer with a running title between them, as two facing pages
  // printed on one sheet.
  items.push_back(text_item("24", 80, 40, 8, 8));
  items.push_back(text_item("Layout Notes", 470, 40, 50, 8));
  items.push_back(text_item("25", 522, 40, 8, 8));
  auto texts = kept_texts(items, 1);
  EXPECT_FALSE(kept(texts, "24"));
  EXPECT_FALSE(kept(texts, "25"));
  EXPECT_TRUE(kept(texts, "Layout Notes"));
}

TEST(RemovePageFurniture, NumbersAlternatingBetweenMargins) {
  std::vector<TextItem> items;
  for (uint32_t page = 1; page <= 3; ++page) add_body(items, page);
  // The number sits at the right margin on odd pages and beside the title at the left on even
  // ones. Pages 1 and 3 confirm the pattern that page 2's number follows.
  items.push_back(text_item("1", 530, 40, 5, 9, 1));
  items.push_back(text_item("Layout Notes", 72, 40, 50, 9, 2));
  items.push_back(text_item("2", 124, 40, 5, 9, 2));
  items.push_back(text_item("3", 530, 40, 5, 9, 3));
  auto texts = kept_texts(items, 3);
  EXPECT_FALSE(kept(texts, "1"));
  EXPECT_FALSE(kept(texts, "2"));
  EXPECT_FALSE(kept(texts, "3"));
  EXPECT_TRUE(kept(texts, "Layout Notes"));

  // Without the third page nothing confirms the kept number.
  items.pop_back();
  // The vector still holds page 3's folio here, since kept_texts worked on a copy, so pop_back
  // removes exactly that item.
  EXPECT_TRUE(kept(kept_texts(items, 3), "2"));
}

TEST(RemovePageFurniture, TurnedLandscapeTableKeepsItsNumbers) {
  // After a quarter turn every y of the page is negative; cell numbers lie far below 100.
  std::vector<TextItem> items;
  const char* header[] = {"2019", "2020", "2021", "2022"};
  // Year headers and cell numbers give the page plenty of short numbers that a folio check could
  // mistake.
  for (int col = 0; col < 4; ++col) items.push_back(text_item(header[col], 100 + 120.0f * col, -60, 20, 10, 1));
  for (int row = 0; row < 10; ++row) {
    float y = -90 - 30.0f * static_cast<float>(row);
    items.push_back(text_item("Region " + std::to_string(row), 20, y, 40, 10, 1));
    for (int col = 0; col < 4; ++col) {
      items.push_back(text_item(std::to_string(10 + row * 4 + col), 100 + 120.0f * col, y, 10, 10, 1));
    }
  }
  // The folio, alone in the bottom row of the turned page.
  items.push_back(text_item("17", 300, -560, 10, 10, 1));
  auto removal = remove_page_furniture(items, 1);
  // Exactly one item goes, and it is the folio pushed last.
  ASSERT_EQ(removal.items.size(), items.size() - 1);
  EXPECT_TRUE(removal.removed.back());
}

TEST(StripPageFurniture, TakesThePageCountFromTheItems) {
  std::vector<TextItem> items;
  add_body(items, 5);
  // Only page 5 has items, so the count taken from them must reach 5 for this folio to be judged.
  items.push_back(text_item("5", 300, 40, 5, 10, 5));
  auto kept_items = strip_page_furniture(items);
  // One item remains and it lies on page 5, so the body line stayed and the folio went.
  ASSERT_EQ(kept_items.size(), 1u);
  EXPECT_EQ(kept_items[0].page, 5u);
}

}  // namespace
}  // namespace pagewright::layout
