// Reading a generated DOCX package and rendering it to Markdown.

#include <benchmark/benchmark.h>

#include <string>

#include "formats/docx/docx.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace {

// The WordprocessingML namespace declaration, shared by the root elements of document.xml and
// numbering.xml.
const std::string w_decl = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Each section holds a level-0 outline heading, eight paragraphs of three runs with a bold middle
// run, four list items using numId 1, and a 5x4 table whose cells hold r*c (row 2, column 3 holds
// "6").
std::vector<std::uint8_t> make_package(int sections) {
  std::string body;
  for (int s = 0; s < sections; ++s) {
    body += R"(<w:p><w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:r><w:t>Section )" + std::to_string(s) + "</w:t></w:r></w:p>";
    for (int p = 0; p < 8; ++p) {
      body += R"(<w:p><w:r><w:t xml:space="preserve">Some text of the paragraph </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>)"
              R"(<w:t>with bold</w:t></w:r><w:r><w:t xml:space="preserve"> and plain words that continue for a while.</w:t></w:r></w:p>)";
    }
    for (int i = 0; i < 4; ++i) {
      body += R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>)";
    }
    body += "<w:tbl>";
    for (int r = 0; r < 5; ++r) {
      body += "<w:tr>";
      for (int c = 0; c < 4; ++c) body += "<w:tc><w:p><w:r><w:t>" + std::to_string(r * c) + "</w:t></w:r></w:p></w:tc>";
      body += "</w:tr>";
    }
    body += "</w:tbl>";
  }
  testsupport::ZipBuilder zip;
  zip.add("word/document.xml", "<w:document " + w_decl + "><w:body>" + body + "</w:body></w:document>");
  // Maps numId 1 to abstract numbering 0, a decimal level with the text "%1.", so the list items
  // in the body have a definition to resolve against.
  zip.add("word/numbering.xml",
          "<w:numbering " + w_decl + R"(><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>)"
          R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)");
  return zip.build();
}

void BM_DocxToMarkdown(benchmark::State& state) {
  // The package is built once, outside the timed loop; bytes per second counts the zip package's
  // size, not the size of the XML inside it.
  auto package = make_package(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto document = ondrel::formats::docx::read_docx(package);
    benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
// The arguments are section counts: 10 and 200.
BENCHMARK(BM_DocxToMarkdown)->Arg(10)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
