#pragma once
// Tests on the cell texts of a candidate grid that tell a table from a key-value list,
// ragged rows or running prose. A cell is filled when its string is not empty and
// non-empty when its trimmed text is not empty.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tables/detected_table.h"

namespace pagewright::tables {

// «12.5», «-3», «1.2.3.4»: digits with "+,-." only, at least one digit.
bool is_numeric_cell(std::string_view text);
// Every string one or two digits (true for none).
bool is_tiny_number(std::span<const std::string> cells);
// Mostly short rows whose first cell is a label («Name:», «NET REVENUE (USD)»).
bool is_key_value_layout(const CellRows& rows);
// Enough rows fill about as many cells as the most common row.
bool has_consistent_columns(const CellRows& rows);
// The body (rows after the first) holds figures, dates, codes or units, or the grid is wide.
bool has_table_content(const CellRows& rows, bool body_font);
// Hyphenated line ends, a sparse long grid, letter-spaced text or long cells.
bool is_paragraph_content(const CellRows& rows);
// A program listing cut into columns: at least three tenths of the non-empty cells read as
// code, in two columns or more.
bool is_code_listing(const CellRows& rows);
// Fewer than a quarter of the body's non-empty cells (rows after the first) are figures.
bool lacks_figures(const CellRows& rows);
// The raised and lowered marks of displayed formulas: no cell holds a word of four letters or
// more, and at least two fifths of the non-empty cells are letters standing alone or hold a sign
// of mathematics («i=1», «n», «k≥1»).
bool is_formula_fragments(const CellRows& rows);

// Displayed formulas with their numbers at the margin, parts of them standing apart as
// columns: half the rows or more, and two at least, end in an equation number («(3)»,
// «(4a)»), the numbers rising from row to row, and at most a third of the other cells
// are figures.
bool is_numbered_formulas(const CellRows& rows);
// Blocks of lines set side by side that repeat each other (the addresses of two authors: «TU
// Berlin» beside «TU Berlin»): a third of the rows with two filled cells or more, and two at
// least, hold the same words of eight characters or more in every filled cell.
bool repeats_lines_side_by_side(const CellRows& rows);
// «49,293», «(95.1–96.0)», «–0.5»: a digit and no letter.
bool is_figure_cell(std::string_view text);
// Sentences cut into cells: a quarter of the words or more are the words that glue sentences
// together («the», «of», «we», «that»), and under a fifth of the cells are figures.
bool is_running_prose(const CellRows& rows);
// The lines of an algorithm: of the rows from `first_row` on, four fifths start with a line
// number and a colon («7:»), or half read as pseudo-code («while i < k do», «end for»,
// «Require: S, k», «x ← 0», «⊲ seeds taken»).
bool is_pseudo_code_listing(const CellRows& rows, size_t first_row = 0);

}  // namespace pagewright::tables
