// The detectors on PDFs made by LibreOffice, LaTeX and reportlab (sources in
// testdata/make_fixtures.sh and testdata/make_rect_fixtures.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "extractor/extract.h"
#include "loader/document.h"
#include "structure/structure_tree.h"
#include "tables/column_tables.h"
#include "tables/detect_heuristic.h"
#include "tables/detect_rects.h"
#include "tables/detect_struct.h"
#include "tables/document_tables.h"
#include "tables/format.h"
#include "tables/item_group.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

// Everything extracted from one PDF. The items, rectangles and lines of all pages sit in one list
// each, and each entry carries its page. file is the key that body_size_of looks up.
struct Fixture {
  std::string file;
  std::vector<TextItem> items;
  std::vector<PdfRect> rects;
  std::vector<PdfLine> lines;
  structure::StructureInfo structure;
};

// A failed load or extraction records a failure through EXPECT_TRUE and returns an empty Fixture.
// The calling test then goes on with no items and fails on its own assertions.
Fixture load(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  // The directory comes from TESTDATA_DIR, or is "testdata" relative to the working directory when
  // that variable is unset. Binary mode passes the file's bytes through without line-end
  // translation.
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  // Reads the whole stream into one string. A missing file raises no error here; it leaves the
  // string empty.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto loaded = loader::load_pdf(std::move(bytes), std::nullopt);
  EXPECT_TRUE(loaded) << name;
  if (!loaded) return {};
  auto content = extractor::extract_all_pages(*loaded->document);
  EXPECT_TRUE(content) << name;
  if (!content) return {};
  // The structure info is read from the same loaded document, after all its pages have been
  // extracted.
  return {name, std::move(content->items), std::move(content->rects), std::move(content->lines),
          structure::read_structure_info(*loaded->document)};
}

// Copies the items whose page equals page, in extraction order. Every caller here passes pages
// numbered from 1.
std::vector<TextItem> page_items(const Fixture& f, uint32_t page) {
  std::vector<TextItem> out;
  for (const auto& item : f.items) {
    if (item.page == page) out.push_back(item);
  }
  return out;
}

// The body size of each fixture: its most frequent font size.
float body_size_of(const std::string& file) {
  // The sizes are fixed per file, not measured, and the map is built once. at() throws
  // std::out_of_range for a file with no entry, so a new fixture needs a line here before
  // aligned_tables or DocumentSurvey can use it.
  static const std::map<std::string, float> sizes = {
      {"borderless_body.pdf", 10.0f}, {"small_font.pdf", 11.0f}, {"tagged_table.pdf", 10.0f}, {"toc.pdf", 10.9f},
      {"calendar.pdf", 11.0f},        {"newspaper.pdf", 9.0f},   {"shaded_table.pdf", 10.0f}, {"cell_boxes.pdf", 10.0f},
      {"page_background.pdf", 10.0f}, {"bar_charts.pdf", 9.0f},  {"side_by_side.pdf", 10.0f}};
  return sizes.at(file);
}

// Runs the strict alignment detector on one page's items, with the body size of the file and the
// text width measured from those same items.
std::vector<DetectedTable> aligned_tables(const Fixture& f, uint32_t page) {
  auto items = page_items(f, page);
  return find_table_regions_strict(items, body_size_of(f.file), false, page_text_width(items));
}

// Two independent detectors must agree on the same grid: the strict region finder and the column
// detector. The 24 held items are the 6 rows × 4 cells.
TEST(FixturePdfs, BorderlessTableInTheBodyFont) {
  Fixture f = load("borderless_body.pdf");
  const CellRows sales = {{"Region", "Q1", "Q2", "Q3"},    {"North", "12.5", "13.0", "14.1"},
                          {"South", "9.5", "9.9", "10.2"}, {"East", "11.0", "11.4", "12.8"},
                          {"West", "7.2", "8.1", "8.8"},   {"Central", "10.1", "10.0", "9.7"}};
  auto tables = aligned_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, sales);
  EXPECT_FALSE(tables[0].is_index);
  EXPECT_EQ(tables[0].item_indices.size(), 24u);  // the paragraphs around it stay text
  auto by_columns = detect_column_tables(page_items(f, 1), 1);
  ASSERT_TRUE(by_columns);
  EXPECT_EQ(by_columns->cells, sales);
}

// The header and row labels are set larger than the figures, and they must still join the figures
// in one 7 × 3 table.
TEST(FixturePdfs, SmallFontTableWithLargerHeaderAndRowLabels) {
  Fixture f = load("small_font.pdf");
  auto tables = aligned_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Crop", "2019", "2020"},
                                       {"Wheat", "1,204", "1,318"},
                                       {"Barley", "644", "702"},
                                       {"Oats", "212", "198"},
                                       {"Rye", "87", "91"},
                                       {"Maize", "2,410", "2,655"},
                                       {"Millet", "35", "41"}}));
}

// The cells come from the document's tagged table structure through detect_struct_tables, not from
// alignment.
TEST(FixturePdfs, TaggedTable) {
  Fixture f = load("tagged_table.pdf");
  ASSERT_EQ(f.structure.tagged_tables.size(), 1u);
  auto items = page_items(f, 1);
  auto tables = detect_struct_tables(items, f.structure.tagged_tables, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Part", "Material", "Count", "Weight"},
                                       {"Bracket", "Steel", "24", "1.8 kg"},
                                       {"Hinge", "Brass", "12", "0.4 kg"},
                                       {"Panel", "Aluminium", "6", "3.2 kg"},
                                       {"Gasket", "Rubber", "30", "0.1 kg"}}));
  // The generator keeps a tagged table that took at least half of the page's items.
  EXPECT_GE(2 * tables[0].item_indices.size(), items.size());
}

// For an index, table_to_markdown writes one line for each row that has text, so the 14 newlines
// mean 14 entries. Dots inside an entry cell stay in the text.
TEST(FixturePdfs, TableOfContentsIsAnIndex) {
  Fixture f = load("toc.pdf");
  auto tables = aligned_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_TRUE(tables[0].is_index);
  std::string text = table_to_markdown(tables[0]);
  EXPECT_TRUE(text.starts_with("1 Introduction\t2\n1.1 Background and scope . . .")) << text;
  EXPECT_NE(text.find("\n5 Conclusions\t8\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
}

// Passes the rectangles of every page, together with the page number, to the rectangle detector.
RectTables rect_tables_of(const Fixture& f, uint32_t page) {
  return detect_rect_tables(page_items(f, page), f.rects, page);
}

// The same month is checked three ways: by text alignment, by the day boxes grouped with their
// text, and by the rectangle detector over all of the page's rectangles.
TEST(FixturePdfs, CalendarMonth) {
  Fixture f = load("calendar.pdf");
  const CellRows month = {{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
                          {"", "", "", "", "1", "2", "3"},
                          {"4", "5", "6", "7", "8", "9", "10"},
                          {"11", "12", "13", "14", "15", "16", "17"},
                          {"18", "19", "20", "21", "22", "23", "24"},
                          {"25", "26", "27", "28", "29", "30", "31"}};
  auto tables = aligned_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, month);

  // The day boxes as one group (the page background left out), with the text around them.
  std::vector<PdfRect> boxes;
  // The sentinels ensure the first kept box sets all four bounds.
  float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
  for (const PdfRect& r : f.rects) {
    // Keeps page-1 rectangles at least 5 points across both ways, using absolute sizes because
    // widths and heights may be negative. A rectangle whose x and y are both under 5 is taken as
    // the page background and skipped.
    if (r.page != 1 || std::fabs(r.width) < 5 || std::fabs(r.height) < 5 || (r.x < 5 && r.y < 5)) continue;
    boxes.push_back(r);
    x0 = std::min(x0, r.x);
    x1 = std::max(x1, r.x + r.width);
    y0 = std::min(y0, r.y);
    y1 = std::max(y1, r.y + r.height);
  }
  // 42 boxes are 6 rows × 7 weekday columns, the header row included.
  ASSERT_EQ(boxes.size(), 42u);
  std::vector<TextItem> group;
  for (const TextItem& item : page_items(f, 1)) {
    // An item joins the group when its origin lies within 15 points of the boxes' bounding box, so
    // text just outside the grid is offered to table_from_item_group as well.
    if (item.x >= x0 - 15 && item.x <= x1 + 15 && item.y >= y0 - 15 && item.y <= y1 + 15) group.push_back(item);
  }
  auto grid = table_from_item_group(group, boxes);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cells, month);
  // One column position for each weekday.
  EXPECT_EQ(grid->column_positions.size(), 7u);

  // The page's white background is one of the page's rectangles: its edges open no row above
  // the days that would take the title.
  RectTables drawn = rect_tables_of(f, 1);
  ASSERT_EQ(drawn.tables.size(), 1u);
  EXPECT_EQ(drawn.tables[0].cells, month);
}

// More than 300 items confirms that the page really loaded. The CapturedLog is created before the
// detector call whose log line it checks afterwards.
TEST(FixturePdfs, NewspaperPageStaysProse) {
  Fixture f = load("newspaper.pdf");
  ASSERT_GT(page_items(f, 1).size(), 300u);
  testpages::CapturedLog log;
  EXPECT_TRUE(aligned_tables(f, 1).empty());
  // Its four columns do line up; the hyphenated line ends give the prose away.
  EXPECT_TRUE(log.contains("  validation 9 fail: paragraph content")) << log.text();
  EXPECT_FALSE(detect_column_tables(page_items(f, 1), 1));
}

// The rectangle tables of a page, with the page's items as the detector's list.
TEST(FixturePdfs, ShadedHeaderAndStripedRows) {
  // Here the rectangle detector must find exactly one table and no chart hint.
  Fixture f = load("shaded_table.pdf");
  testpages::CapturedLog log;
  RectTables found = rect_tables_of(f, 1);
  ASSERT_EQ(found.tables.size(), 1u) << log.text();
  EXPECT_EQ(found.tables[0].cells, (CellRows{{"Country", "Capital", "Population", "Area"},
                                             {"France", "Paris", "68.2", "551,695"},
                                             {"Spain", "Madrid", "48.1", "505,990"},
                                             {"Italy", "Rome", "58.9", "301,340"},
                                             {"Poland", "Warsaw", "36.8", "312,696"},
                                             {"Greece", "Athens", "10.4", "131,957"},
                                             {"Norway", "Oslo", "5.5", "385,207"}}));
  // 28 is the 7 × 4 grid, which the log line below confirms as fully filled.
  EXPECT_EQ(found.tables[0].item_indices.size(), 28u);  // the paragraphs around it stay text
  EXPECT_TRUE(found.hints.empty());
  EXPECT_TRUE(log.contains("  grid: 7x4 = 28 cells, 28 filled, ratio=1.00")) << log.text();
}

// Each wrapped description must come out as one cell, its lines joined by single spaces.
TEST(FixturePdfs, CellBoxesWithWrappedDescriptions) {
  Fixture f = load("cell_boxes.pdf");
  RectTables found = rect_tables_of(f, 1);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].cells,
            (CellRows{{"Code", "Item", "Description"},
                      {"P-100", "Hinge",
                       "Steel hinge for the main door, zinc plated, supplied with six countersunk screws and a paper "
                       "drilling template."},
                      {"P-205", "Latch", "Spring latch with a brass strike plate."},
                      {"P-310", "Gasket",
                       "Rubber gasket that seals the lower edge of the cabinet door against dust and water; cut it to "
                       "length with a sharp knife before fitting it into the channel of the frame."},
                      {"P-415", "Handle", "Aluminium pull handle, 128 mm centres."}}));
}

// The log must report one origin-anchored background rectangle left out of clustering. The same
// rectangles must yield no chart hint either.
TEST(FixturePdfs, TableOverAFullPageBackground) {
  Fixture f = load("page_background.pdf");
  testpages::CapturedLog log;
  RectTables found = rect_tables_of(f, 1);
  EXPECT_TRUE(log.contains("page 1: 1 origin-anchored page-bg rects excluded from clustering")) << log.text();
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].cells, (CellRows{{"Branch", "Weekdays", "Saturday", "Sunday"},
                                             {"Central", "9-20", "10-18", "12-17"},
                                             {"Harbour", "10-18", "10-14", "closed"},
                                             {"Hillside", "9-17", "9-13", "closed"},
                                             {"Market", "8-19", "10-16", "11-15"},
                                             {"Riverside", "10-19", "10-17", "closed"},
                                             {"University", "8-22", "9-20", "10-20"}}));
  EXPECT_TRUE(rect_table_hints(page_items(f, 1), f.rects, 1).empty());
}

// Both pages are charts drawn with rectangles: the detector must give no table and exactly one
// hint box per page. plots is indexed by page - 1.
TEST(FixturePdfs, BarChartsGiveHintsAndNoTable) {
  Fixture f = load("bar_charts.pdf");
  const HintBox plots[] = {{80, 400, 540, 650}, {150, 350, 550, 650}};
  for (uint32_t page : {1u, 2u}) {
    RectTables found = rect_tables_of(f, page);
    EXPECT_TRUE(found.tables.empty()) << page;
    EXPECT_EQ(rect_table_hints(page_items(f, page), f.rects, page), std::vector<HintBox>{plots[page - 1]}) << page;
  }
}

// 42 items are 7 × 2 accuracy cells plus 7 × 4 ranking cells.
TEST(FixturePdfs, TablesSideBySideComeOutApart) {
  Fixture f = load("side_by_side.pdf");
  const CellRows accuracy = {{"Method", "Accuracy"},          {"Boost", "0.676 ± 0.074"}, {"Kernel", "0.754 ± 0.054"},
                             {"Metric", "0.793 ± 0.033"},     {"Bag-C", "0.672 ± 0.013"}, {"Bag-CM", "0.715 ± 0.032"},
                             {"Ours", "0.832 ± 0.029"}};
  const CellRows ranking = {{"Method", "Hamming", "One-error", "Coverage"}, {"Boost", "0.282", "0.584", "5.974"},
                            {"Kernel", "0.271", "0.581", "5.993"},          {"Metric", "0.243", "0.575", "5.512"},
                            {"Bag-C", "0.275", "0.580", "5.823"},           {"Bag-CM", "0.270", "0.562", "5.675"},
                            {"Ours", "0.207", "0.512", "4.760"}};
  auto tables = aligned_tables(f, 1);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].cells, accuracy);
  EXPECT_EQ(tables[1].cells, ranking);
  // Every item of the joined grid stays in one of the two tables; the captions stay text.
  EXPECT_EQ(tables[0].item_indices.size() + tables[1].item_indices.size(), 42u);
}

// Runs the whole document pipeline on each file and compares the pages reported as holding tables.
// toc.pdf expects none, even though TableOfContentsIsAnIndex finds an index region on its page 1.
TEST(FixturePdfs, DocumentSurvey) {
  struct Case {
    const char* file;
    std::vector<uint32_t> table_pages;
  };
  const Case cases[] = {{"borderless_body.pdf", {1}}, {"toc.pdf", {}},           {"newspaper.pdf", {}},
                        {"calendar.pdf", {1}},        {"shaded_table.pdf", {1}}, {"cell_boxes.pdf", {1}},
                        {"page_background.pdf", {1}}, {"bar_charts.pdf", {}}};
  for (const auto& c : cases) {
    Fixture f = load(c.file);
    // Chart regions keep their labels away from the text detectors.
    std::map<uint32_t, std::vector<HintBox>> charts;
    // The hint boxes of a page are computed once, when the first item of that page is met.
    for (const TextItem& item : f.items) {
      if (!charts.contains(item.page))
        charts[item.page] = rect_table_hints(page_items(f, item.page), f.rects, item.page);
    }
    DocumentTableServices services;
    services.body_size = body_size_of(c.file);
    services.rect_tables = rect_tables_on_items;
    // An item is near a chart when its origin lies inside one of its page's hint boxes, widened by
    // 10 points on each side except y0, which is widened by 20. The lambda captures charts by
    // reference, so the map must live past detect_document_tables, as it does inside this loop
    // body.
    services.near_hint_box = [&](const TextItem& item) {
      const auto& boxes = charts[item.page];
      return std::any_of(boxes.begin(), boxes.end(), [&](const HintBox& b) {
        return item.x >= b.x0 - 10 && item.x <= b.x1 + 10 && item.y >= b.y0 - 20 && item.y <= b.y1 + 10;
      });
    };
    // rect_tables_on_items is handed in as the rectangle detector, and body_size is the same fixed
    // size used by aligned_tables.
    auto pages = detect_document_tables(f.items, f.items, f.rects, f.lines, services);
    EXPECT_EQ(pages.table_pages, c.table_pages) << c.file;
  }
}

}  // namespace
}  // namespace pagewright::tables
