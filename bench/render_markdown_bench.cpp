// Markdown rendering speed: a long document of paragraphs with mixed inline styles (target
// 100 MB/s of output) and a 1,000 x 50 table (target under 20 ms).

#include <benchmark/benchmark.h>

#include "model/document.h"
#include "render/markdown/render.h"

namespace {

using namespace ondrel::model;

// Builds `count` paragraphs of nine inline runs each: plain text, three runs with different
// `Style` flags and one external link. Plain runs carry characters such as `_`, `$`, `*`, `&` and
// `<`. A level-2 heading goes before every tenth paragraph (i = 0, 10, 20, …), so 100,000
// paragraphs make 110,000 blocks.
Document mixed_paragraphs(int count) {
  Document doc;
  doc.blocks.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::vector<Inline> content;
    content.push_back(Inline::text("The quick brown fox (see [" + std::to_string(i) + "]) jumps over "));
    content.push_back(Inline::text("the lazy dog", Style{true, false, false, false}));
    content.push_back(Inline::text(" while snake_case_names, prices like $5 and 3*4 stay plain; "));
    content.push_back(Inline::text("emphasis", Style{false, true, false, false}));
    content.push_back(Inline::text(" and "));
    content.push_back(Inline::text("code_span()", Style{false, false, false, true}));
    content.push_back(Inline::text(" then a "));
    content.push_back(Inline::link({Inline::text("link")}, LinkTarget{LinkTarget::Kind::external, "https://example.org/x"}));
    content.push_back(Inline::text(" and the end of the paragraph, with AT&T and a < b."));
    if (i % 10 == 0) doc.blocks.push_back(Block::heading(2, {Inline::text("Section " + std::to_string(i))}));
    doc.blocks.push_back(Block::paragraph(std::move(content)));
  }
  return doc;
}

// Each iteration renders the whole document again. `bytes` keeps the last render's size, so the
// throughput figure (size × iterations) assumes every render is the same length.
void BM_RenderParagraphs(benchmark::State& state) {
  Document doc = mixed_paragraphs(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string markdown = ondrel::render::markdown::render_markdown(doc);
    bytes = markdown.size();
    benchmark::DoNotOptimize(markdown.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
// 100,000 paragraphs, run for at least 3 s.
BENCHMARK(BM_RenderParagraphs)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);

// One header row, then every slot is an origin cell holding a single paragraph. For example r = 3,
// c = 7 gives "r3c7 1.5|x", whose `|` falls inside a table cell. 1,000 x 50 gives 50,000 cells.
Document large_table(int rows, int cols) {
  Table table;
  table.header_rows = 1;
  for (int r = 0; r < rows; ++r) {
    std::vector<CellSlot> row;
    for (int c = 0; c < cols; ++c) {
      Cell cell;
      cell.blocks.push_back(Block::paragraph({Inline::text("r" + std::to_string(r) + "c" + std::to_string(c) + " 1.5|x")}));
      row.push_back(CellSlot::origin(std::move(cell)));
    }
    table.grid.push_back(std::move(row));
  }
  Document doc;
  doc.blocks.push_back(Block::table(std::move(table)));
  return doc;
}

// No byte counter here: the time per render is the figure held against the 20 ms target.
void BM_RenderTable(benchmark::State& state) {
  Document doc = large_table(1000, 50);
  for (auto _ : state) {
    std::string markdown = ondrel::render::markdown::render_markdown(doc);
    benchmark::DoNotOptimize(markdown.data());
  }
}
BENCHMARK(BM_RenderTable)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
