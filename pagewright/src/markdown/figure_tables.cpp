/*
 * Decides whether a detected table stays text: a bracketed-matrix check on its cells, then a
 * figure-label check on the items it indexes, with either hit logged.
 */
#include "markdown/figure_tables.h"

#include <fmt/format.h>

#include <vector>

#include "log/log.h"
#include "tables/display_math.h"

namespace pagewright::markdown {

bool is_figure_or_formula(const tables::DetectedTable& table, std::span<const TextItem> items, const tables::PageDrawing& drawing,
                    float body_size, uint32_t page) {
  // Always yields true, so each rejection is logged and returned in one step.
  auto rejected = [&](std::string_view reason) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, "pagewright::markdown",
                 fmt::format("page {}: rejected {}x{} table: {}", page, table.row_positions.size(),
                             table.column_positions.size(), reason));
    return true;
  };
  if (tables::holds_bracket_pieces(table.cells)) return rejected("a matrix between tall brackets");
  std::vector<TextItem> own;
  own.reserve(table.item_indices.size());
  for (size_t k : table.item_indices) {
    // Indices past the end of `items` are skipped.
    if (k < items.size()) own.push_back(items[k]);
  }
  const auto reason = tables::figure_labels(own, drawing, body_size);
  // No reason means the table is kept (false).
  return reason && rejected(*reason);
}

}  // namespace pagewright::markdown
