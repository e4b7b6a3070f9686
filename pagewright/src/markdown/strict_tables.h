#pragma once
// Whitespace-aligned tables placed as blocks, and the test that tells a "table" made of two
// prose columns running beside a chart from a real one.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/blocks.h"
#include "markdown/table_detectors.h"
#include "tables/figure_labels.h"

namespace pagewright::markdown {

struct PageEntry {
  size_t prose_index = 0;
  const TextItem* item = nullptr;
};

// One band of one page as the strict table finder sees it.
struct StrictTableBand {
  bool chart_split_present = false;
  bool was_split = false;
  float body_size = 12.0f;
  float page_width = 1.0f;
  uint32_t page = 0;
  std::span<const size_t> band_positions;  // page position of each band item
  std::span<const PageEntry> page_entries;
  std::optional<ChartSplit> chart_split;
  const TableDetectors* detectors = nullptr;
  std::unordered_set<size_t>* consumed = nullptr;
  BlockMap* placed = nullptr;
  std::span<const PdfRect> rects;  // the band's drawing
  std::span<const PdfLine> lines;
  std::span<const layout::CornerBox> images;  // the page's pictures
  tables::PageDrawing drawing;                 // the page's, for a figure's labels
};

// Adds to `consumed` the prose index of each item a table names: its position k stands for
// list[k], a position in `region`, which stands for a position among the page's entries.
// Positions out of range name nothing.
void consume_table_items(const DetectedTable& table, std::span<const size_t> list, std::span<const size_t> region,
                         std::span<const PageEntry> entries, std::unordered_set<size_t>& consumed);

// Records the strict finder's tables among `items` (positions[k]: band position of items[k])
// as blocks of the page and consumes their items; on a chart-split page that was not divided a
// table shaped like parallel prose is dropped.
void place_strict_tables(const StrictTableBand& band, std::span<const TextItem> items,
                         std::span<const size_t> positions);

// A table found in the text alone whose items lie on a plotted chart's marks, or half of them
// on a picture: they are the chart's tick labels and legend, or labels set on a photograph,
// not a table. Logs the rejection.
bool lies_on_chart_marks(const DetectedTable& table, std::span<const TextItem> items, std::span<const PdfRect> rects,
                         std::span<const PdfLine> lines, std::span<const layout::CornerBox> images, float body_size,
                         uint32_t page);

// A table drawn with rules or boxes whose items lie among strokes drawn aslant (or, with
// `ticks_too`, among tick marks): the labels of a chart or a diagram whose grid or frames the
// detector read as cells. Logs the rejection.
bool lies_on_drawing(const DetectedTable& table, std::span<const TextItem> items, std::span<const PdfLine> lines,
                     float body_size, uint32_t page, bool ticks_too = false);

// True rejects the table as two or three columns of running prose.
bool chart_table_hypothesis(const DetectedTable& table);
// "2.1. Results of the Survey": a dotted number of up to four parts and three or more words
// starting with a capital.
bool is_section_heading_cell(std::string_view text);

// The block of a recorded table: its Markdown, the page's chart split, its first row and
// column as anchor.
PlacedBlock table_block(const DetectedTable& table, const TableDetectors& detectors,
                        const std::optional<ChartSplit>& chart_split);

}  // namespace pagewright::markdown
