// The ruled-line detector on PDFs made by LibreOffice, LaTeX and ReportLab (sources in
// testdata/make_ruled_fixtures.sh), the extractor's clean-up it feeds and the document pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "loader/document.h"
#include "tables/detect_lines.h"
#include "tables/document_tables.h"
#include "tables/line_hints.h"
#include "tables/ruled_cleanup.h"
#include "tables/table_log.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;

std::string testdata(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<PdfDocument> open(const std::string& name) {
  auto loaded = loader::load_pdf(testdata(name), std::nullopt);
  EXPECT_TRUE(loaded) << name;
  return loaded ? std::move(loaded->document) : nullptr;
}

// With the default, empty finder the extractor runs without the ruled-table clean-up;
// ExtractorClearsUnderlinesInsideRuledTables compares this against a run that has one.
ExtractedContent extract(PdfDocument& doc, const extractor::RuledTableFinder& finder = {}) {
  auto content =
      extractor::extract_pages(doc, fonts::collect_font_cmaps(doc), std::nullopt, false, std::nullopt, finder);
  // A failed extraction yields empty content, so a test fails at its own size or cell assertions
  // instead of dereferencing an empty optional.
  EXPECT_TRUE(content);
  return content ? std::move(*content) : ExtractedContent{};
}

struct Page {
  std::vector<TextItem> items;
  std::vector<PdfLine> lines;
  std::vector<PdfRect> rects;
};

// Copies keep the content's order, so the item_indices a detector returns for this page index into
// `items` here, not into the document-wide list; the tests look items up through page_of for that
// reason.
Page page_of(const ExtractedContent& content, uint32_t page) {
  Page out;
  for (const auto& i : content.items) {
    if (i.page == page) out.items.push_back(i);
  }
  for (const auto& l : content.lines) {
    if (l.page == page) out.lines.push_back(l);
  }
  for (const auto& r : content.rects) {
    if (r.page == page) out.rects.push_back(r);
  }
  return out;
}

// `doc` is null when loading failed, and `content` then stays default-constructed.
struct Fixture {
  std::unique_ptr<PdfDocument> doc;
  ExtractedContent content;
};

// Extraction is skipped when the file did not load, leaving empty content; the caller's ASSERT_EQ
// on the table count then stops the test.
Fixture load(const std::string& name) {
  Fixture f;
  f.doc = open(name);
  if (f.doc) f.content = extract(*f.doc);
  return f;
}

// Runs the line detector directly on one page's items and lines. No rectangles are passed, and
// neither the extractor's finder nor the document pass is involved.
std::vector<DetectedTable> ruled_tables(const Fixture& f, uint32_t page) {
  Page p = page_of(f.content, page);
  return detect_lines(p.items, p.lines, page);
}

// Five rows of four cells: 20 cells in all, which GridWithAllBorders matches against one text item
// per cell.
const CellRows kSupplies = {{"Item", "Qty", "Unit price", "Total"},
                            {"Pencils", "12", "0.40", "4.80"},
                            {"Notebooks", "5", "2.10", "10.50"},
                            {"Erasers", "8", "0.25", "2.00"},
                            {"Folders", "3", "1.20", "3.60"}};

TEST(RuledFixtures, GridWithAllBorders) {
  Fixture f = load("ruled_grid.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, kSupplies);
  EXPECT_EQ(tables[0].column_positions.size(), 5u);
  EXPECT_EQ(tables[0].row_positions.size(), 5u);
  // The paragraphs above and below stay text.
  EXPECT_EQ(tables[0].item_indices.size(), 20u);
  EXPECT_EQ(page_of(f.content, 1).items.size(), 22u);
  EXPECT_FALSE(tables[0].is_index);
}

TEST(RuledFixtures, TopHeaderAndBottomRulesOnly) {
  Fixture f = load("ruled_header.pdf");
  // The log captures only while it lives, so it must exist before the detector runs. In
  // LatexBooktabs it is created after page 1, so only page 2's messages are checked there.
  CapturedLog log;
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Country", "Capital", "Population", "Area"},
                                       {"France", "Paris", "68.0 m", "551,695 km"},
                                       {"Spain", "Madrid", "48.6 m", "505,990 km"},
                                       {"Italy", "Rome", "58.9 m", "301,340 km"},
                                       {"Poland", "Warsaw", "36.8 m", "312,696 km"}}));
  // Three rules, matching the test's name: one above the header, one under it and one under the
  // last row.
  EXPECT_TRUE(log.contains("accepted text-anchor rule table 5x4 from 3 rules", kLinesTarget)) << log.text();
}

const CellRows kYields = {{"Plot", "Treatment", "Yield", "Moisture"},
                          {"North", "Irrigated", "7.4 t", "14.2%"},
                          {"South", "Dry", "5.1 t", "11.8%"},
                          {"East", "Irrigated", "6.9 t", "13.5%"},
                          {"West", "Mulched", "6.2 t", "12.9%"}};

TEST(RuledFixtures, LatexBooktabs) {
  Fixture f = load("booktabs.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, kYields);
  // Set tightly, a third of its words fill their columns: read as text running across them
  // by its header's anchors, but the whitespace down its body parts the columns.
  CapturedLog log;
  auto compact = ruled_tables(f, 2);
  ASSERT_EQ(compact.size(), 1u);
  EXPECT_EQ(compact[0].cells, kYields);
  // The rejected candidate is one reading of the page. The detector still goes on to return a
  // table with the same cells as page 1.
  EXPECT_TRUE(log.contains("detect_lines p2: rejected unbounded text-anchor candidate (5 rows, 9 wide of 20 items)"))
      << log.text();
}

// Four ruled tables of one page: two fully ruled grids whose cells wrap over up to four lines
// and, between them, two boxed tables ruled only under their headers, one after the other.
TEST(RuledFixtures, WrappedCellsAndStackedBoxedTables) {
  Fixture f = load("ruled_multiline.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[0].cells[2],
            (std::vector<std::string>{"Minor point sources", "Bakeries, crematoria and asphalt plants",
                                      "Less than 100 tons per year in total", "Registration"}));
  EXPECT_EQ(tables[0].cells.size(), 5u);
  EXPECT_EQ(tables[1].cells, (CellRows{{"Category", "Breaches"},
                                       {"Area sources", "14"},
                                       {"Minor point sources", "6"},
                                       {"Major sources", "2"}}));
  EXPECT_EQ(tables[2].cells,
            (CellRows{{"Category", "Fines", "Total (EUR)"}, {"Area sources", "9", "4,500"}, {"Major sources", "2", "60,000"}}));
  EXPECT_EQ(tables[3].cells.front(), (std::vector<std::string>{"Item", "Description"}));
  EXPECT_EQ(tables[3].cells.size(), 5u);
  // The paragraphs between the tables stay text.
  for (const auto& t : tables) {
    // Indices are positions in the page's own item list. No item that any of the four tables
    // claims may contain the paragraph text between them.
    for (size_t i : t.item_indices) EXPECT_EQ(page_of(f.content, 1).items[i].text.find("Fines were"), std::string::npos);
  }
}

// Statistical tables framed by rules with no rules between their body rows: one row per line,
// section rows apart, group labels over the first of their columns.
TEST(RuledFixtures, FramedStatisticalTables) {
  Fixture f = load("framed_statistics.pdf");
  auto first = ruled_tables(f, 1);
  ASSERT_EQ(first.size(), 2u);
  // A group label fills only the first column it heads; the columns after it stay empty, as do the
  // value cells of section rows such as "Public schools".
  EXPECT_EQ(first[0].cells, (CellRows{{"Statistic", "Lead time (years)", "", "", "", "", ""},
                                      {"", "1", "2", "3", "4", "5", "6"},
                                      {"Public schools", "", "", "", "", "", ""},
                                      {"Enrollment, all grades", "0.3", "0.6", "0.8", "1.1", "1.3", "1.4"},
                                      {"Elementary grades", "0.3", "0.6", "1.0", "1.3", "1.4", "1.6"},
                                      {"Secondary grades", "0.4", "0.7", "0.9", "1.1", "1.2", "1.5"},
                                      {"High school graduates", "1.0", "1.0", "1.5", "1.6", "1.5", "2.0"},
                                      {"Current expenditures per pupil in fall enrollment", "1.3", "2.1", "2.0", "2.0",
                                       "2.9", "3.6"},
                                      {"Private schools", "", "", "", "", "", ""},
                                      {"Enrollment, all grades", "3.4", "4.6", "3.7", "7.2", "7.7", "10.6"},
                                      {"High school graduates", "0.9", "0.9", "1.6", "2.8", "5.0", "6.2"}}));
  // Its rules are drawn in two pieces, parted at the gap after the first column.
  EXPECT_EQ(first[1].cells, (CellRows{{"Source", "Year of data", "", "", ""},
                                      {"", "2007\u201308", "2008\u201309", "2009\u201310", "2010\u201311"},
                                      {"", "Enrollment, in thousands", "", "", ""},
                                      {"Actual", "49,293", "49,266", "49,373", "49,484"},
                                      {"", "Projected enrollment, in thousands", "", "", ""},
                                      {"Projections to 2017", "49,644", "49,825", "50,067", "50,353"},
                                      {"Projections to 2018", "49,470", "49,623", "49,788", "50,034"},
                                      {"Projections to 2019", "\u2014", "49,265", "49,312", "49,386"}}));
  // The header stands above the rule under it; there is no rule over it.
  auto second = ruled_tables(f, 2);
  ASSERT_EQ(second.size(), 1u);
  // With no rule over the header, the header row comes from the text above the first rule.
  EXPECT_EQ(second[0].cells.front(), (std::vector<std::string>{"Variable", "Assumption"}));
  EXPECT_EQ(second[0].cells[5], (std::vector<std::string>{"Economic assumptions", ""}));
  EXPECT_EQ(second[0].cells.size(), 8u);
}

TEST(RuledFixtures, GridRuledCellByCell) {
  Fixture f = load("cell_rules.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  // 22 rows come out only if the per-row column pieces are joined into whole column rules.
  EXPECT_EQ(tables[0].cells.size(), 22u);
  EXPECT_EQ(tables[0].cells[0], (std::vector<std::string>{"No.", "Structure", "Road", "Span (ft)", "Built", "Condition",
                                                          "Next visit"}));
  EXPECT_EQ(tables[0].cells[4][1], "Box culvert under Spring Brook");
}

TEST(RuledFixtures, StackedTablesSplitAtTheirCaption) {
  Fixture f = load("stacked_tables.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"River", "Source", "Mouth", "Length"},
                                       {"Danube", "Black Forest", "Black Sea", "2,850 km"},
                                       {"Rhine", "Alps", "North Sea", "1,233 km"},
                                       {"Elbe", "Krkonose", "North Sea", "1,094 km"}}));
  EXPECT_EQ(tables[1].cells, (CellRows{{"Lake", "Country", "Depth", "Area"},
                                       {"Ladoga", "Russia", "230 m", "17,700 km"},
                                       {"Vanern", "Sweden", "106 m", "5,650 km"},
                                       {"Geneva", "Switzerland", "310 m", "580 km"},
                                       {"Garda", "Italy", "346 m", "370 km"}}));
  // std::set_intersection requires both index lists in ascending order; an empty intersection
  // means no item is shared by the two tables.
  std::vector<size_t> shared;
  std::set_intersection(tables[0].item_indices.begin(), tables[0].item_indices.end(), tables[1].item_indices.begin(),
                        tables[1].item_indices.end(), std::back_inserter(shared));
  EXPECT_TRUE(shared.empty());
  // 4 rows x 4 columns plus 5 rows x 4 columns gives 16 + 20 = 36 items, one per cell. The caption
  // between the tables therefore belongs to neither.
  EXPECT_EQ(tables[0].item_indices.size() + tables[1].item_indices.size(), 36u);
}

TEST(RuledFixtures, PageFrameAndRuledPaperAreNoTables) {
  Fixture frame = load("page_frame.pdf");
  CapturedLog log;
  EXPECT_TRUE(ruled_tables(frame, 1).empty());
  // The frame's rejection reason is checked, not just the empty result, so a rejection for another
  // cause would fail here.
  EXPECT_TRUE(
      log.contains("detect_lines p1: rejected \u2014 page-spanning frame (540\u00d7720, 3 h + 3 v)", kLinesTarget))
      << log.text();
  Fixture paper = load("ruled_paper.pdf");
  // Asserting the 31 extracted lines first shows that the empty result below comes from the
  // detector's rejection, not from missing input.
  ASSERT_EQ(page_of(paper.content, 1).lines.size(), 31u);
  EXPECT_TRUE(ruled_tables(paper, 1).empty());
}

TEST(RuledFixtures, TimetableIsAHintNotAGrid) {
  Fixture f = load("timetable.pdf");
  CapturedLog log;
  EXPECT_TRUE(ruled_tables(f, 1).empty());
  // 8 x 29 edges are too many for a grid, so the detector returns nothing. The same lines still
  // yield a hint box below.
  EXPECT_TRUE(log.contains("detect_lines p1: rejected \u2014 too many edges (8x29)")) << log.text();
  // Its 29 column rules mark the grid, 20 units around it, for the Markdown generation.
  Page p = page_of(f.content, 1);
  EXPECT_EQ(line_table_hints(p.lines, p.rects, 1), (std::vector<HintBox>{{16, 400, 775.5f, 552}}));
}

TEST(RuledFixtures, LandscapeTableOnAPortraitPage) {
  Fixture f = load("landscape_table.pdf");
  auto tables = ruled_tables(f, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Station", "Jan", "Feb", "Mar", "Apr", "May", "Jun"},
                                       {"Aberdeen", "87", "64", "66", "55", "59", "58"},
                                       {"Bristol", "92", "63", "60", "56", "60", "52"},
                                       {"Cardiff", "138", "98", "93", "66", "77", "69"},
                                       {"Dover", "70", "51", "47", "48", "46", "45"}}));
}

// Reports the underline flag of the first item on the page with exactly this text. A missing item
// records a failure and returns false, so an EXPECT_FALSE on the result cannot pass silently.
bool underlined(const ExtractedContent& content, uint32_t page, const std::string& text) {
  for (const auto& i : content.items) {
    if (i.page == page && i.text == text) return i.underline;
  }
  ADD_FAILURE() << text << " not on page " << page;
  return false;
}

TEST(RuledFixtures, ExtractorClearsUnderlinesInsideRuledTables) {
  auto grid = open("ruled_grid.pdf");
  ASSERT_TRUE(grid);
  // The same document is extracted twice. Without a finder, "Notebooks" on page 2 keeps its
  // underline.
  EXPECT_TRUE(underlined(extract(*grid), 2, "Notebooks"));
  // A finder with no rectangle detector runs only the line stage, and the line stage alone is
  // enough to clear the underline.
  EXPECT_FALSE(underlined(extract(*grid, ruled_table_finder()), 2, "Notebooks"));
}

TEST(RuledFixtures, FinderAsksTheRectangleDetectorOnlyWithRectangles) {
  std::vector<TextItem> items = {testpages::item("a", 10, 10, 5)};
  std::vector<PdfRect> rects = {testpages::rect(0, 0, 50, 50)};
  size_t asked = 0;
  // The stub counts its calls and returns one table with item index 0. This shows the finder
  // forwards each table's indices unchanged.
  auto finder = ruled_table_finder([&](std::span<const TextItem>, std::span<const PdfRect>, uint32_t) {
    ++asked;
    return std::vector<DetectedTable>{make_table({}, {}, {{"x"}}, {0})};
  });
  // With rectangles present and an empty line list, only the rectangle stage contributes a table.
  auto found = finder(items, rects, {}, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].item_indices, (std::vector<size_t>{0}));
  // Without rectangles the rectangle detector is not asked. With no lines the line stage is
  // skipped too, so the result is empty and `asked` stays at 1.
  EXPECT_TRUE(finder(items, {}, {}, 1).empty());
  EXPECT_EQ(asked, 1u);
}

TEST(RuledFixtures, DocumentPassAsksTheRuledDetector) {
  struct Case {
    const char* file;
    std::vector<uint32_t> pages;
    size_t ruled_tables;
  };
  // ruled_grid.pdf has one ruled table on each of pages 1 and 2, hence 2 tables on 2 pages. Ruled
  // paper gives neither pages nor tables.
  const Case cases[] = {{"ruled_grid.pdf", {1, 2}, 2}, {"stacked_tables.pdf", {1}, 2}, {"ruled_paper.pdf", {}, 0}};
  for (const auto& c : cases) {
    Fixture f = load(c.file);
    // Declared inside the loop, so each file's count starts at zero.
    size_t found = 0;
    DocumentTableServices services;
    services.body_size = 10;
    // The hook wraps the real detector and counts what it returns. This checks both that the
    // document pass calls it and how many tables it found.
    services.line_tables = [&](std::span<const TextItem> items, std::span<const PdfLine> lines, uint32_t page) {
      auto tables = detect_lines(items, lines, page);
      found += tables.size();
      return tables;
    };
    auto pages = detect_document_tables(f.content.items, f.content.items, f.content.rects, f.content.lines, services);
    EXPECT_EQ(pages.table_pages, c.pages) << c.file;
    EXPECT_EQ(found, c.ruled_tables) << c.file;
  }
}

}  // namespace
}  // namespace pagewright::tables
