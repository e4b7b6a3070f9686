/*
 * Turns the PowerPoint Document stream's records into groups in a SlideTextCollector.
 * walk_ppt_records goes through one slide list: each slide persist atom first walks the previous
 * entry's container, found through the persist directory, and closes that entry's group with its
 * id, then holds the new entry. walk_ppt_container walks a payload depth first, passes atoms to
 * handle_text_atom, and in raw mode gives each notes page a group and a nested walk. Both walks
 * share the collector's record count and the depth limit.
 */
#include <fmt/format.h>

#include "formats/ppt/walk.h"
#include "shared/core/limits.h"

namespace ondrel::formats::ppt {
namespace {

// Counts every record both walks meet except slide persist atoms, across all walks of one
// collector.
Result<void> count_record(SlideTextCollector& collector) {
  if (++collector.record_count > max_records) {
    return std::unexpected(resource_limit(Limit::max_records, fmt::format("record stream exceeds {} records", max_records)));
  }
  return {};
}

// The first direct child of that type, scanning until a child does not fit.
std::optional<Record> first_child(ByteView payload, std::uint16_t type) {
  // Stops at the first child that does not fit, so a match after a damaged child is not found.
  std::size_t position = 0;
  while (auto record = record_at(payload, position)) {
    if (record->type == type) return record;
    position = record->end();
  }
  return std::nullopt;
}

// A list entry held back until the next persist atom or the end of the list, so the list's own
// text reaches the collector before the entry's container does.
struct PendingEntry {
  std::uint32_t persist_id = 0;
  std::uint32_t slide_id = 0;
};

struct SlideId {
  bool present = false;
  std::uint32_t id = 0;
};

// Uses only a directory entry that points at a record of the expected type; a wrong type counts as
// missing.
std::optional<Record> persisted_record(const PersistDirectory& directory, ByteView stream, std::uint32_t persist_id,
                                       std::uint16_t type) {
  auto found = directory.find(persist_id);
  if (found == directory.end()) return std::nullopt;
  auto record = record_at(stream, found->second);
  if (!record || record->type != type) return std::nullopt;
  return record;
}

Result<SlideId> walk_persisted_slide(SlideTextCollector& collector, const std::optional<PendingEntry>& pending,
                                     const PersistDirectory& directory, ByteView stream, GroupKind kind,
                                     std::uint16_t container_type) {
  // With no entry held, as at a list's first persist atom, the group closes with no id.
  if (!pending) return SlideId{};
  auto container = persisted_record(directory, stream, pending->persist_id, container_type);
  // A missing container keeps the entry's id only for slides; other kinds close without it.
  if (!container) return SlideId{pending->slide_id != 0 && kind == GroupKind::slide, pending->slide_id};
  SlideId result{pending->slide_id != 0, pending->slide_id};
  // A notes page takes its id from the slide reference in its notes atom (256 in the tests), and
  // has none when that atom is missing or short.
  if (kind == GroupKind::notes) {
    auto atom = first_child(container->payload, rt::notes_atom);
    if (atom && atom->length >= 4) {
      std::uint32_t slide_ref = read_u32(atom->payload, 0);
      result = SlideId{slide_ref != 0, slide_ref};
    } else {
      result = SlideId{false, pending->slide_id};
    }
  }
  if (auto walked = walk_ppt_container(collector, container->payload); !walked) return std::unexpected(walked.error());
  return result;
}

// The index of the master a slide uses; 0 when anything on the way is missing.
std::size_t master_of_slide(const SlideTextCollector& collector, const PersistDirectory& directory, ByteView stream,
                            std::uint32_t persist_id) {
  auto container = persisted_record(directory, stream, persist_id, rt::slide);
  if (!container) return 0;
  auto atom = first_child(container->payload, rt::slide_atom);
  if (!atom || atom->length < 16) return 0;
  // The slide atom's word at offset 12 is matched against the ids in collector.masters, and index
  // 0 doubles as the fallback.
  std::uint32_t master_id = read_u32(atom->payload, 12);
  for (std::size_t i = 0; i < collector.masters.size(); ++i) {
    if (collector.masters[i].first == master_id) return i;
  }
  return 0;
}

// Masters, handouts and every slide list but instance 0 are skipped when met as children.
bool skipped_container(std::uint16_t type, std::uint16_t instance) {
  return type == rt::main_master || type == rt::handout || (type == rt::slide_list_with_text && instance != 0);
}

}  // namespace

Result<void> walk_ppt_records(SlideTextCollector& collector, ByteView list, const PersistDirectory& directory,
                              ByteView stream, GroupKind kind, std::uint16_t container_type) {
  std::optional<PendingEntry> pending;
  std::size_t position = 0;
  while (auto record = record_at(list, position)) {
    position = record->end();
    if (record->type == rt::slide_persist_atom) {
      auto id = walk_persisted_slide(collector, pending, directory, stream, kind, container_type);
      if (!id) return std::unexpected(id.error());
      // Closes the previous entry's group before kind and current_master switch to the new entry.
      collector.close_group(id->present, id->id);
      collector.kind = kind;
      // A persist atom too short for its id drops the held entry without a new one and, for
      // slides, resets the master.
      if (record->length < 4) {
        pending.reset();
        if (kind == GroupKind::slide) collector.current_master = 0;
        continue;
      }
      // The slide id is the fourth word, read only when the atom holds 16 bytes.
      pending = PendingEntry{read_u32(record->payload, 0), record->length >= 16 ? read_u32(record->payload, 12) : 0};
      if (kind == GroupKind::slide) {
        collector.current_master = master_of_slide(collector, directory, stream, pending->persist_id);
      }
      continue;
    }
    if (auto counted = count_record(collector); !counted) return counted;
    if (!record->is_container()) {
      handle_text_atom(collector, record->type, record->payload);
      continue;
    }
    if (record->type == rt::notes || skipped_container(record->type, record->instance())) continue;
    if (record->type == rt::crypt_session) {
      collector.saw_crypt_session = true;
      continue;
    }
    if (auto walked = walk_ppt_container(collector, record->payload); !walked) return walked;
  }
  // Walks the last held entry after the list ends; otherwise the final entry's container would
  // never be walked.
  auto id = walk_persisted_slide(collector, pending, directory, stream, kind, container_type);
  if (!id) return std::unexpected(id.error());
  collector.close_group(id->present, id->id);
  return {};
}

// Walks depth first with an explicit stack instead of recursion. A child that does not fit ends
// its frame, so the rest of that container is skipped.
Result<void> walk_ppt_container(SlideTextCollector& collector, ByteView payload, std::size_t outer_depth) {
  struct Frame {
    ByteView payload;
    std::size_t position = 0;
  };
  std::vector<Frame> stack{{payload, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    auto record = record_at(top.payload, top.position);
    if (!record) {
      stack.pop_back();
      continue;
    }
    top.position = record->end();
    if (auto counted = count_record(collector); !counted) return counted;
    if (!record->is_container()) {
      handle_text_atom(collector, record->type, record->payload);
      continue;
    }
    if (record->type == rt::notes) {
      if (!collector.raw_mode) continue;
      auto atom = first_child(record->payload, rt::notes_atom);
      // Raw mode skips a notes page whose slide reference is negative as a signed value, such as
      // 0x80000000.
      if (atom && atom->length >= 4 && static_cast<std::int32_t>(read_u32(atom->payload, 0)) < 0) continue;
      // Notes text gets its own group, closed on both sides, and kind returns to slide afterwards.
      collector.close_group(false, 0);
      collector.kind = GroupKind::notes;
      // The nested walk goes on counting this walk's depth, so notes inside notes cannot
      // recurse without bound.
      ByteView notes = record->payload;
      if (stack.size() + outer_depth >= max_record_depth) {
        return std::unexpected(
            resource_limit(Limit::max_record_depth, fmt::format("record nesting exceeds {}", max_record_depth)));
      }
      if (auto walked = walk_ppt_container(collector, notes, stack.size() + outer_depth); !walked) return walked;
      collector.close_group(false, 0);
      collector.kind = GroupKind::slide;
      continue;
    }
    if (skipped_container(record->type, record->instance())) continue;
    if (record->type == rt::crypt_session) {
      collector.saw_crypt_session = true;
      continue;
    }
    // With outer_depth 0 the first frame is the payload itself, so 63 nested containers fit and
    // the 64th fails.
    if (stack.size() + outer_depth >= max_record_depth) {
      return std::unexpected(
          resource_limit(Limit::max_record_depth, fmt::format("record nesting exceeds {}", max_record_depth)));
    }
    stack.push_back({record->payload, 0});
  }
  return {};
}

}  // namespace ondrel::formats::ppt
