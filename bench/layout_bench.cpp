// Layout of a 300-page two-column paper: furniture removal and line grouping over generated
// page items (about 66,000 runs). The target is under 100 ms for the whole document.

#include <benchmark/benchmark.h>

#include "layout/columns.h"
#include "layout/furniture.h"
#include "layout/line_grouping.h"
#include "layout/synthetic_pages.h"

namespace {

using namespace pagewright;
using namespace pagewright::layout;

// Builds the input page by page: the generated two-column items are appended, then the whole
// vector is passed to add_running_furniture for that page. Even pages set row_major, so half the
// pages use the other item order.
std::vector<TextItem> paper(uint32_t pages) {
  std::vector<TextItem> items;
  for (uint32_t page = 1; page <= pages; ++page) {
    auto spec = synthetic::two_column_spec(page);
    spec.row_major = page % 2 == 0;
    auto page_items = synthetic::column_page(spec);
    items.insert(items.end(), page_items.begin(), page_items.end());
    synthetic::add_running_furniture(items, page, 10);
  }
  return items;
}

const std::vector<TextItem>& paper_items() {
  // A function-local static, so the paper is built once, on first call, and all three benchmarks
  // share it.
  static const std::vector<TextItem> items = paper(300);
  return items;
}

void BM_LayoutPaper(benchmark::State& state) {
  const auto& source = paper_items();
  for (auto _ : state) {
    // The copy is kept out of the timing because remove_page_furniture takes the items by move, so
    // each iteration needs its own fresh vector.
    state.PauseTiming();
    std::vector<TextItem> items = source;
    state.ResumeTiming();
    FurnitureRemoval kept = remove_page_furniture(std::move(items), 300);
    auto lines = group_lines(std::move(kept.items), {}, {}, {});
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_LayoutPaper)->Unit(benchmark::kMillisecond);

void BM_FurnitureMask(benchmark::State& state) {
  const auto& source = paper_items();
  for (auto _ : state) benchmark::DoNotOptimize(furniture_mask(source, 300));
}
BENCHMARK(BM_FurnitureMask)->Unit(benchmark::kMillisecond);

void BM_ColumnDetection(benchmark::State& state) {
  const auto& source = paper_items();
  // Cuts source into one span per page wherever the page number changes, which relies on paper()
  // appending each page's items together. For pages 1,1,2 this gives [0,2) at i=2 and [2,3) at
  // i=3.
  std::vector<std::span<const TextItem>> pages;
  size_t start = 0;
  for (size_t i = 1; i <= source.size(); ++i) {
    if (i == source.size() || source[i].page != source[start].page) {
      pages.emplace_back(source.data() + start, i - start);
      start = i;
    }
  }
  for (auto _ : state) {
    // Every span holds at least one item, so front() gives its page number.
    for (auto page : pages) benchmark::DoNotOptimize(detect_columns(page, page.front().page, false));
  }
}
BENCHMARK(BM_ColumnDetection)->Unit(benchmark::kMillisecond);

}  // namespace
