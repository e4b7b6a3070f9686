#pragma once
// Text a workbook stores once and shows many times: a shared string that many cells refer to,
// a sheet listed twice, or the text a number format adds to every cell shown through it. A
// file of a few kilobytes could otherwise become a table of gigabytes, so such text is charged
// to one budget per workbook each time it is shown again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sheet/cell_display.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

struct SheetCells;

class RepeatedText {
 public:
  // A cell shows shared string `index` (an index into the workbook's list) of `bytes` bytes;
  // the first cell to show a string pays nothing, as its text is in the file once already.
  Result<void> charge_shared_string(std::size_t index, std::size_t bytes) {
    if (index >= shown_.size()) shown_.resize(index + 1);
    if (!shown_[index]) {
      shown_[index] = true;
      return {};
    }
    return charge(bytes, shared_string_detail);
  }

  // A sheet's cells shown once more.
  Result<void> charge_sheet_again(const SheetCells& cells);

  // A number shown through a cell's format: the literal text of the section it takes. The
  // format's code is in the file once, its literals are shown by every cell.
  Result<void> charge_number_format(const NumberFormatSlot& slot, double value) {
    if (!slot || !slot->writes_literal_text) return {};
    return charge_literals(*slot, value);
  }
  // A text of `bytes` bytes shown through a cell's format: its text section's literal text and
  // a copy of the text for each '@' after the first.
  Result<void> charge_text_format(const NumberFormatSlot& slot, std::size_t bytes) {
    if (!slot) return {};
    return charge_text_copies(*slot, bytes);
  }

  // A cell's display text, with what showing it repeats charged first: a number or a text
  // through the cell's format, or shared string `index` (its text `shared`) through it.
  Result<std::string> number_cell(const NumberFormatSlot& slot, double value, bool date1904);
  Result<std::string> text_cell(const NumberFormatSlot& slot, std::string_view text);
  Result<std::string> shared_string_cell(std::size_t index, std::string_view shared, const NumberFormatSlot& slot);

  static constexpr const char* shared_string_detail = "cells repeating shared strings duplicate more text than the budget";
  static constexpr const char* sheet_detail = "sheets shown more than once duplicate more text than the budget";
  static constexpr const char* format_detail = "cell formats repeat more text than the budget";

 private:
  Result<void> charge(std::uint64_t bytes, const char* detail);
  Result<void> charge_literals(const NumberFormat& format, double value);
  Result<void> charge_text_copies(const NumberFormat& format, std::size_t bytes);

  std::vector<bool> shown_;
  std::uint64_t bytes_ = 0;
};

}  // namespace ondrel::formats::sheet
