#include "formats/ppt/walk.h"

namespace ondrel::formats::ppt {
namespace {

constexpr std::uint32_t max_edits = 100;

// Entries of one persist directory atom; false when an entry's offsets run past the payload.
bool read_directory_entries(ByteView payload, PersistDirectory& directory) {
  std::size_t at = 0;
  while (payload.size() - at >= 4) {
    std::uint32_t word = read_u32(payload, at);
    at += 4;
    std::uint32_t first = word & 0xFFFFF;
    std::uint32_t count = word >> 20;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (payload.size() - at < 4) return false;
      directory.try_emplace(first + k, read_u32(payload, at));  // the newest edit was read first
      at += 4;
    }
  }
  return true;
}

}  // namespace

std::optional<EditChain> read_edit_chain(ByteView stream, ByteView current_user) {
  if (current_user.size() < 20) return std::nullopt;
  EditChain chain;
  std::uint32_t offset = read_u32(current_user, 16);
  std::optional<std::uint32_t> document_id;
  for (std::uint32_t edits = 0; edits < max_edits && offset != 0; ++edits) {
    auto edit = record_at(stream, offset);
    if (!edit || edit->type != rt::user_edit_atom) return std::nullopt;
    if (!document_id && edit->length >= 20) document_id = read_u32(stream, offset + 24);
    if (edit->length < 16) return std::nullopt;
    std::uint32_t directory_offset = read_u32(stream, offset + 20);
    auto directory = record_at(stream, directory_offset);
    if (directory && directory->type == rt::persist_directory_atom && directory->length >= 4) {
      if (!read_directory_entries(directory->payload, chain.directory)) return std::nullopt;
    }
    std::uint32_t next = read_u32(stream, offset + 16);
    if (next == offset) break;
    offset = next;
  }
  if (!document_id || chain.directory.empty()) return std::nullopt;
  auto found = chain.directory.find(*document_id);
  if (found == chain.directory.end()) return std::nullopt;
  auto document = record_at(stream, found->second);
  if (!document || document->type != rt::document) return std::nullopt;
  chain.document = document->payload;
  return chain;
}

std::optional<ByteView> find_slide_list(ByteView document, std::uint16_t instance) {
  std::size_t position = 0;
  while (auto record = record_at(document, position)) {
    if (record->type == rt::slide_list_with_text && record->instance() == instance) return record->payload;
    position = record->end();
  }
  return std::nullopt;
}

}  // namespace ondrel::formats::ppt
