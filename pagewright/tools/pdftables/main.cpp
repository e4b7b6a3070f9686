// pagewright_pdftables FILE.pdf [--page N] [--body-size S] [--log | --trace] [--boxes]
// Prints, page by page, the tables every detector finds, each as the Markdown the
// conversion would write, with its grid size and whether it reads as an index, the boxes
// where dense ruled grids are drawn, and the rectangle regions that look like a table or a
// chart without becoming one. --log writes the detectors' debug records to stderr, --trace
// their trace records as well; --boxes lists each page's drawn rectangles.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extractor/extract.h"
#include "loader/document.h"
#include "log/log.h"
#include "structure/structure_tree.h"
#include "tables/column_tables.h"
#include "tables/detect_heuristic.h"
#include "tables/detect_lines.h"
#include "tables/detect_rects.h"
#include "tables/detect_struct.h"
#include "tables/document_tables.h"
#include "tables/format.h"
#include "tables/item_group.h"
#include "tables/line_hints.h"
#include "types/on_page.h"
#include "../read_input.h"

using namespace pagewright;

namespace {

// What a detector sees of one page.
struct PageInput {
  // items, rects and lines are copies filtered to this page. tagged points at the whole document's
  // tagged tables, not only this page's, and the tagged detector also receives the page number.
  uint32_t page;
  std::vector<TextItem> items;  // the page's items only
  std::vector<PdfRect> rects;
  std::vector<PdfLine> lines;
  const std::vector<structure::TaggedTable>* tagged;
  // body_size is one value for the whole document. text_width starts at 1 and is replaced by the
  // page's measured text width before any detector runs.
  float body_size;
  float text_width;
};

// name labels each printed table; find returns every table the detector finds on the page,
// possibly none.
struct Detector {
  const char* name;
  std::function<std::vector<tables::DetectedTable>(const PageInput&)> find;
};

// Every detector the tool knows, in the order the conversion trusts them.
std::vector<Detector> detectors() {
  return {
      {"tagged", [](const PageInput& in) { return tables::detect_struct_tables(in.items, *in.tagged, in.page); }},
      {"item-group",
       [](const PageInput& in) {
         // The item-group and columns detectors yield at most one table, so their optional results
         // are wrapped into lists of zero or one.
         std::vector<tables::DetectedTable> out;
         if (auto t = tables::table_from_item_group(in.items, in.rects)) out.push_back(std::move(*t));
         return out;
       }},
      {"ruled-lines", [](const PageInput& in) { return tables::detect_lines(in.items, in.lines, in.page); }},
      {"rectangles", [](const PageInput& in) { return tables::rect_tables_on_items(in.items, in.rects, in.page); }},
      {"aligned",
       [](const PageInput& in) {
         return tables::find_table_regions_strict(in.items, in.body_size, false, in.text_width);
       }},
      {"columns",
       [](const PageInput& in) {
         std::vector<tables::DetectedTable> out;
         if (auto t = tables::detect_column_tables(in.items, in.page)) out.push_back(std::move(*t));
         return out;
       }},
  };
}

// The most frequent size of 9 points or more, to a tenth of a point; 12 without any.
float most_common_size(const std::vector<TextItem>& items) {
  // Sizes are keyed in truncated tenths of a point: 10.96 pt becomes key 109 and counts as 10.9.
  // Items under 9 pt are not counted.
  std::map<int, size_t> counts;
  for (const TextItem& item : items) {
    if (item.font_size >= 9.0f) ++counts[static_cast<int>(item.font_size * 10.0f)];
  }
  int best = 120;
  size_t best_count = 0;
  for (const auto& [key, count] : counts) {
    // Only a strictly higher count replaces the best, and the map runs through keys in ascending
    // order, so a tie goes to the smaller size. With no counted items best stays 120, that is 12.0
    // pt.
    if (count > best_count) {
      best = key;
      best_count = count;
    }
  }
  return static_cast<float>(best) / 10.0f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pagewright_pdftables FILE.pdf [--page N] [--body-size S] [--log | --trace] [--boxes]\n";
    return 2;
  }
  uint32_t only_page = 0;
  float body_size = 0;
  bool list_boxes = false;
  // argv[1] is the file, so options start at 2. --page and --body-size need a value after them;
  // otherwise they reach the unknown-argument branch and exit with status 2.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--page" && i + 1 < argc) {
      // 0 means every page; a value strtoul cannot read also gives 0, and so every page.
      only_page = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--body-size" && i + 1 < argc) {
      // A value of 0 or below, including one strtof cannot read, leaves the body size to be
      // computed from the text.
      body_size = std::strtof(argv[++i], nullptr);
    } else if (arg == "--boxes") {
      list_boxes = true;
    } else if (arg == "--log" || arg == "--trace") {
      // Only records whose target starts with pagewright::tables are printed; --log passes Debug
      // and --trace passes Trace as the level.
      log::set_sink(
          [](log::Level, std::string_view target, std::string_view message) {
            if (target.starts_with("pagewright::tables")) std::cerr << target << ": " << message << "\n";
          },
          arg == "--log" ? log::Level::Debug : log::Level::Trace);
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  std::optional<std::string> bytes = tools::read_input_file(argv[1]);
  if (!bytes) return 1;
  auto loaded = loader::load_pdf(std::move(*bytes), std::nullopt);
  if (!loaded) {
    std::cerr << loaded.error().display() << "\n";
    return 1;
  }
  auto content = extractor::extract_all_pages(*loaded->document);
  if (!content) {
    std::cerr << content.error().display() << "\n";
    return 1;
  }
  structure::StructureInfo structure = structure::read_structure_info(*loaded->document);
  // The computed size uses the items of all pages, not only those of the page chosen with --page.
  if (body_size <= 0) body_size = most_common_size(content->items);
  std::printf("body size %.1f, %zu tagged tables\n", body_size, structure.tagged_tables.size());

  std::set<uint32_t> pages;
  // Pages come from text items only, so a page with rectangles or lines but no items is never
  // reported.
  for (const TextItem& item : content->items) pages.insert(item.page);
  for (uint32_t page : pages) {
    if (only_page != 0 && page != only_page) continue;
    // Fields follow PageInput order; items, rects and lines start empty and are filled just below.
    PageInput input{page, {}, {}, {}, &structure.tagged_tables, body_size, 1.0f};
    for (const TextItem& item : content->items) {
      if (item.page == page) input.items.push_back(item);
    }
    // lines_on_page picks this page's rectangles as well as its lines, and each pointed-to element
    // is copied so PageInput holds its own data.
    for (const PdfRect* r : lines_on_page(content->rects, page)) input.rects.push_back(*r);
    for (const PdfLine* l : lines_on_page(content->lines, page)) input.lines.push_back(*l);
    input.text_width = tables::page_text_width(input.items);
    std::printf("== page %u: %zu items, %zu rects, %zu lines\n", page, input.items.size(), input.rects.size(),
                input.lines.size());
    if (list_boxes) {
      for (const PdfRect& r : input.rects) {
        // Each rectangle is printed in the x, y, width, height form normalised_box returns.
        tables::BoundingBox b = tables::normalised_box(r);
        std::printf("   box x %.1f y %.1f w %.1f h %.1f\n", b.x, b.y, b.width, b.height);
      }
    }
    // Detectors run in list order, each on the same const input, so one region may be printed by
    // several detectors.
    for (const Detector& detector : detectors()) {
      for (const tables::DetectedTable& table : detector.find(input)) {
        // Row and column counts are the sizes of the detected position lists; ", index" marks a
        // table read as an index.
        std::printf("-- %s: %zu rows x %zu columns, %zu items%s\n", detector.name, table.row_positions.size(),
                    table.column_positions.size(), table.item_indices.size(), table.is_index ? ", index" : "");
        std::printf("%s", tables::table_to_markdown(table).c_str());
      }
    }
    // The three hint passes print regions without making tables of them: dense ruled grids from
    // lines and rectangles, rectangle clusters with their box counts, and chart regions.
    for (const tables::HintBox& box : tables::line_table_hints(input.lines, input.rects, page)) {
      std::printf("-- dense ruled grid hint: (%.1f, %.1f)-(%.1f, %.1f)\n", box.x0, box.y0, box.x1, box.y1);
    }
    for (const tables::RectCluster& hint : tables::detect_rect_tables(input.items, input.rects, page).hints) {
      std::printf("-- rectangle hint region: x %.1f..%.1f, y %.1f..%.1f, %zu boxes\n", hint.x_min, hint.x_max,
                  hint.y_min, hint.y_max, hint.boxes.size());
    }
    for (const tables::HintBox& chart : tables::rect_table_hints(input.items, input.rects, page)) {
      std::printf("-- chart region: (%.1f, %.1f)-(%.1f, %.1f)\n", chart.x0, chart.y0, chart.x1, chart.y1);
    }
  }
  return 0;
}
