/*
 * Decides whether a Type0 font's ToUnicode map is keyed by glyph ids instead of CIDs, reading the
 * font's descendant to do so, and returns a re-keyed copy when it is. repair_subset_gids needs an
 * Identity encoding and a map whose codes all start at 3 or more. It first tries the descendant's
 * CIDToGIDMap stream, through cid_to_gid_list and remap_through_cid_to_gid. Failing that, it
 * renumbers the map when the W array starts below CID 3 and w_covers_cid shows the map's largest
 * code is outside W.
 */
#include <algorithm>

#include "extractor/fonts/cid_maps.h"
#include "extractor/fonts/map_log.h"

namespace pagewright::fonts {

using objects::deref_array;
using objects::deref_dict;

namespace {

// CIDs are 16-bit: entries past this index name no CID.
constexpr size_t kMaxCidToGid = 65'536;

struct CodeBounds {
  // UINT32_MAX in `least` marks bounds to which nothing has been added.
  uint32_t least = UINT32_MAX;
  uint32_t greatest = 0;
  bool empty() const { return least == UINT32_MAX; }
  void add(uint32_t c) {
    least = std::min(least, c);
    greatest = std::max(greatest, c);
  }
};

CodeBounds code_bounds(const tounicode::ToUnicodeCMap& map) {
  CodeBounds b;
  // For ranges only the endpoints matter to the bounds.
  for (const auto& [code, text] : map.char_map) b.add(code);
  for (const auto& r : map.ranges) {
    b.add(r.start);
    b.add(r.end);
  }
  return b;
}

bool is_identity_encoding(Handle font) {
  // Any other name or an embedded CMap stream is not an identity encoding.
  Handle enc = font.getKey("/Encoding");
  return objects::is_name(enc, "Identity-H") || objects::is_name(enc, "Identity-V");
}

}  // namespace

std::optional<Handle> descendant_font(Handle font) {
  auto descendants = deref_array(font.getKey("/DescendantFonts"));
  // Only the first descendant is used; a missing or empty array gives none.
  if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
  return deref_dict(descendants->getArrayItem(0));
}

std::optional<std::vector<uint16_t>> cid_to_gid_list(Handle descendant) {
  auto stream = objects::deref_stream(descendant.getKey("/CIDToGIDMap"));
  if (!stream) return std::nullopt;
  std::string data;
  // A name such as /Identity is not a stream and gives none, as do a failed read and fewer than 2
  // bytes.
  if (objects::read_stream(*stream, data, false) != objects::StreamRead::Ok || data.size() < 2) return std::nullopt;
  // Entries are big-endian pairs and an odd trailing byte is dropped: bytes 00 05 01 02 give [5,
  // 258], so CID 1 uses glyph 258.
  size_t n = std::min(data.size() / 2, kMaxCidToGid);
  std::vector<uint16_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint16_t>((static_cast<uint8_t>(data[2 * i]) << 8) | static_cast<uint8_t>(data[2 * i + 1]));
  return out;
}

bool w_covers_cid(Handle descendant, uint16_t cid) {
  auto w = deref_array(descendant.getKey("/W"));
  if (!w) return false;
  const int n = w->getArrayNItems();
  const int64_t target = cid;
  int j = 0;
  // W holds two entry forms: c [w...] covers c to c+n-1, and c_first c_last w covers that span.
  // For [1 [500 600] 10 20 300], CIDs 1–2 and 10–20 are covered. A malformed entry ends the search
  // with false.
  while (j < n) {
    auto c = objects::integer_resolved(w->getArrayItem(j));
    if (!c || j + 1 >= n) return false;
    if (auto widths = deref_array(w->getArrayItem(j + 1))) {
      int64_t count = widths->getArrayNItems();
      // An empty width array covers nothing, since c <= target <= c-1 cannot hold.
      if (*c <= target && target <= *c + count - 1) return true;
      j += 2;
      continue;
    }
    auto last = objects::integer_resolved(w->getArrayItem(j + 1));
    if (!last) return false;
    if (*c <= target && target <= *last) return true;
    j += 3;
  }
  return false;
}

std::optional<tounicode::ToUnicodeCMap> remap_through_cid_to_gid(const tounicode::ToUnicodeCMap& by_glyph,
                                                                 const std::vector<uint16_t>& list) {
  tounicode::ToUnicodeCMap out;
  size_t n = std::min(list.size(), kMaxCidToGid);
  // With list [0, 5, 7], CID 1 takes glyph 5's text and CID 2 takes glyph 7's; glyphs with no text
  // leave their CID out.
  for (size_t cid = 0; cid < n; ++cid) {
    if (auto text = tounicode::cmap_lookup(by_glyph, list[cid])) out.char_map[static_cast<uint16_t>(cid)] = std::move(*text);
  }
  if (out.char_map.empty()) return std::nullopt;
  out.code_byte_length = 2;
  out.passthrough = false;
  return out;
}

std::optional<tounicode::ToUnicodeCMap> repair_subset_gids(const tounicode::ToUnicodeCMap& map, Handle font,
                                                           uint32_t object_number) {
  if (!is_identity_encoding(font)) return std::nullopt;
  CodeBounds bounds = code_bounds(map);
  // An empty map, or one with any code below 3, is left as it is.
  if (bounds.empty() || bounds.least < 3) return std::nullopt;
  auto descendant = descendant_font(font);
  if (!descendant) return std::nullopt;
  Handle subtype = objects::resolve(descendant->getKey("/Subtype"));
  // A missing or non-name Subtype does not stop the repair; only a name other than CIDFontType2
  // does.
  if (subtype.isName() && !objects::is_name(subtype, "CIDFontType2")) {
    map_debug("Subset remap skipped for obj={}: descendant is not CIDFontType2", object_number);
    return std::nullopt;
  }
  // When there is no list, or nothing in it maps, the W check below is tried instead.
  if (auto list = cid_to_gid_list(*descendant)) {
    if (auto remapped = remap_through_cid_to_gid(map, *list)) {
      map_debug("CIDToGIDMap repair applied for obj={}: {} entries", object_number, remapped->char_map.size());
      return remapped;
    }
  }
  auto w = deref_array(descendant->getKey("/W"));
  if (!w || w->getArrayNItems() == 0) return std::nullopt;
  auto first = objects::integer_resolved(w->getArrayItem(0));
  if (!first) return std::nullopt;
  // Only the low 16 bits are kept: 65539 becomes 3.
  uint16_t w_first = static_cast<uint16_t>(static_cast<uint64_t>(*first) & 0xFFFF);
  if (w_first >= 3) return std::nullopt;
  // If W covers the map's largest code, the codes are taken as real CIDs and the map is kept.
  if (w_covers_cid(*descendant, static_cast<uint16_t>(bounds.greatest))) {
    map_debug("Subset remap skipped for obj={}: W array covers CMap max CID {}", object_number, bounds.greatest);
    return std::nullopt;
  }
  map_debug("Subset GID mismatch detected for obj={}: W starts at CID {}, CMap min CID {}. Remapping to sequential.",
            object_number, w_first, bounds.least);
  // The map is handed to renumber_cmap_codes for sequential codes.
  return tounicode::renumber_cmap_codes(map);
}

}  // namespace pagewright::fonts
