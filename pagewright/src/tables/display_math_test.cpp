/*
 * Checks that bracket pieces in two cells mark a matrix, while one such cell, or ordinary brackets
 * and parentheses, do not.
 */
#include "tables/display_math.h"

#include <gtest/gtest.h>

namespace pagewright::tables {
namespace {

TEST(DisplayMath, BracketPiecesInTwoCellsAreAMatrix) {
  EXPECT_TRUE(holds_bracket_pieces({{"\u23a1 1", "2 3", "4 5", "\u23a4"}, {"\u23a3 10", "20 30", "40 50", "\u23a6"}}));
  EXPECT_TRUE(holds_bracket_pieces({{"\u239b 0.98", "-0.17"}, {"\u239d 0.17", "0.98 \u23a0"}}));
  EXPECT_FALSE(holds_bracket_pieces({{"\u23a1 1", "2"}, {"10", "20"}}));
  EXPECT_FALSE(holds_bracket_pieces({{"Region", "Q1 [m]"}, {"North (est.)", "12.5"}}));
}

}  // namespace
}  // namespace pagewright::tables
