#pragma once
// Text a workbook stores once and shows many times: a shared string that many cells refer to,
// or a sheet listed twice. A file of a few kilobytes could otherwise become a table of
// gigabytes, so every showing beyond the first is charged to one budget per workbook.

#include <cstddef>
#include <cstdint>
#include <vector>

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

  static constexpr const char* shared_string_detail = "cells repeating shared strings duplicate more text than the budget";
  static constexpr const char* sheet_detail = "sheets shown more than once duplicate more text than the budget";

 private:
  Result<void> charge(std::uint64_t bytes, const char* detail);

  std::vector<bool> shown_;
  std::uint64_t bytes_ = 0;
};

}  // namespace ondrel::formats::sheet
