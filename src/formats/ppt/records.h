#pragma once
// Record headers of the PowerPoint binary stream: 8 bytes (version and instance, type,
// length) followed by the payload; a record is read only when it fits wholly.

#include <cstdint>
#include <optional>

#include "shared/core/bytes.h"

namespace ondrel::formats::ppt {

struct Record {
  std::uint16_t ver_instance = 0;
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::size_t offset = 0;  // of the header, within the bytes it was read from
  ByteView payload;

  std::uint16_t version() const { return ver_instance & 0xF; }
  std::uint16_t instance() const { return ver_instance >> 4; }
  bool is_container() const { return version() == 0xF; }
  std::size_t end() const { return offset + 8 + length; }
};

// The record at `position`, when its header and payload lie inside `bytes`.
std::optional<Record> record_at(ByteView bytes, std::size_t position);

std::uint16_t read_u16(ByteView bytes, std::size_t at);
std::uint32_t read_u32(ByteView bytes, std::size_t at);

namespace rt {
inline constexpr std::uint16_t document = 0x03E8;
inline constexpr std::uint16_t slide = 0x03EE;
inline constexpr std::uint16_t slide_atom = 0x03EF;
inline constexpr std::uint16_t notes = 0x03F0;
inline constexpr std::uint16_t notes_atom = 0x03F1;
inline constexpr std::uint16_t slide_persist_atom = 0x03F3;
inline constexpr std::uint16_t main_master = 0x03F8;
inline constexpr std::uint16_t handout = 0x0FC9;
inline constexpr std::uint16_t slide_list_with_text = 0x0FF0;
inline constexpr std::uint16_t user_edit_atom = 0x0FF5;
inline constexpr std::uint16_t current_user_atom = 0x0FF6;
inline constexpr std::uint16_t persist_directory_atom = 0x1772;
inline constexpr std::uint16_t crypt_session = 0x2F14;
inline constexpr std::uint16_t text_header = 0x0F9F;
inline constexpr std::uint16_t text_chars = 0x0FA0;
inline constexpr std::uint16_t style_text_prop = 0x0FA1;
inline constexpr std::uint16_t text_bytes = 0x0FA8;
inline constexpr std::uint16_t external_hyperlink = 0x0FD3;
inline constexpr std::uint16_t text_master_style = 0x0FA3;
inline constexpr std::uint16_t fbse = 0xF007;
}  // namespace rt

}  // namespace ondrel::formats::ppt
