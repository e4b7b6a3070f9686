#pragma once
// A matrix of display math reads as a grid of figures; the pieces of its tall brackets give it
// away, which no table's cells hold.

#include "tables/detected_table.h"

namespace pagewright::tables {

// True when two cells or more hold a piece of an extensible bracket, brace or integral sign
// (⎛ ⎜ ⎝, ⎡ ⎢ ⎣, ⎧ ⎨ ⎩, ⌠ ⌡ and their right-hand halves).
bool holds_bracket_pieces(const CellRows& cells);

}  // namespace pagewright::tables
