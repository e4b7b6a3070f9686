#include "loader/offset_repair.h"

#include <fmt/format.h>

#include <algorithm>

#include "loader/loose_dictionaries.h"
#include "loader/object_headers.h"
#include "loader/xref_section.h"

namespace pagewright::loader {

namespace {

// Trailer keywords tried for a dictionary, from the last, as damage may have cut the last ones.
constexpr size_t kMaxTrailerTries = 16;

std::optional<objects::ObjId> to_id(QPDFObjGen og) {
  if (og.getObj() <= 0 || og.getGen() < 0 || og.getGen() > 0xFFFF) return std::nullopt;
  return objects::ObjId{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
}

// The offset "startxref" names in the file's last bytes, where the reader looks for it.
std::optional<size_t> startxref_offset(std::string_view bytes) {
  const size_t from = bytes.size() > 1054 ? bytes.size() - 1054 : 0;
  size_t at = bytes.rfind("startxref");
  if (at == std::string_view::npos || at < from) return std::nullopt;
  size_t i = at + 9;
  while (i < bytes.size() && std::string_view(" \t\r\n\f").find(bytes[i]) != std::string_view::npos) ++i;
  size_t value = 0;
  size_t digits = 0;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 19; ++i, ++digits)
    value = value * 10 + static_cast<size_t>(bytes[i] - '0');
  if (digits == 0) return std::nullopt;
  return value;
}

// The trailer entries the reader uses, written out again, with /Size covering every entry.
std::string trailer_entries(QPDFObjectHandle trailer, const XrefEntries& entries, std::optional<size_t> prev) {
  long long size = 0;
  if (auto s = trailer.getKey("/Size"); s.isInteger()) size = s.getIntValue();
  if (!entries.empty()) size = std::max<long long>(size, static_cast<long long>(entries.rbegin()->first.number) + 1);
  std::string out = fmt::format("/Size {}", size);
  if (prev) out += fmt::format(" /Prev {}", *prev);
  for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
    // A reference is written as it stands, never resolved: the scratch document behind a
    // rebuilt trailer has none of the file's objects.
    QPDFObjectHandle value = trailer.getKey(key);
    if (value.isIndirect() || !value.isNull()) out += fmt::format(" {} {}", key, value.unparse());
  }
  return out;
}

// The dictionary after the last trailer keyword that has one: the newest, as the objects taken
// are the last of each.
std::optional<QPDFObjectHandle> last_trailer_dictionary(LooseDictionaries& dictionaries,
                                                        const std::vector<size_t>& trailers) {
  for (size_t tried = 0; tried < trailers.size() && tried < kMaxTrailerTries; ++tried) {
    if (auto dict = dictionaries.at(trailers[trailers.size() - 1 - tried])) return dict;
  }
  return std::nullopt;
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
  XrefEntries entries;
  for (objects::ObjId id : stale) {
    auto found = scan.objects.find(id);
    entries[id] = found == scan.objects.end() ? std::nullopt : std::optional<size_t>(found->second);
  }
  return with_xref_section(bytes, entries, trailer_entries(parsed.getTrailer(), entries, startxref_offset(bytes)));
}

std::optional<std::string> with_table_rebuilt(std::string_view bytes) {
  const ObjectScan scan = scan_object_headers(bytes);
  if (scan.objects.empty() || scan.trailers.empty()) return std::nullopt;
  LooseDictionaries dictionaries(bytes);
  auto trailer = last_trailer_dictionary(dictionaries, scan.trailers);
  if (!trailer) return std::nullopt;
  XrefEntries entries;
  for (const auto& [id, offset] : scan.objects) entries[id] = offset;
  return with_xref_section(bytes, entries, trailer_entries(*trailer, entries, std::nullopt));
}

}  // namespace pagewright::loader
