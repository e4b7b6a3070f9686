// Table detection per page: the committed fixture PDFs (each page through every detector),
// and pathological pages: 20,000 items at distinct y (body and small font), a tagged table
// whose rows hold 10,000 cells, 5,000 touching cells and 50,000 random rectangles. Each
// pathological page must finish well under a second; the rectangle pages also print the
// resident memory before and after their runs and the peak, which must stay flat.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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
#include "tables/item_group.h"
#include "testsupport/table_pages.h"

namespace {

using namespace pagewright;
using namespace pagewright::tables;

struct Page {
  std::vector<TextItem> items;
  std::vector<PdfRect> rects;
  uint32_t page = 1;
};

struct Document {
  std::vector<Page> pages;
  structure::StructureInfo structure;
};

Document load(const std::string& name) {
  std::ifstream in(std::string(TABLES_TESTDATA) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Document doc;
  auto loaded = loader::load_pdf(std::move(bytes), std::nullopt);
  if (!loaded) return doc;
  auto content = extractor::extract_all_pages(*loaded->document);
  if (!content) return doc;
  doc.structure = structure::read_structure_info(*loaded->document);
  std::map<uint32_t, Page> pages;
  for (const auto& item : content->items) {
    pages[item.page].items.push_back(item);
    pages[item.page].page = item.page;
  }
  for (const auto& rect : content->rects) {
    if (pages.contains(rect.page)) pages[rect.page].rects.push_back(rect);
  }
  for (auto& [number, page] : pages) doc.pages.push_back(std::move(page));
  return doc;
}

size_t detect_all(const Page& page, const structure::StructureInfo& structure, float body_size) {
  size_t found = find_table_regions_strict(page.items, body_size, false, 500).size();
  found += detect_column_tables(page.items, page.page) ? 1 : 0;
  found += detect_struct_tables(page.items, structure.tagged_tables, page.page).size();
  found += table_from_item_group(page.items, page.rects) ? 1 : 0;
  found += rect_tables_on_items(page.items, page.rects, page.page).size();
  found += rect_table_hints(page.items, page.rects, page.page).size();
  return found;
}

void BM_FixturePages(benchmark::State& state, const char* file, float body_size) {
  Document doc = load(file);
  if (doc.pages.empty()) {
    state.SkipWithError("fixture did not load");
    return;
  }
  for (auto _ : state) {
    size_t found = 0;
    for (const Page& page : doc.pages) found += detect_all(page, doc.structure, body_size);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK_CAPTURE(BM_FixturePages, borderless_body, "borderless_body.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, small_font, "small_font.pdf", 11.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, tagged_table, "tagged_table.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, toc, "toc.pdf", 10.9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, calendar, "calendar.pdf", 11.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, newspaper, "newspaper.pdf", 9.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, shaded_table, "shaded_table.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, cell_boxes, "cell_boxes.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, page_background, "page_background.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, bar_charts, "bar_charts.pdf", 9.0f)->Unit(benchmark::kMicrosecond);
// Whole documents: reports with borderless, spanning-header and typewritten tables, and papers
// whose code, charts and reference lists must give none.
BENCHMARK_CAPTURE(BM_FixturePages, statistics, "statistics.pdf", 11.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, spanning_header, "spanning_header.pdf", 11.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, typewriter, "typewriter.pdf", 10.9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, code_listing, "code_listing.pdf", 10.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, bar_chart, "bar_chart.pdf", 10.9f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FixturePages, references, "references.pdf", 9.9f)->Unit(benchmark::kMicrosecond);

// 20,000 items, every one at its own y, spread over five columns of figures and words, or
// scattered over the width so that no two rows start alike.
std::vector<TextItem> distinct_y_page(float size, float pitch, bool scattered = false) {
  std::vector<TextItem> items;
  items.reserve(20000);
  for (int i = 0; i < 20000; ++i) {
    float x = scattered ? 60.0f + std::fmod(static_cast<float>(i) * 61.803f, 500.0f)
                        : 60.0f + 100.0f * static_cast<float>(i % 5);
    std::string text = i % 5 == 0 ? "Item" : std::to_string(i % 997);
    items.push_back(testpages::item(std::move(text), x, 20000.0f - pitch * static_cast<float>(i), 20, size));
  }
  return items;
}

void BM_DistinctYAligned(benchmark::State& state) {
  float size = static_cast<float>(state.range(0));
  float pitch = static_cast<float>(state.range(1)) / 100.0f;
  auto items = distinct_y_page(size, pitch, state.range(2) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(find_table_regions_strict(items, 10, false, 500));
}
// {font size, pitch x 100, scattered}: body and small font; rows of one item (pitch 9),
// of two (pitch 4: one aligned region of 10,000 rows) and of several.
BENCHMARK(BM_DistinctYAligned)
    ->Args({10, 900, 0})
    ->Args({10, 400, 0})
    ->Args({10, 400, 1})
    ->Args({10, 100, 0})
    ->Args({10, 37, 1})
    ->Args({8, 400, 1})
    ->Args({8, 100, 0})
    ->Args({8, 37, 0})
    ->Unit(benchmark::kMillisecond);

void BM_DistinctYColumns(benchmark::State& state) {
  auto items = distinct_y_page(10, 0.37f);
  for (auto _ : state) benchmark::DoNotOptimize(detect_column_tables(items, 1));
}
BENCHMARK(BM_DistinctYColumns)->Unit(benchmark::kMillisecond);

// A tagged table whose first row holds 10,000 cells and whose second misses one.
void BM_TaggedWideRow(benchmark::State& state) {
  size_t cells = static_cast<size_t>(state.range(0));
  std::vector<TextItem> items;
  structure::TaggedTable table(2);
  for (size_t r = 0; r < 2; ++r) {
    for (size_t c = 0; c + r < cells; ++c) {
      TextItem item = testpages::item("v", static_cast<float>(c) * 3.0f, 700 - 20.0f * static_cast<float>(r), 2, 10);
      item.mcid = static_cast<int64_t>(r * cells + c);
      items.push_back(std::move(item));
      structure::TaggedCell cell;
      cell.mcids.emplace_back(*items.back().mcid, 1);
      table[r].push_back(std::move(cell));
    }
  }
  items.push_back(testpages::item("Header", 0, 720, 30, 10));
  items.push_back(testpages::item("Line", 60, 720, 30, 10));
  std::vector<structure::TaggedTable> tables = {std::move(table)};
  for (auto _ : state) benchmark::DoNotOptimize(detect_struct_tables(items, tables, 1));
}
BENCHMARK(BM_TaggedWideRow)->Arg(256)->Arg(10000)->Unit(benchmark::kMillisecond);

// Resident memory of this process now, and its peak so far, in MiB.
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Both rectangle entry points on one page, timed, with the memory around the runs.
void run_rect_page(benchmark::State& state, const char* label, const std::vector<TextItem>& items,
                   const std::vector<PdfRect>& rects) {
  double before = resident_mib();
  size_t found = 0;
  for (auto _ : state) {
    RectTables tables = detect_rect_tables(items, rects, 1);
    found = tables.tables.size() + tables.hints.size() + rect_table_hints(items, rects, 1).size();
    benchmark::DoNotOptimize(found);
  }
  double after = resident_mib();
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_after_MiB"] = after;
  state.counters["peak_MiB"] = peak_mib();
  std::printf(
      "%s: %zu rects, %zu items, %zu tables or regions; resident %.1f MiB before, %.1f MiB after, peak %.1f MiB\n",
      label, rects.size(), items.size(), found, before, after, peak_mib());
}

// Touching cells 10 x 6 in a grid of `columns` x `rows`, each holding a small number.
void BM_TouchingCells(benchmark::State& state) {
  int columns = static_cast<int>(state.range(0));
  int rows = static_cast<int>(state.range(1));
  std::vector<PdfRect> rects = testpages::rect_grid(40, 760, columns, rows, 10, 6);
  std::vector<TextItem> items;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      items.push_back(testpages::item(std::to_string((r * columns + c) % 97), 41 + 10.0f * static_cast<float>(c),
                                      760 - 6.0f * static_cast<float>(r + 1) + 1, 6, 4));
    }
  }
  run_rect_page(state, "touching cells", items, rects);
}
BENCHMARK(BM_TouchingCells)->Args({50, 100})->Args({20, 250})->Unit(benchmark::kMillisecond);

// 50,000 rectangles of random place and size over a page, and 2,000 random words.
void BM_RandomRects(benchmark::State& state) {
  uint64_t seed = 12345;
  auto next = [&seed](float range) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(seed >> 40) / static_cast<float>(1ULL << 24) * range;
  };
  std::vector<PdfRect> rects;
  for (int i = 0; i < 50000; ++i) {
    float x = next(600), y = next(780);
    rects.push_back(testpages::rect(x, y, 5 + next(40), 5 + next(20)));
  }
  std::vector<TextItem> items;
  for (int i = 0; i < 2000; ++i) {
    items.push_back(testpages::item(i % 3 ? "word" : std::to_string(i), next(580), next(770), 20, 8));
  }
  run_rect_page(state, "random rectangles", items, rects);
}
BENCHMARK(BM_RandomRects)->Unit(benchmark::kMillisecond);

}  // namespace
