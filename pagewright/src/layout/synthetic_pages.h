#pragma once
// Generated page items for tests and benchmarks: runs of prose laid out in columns, with
// optional numbered running headers and footers. Header-only; not part of the library.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "types/records.h"

namespace pagewright::layout::synthetic {

inline TextItem text_item(std::string text, float x, float y, float width, float font_size = 10.0f,
                          uint32_t page = 1) {
  TextItem item;
  item.text = std::move(text);
  item.font = "F1";
  item.kind = ItemKind::text();
  item.x = x;
  item.y = y;
  item.width = width;
  item.height = font_size;
  item.font_size = font_size;
  item.page = page;
  return item;
}

inline TextItem image_item(float x, float y, float width, float height, uint32_t page = 1) {
  TextItem item;
  item.text = "[Image: Im1]";
  item.kind = ItemKind::image();
  item.x = x;
  item.y = y;
  item.width = width;
  item.height = height;
  item.page = page;
  return item;
}

struct ColumnSpec {
  float x_min;
  float x_max;
};

struct PageSpec {
  uint32_t page = 1;
  std::vector<ColumnSpec> columns;
  float top = 720;
  float bottom = 80;
  float line_pitch = 12;
  // Runs per line within a column; each run covers an equal share of the column width.
  int runs_per_line = 2;
  // Content order row by row across the columns instead of column after column.
  bool row_major = false;
};

// Every run's text names its column and line ("c1 l07 r0 ...") so tests can check the order.
inline std::vector<TextItem> column_page(const PageSpec& spec) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa"};
  std::vector<TextItem> items;
  int lines = 0;
  for (float y = spec.top; y >= spec.bottom; y -= spec.line_pitch) ++lines;
  size_t columns = spec.columns.size();
  for (size_t step = 0; step < columns * static_cast<size_t>(lines); ++step) {
    size_t c = spec.row_major ? step % columns : step / static_cast<size_t>(lines);
    int line = static_cast<int>(spec.row_major ? step / columns : step % static_cast<size_t>(lines));
    const ColumnSpec& col = spec.columns[c];
    float run_width = (col.x_max - col.x_min) / static_cast<float>(spec.runs_per_line);
    float y = spec.top - spec.line_pitch * static_cast<float>(line);
    for (int r = 0; r < spec.runs_per_line; ++r) {
      char tag[64];
      std::snprintf(tag, sizeof tag, "c%zu l%02d r%d ", c, line, r);
      std::string text = tag;
      text += kWords[(line + r) % 8];
      text += ' ';
      text += kWords[(line + r + 3) % 8];
      items.push_back(text_item(std::move(text), col.x_min + run_width * static_cast<float>(r), y, run_width - 2.0f,
                                10.0f, spec.page));
    }
  }
  return items;
}

inline PageSpec two_column_spec(uint32_t page) {
  PageSpec spec;
  spec.page = page;
  spec.columns = {{72, 300}, {312, 540}};
  return spec;
}

inline PageSpec three_column_spec(uint32_t page) {
  PageSpec spec;
  spec.page = page;
  spec.columns = {{54, 218}, {230, 394}, {406, 570}};
  return spec;
}

// Pointers to the items, for the stages that take them by reference.
inline std::vector<const TextItem*> item_refs(const std::vector<TextItem>& items) {
  std::vector<const TextItem*> out;
  out.reserve(items.size());
  for (const TextItem& item : items) out.push_back(&item);
  return out;
}

// Each line's item texts joined by one space.
inline std::vector<std::string> line_texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const TextLine& line : lines) {
    std::string text;
    for (const TextItem& item : line.items) text += (text.empty() ? "" : " ") + item.text;
    out.push_back(std::move(text));
  }
  return out;
}

// A running header "Synthetic Studies Quarterly <n>" (n = page + number_offset) set as one
// segment, and a bare page number centred in the footer.
inline void add_running_furniture(std::vector<TextItem>& items, uint32_t page, uint32_t number_offset) {
  std::string number = std::to_string(page + number_offset);
  items.push_back(text_item("Synthetic Studies Quarterly", 72, 750, 140, 9, page));
  items.push_back(text_item(number, 215, 750, 10, 9, page));
  items.push_back(text_item(std::to_string(page), 300, 40, 8, 10, page));
}

}  // namespace pagewright::layout::synthetic
