#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "formats/backends.h"
#include "formats/ppt/ppt.h"
#include "formats/ppt/walk.h"
#include "package/ole.h"
#include "shared/assets.h"
#include "shared/core/log.h"
#include "shared/officeart.h"

namespace ondrel::formats::ppt {
namespace {

constexpr std::uint32_t encrypted_header_token = 0xF3D1C4DF;
constexpr std::size_t max_picture_records = 100'000;

// Masters from the master list, or else every main master the directory reaches.
void read_masters(SlideTextCollector& collector, const EditChain& chain, ByteView stream) {
  if (auto list = find_slide_list(chain.document, 1)) {
    std::size_t position = 0;
    while (auto entry = record_at(*list, position)) {
      position = entry->end();
      if (entry->type != rt::slide_persist_atom || entry->length < 16) continue;
      auto found = chain.directory.find(read_u32(entry->payload, 0));
      if (found == chain.directory.end()) continue;
      auto master = record_at(stream, found->second);
      if (!master || master->type != rt::main_master) continue;
      collector.masters.emplace_back(read_u32(entry->payload, 12), read_text_master_styles(master->payload));
    }
  }
  if (!collector.masters.empty()) return;
  std::vector<std::uint32_t> offsets;
  for (const auto& [id, offset] : chain.directory) offsets.push_back(offset);
  std::sort(offsets.begin(), offsets.end());
  for (std::uint32_t offset : offsets) {
    auto master = record_at(stream, offset);
    if (master && master->type == rt::main_master) collector.masters.emplace_back(0, read_text_master_styles(master->payload));
  }
}

// The persist path; false when the document has no slide list (the raw path runs instead).
Result<bool> walk_persisted(SlideTextCollector& collector, const EditChain& chain, ByteView stream) {
  auto slides = find_slide_list(chain.document, 0);
  if (!slides) return false;
  read_masters(collector, chain, stream);
  if (auto walked = walk_ppt_records(collector, *slides, chain.directory, stream, GroupKind::slide, rt::slide); !walked) {
    return std::unexpected(walked.error());
  }
  if (auto notes = find_slide_list(chain.document, 2)) {
    if (auto walked = walk_ppt_records(collector, *notes, chain.directory, stream, GroupKind::notes, rt::notes);
        !walked) {
      return std::unexpected(walked.error());
    }
  }
  return true;
}

Result<void> read_pictures(const package::OleFile& file, std::string_view storage, AssetStore& assets) {
  auto stream = package::read_capped_stream(file, fmt::format("{}Pictures", storage));
  if (!stream) return {};
  ByteView bytes(*stream);
  std::size_t position = 0;
  std::size_t n = 0;
  while (auto record = record_at(bytes, position)) {
    position = record->end();
    if (++n > max_picture_records) break;
    std::optional<officeart::BlipPayload> payload;
    if (record->type == rt::fbse) {
      const std::uint32_t length = record->length;
      std::uint32_t name_length = length > 33 ? record->payload[33] : 0;
      std::uint64_t blip_at = 36ull + name_length;
      if (length >= 34 && length >= blip_at + 8) {
        std::uint16_t ver_instance = read_u16(record->payload, blip_at);
        std::uint16_t type = read_u16(record->payload, blip_at + 2);
        std::uint32_t blip_length = read_u32(record->payload, blip_at + 4);
        if (blip_length <= length - blip_at - 8) {
          payload = officeart::blip_payload(ver_instance, type, record->payload.subspan(blip_at + 8, blip_length),
                                            officeart::max_picture_output);
        }
      }
    } else {
      payload = officeart::blip_payload(record->ver_instance, record->type, record->payload,
                                        officeart::max_picture_output);
    }
    if (!payload) {
      log::debug(log_target, "skipping unsupported Pictures record 0x{:x}", record->type);
      continue;
    }
    auto added = assets.add_asset(std::string(payload->media_type), fmt::format("pictures/{}.{}", n, payload->extension),
                                  payload->bytes());
    if (!added) return std::unexpected(added.error());
  }
  return {};
}

std::vector<model::Block> assemble_slide_text(SlideTextCollector& collector) {
  collector.close_group(false, 0);
  std::vector<model::Block> out;
  std::vector<TextGroup*> notes;
  for (auto& group : collector.groups) {
    if (group.kind == GroupKind::notes) notes.push_back(&group);
  }
  std::vector<bool> used(notes.size(), false);
  for (auto& group : collector.groups) {
    if (group.kind != GroupKind::slide) continue;
    for (auto& block : group.blocks) out.push_back(std::move(block));
    if (!group.has_slide_id) continue;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (used[i] || !notes[i]->has_slide_id || notes[i]->slide_id != group.slide_id) continue;
      used[i] = true;
      out.push_back(model::Block::block_quote(std::move(notes[i]->blocks)));
    }
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!used[i]) out.push_back(model::Block::block_quote(std::move(notes[i]->blocks)));
  }
  return out;
}

// PowerPoint 97 saving for PowerPoint 95 as well wrote the 95 presentation at the root and
// its own beside it in this storage.
constexpr std::string_view dual_storage = "PP97_DUALSTORAGE/";

ConvertError unsupported_version(std::string_view version) {
  return unsupported(fmt::format("{} presentations cannot be read; save the file in a later PowerPoint format", version));
}

// A PowerPoint 97 "Current User" stream starts with its CurrentUserAtom record header.
bool has_current_user_atom(ByteView current_user) {
  return current_user.size() >= 8 && read_u16(current_user, 2) == rt::current_user_atom;
}

}  // namespace

Result<model::Document> read_ppt(ByteView data) {
  auto file = package::OleFile::open(data);
  if (!file) return std::unexpected(malformed("not an OLE2 compound file: the compound file directory is unreadable"));
  const std::string storage(file->has_entry(fmt::format("{}PowerPoint Document", dual_storage)) ? dual_storage : "");
  auto stream_bytes = package::read_capped_stream(*file, storage + "PowerPoint Document");
  if (!stream_bytes) {
    if (!stream_bytes.error().is<MissingPart>()) return std::unexpected(stream_bytes.error());
    if (file->has_entry("PP40")) return std::unexpected(unsupported_version("PowerPoint 4.0"));
    if (package::is_encrypted_package(*file)) return std::unexpected(ConvertError(Encrypted{}));
    return std::unexpected(stream_bytes.error());
  }
  ByteView stream(*stream_bytes);
  Bytes current_user;
  const bool has_current_user = file->has_entry(storage + "Current User");
  if (auto read = package::read_capped_stream(*file, storage + "Current User")) current_user = std::move(*read);
  if (current_user.size() > 15 && read_u32(current_user, 12) == encrypted_header_token) {
    return std::unexpected(ConvertError(Encrypted{}));
  }

  SlideTextCollector collector;
  bool persisted = false;
  if (auto chain = read_edit_chain(stream, current_user)) {
    auto walked = walk_persisted(collector, *chain, stream);
    if (!walked) return std::unexpected(walked.error());
    persisted = *walked;
  }
  if (!persisted) {
    log::warn(log_target, "ppt persist directory unusable; recovering text in raw stream order");
    collector = SlideTextCollector{};
    collector.raw_mode = true;
    if (auto walked = walk_ppt_container(collector, stream); !walked) return std::unexpected(walked.error());
    collector.close_group(false, 0);
  }
  if (collector.saw_crypt_session) return std::unexpected(ConvertError(Encrypted{}));

  model::Document document;
  document.blocks = assemble_slide_text(collector);
  // PowerPoint 95 kept the stream names but not the records: its file gives no text, and its
  // "Current User" stream is no CurrentUserAtom.
  if (document.blocks.empty() && has_current_user && !has_current_user_atom(current_user)) {
    return std::unexpected(unsupported_version("PowerPoint 95"));
  }
  AssetStore assets;
  if (auto pictures = read_pictures(*file, storage, assets); !pictures) return std::unexpected(pictures.error());
  document.assets = assets.take_assets();
  return document;
}

}  // namespace ondrel::formats::ppt

namespace ondrel {

Result<model::Document> read_ppt(ByteView bytes) { return formats::ppt::read_ppt(bytes); }

}  // namespace ondrel
