// Whether a table found over a whole divided page runs on across the gutter between regions.
#include "markdown/tables_across.h"

#include <gtest/gtest.h>

#include "layout/synthetic_pages.h"

namespace pagewright::markdown {
namespace {

// Rows of cells at the given x, 12 units apart from y 700 down; a region per side of x 300.
struct Grid {
  std::vector<TextItem> items;
  // Parallel to `items`: region 0 for a cell left of x 300, else 1, so with the shared xs the
  // first three columns fall in region 0 and the last two in region 1.
  std::vector<size_t> region_of;
  // Its item_indices are positions in `items`, pushed in the order the items are added.
  tables::DetectedTable table;

  Grid(const std::vector<std::vector<std::string>>& rows, const std::vector<float>& xs) {
    for (size_t r = 0; r < rows.size(); ++r) {
      // Row r lies at 700 - 12r, so row 2 is at 676.
      const float y = 700 - 12.0f * static_cast<float>(r);
      table.row_positions.push_back(y);
      for (size_t c = 0; c < rows[r].size(); ++c) {
        // An empty cell adds no item and no index, but its row still has its y in row_positions.
        if (rows[r][c].empty()) continue;
        table.item_indices.push_back(items.size());
        items.push_back(layout::synthetic::text_item(rows[r][c], xs[c], y, 30));
        region_of.push_back(xs[c] < 300 ? 0 : 1);
      }
    }
    // Column positions are the given xs as they stand; the detected cells themselves stay unset.
    table.column_positions = xs;
  }
};

TEST(TablesAcross, RowsThatRunOnPastTheGutter) {
  const std::vector<float> xs = {100, 180, 260, 320, 400};
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    bool across;
  };
  const Case cases[] = {
      {"figures go on past the gutter, a section row among them",
       {{"Lang", "Czech", "Dutch", "Greek", "Hindi"},
        {"", "", "Test set", "", ""},
        {"LAS", "81.2", "84.1", "79.6", "77.0"},
        {"UAS", "72.4", "80.3", "74.8", "70.1"},
        {"Avg", "76.9", "81.9", "76.5", "73.0"}},
       true},
      {"a second table starts with its own labels",
       {{"Method", "Loss", "", "Method", "Error"},
        {"Boost", "0.28", "", "Boost", "0.58"},
        {"Kernel", "0.27", "", "Kernel", "0.57"},
        {"Metric", "0.24", "", "Metric", "0.51"}},
       false},
      {"prose in two columns",
       {{"the parser", "was", "trained", "on each", "treebank"},
        {"and tuned", "on", "the", "development", "part"},
        {"of each", "one", "and", "tested", "on"}},
       false},
      {"the right side holds two rows only",
       {{"Lang", "Czech", "Dutch", "Greek", "Hindi"},
        {"LAS", "81.2", "84.1", "", ""},
        {"UAS", "72.4", "80.3", "", ""},
        {"Avg", "76.9", "81.9", "76.5", "73.0"},
        {"F1", "70.1", "71.3", "", ""},
        {"EM", "40.2", "41.7", "", ""}},
       false},
  };
  for (const Case& c : cases) {
    // A fresh grid per case, so item indices start at 0 each time.
    Grid grid(c.rows, xs);
    EXPECT_EQ(runs_across_regions(grid.table, grid.items, grid.region_of), c.across) << c.name;
  }
}

TEST(TablesAcross, ItemsOfNoRegionCountForNone) {
  Grid grid({{"Lang", "Czech", "Dutch", "Greek", "Hindi"},
             {"LAS", "81.2", "84.1", "79.6", "77.0"},
             {"UAS", "72.4", "80.3", "74.8", "70.1"},
             {"Avg", "76.9", "81.9", "76.5", "73.0"}},
            {100, 180, 260, 320, 400});
  // Checked first, so the false below comes from the region change alone.
  ASSERT_TRUE(runs_across_regions(grid.table, grid.items, grid.region_of));
  for (size_t& region : grid.region_of) {
    // Only region-0 items keep a region, leaving the table inside one region.
    if (region == 1) region = kNoRegion;
  }
  EXPECT_FALSE(runs_across_regions(grid.table, grid.items, grid.region_of));
  // Indices past the lists name nothing.
  grid.table.item_indices.push_back(999);
  EXPECT_FALSE(runs_across_regions(grid.table, grid.items, grid.region_of));
}

}  // namespace
}  // namespace pagewright::markdown
