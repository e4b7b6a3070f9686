#include "formats/sheet/repeated_text.h"

#include "formats/sheet/sheet_grid.h"
#include "shared/core/limits.h"

namespace ondrel::formats::sheet {

Result<void> RepeatedText::charge(std::uint64_t bytes, const char* detail) {
  constexpr std::uint64_t max_u64 = ~std::uint64_t{0};
  bytes_ = bytes_ > max_u64 - bytes ? max_u64 : bytes_ + bytes;
  if (bytes_ > limits::max_expansion_text_bytes) {
    return std::unexpected(resource_limit(Limit::max_expansion_text_bytes, detail));
  }
  return {};
}

Result<void> RepeatedText::charge_sheet_again(const SheetCells& cells) {
  std::uint64_t bytes = 0;
  for (const auto& run : cells.runs) {
    for (const auto& slot : run.cells) {
      if (const model::Cell* cell = slot.cell()) bytes += cell->text.size();
    }
  }
  for (const auto& [key, boxes] : cells.checkboxes) {
    for (const auto& box : boxes) bytes += box.label.size();
  }
  return charge(bytes, sheet_detail);
}

}  // namespace ondrel::formats::sheet
