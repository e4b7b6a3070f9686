#include <bit>
#include <cstring>

#include "formats/sheet/xls_parts.h"

namespace ondrel::formats::sheet {

namespace {

std::uint16_t u16_at(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32_at(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

double rk_number(std::uint32_t rk) {
  double value;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    value = std::bit_cast<double>(bits);
  }
  if (rk & 0x01) value /= 100.0;
  return value;
}

std::optional<DrawingAnchor> scan_drawing_anchor(ByteView payload) {
  std::optional<DrawingAnchor> anchor;
  bool hidden = false;
  std::size_t pos = 0;
  while (payload.size() - pos >= 8) {
    const std::uint16_t version_instance = u16_at(payload, pos);
    const std::uint16_t type = u16_at(payload, pos + 2);
    const std::uint32_t length = u32_at(payload, pos + 4);
    if (length > payload.size() - pos - 8) break;
    const std::uint16_t version = version_instance & 0x0F;
    const std::uint16_t instance = version_instance >> 4;
    if (version == 0x0F) {
      if (type == 0xF004) {
        anchor.reset();
        hidden = false;
      }
      pos += 8;
      continue;
    }
    if (type == 0xF00B) {
      for (std::size_t i = 0; i < instance; ++i) {
        const std::size_t at = pos + 8 + 6 * i;
        if (at + 6 > pos + 8 + length) break;
        const std::uint16_t id = u16_at(payload, at);
        const std::uint32_t value = u32_at(payload, at + 2);
        if ((id & 0x3FFF) == 0x03BF && (value & (1u << 17))) hidden = (value & 0x02) != 0;
      }
    } else if (type == 0xF010 && length >= 8) {
      anchor = DrawingAnchor{u16_at(payload, pos + 14), u16_at(payload, pos + 10), false};
    }
    pos += 8 + length;
  }
  if (anchor) anchor->hidden = hidden;
  return anchor;
}

std::optional<CheckboxState> checkbox_state_of_obj(ByteView payload) {
  bool is_checkbox = false;
  std::optional<std::uint16_t> state;
  std::size_t pos = 0;
  while (payload.size() - pos >= 4) {
    const std::uint16_t type = u16_at(payload, pos);
    const std::uint16_t size = u16_at(payload, pos + 2);
    if (type == 0) break;
    if (size > payload.size() - pos - 4) return std::nullopt;
    if (type == 0x15 && size >= 2 && u16_at(payload, pos + 4) == 0x000B) is_checkbox = true;
    if (type == 0x12 && size >= 2) state = u16_at(payload, pos + 4);
    pos += 4 + size;
  }
  if (!is_checkbox || !state) return std::nullopt;
  if (*state == 0) return CheckboxState::unchecked;
  if (*state == 1) return CheckboxState::checked;
  return std::nullopt;
}

}  // namespace ondrel::formats::sheet
