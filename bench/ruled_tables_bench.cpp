// Ruled-line table detection per page: the committed ruled fixtures (tables and hint boxes),
// and pathological pages: 10,000 collinear dashes, and 5,000 crossing rules (a mesh at an
// uneven pitch, and a stack of rules crossed by 24 columns), each with text in its cells.
// Every page must finish well under a second.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "extractor/extract.h"
#include "loader/document.h"
#include "tables/detect_lines.h"
#include "tables/line_hints.h"
#include "testsupport/table_pages.h"

namespace {

using namespace pagewright;
using namespace pagewright::tables;

struct Page {
  uint32_t number = 1;
  std::vector<TextItem> items;
  std::vector<PdfLine> lines;
  std::vector<PdfRect> rects;
};

std::vector<Page> load(const std::string& name) {
  std::ifstream in(std::string(TABLES_TESTDATA) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto loaded = loader::load_pdf(std::move(bytes), std::nullopt);
  if (!loaded) return {};
  auto content = extractor::extract_all_pages(*loaded->document);
  if (!content) return {};
  std::map<uint32_t, Page> pages;
  for (const auto& item : content->items) pages[item.page].items.push_back(item);
  for (const auto& line : content->lines) pages[line.page].lines.push_back(line);
  for (const auto& rect : content->rects) pages[rect.page].rects.push_back(rect);
  std::vector<Page> out;
  for (auto& [number, page] : pages) {
    page.number = number;
    out.push_back(std::move(page));
  }
  return out;
}

size_t detect_page(const Page& page) {
  return detect_lines(page.items, page.lines, page.number).size() +
         line_table_hints(page.lines, page.rects, page.number).size();
}

void BM_RuledFixturePages(benchmark::State& state, const char* file) {
  std::vector<Page> pages = load(file);
  if (pages.empty()) {
    state.SkipWithError("fixture did not load");
    return;
  }
  for (auto _ : state) {
    size_t found = 0;
    for (const Page& page : pages) found += detect_page(page);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK_CAPTURE(BM_RuledFixturePages, ruled_grid, "ruled_grid.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, ruled_header, "ruled_header.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, booktabs, "booktabs.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, stacked_tables, "stacked_tables.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, page_frame, "page_frame.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, ruled_paper, "ruled_paper.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, timetable, "timetable.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, landscape_table, "landscape_table.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, ruled_multiline, "ruled_multiline.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, cell_rules, "cell_rules.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuledFixturePages, statistics, "statistics.pdf")->Unit(benchmark::kMicrosecond);

// Words spread over the page, one per `pitch` units of each axis within the box.
void add_words(Page& page, float x0, float x1, float y0, float y1, float pitch) {
  int n = 0;
  for (float y = y0 + 2; y < y1; y += pitch) {
    for (float x = x0 + 2; x < x1; x += pitch) page.items.push_back(testpages::item(std::to_string(n++ % 97), x, y, 4));
  }
}

// 10,000 dashes of one rule, 20 long with gaps of 10 (too wide to join them), and 2,000
// words around them.
Page dashed_page() {
  Page page;
  for (int i = 0; i < 10000; ++i) {
    float x = 30.0f * static_cast<float>(i);
    page.lines.push_back(testpages::hline(400, x, x + 20));
  }
  add_words(page, 0, 600, 100, 700, 13.4f);
  return page;
}

// 2,500 horizontal and 2,500 vertical rules crossing each other at an uneven pitch.
Page mesh_page() {
  Page page;
  const float pitches[] = {3.0f, 5.0f, 4.0f, 6.5f};
  float at = 0;
  std::vector<float> positions;
  for (int i = 0; i < 2500; ++i) {
    positions.push_back(at);
    at += pitches[i % 4];
  }
  for (float p : positions) {
    page.lines.push_back(testpages::hline(p, 0, at));
    page.lines.push_back(testpages::vline(p, 0, at));
  }
  add_words(page, 0, at, 0, at, 140);
  return page;
}

// 4,976 horizontal rules stacked under one another, crossed by 24 vertical rules.
Page stack_page() {
  Page page;
  float at = 0;
  for (int i = 0; i < 4976; ++i) {
    page.lines.push_back(testpages::hline(at, 0, 600));
    at += i % 3 == 0 ? 7.0f : 5.0f;
  }
  for (int c = 1; c <= 24; ++c) page.lines.push_back(testpages::vline(24.0f * static_cast<float>(c), 0, at));
  add_words(page, 0, 600, 0, at, 31);
  return page;
}

void BM_PathologicalPage(benchmark::State& state, Page (*make)()) {
  Page page = make();
  for (auto _ : state) benchmark::DoNotOptimize(detect_page(page));
}
BENCHMARK_CAPTURE(BM_PathologicalPage, collinear_dashes, dashed_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PathologicalPage, crossing_mesh, mesh_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PathologicalPage, stacked_rules, stack_page)->Unit(benchmark::kMillisecond);

}  // namespace
