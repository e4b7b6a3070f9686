/*
 * Tests build_grid_table on small tables made of one-paragraph cells. It covers the ten-unit
 * boundary tolerance, column spans derived from boundaries, horizontal and vertical merges, and
 * header row counts. It then tests AssetStore deduplication by origin, its retained-byte cap, and
 * media_type_from_name.
 */
#include "shared/grid.h"

#include <gtest/gtest.h>

#include "shared/assets.h"

namespace ondrel {
namespace {

using model::Block;
using model::CellSlot;

// Makes a cell holding one paragraph of text with the given right edge and no merge flags.
GridCell gc(std::string text, std::int64_t right) {
  GridCell c;
  c.blocks.push_back(Block::paragraph({model::Inline::text(std::move(text))}));
  c.right_edge = right;
  return c;
}

// Expects success and a present table, then returns the table of the resulting block.
model::Table build(std::vector<GridRow> rows) {
  auto block = build_grid_table(std::move(rows));
  EXPECT_TRUE(block);
  EXPECT_TRUE(block->has_value());
  return (*block)->get_if<Block::TableBlock>()->table;
}

TEST(GridTable, BoundariesWithinTenAreOne) {
  auto t = build({GridRow{{gc("a", 1000), gc("b", 2000)}}, GridRow{{gc("c", 1005), gc("d", 2000)}}});
  EXPECT_EQ(t.grid[0].size(), 2u);
  EXPECT_EQ(t.grid[1].size(), 2u);
  auto apart = build({GridRow{{gc("a", 1000)}}, GridRow{{gc("b", 1011)}}});
  EXPECT_EQ(apart.grid[0].size(), 1u);
  EXPECT_EQ(apart.grid[1].size(), 2u);  // the second boundary: column 1 covers the filler
  // Edges exactly ten apart stay one boundary, because a new boundary needs a gap greater than
  // ten.
  auto close = build({GridRow{{gc("a", 1000)}}, GridRow{{gc("b", 1010)}}});
  EXPECT_EQ(close.grid[1].size(), 1u);
}

TEST(GridTable, SpansFromBoundaries) {
  auto t = build({GridRow{{gc("a", 1000), gc("b", 2000), gc("c", 3000)}}, GridRow{{gc("x", 1000), gc("y", 3000)}}});
  // The boundaries are 1000, 2000 and 3000. y starts after x's column and ends at the third
  // boundary, so it spans two columns.
  EXPECT_EQ(t.grid[1][1].cell()->col_span, 2u);
  auto left = build({GridRow{{gc("a", 2000), gc("b", 1000)}}});
  ASSERT_EQ(left.grid[0].size(), 3u);  // a spans two columns, b takes the next one
  ASSERT_TRUE(left.grid[0][2].cell());
  EXPECT_EQ(left.grid[0][2].cell()->col_span, 1u);
}

TEST(GridTable, HorizontalMerge) {
  auto first = gc("b", 2000);
  first.merge_first = true;
  auto cont = gc("c", 3000);
  cont.merge_continue = true;
  auto t = build({GridRow{{gc("a", 1000), std::move(first), std::move(cont)}}, GridRow{{gc("x", 1000), gc("y", 2000), gc("z", 3000)}}});
  ASSERT_EQ(t.grid[0].size(), 3u);
  // The continuation's paragraph joins the first cell's, giving two blocks, and its column becomes
  // covered.
  EXPECT_EQ(t.grid[0][1].cell()->blocks.size(), 2u);
  EXPECT_EQ(t.grid[0][1].cell()->col_span, 2u);
  EXPECT_EQ(t.grid[0][2], CellSlot::covered_by(0, 1));
}

TEST(GridTable, VerticalMerge) {
  auto top = gc("top", 1000);
  top.vmerge_first = true;
  auto mid = gc("lost", 1000);
  // Both continuations match the origin's range. Their own paragraphs are not placed, and their
  // slots are covered by the origin.
  mid.vmerge_continue = true;
  auto low = gc("lost", 1000);
  low.vmerge_continue = true;
  auto t = build({GridRow{{std::move(top), gc("a", 2000)}}, GridRow{{std::move(mid), gc("b", 2000)}},
                  GridRow{{std::move(low), gc("c", 2000)}}});
  EXPECT_EQ(t.grid[0][0].cell()->row_span, 3u);
  EXPECT_EQ(t.grid[1][0], CellSlot::covered_by(0, 0));
  EXPECT_EQ(t.grid[2][0], CellSlot::covered_by(0, 0));

  auto start = gc("s", 1000);
  start.vmerge_first = true;
  // Edge 1500 adds a boundary, so the continuation's range 0 to 2 differs from the origin's 0 to
  // 1. It is not matched and stays a cell.
  auto other = gc("o", 1500);
  other.vmerge_continue = true;
  auto t2 = build({GridRow{{std::move(start), gc("a", 2000)}}, GridRow{{std::move(other), gc("b", 2000)}}});
  EXPECT_EQ(t2.grid[0][0].cell()->row_span, 1u);
  EXPECT_TRUE(t2.grid[1][0].cell());
}

TEST(GridTable, HeaderRows) {
  GridRow h1{{gc("A", 1000)}, true};
  GridRow h2{{gc("B", 1000)}, true};
  auto t = build({h1, h2, GridRow{{gc("x", 1000)}}});
  EXPECT_EQ(t.header_rows, 2u);
  // No rows give success with no table.
  auto none = build_grid_table({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(Assets, OnePerOriginPartAndCapped) {
  AssetStore store;
  std::vector<std::uint8_t> bytes{1, 2, 3};
  auto first = store.add_asset("image/png", "word/media/a.png", bytes);
  // The same origin with another type and other bytes returns the first id and keeps the first
  // asset's data and type.
  auto again = store.add_asset("image/gif", "word/media/a.png", std::vector<std::uint8_t>{9});
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  ASSERT_EQ(store.assets().size(), 1u);
  EXPECT_EQ(store.assets()[0].media_type, "image/png");
  EXPECT_EQ(store.assets()[0].data, bytes);
  // A new origin gets the next id in order.
  auto second = store.add_asset("image/png", "b.png", bytes);
  EXPECT_EQ(*second, 1u);
  EXPECT_EQ(store.assets()[1].id, 1u);
}

TEST(Assets, RetainedBytesCap) {
  AssetStore store;
  // One byte below the limit, so the one-byte asset after it reaches the limit exactly and is
  // accepted, while the next exceeds it.
  std::vector<std::uint8_t> big(limits::max_asset_total_bytes - 1);
  ASSERT_TRUE(store.add_asset("a", "big", big));
  ASSERT_TRUE(store.add_asset("a", "one", std::vector<std::uint8_t>{1}));
  auto over = store.add_asset("a", "two", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().get_if<ResourceLimit>()->limit, Limit::max_asset_total_bytes);
  // The test expects a repeated origin to be accepted even when the cap is full.
  EXPECT_TRUE(store.add_asset("a", "one", std::vector<std::uint8_t>{1}));
}

TEST(Assets, MediaTypeFromName) {
  // Per these cases, the extension is matched without case after any directory part, and a missing
  // or empty extension falls back to application/octet-stream.
  EXPECT_EQ(media_type_from_name("x/IMAGE.JPG"), "image/jpeg");
  EXPECT_EQ(media_type_from_name("a.svg"), "image/svg+xml");
  EXPECT_EQ(media_type_from_name("noext"), "application/octet-stream");
  EXPECT_EQ(media_type_from_name("dot."), "application/octet-stream");
  EXPECT_EQ(media_type_from_name("a.emf"), "image/emf");
}

}  // namespace
}  // namespace ondrel
