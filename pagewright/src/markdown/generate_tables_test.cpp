// Tables in the Markdown of synthetic pages, found by the library's own detectors: placed
// between the paragraphs around them, joined over table-only pages, and kept apart from prose
// set in columns beside a chart.
#include <gtest/gtest.h>

#include "markdown/markdown.h"
#include "testsupport/table_pages.h"

namespace pagewright::markdown {
namespace {

using testpages::item;
using Rows = std::vector<std::vector<std::string>>;

// A page's content: items, rules and rectangles.
struct Content {
  std::vector<TextItem> items;
  std::vector<PdfLine> lines;
  std::vector<PdfRect> rects;

  void add(const Content& more) {
    items.insert(items.end(), more.items.begin(), more.items.end());
    lines.insert(lines.end(), more.lines.begin(), more.lines.end());
    rects.insert(rects.end(), more.rects.begin(), more.rects.end());
  }
};

// A text run as wide as 5 units per character, in 10-point type.
TextItem run(const std::string& text, float x, float y, uint32_t page = 1) {
  return item(text, x, y, 5.0f * static_cast<float>(text.size()), 10.0f, page);
}

// One paragraph line per text, 12 units apart from `top` down.
Content paragraph(const std::vector<std::string>& lines, float top, uint32_t page = 1, float x = 72) {
  Content c;
  for (size_t i = 0; i < lines.size(); ++i)
    c.items.push_back(run(lines[i], x, top - 12.0f * static_cast<float>(i), page));
  return c;
}

// A fully ruled grid of 100 x 20 cells from (72, top), each cell's text 4 units in from its
// left and above its bottom rule.
Content ruled_table(const Rows& rows, float top, uint32_t page = 1) {
  Content c;
  std::vector<float> xs, ys;
  for (size_t k = 0; k <= rows[0].size(); ++k) xs.push_back(72 + 100.0f * static_cast<float>(k));
  for (size_t r = 0; r <= rows.size(); ++r) ys.push_back(top - 20.0f * static_cast<float>(r));
  c.lines = testpages::line_grid(xs, ys, page);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t k = 0; k < rows[r].size(); ++k) c.items.push_back(run(rows[r][k], xs[k] + 4, ys[r + 1] + 6, page));
  }
  return c;
}

std::string markdown_of(const Content& c, uint32_t pages = 1, const TableHints* hints = nullptr) {
  MarkdownContext context;
  context.page_count = pages;
  context.table_hints = hints;
  MarkdownOptions options;
  options.strip_running_headers = false;
  return generate_markdown(c.items, options, c.rects, c.lines, context);
}

const Rows kStations = {
    {"Station", "Depth", "Oxygen"}, {"Harbour", "4.2", "7.9"}, {"Quay", "3.1", "6.4"}, {"Marina", "2.8", "4.2"}};

TEST(GenerateTables, RuledTableBetweenItsParagraphs) {
  Content page = paragraph({"The survey measured oxygen at three stations along the shore."}, 720);
  page.add(ruled_table(kStations, 690));
  page.add(paragraph({"Oxygen fell towards the marina in every month of the year."}, 580));
  EXPECT_EQ(markdown_of(page),
            "The survey measured oxygen at three stations along the shore.\n\n"
            "|Station|Depth|Oxygen|\n|---|---|---|\n|Harbour|4.2|7.9|\n|Quay|3.1|6.4|\n|Marina|2.8|4.2|\n\n"
            "Oxygen fell towards the marina in every month of the year.\n");
}

TEST(GenerateTables, TablesContinuedOverTableOnlyPages) {
  const Rows more = {{"Station", "Depth", "Oxygen"}, {"Pier", "5.0", "8.1"}, {"Slipway", "1.9", "3.7"}};
  const Rows last = {{"Station", "Depth", "Oxygen"}, {"Lock", "6.3", "8.8"}};
  const Rows wider = {{"Station", "Depth", "Oxygen", "Nitrate"}, {"Lock", "6.3", "8.8", "1.1"}};
  const std::string joined =
      "|Station|Depth|Oxygen|\n|---|---|---|\n|Harbour|4.2|7.9|\n|Quay|3.1|6.4|\n|Marina|2.8|4.2|\n"
      "|Pier|5.0|8.1|\n|Slipway|1.9|3.7|\n";
  struct Case {
    const char* name;
    Rows third;
    bool prose_on_second;
    std::string expected;
  } cases[] = {
      {"three pages, one table", last, false, joined + "|Lock|6.3|8.8|\n"},
      {"another column count starts a table of its own", wider, false,
       joined + "\n|Station|Depth|Oxygen|Nitrate|\n|---|---|---|---|\n|Lock|6.3|8.8|1.1|\n"},
      // The table goes on at the head of the second page; the text after it there ends it.
      {"text after the second part ends the table", last, true,
       joined + "\nReadings on this page were taken at low tide.\n\n"
       "|Station|Depth|Oxygen|\n|---|---|---|\n|Lock|6.3|8.8|\n"},
  };
  for (const Case& c : cases) {
    Content doc = ruled_table(kStations, 700, 1);
    doc.add(ruled_table(more, 700, 2));
    if (c.prose_on_second) doc.add(paragraph({"Readings on this page were taken at low tide."}, 500, 2));
    doc.add(ruled_table(c.third, 700, 3));
    EXPECT_EQ(markdown_of(doc, 3), c.expected) << c.name;
  }
}

// Two columns of prose, `lines` lines each from `top` down, every line naming its column,
// block and line.
Content prose_columns(const char* block, float top, int lines) {
  Content c;
  const char* columns[] = {"left", "right"};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < lines; ++i) {
      std::string text =
          std::string(columns[k]) + " " + block + " line " + std::to_string(i) + " runs on with more words";
      c.items.push_back(run(text, k == 0 ? 72.0f : 320.0f, top - 12.0f * static_cast<float>(i)));
    }
  }
  return c;
}

TEST(GenerateTables, ProseColumnsAroundAChartStayProseInReadingOrder) {
  Content page = prose_columns("upper", 750, 8);
  // The chart's labels inside its region, which spans both columns.
  for (int k = 0; k < 6; ++k) {
    page.items.push_back(run("Q" + std::to_string(k + 1), 90.0f + 75.0f * static_cast<float>(k), 540));
    page.items.push_back(run(std::to_string(10 + 7 * k) + ".5", 90.0f + 75.0f * static_cast<float>(k), 600));
  }
  page.add(prose_columns("lower", 500, 8));
  TableHints chart = {{1, {{60, 530, 550, 620}}}};
  std::string md = markdown_of(page, 1, &chart);
  EXPECT_EQ(md.find('|'), std::string::npos) << md;
  std::vector<size_t> order;
  for (const char* text : {"left upper line 0", "left upper line 7", "right upper line 0", "right upper line 7", "Q1",
                           "left lower line 0", "left lower line 7", "right lower line 0", "right lower line 7"}) {
    order.push_back(md.find(text));
    EXPECT_NE(order.back(), std::string::npos) << text << "\n" << md;
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << md;
}

}  // namespace
}  // namespace pagewright::markdown
