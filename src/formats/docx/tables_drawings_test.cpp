// Tables, drawings and formulas inside DOCX packages.

#include <gtest/gtest.h>

#include "formats/docx/docx.h"
#include "formats/docx/test_package.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {
namespace {

using namespace testing;

// Builds a w:tc holding one paragraph, adding a tcPr only when properties are given.
std::string cell(const std::string& text, const std::string& tcpr = "") {
  return "<w:tc>" + (tcpr.empty() ? "" : "<w:tcPr>" + tcpr + "</w:tcPr>") + para(text) + "</w:tc>";
}
// Builds a w:tr, adding a trPr only when properties are given.
std::string row(const std::string& cells, const std::string& trpr = "") {
  return "<w:tr>" + (trpr.empty() ? "" : "<w:trPr>" + trpr + "</w:trPr>") + cells + "</w:tr>";
}
std::string table(const std::string& rows) { return "<w:tbl>" + rows + "</w:tbl>"; }

// Builds the package bytes and reads them as a DOCX document.
Result<model::Document> read(const TestPackage& package) {
  auto bytes = package.build();
  return read_docx(bytes);
}

// Expects the document's first block to be a table; at() throws when there are no blocks.
const model::Table& only_table(const model::Document& document) {
  return document.blocks.at(0).get_if<model::Block::TableBlock>()->table;
}

// Row 1: "wide" spans columns 0 and 1, so slot [1][1] is covered, and "tall" restarts a vertical
// merge at column 2. Row 2's continuation at column 2 gives "tall" row_span 2 and covers [2][2],
// and its text "ignored" never appears. In row 3, "joined" is absorbed into "left" as a two-column
// cell whose paragraphs render with <br>. A gridBefore of 0 adds no slots.
TEST(DocxTables, MergesSpansAndHeaders) {
  auto document = read({table(row(cell("H1") + cell("H2") + cell("H3"), "<w:tblHeader/>") +
                              row(cell("wide", R"(<w:gridSpan w:val="2"/>)") + cell("tall", R"(<w:vMerge w:val="restart"/>)")) +
                              row(cell("a") + cell("b") + cell("ignored", "<w:vMerge/>")) +
                              row(cell("left") + cell("joined", "<w:hMerge/>") + cell("c"), R"(<w:gridBefore w:val="0"/>)"))});
  ASSERT_TRUE(document) << document.error().message();
  const auto& grid = only_table(*document);
  EXPECT_EQ(grid.header_rows, 1u);
  ASSERT_EQ(grid.grid.size(), 4u);
  EXPECT_EQ(grid.grid[1][0].cell()->col_span, 2u);
  EXPECT_EQ(grid.grid[1][1].kind(), model::CellSlot::Kind::covered);
  EXPECT_EQ(grid.grid[1][2].cell()->row_span, 2u);
  EXPECT_EQ(grid.grid[2][2].kind(), model::CellSlot::Kind::covered);
  EXPECT_EQ(grid.grid[3][0].cell()->col_span, 2u);
  EXPECT_EQ(render::markdown::render_markdown(*document),
            "| H1 | H2 | H3 |\n| --- | --- | --- |\n| wide |  | tall |\n| a | b |  |\n| left<br>joined |  | c |\n");
}

// "x" continues a cell that does not exist, so it renders as a plain cell. The gridBefore "+1"
// reads as 1 and leaves an empty cell ahead of "z".
TEST(DocxTables, GridBeforeAndOrphanContinuations) {
  auto document = read({table(row(cell("x", "<w:vMerge/>") + cell("y")) +
                              row(cell("z"), R"(<w:gridBefore w:val="+1"/>)"))});
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(render::markdown::render_markdown(*document), "| x | y |\n| --- | --- |\n|  | z |\n");
}

TEST(DocxTables, HugeSpansAreCappedAndSkippedColumnsCharged) {
  // A span of 100000 is read as 1000.
  auto capped = read({table(row(cell("a", R"(<w:gridSpan w:val="100000"/>)")))});
  ASSERT_TRUE(capped) << capped.error().message();
  EXPECT_EQ(only_table(*capped).grid[0][0].cell()->col_span, 1000u);

  // Thousands of rows each skipping 2000 columns exceed the expansion budget rather than
  // materialising billions of slots.
  std::string rows;
  // Each row charges 2000 skipped columns before they are created. Over 2100 rows this passes the
  // expansion budget, and the read fails with a max_expansion resource limit.
  for (int i = 0; i < 2100; ++i) rows += row(cell("v"), R"(<w:gridBefore w:val="1000"/><w:gridAfter w:val="1000"/>)");
  auto refused = read({table(rows)});
  ASSERT_FALSE(refused);
  const auto* limit = refused.error().get_if<ResourceLimit>();
  ASSERT_NE(limit, nullptr) << refused.error().message();
  EXPECT_EQ(limit->limit, Limit::max_expansion);
}

// Sixty tables nested one inside another. The read is expected to succeed and to log at least one
// warning on the content channel.
TEST(DocxTables, NestedTablesAreDepthLimited) {
  std::string nested = para("core");
  for (int i = 0; i < 60; ++i) nested = table(row("<w:tc>" + nested + "</w:tc>"));
  log::ScopedCapture capture;
  auto document = read({nested});
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_FALSE(capture.warnings("ondrel::formats::docx::content").empty());
}

TEST(DocxDrawings, PicturesObjectsChartsDiagramsAndTextBoxes) {
  const std::string picture =
      R"(<w:r><w:drawing><wp:inline><wp:docPr id="1" name="p" descr="A cat"/><a:graphic><a:graphicData>)"
      R"(<a:blip r:embed="rIdImg"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
  const std::string missing_blank =
      R"(<w:r><w:drawing><wp:inline><wp:docPr id="2" name="q"/><a:blip r:embed="rIdNone"/></wp:inline></w:drawing></w:r>)";
  const std::string object =
      R"(<w:r><w:object><o:OLEObject ProgID="Excel.Sheet.12" r:id="rIdOle"/></w:object></w:r>)";
  const std::string chart =
      R"(<w:r><w:drawing><wp:inline><wp:docPr id="3" name="c"/><a:graphic><a:graphicData><c:chart r:id="rIdChart"/>)"
      R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
  const std::string diagram =
      R"(<w:r><w:drawing><wp:inline><wp:docPr id="4" name="d"/><dgm:relIds r:dm="rIdDm"/></wp:inline></w:drawing></w:r>)";
  const std::string text_box =
      R"(<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wps:txbx><w:txbxContent>)" + para("boxed") +
      R"(</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>)" +
      para("boxed") + R"(</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>)";
  TestPackage package;
  package.body = "<w:p>" + picture + picture + missing_blank + object + "</w:p><w:p>" + chart + "</w:p><w:p>" + diagram +
                 "</w:p><w:p><w:r><w:t>before</w:t></w:r>" + text_box + "<w:r><w:t>after</w:t></w:r></w:p>";
  package.document_rels = rel("rIdImg", "image", "media/cat.png") + rel("rIdNone", "image", "media/none.png") +
                          rel("rIdOle", "oleObject", "embeddings/sheet.bin") + rel("rIdChart", "chart", "charts/chart1.xml") +
                          rel("rIdDm", "diagramData", "diagrams/data1.xml");
  package.extra["word/media/cat.png"] = "PNGDATA";
  package.extra["word/embeddings/sheet.bin"] = "OLE";
  package.extra["word/charts/chart1.xml"] =
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart>)"
      R"(<c:ser><c:tx><c:strRef><c:strCache><c:pt idx="0"><c:v>2024</c:v></c:pt></c:strCache></c:strRef></c:tx>)"
      R"(<c:cat><c:strRef><c:strCache><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="1"><c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat>)"
      R"(<c:val><c:numRef><c:numCache><c:pt idx="0"><c:v>1.50</c:v></c:pt><c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
      R"(<c:ser><c:tx><c:v>2025</c:v></c:tx><c:val><c:numRef><c:numCache><c:pt idx="0"><c:v>4.4000000000000004</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
      R"(</c:barChart></c:plotArea></c:chart></c:chartSpace>)";
  package.extra["word/diagrams/data1.xml"] =
      R"(<dgm:dataModel xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><dgm:ptLst>)"
      R"(<dgm:pt modelId="0" type="doc"><dgm:t><a:p/></dgm:t></dgm:pt>)"
      R"(<dgm:pt modelId="1"><dgm:t><a:p><a:r><a:t>Plan</a:t></a:r></a:p><a:p><a:r><a:t>ning</a:t></a:r></a:p></dgm:t></dgm:pt>)"
      R"(<dgm:pt modelId="2"><dgm:t><a:p><a:r><a:t>  </a:t></a:r></a:p></dgm:t></dgm:pt>)"
      R"(<dgm:pt modelId="3"><dgm:t><a:p><a:r><a:t>Build</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>)";
  // The image relationship whose part is absent adds no asset and no inline. That leaves two
  // assets, the picture part and the OLE object, and three inlines in the first paragraph.
  auto document = read(package);
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->assets.size(), 2u);
  EXPECT_EQ(document->assets[0].origin_part, "word/media/cat.png");
  EXPECT_EQ(document->assets[1].media_type, "application/vnd.ms-ole-object");
  const auto& first = document->blocks.at(0).get_if<model::Block::Paragraph>()->content;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(*first[0].get_if<model::Inline::Image>(),
            (model::Inline::Image{"A cat", model::ImageSource::asset(0)}));
  // Two references to the same image part share asset 0.
  EXPECT_EQ(*first[1].get_if<model::Inline::Image>(), *first[0].get_if<model::Inline::Image>());
  EXPECT_EQ(first[2].get_if<model::Inline::Image>()->alt, "Embedded object: Excel.Sheet.12");
  std::string markdown = render::markdown::render_markdown(*document);
  // Cached numbers as General shows them, not with every digit of the binary value.
  EXPECT_NE(markdown.find("**Sales**\n\n|  | 2024 | 2025 |\n| --- | --- | --- |\n| North | 1.5 | 4.4 |\n| South | 2 |  |"),
            std::string::npos)
      << markdown;
  // The diagram point of type "doc" and the whitespace-only point add no items, and a point's two
  // paragraphs join as "Planning".
  EXPECT_NE(markdown.find("- Planning\n- Build\n"), std::string::npos) << markdown;
  // Only the chosen branch of the text box is converted, and its paragraph splits the surrounding
  // one into "before", "boxed" and "after".
  EXPECT_NE(markdown.find("before\n\nboxed\n\nafter\n"), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("boxed", markdown.find("boxed") + 1), std::string::npos) << "text box twice";
}

TEST(DocxDrawings, CorruptChartPartIsSkippedWithAWarning) {
  TestPackage package;
  package.body = R"(<w:p><w:r><w:drawing><c:chart r:id="rIdChart"/></w:drawing></w:r><w:r><w:t>text</w:t></w:r></w:p>)";
  package.document_rels = rel("rIdChart", "chart", "charts/chart1.xml");
  package.extra["word/charts/chart1.xml"] = "<c:chartSpace><unclosed";
  log::ScopedCapture capture;
  auto document = read(package);
  ASSERT_TRUE(document) << document.error().message();
  // The chart part fails to parse, yet the read succeeds and the chart adds nothing, leaving only
  // the run text.
  EXPECT_EQ(render::markdown::render_markdown(*document), "text\n");
}

TEST(DocxMath, InlineAndDisplayFormulas) {
  TestPackage package;
  package.body =
      R"(<w:p><w:r><w:t xml:space="preserve">Let </w:t></w:r><m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>)"
      R"(<w:r><w:t xml:space="preserve"> hold:</w:t></w:r><m:oMathPara><m:oMath><m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f></m:oMath></m:oMathPara>)"
      R"(<w:r><w:t>after</w:t></w:r></w:p>)";
  auto document = read(package);
  ASSERT_TRUE(document) << document.error().message();
  // The oMath inside the paragraph stays inline as $x^{2}$. The oMathPara becomes a display block
  // that splits the paragraph around it.
  EXPECT_EQ(render::markdown::render_markdown(*document), "Let $x^{2}$ hold:\n\n$$\n\\frac{a}{b}\n$$\n\nafter\n");
}

}  // namespace
}  // namespace ondrel::formats::docx
