// Ruled tables whose rules were read short: columns of figures left inside one cell.
#include "tables/missed_columns.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::item;

// Rows of a label and three figures at x 100, 200, 250, 300, ten units apart in y; `edges` the
// table's column edges.
struct Case {
  const char* name;
  std::vector<float> edges;
  size_t rows;
  bool misses;
};

TEST(MissedColumns, FiguresApartInsideOneCell) {
  const Case cases[] = {
      {"every figure column has its edges", {90, 190, 240, 290, 340}, 4, false},
      {"the figures share one cell", {90, 190, 340}, 4, true},
      {"two rows are too few to tell", {90, 190, 340}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TextItem> items;
    for (size_t r = 0; r < c.rows; ++r) {
      const float y = 700.0f - 10.0f * static_cast<float>(r);
      items.push_back(item("Label", 100, y, 40));
      for (float x : {200.0f, 250.0f, 300.0f}) items.push_back(item("12.5", x, y, 20));
    }
    DetectedTable table = make_table(c.edges, {}, {}, {});
    table.item_indices.resize(items.size());
    std::iota(table.item_indices.begin(), table.item_indices.end(), size_t{0});
    EXPECT_EQ(misses_columns(table, items), c.misses);
  }
}

// A label ending in dot leaders that reach across the edge into the figures' column: its middle
// is in the first column, so the gap before the figure parts two cells.
TEST(MissedColumns, LeadersAcrossAnEdgeAreNoColumn) {
  std::vector<TextItem> items;
  for (int r = 0; r < 5; ++r) {
    const float y = 700.0f - 10.0f * static_cast<float>(r);
    items.push_back(item("Male . . . . . . . .", 50, y, 100));
    items.push_back(item("17.9", 170, y, 16));
  }
  DetectedTable table = make_table({50, 139, 202}, {}, {}, {});
  table.item_indices.resize(items.size());
  std::iota(table.item_indices.begin(), table.item_indices.end(), size_t{0});
  EXPECT_FALSE(misses_columns(table, items));
}

}  // namespace
}  // namespace pagewright::tables
