#pragma once
// Whether a table's first row is a header, judged from the grid's shape and the kinds of
// values in its columns, for readers without an explicit header count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"

namespace ondrel {

enum class ValueKind : std::uint8_t { number, boolean, date_time, text, blank };

// An explicit count above 0 wins (capped at the row count); otherwise 0 or 1.
std::uint64_t infer_header_rows(const std::vector<std::vector<model::CellSlot>>& grid, std::uint64_t explicit_count);

// Empty for covered slots and cells holding anything but paragraphs; else the paragraphs'
// plain texts joined with "\n".
std::string header_cell_text(const model::CellSlot& slot);
ValueKind classify_value(std::string_view text);
// Parts split at the first of the separators present; the part count when every part is 1..4
// ASCII digits, else 0.
std::uint64_t count_numeric_parts(std::string_view text, std::string_view separators);
bool has_long_header(const std::vector<std::string>& texts, std::size_t n);

// Header-inference views of a grid: per row the slot texts; the used column count; one
// column's trimmed, non-empty texts.
void row_slot_texts(const std::vector<std::vector<model::CellSlot>>& rows, std::vector<std::vector<std::string>>& out);
std::size_t used_column_count(const std::vector<std::vector<std::string>>& rows, std::size_t initial);
std::vector<std::string> column_cell_texts(const std::vector<std::vector<std::string>>& rows, std::size_t column);

}  // namespace ondrel
