#pragma once
// Pieces of the Excel 97-2003 reader that stand alone: RK numbers, drawing anchors of form
// controls and the checkbox state of an OBJ record.

#include <cstdint>
#include <optional>

#include "shared/core/bytes.h"

namespace ondrel::formats::sheet {

double rk_number(std::uint32_t rk);

struct DrawingAnchor {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool hidden = false;
};
// The anchor of the last shape in one MsoDrawing payload.
std::optional<DrawingAnchor> scan_drawing_anchor(ByteView payload);

enum class CheckboxState : std::uint8_t { unchecked, checked };
std::optional<CheckboxState> checkbox_state_of_obj(ByteView payload);

}  // namespace ondrel::formats::sheet
