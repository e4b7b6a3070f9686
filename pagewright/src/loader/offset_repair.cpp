#include "loader/offset_repair.h"

#include "loader/object_headers.h"
#include "loader/xref_section.h"

namespace pagewright::loader {

namespace {

std::optional<objects::ObjId> to_id(QPDFObjGen og) {
  if (og.getObj() <= 0 || og.getGen() < 0 || og.getGen() > 0xFFFF) return std::nullopt;
  return objects::ObjId{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
}

}  // namespace

std::vector<objects::ObjId> stale_xref_entries(std::string_view bytes, QPDF& parsed) {
  std::vector<objects::ObjId> stale;
  for (const auto& [og, entry] : parsed.getXRefTable()) {
    // Offset 0 is how some writers list a deleted object; the reader takes it as null.
    if (entry.getType() != 1 || entry.getOffset() == 0) continue;
    auto id = to_id(og);
    if (!id) continue;
    const qpdf_offset_t offset = entry.getOffset();
    auto found = offset > 0 ? object_header_at(bytes, static_cast<size_t>(offset)) : std::nullopt;
    if (found != id) stale.push_back(*id);
  }
  return stale;
}

std::optional<std::string> with_offsets_mended(std::string_view bytes, QPDF& parsed) {
  const std::vector<objects::ObjId> stale = stale_xref_entries(bytes, parsed);
  if (stale.empty()) return std::nullopt;
  const ObjectScan scan = scan_object_headers(bytes);
  const auto& table = parsed.getXRefTable();
  XrefEntries entries;
  for (objects::ObjId id : stale) {
    auto found = scan.objects.find(id);
    entries[id] = found == scan.objects.end() ? std::nullopt : std::optional<size_t>(found->second);
    if (found != scan.objects.end()) continue;
    // A damaged table gives an object's place with a wrong generation: the header that stands
    // there is the object, unless the table lists that header's own generation too.
    const qpdf_offset_t offset = table.at(QPDFObjGen(static_cast<int>(id.number), id.generation)).getOffset();
    auto there = offset > 0 ? object_header_at(bytes, static_cast<size_t>(offset)) : std::nullopt;
    if (there && there->number == id.number &&
        !table.contains(QPDFObjGen(static_cast<int>(there->number), there->generation)))
      entries[*there] = static_cast<size_t>(offset);
  }
  return with_update(bytes, parsed.getTrailer(), std::move(entries));
}

}  // namespace pagewright::loader
