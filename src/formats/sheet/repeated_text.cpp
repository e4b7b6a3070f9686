/*
 * Charges display text that a workbook repeats to one running byte budget, and fails once the
 * budget is exceeded. The cell methods charge what showing a cell repeats and only then format its
 * text, so a call over the budget returns the error and no string. The total grows with saturation
 * and never shrinks. A vector of flags records which shared strings have already been shown once.
 */
#include "formats/sheet/repeated_text.h"

#include <utility>

#include "formats/sheet/number_format.h"
#include "formats/sheet/sheet_grid.h"
#include "shared/core/limits.h"
#include "shared/core/saturate.h"

namespace ondrel::formats::sheet {

Result<void> RepeatedText::charge(std::uint64_t bytes, const char* detail) {
  // Saturation keeps a huge charge from wrapping the total back under the limit. Once over, every
  // later charge fails too.
  bytes_ = saturating_add(bytes_, bytes);
  if (bytes_ > limits::max_expansion_text_bytes) {
    return std::unexpected(resource_limit(Limit::max_expansion_text_bytes, detail));
  }
  return {};
}

Result<void> RepeatedText::charge_sheet_again(const SheetCells& cells) {
  // The whole sheet's cell texts and checkbox labels are summed and charged as one amount.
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

Result<std::string> RepeatedText::number_cell(const NumberFormatSlot& slot, double value, bool date1904) {
  if (auto charged = charge_number_format(slot, value); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return format_number_cell(slot, value, date1904);
}

Result<std::string> RepeatedText::text_cell(const NumberFormatSlot& slot, std::string_view text) {
  if (auto charged = charge_text_format(slot, text.size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return format_text_cell(slot, text);
}

Result<std::string> RepeatedText::shared_string_cell(std::size_t index, std::string_view shared,
                                                     const NumberFormatSlot& slot) {
  if (auto charged = charge_shared_string(index, shared.size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  // This makes two charges: the shared-string repeat here, then the format's text copies inside
  // text_cell.
  return text_cell(slot, shared);
}

Result<void> RepeatedText::charge_literals(const NumberFormat& format, double value) {
  const FormatSection* section = section_for_number(format, value);
  // Nothing is charged when no section applies or the section adds no literal text.
  if (!section || section->literal_bytes == 0) return {};
  return charge(section->literal_bytes, format_detail);
}

Result<void> RepeatedText::charge_text_copies(const NumberFormat& format, std::size_t bytes) {
  if (format.sections.empty()) return {};
  const FormatSection& last = format.sections.back();
  const auto* section = std::get_if<TextSection>(&last.body);
  if (!section) return {};
  // For example, three '@', 10 bytes of text and 4 literal bytes give copies 2, so added is 2×10+4
  // = 24.
  const std::uint64_t copies = section->text_values > 1 ? section->text_values - 1 : 0;
  const std::uint64_t added = saturating_add(saturating_mul(copies, bytes), last.literal_bytes);
  if (added == 0) return {};
  return charge(added, format_detail);
}

}  // namespace ondrel::formats::sheet
