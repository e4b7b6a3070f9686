#include "layout/side_column.h"

#include <gtest/gtest.h>

#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::item_refs;
using synthetic::line_texts;
using synthetic::text_item;

// Lines of running text from `top` down, one run each.
void add_text(std::vector<TextItem>& items, const std::string& tag, float x, float width, float top, int lines,
              float pitch = 12, float size = 10) {
  for (int k = 0; k < lines; ++k)
    items.push_back(text_item(tag + " line " + std::to_string(k) + " runs on in words", x, top - pitch * k, width, size));
}

// A note wrapped at `width`: its lines but the last run across it.
void add_note(std::vector<TextItem>& items, float x, float width, float top, int lines, float pitch, float size,
              bool bold = false) {
  for (int k = 0; k < lines; ++k) {
    TextItem item = text_item("note words wrapped " + std::to_string(k), x, top - pitch * k,
                              k + 1 < lines ? width : 0.5f * width, size);
    item.bold = bold;
    items.push_back(std::move(item));
  }
}

std::optional<SideColumn> side_of(const std::vector<TextItem>& items) {
  return find_side_column(item_refs(items), 1);
}

TEST(FindSideColumn, NotesBesideTheText) {
  // Notes in small type left of two columns, their baselines a few points off the text's.
  std::vector<TextItem> small_left;
  add_text(small_left, "a", 200, 240, 540, 30, 12, 8.5f);
  add_text(small_left, "b", 470, 240, 540, 30, 12, 8.5f);
  add_note(small_left, 36, 150, 396.6f, 6, 10, 7.5f);
  EXPECT_EQ(side_of(small_left), (SideColumn{200, true}));

  // Notes in the text's size right of one column, each line on a baseline of the text.
  std::vector<TextItem> level_right;
  add_text(level_right, "a", 72, 340, 700, 30);
  add_note(level_right, 430, 140, 640, 3, 12, 10);
  add_note(level_right, 430, 140, 500, 2, 12, 10);
  EXPECT_EQ(side_of(level_right), (SideColumn{430, false}));

  // A title across the page above the notes does not close the gutter.
  std::vector<TextItem> titled = small_left;
  titled.push_back(text_item("A title set across the margin and the text", 36, 580, 500, 18));
  EXPECT_EQ(side_of(titled), (SideColumn{200, true}));
}

TEST(FindSideColumn, WhatIsNoSideColumn) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
  };
  std::vector<Case> cases;

  auto& third = cases.emplace_back(Case{"a column of running text like its neighbours", {}}).items;
  for (float x : {50.0f, 230.0f, 410.0f}) add_text(third, "c", x, 160, 700, 40);

  auto& heads = cases.emplace_back(Case{"titles set bold in the margin", {}}).items;
  add_text(heads, "a", 200, 340, 700, 30);
  add_note(heads, 36, 140, 700, 2, 12, 10, true);
  add_note(heads, 36, 140, 520, 2, 12, 10, true);

  auto& labels = cases.emplace_back(Case{"terms of a list, one a line", {}}).items;
  add_text(labels, "a", 200, 340, 700, 30);
  for (int k = 0; k < 6; ++k) labels.push_back(text_item("Shingle ridge", 36, 700 - 48.0f * k, 120));

  auto& crossed = cases.emplace_back(Case{"a line across the gutter beside the notes", {}}).items;
  add_text(crossed, "a", 200, 240, 540, 30, 12, 8.5f);
  add_text(crossed, "b", 470, 240, 540, 30, 12, 8.5f);
  add_note(crossed, 36, 150, 396.6f, 6, 10, 7.5f);
  crossed.push_back(text_item("A caption across the margin and the text", 36, 360, 400, 8));

  // A table in small type over two columns of text: its last column stands clear of its other
  // cells, but no lines of running text stand beside it.
  auto& cells = cases.emplace_back(Case{"the last column of a table beside its cells", {}}).items;
  for (int row = 0; row < 16; ++row) {
    const float y = 700 - 10.0f * static_cast<float>(row);
    cells.push_back(text_item("cobble size,", 72, y, 60, 8));
    cells.push_back(text_item("ridge height, swash length", 180, y, 150, 8));
    cells.push_back(text_item("spring tide, berm crest", 400, y, 100, 8));
  }
  add_text(cells, "a", 72, 200, 520, 30);
  add_text(cells, "b", 300, 200, 520, 30);

  auto& listing = cases.emplace_back(Case{"a listing's comments", {}}).items;
  add_text(listing, "a", 72, 340, 700, 12);
  for (int k = 0; k < 10; ++k) {
    const float y = 540 - 12.0f * static_cast<float>(k);
    listing.push_back(text_item(std::to_string(k + 1) + ": S \u2190 S + v", 72, y, 60 + 8.0f * (k % 3)));
    listing.push_back(text_item("\u25B7 keep the seed chosen here", 300, y, 110));
  }

  for (const Case& c : cases) EXPECT_EQ(side_of(c.items), std::nullopt) << c.name;
}

TextLine line_at(const std::string& text, float x, float y, float size = 10) {
  TextLine line;
  line.items.push_back(text_item(text, x, y, 200, size));
  line.y = y;
  line.page = 1;
  return line;
}

// A column of two paragraphs from y 700, 12 apart with a blank line between: "p1 l0".."p1 l9"
// and "p2 l0".."p2 l9".
std::vector<TextLine> two_paragraphs() {
  std::vector<TextLine> lines;
  float y = 700;
  for (int p = 1; p <= 2; ++p) {
    for (int l = 0; l < 10; ++l, y -= 12) lines.push_back(line_at("p" + std::to_string(p) + " l" + std::to_string(l), 200, y));
    y -= 12;
  }
  return lines;
}

std::vector<TextLine> notes_at(std::initializer_list<float> baselines) {
  std::vector<TextLine> lines;
  for (float y : baselines) lines.push_back(line_at("note " + std::to_string(static_cast<int>(y)), 36, y, 8));
  return lines;
}

TEST(WeaveSideNotes, EachNoteBesideTheParagraphItStandsBy) {
  const ColumnRange beside{200, 440};
  struct Case {
    const char* name;
    std::vector<TextLine> side;
    std::vector<std::string> order;  // the first line of each paragraph and every note line, in reading order
  };
  const std::vector<Case> cases = {
      {"beside the middle of a paragraph: after it", notes_at({650, 641}), {"p1 l0", "note 650", "note 641", "p2 l0"}},
      {"beside a paragraph's opening: before it", notes_at({580, 571}), {"p1 l0", "note 580", "note 571", "p2 l0"}},
      {"over the column's first line: before the column", notes_at({760}), {"note 760", "p1 l0", "p2 l0"}},
      {"under the column's last line: at the end", notes_at({300}), {"p1 l0", "p2 l0", "note 300"}},
      {"two notes parted by a blank space, each by its paragraph", notes_at({650, 560}),
       {"p1 l0", "note 650", "note 560", "p2 l0"}},
  };
  for (const Case& c : cases) {
    std::vector<TextLine> lines = weave_side_notes(two_paragraphs(), c.side, beside, {});
    std::vector<std::string> texts = line_texts(lines);
    std::vector<std::string> firsts;
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool note = texts[i].starts_with("note");
      EXPECT_EQ(lines[i].side_note, note) << c.name << ": " << texts[i];
      if (note || texts[i].ends_with("l0")) firsts.push_back(texts[i]);
    }
    EXPECT_EQ(firsts, c.order) << c.name;
    EXPECT_EQ(texts.size(), 20 + c.side.size()) << c.name;
  }
}

TEST(WeaveSideNotes, APictureJoinsItsLabelsAndItsCaption) {
  // Labels over a picture beside the first paragraph's opening, the caption under it beside the
  // second paragraph: one note, read before the first paragraph.
  const std::vector<CornerBox> picture = {{36, 560, 190, 700}};
  std::vector<std::string> texts =
      line_texts(weave_side_notes(two_paragraphs(), notes_at({690, 550}), {200, 440}, picture));
  ASSERT_EQ(texts.size(), 22u);
  EXPECT_EQ(texts[0], "note 690");
  EXPECT_EQ(texts[1], "note 550");
  EXPECT_EQ(texts[2], "p1 l0");
}

}  // namespace
}  // namespace pagewright::layout
