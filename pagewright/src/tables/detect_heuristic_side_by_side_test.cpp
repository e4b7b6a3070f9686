#include <gtest/gtest.h>

#include "tables/heuristic_steps.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::item;
using testpages::item_pairs;

// A grid laid out as the aligned detector reads it: one item per filled cell, each 4 wide per
// character, rows 11 apart.
struct Laid {
  DetectedTable table;
  std::vector<TextItem> items;
};

Laid lay_out(const CellRows& cells, const std::vector<float>& columns) {
  Laid out;
  out.table.column_positions = columns;
  out.table.cells = cells;
  for (size_t r = 0; r < cells.size(); ++r) {
    const float y = 600.0f - 11.0f * static_cast<float>(r);
    out.table.row_positions.push_back(y);
    for (size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c].empty()) continue;
      out.table.item_indices.push_back(out.items.size());
      out.items.push_back(item(cells[r][c], columns[c], y, 4.0f * static_cast<float>(cells[r][c].size()), 8));
    }
  }
  return out;
}

std::optional<size_t> split_column(const CellRows& cells, const std::vector<float>& columns) {
  Laid laid = lay_out(cells, columns);
  return side_by_side_column(laid.table, item_pairs(laid.items));
}

const std::vector<float> kApart = {72, 130, 250, 310, 370};

TEST(SideBySide, ASecondTableRepeatsTheKeyColumnPastAWideGutter) {
  const CellRows joined = {{"", "", "Method", "Hamming", "Coverage"},
                           {"Method", "Accuracy", "", "", ""},
                           {"Boost", "0.676 ± 0.074", "Boost", "0.282", "5.974"},
                           {"Kernel", "0.754 ± 0.054", "Kernel", "0.271", "5.993"},
                           {"Metric", "0.793 ± 0.033", "Metric", "0.243", "5.512"},
                           {"Ours", "0.832 ± 0.029", "Ours", "0.207", "4.760"}};
  EXPECT_EQ(split_column(joined, kApart), 2u);
}

TEST(SideBySide, OneTableStaysWhole) {
  struct Case {
    const char* name;
    CellRows cells;
    std::vector<float> columns;
  };
  const std::vector<Case> cases = {
      // A second column of labels that are not the first column's: the capital of each country.
      {"other labels",
       {{"Country", "Area", "Capital", "People", "Share"},
        {"France", "551", "Paris", "2.1", "0.31"},
        {"Spain", "505", "Madrid", "3.3", "0.07"},
        {"Italy", "301", "Rome", "4.3", "0.05"},
        {"Poland", "312", "Warsaw", "1.8", "0.05"}},
       kApart},
      // The same labels again, but no wider apart than the other columns.
      {"narrow gutter",
       {{"Method", "Score", "Method", "Loss", "Time"},
        {"Boost", "0.61", "Boost", "0.282", "5.974"},
        {"Kernel", "0.75", "Kernel", "0.271", "5.993"},
        {"Metric", "0.79", "Metric", "0.243", "5.512"}},
       {72, 110, 140, 180, 220}},
      // Repeated labels in too few rows of figures.
      {"two rows",
       {{"Method", "Score", "Method", "Loss", "Time"},
        {"Boost", "0.61", "Boost", "0.282", "5.974"},
        {"Kernel", "0.75", "Kernel", "0.271", "5.993"}},
       kApart},
      // Three columns: no table of two columns or more on each side.
      {"three columns", {{"Boost", "0.61", "Boost"}, {"Kernel", "0.75", "Kernel"}, {"Metric", "0.79", "Metric"}},
       {72, 130, 250}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_column(c.cells, c.columns), std::nullopt) << c.name;
}

}  // namespace
}  // namespace pagewright::tables
