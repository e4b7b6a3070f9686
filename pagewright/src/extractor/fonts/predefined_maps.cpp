/*
 * Turns the encodings of Type 0 fonts into code-to-CID maps and code-to-Unicode maps. Identity-H
 * and Identity-V become a two-byte identity map, other names come from the predefined CMaps held
 * in FontMapSources, and streams are parsed. The descendant font's CIDSystemInfo Ordering picks a
 * predefined CID-to-Unicode map, which encoding_ucs2_map chains after the encoding. FontMapSources
 * is shared state: mixed_width_encoding caches its result for each encoding there, so each
 * encoding is parsed once per sources.
 */
#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <memory>

#include "extractor/fonts/cid_maps.h"
#include "tounicode/cid_cmap.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

using objects::deref_dict;

namespace {

// The collection's Ordering: a direct string, read as UTF-8.
std::optional<std::string> ordering_of(Handle descendant) {
  auto info = deref_dict(descendant.getKey("/CIDSystemInfo"));
  if (!info) return std::nullopt;
  Handle ordering = info->getKey("/Ordering");
  if (ordering.isIndirect() || !ordering.isString()) return std::nullopt;
  return unicode::lossy_utf8(ordering.getStringValue());
}

// Indirect objects go straight to stream parsing without the name checks. A direct name that is
// not predefined gives none.
std::optional<tounicode::CidCMap> encoding_cids(Handle encoding, FontMapSources& sources) {
  if (encoding.isIndirect()) return cid_cmap_from_object(encoding);
  if (objects::is_name(encoding, "Identity-H") || objects::is_name(encoding, "Identity-V")) {
    tounicode::CidCMap identity;
    identity.code_byte_length = 2;
    identity.is_identity = true;
    return identity;
  }
  if (auto name = objects::name_text(encoding)) {
    if (const auto* cids = sources.predefined.encoding(*name)) return *cids;
    return std::nullopt;
  }
  return cid_cmap_from_object(encoding);
}

}  // namespace

// Only a stream yields a map. Any other object, or a stream that fails to read, gives none.
std::optional<tounicode::CidCMap> cid_cmap_from_object(Handle object) {
  Handle resolved = objects::resolve(object);
  if (!resolved.isStream()) return std::nullopt;
  std::string data;
  if (objects::read_stream(resolved, data, false) != objects::StreamRead::Ok) return std::nullopt;
  return tounicode::parse_cid_cmap(data);
}

// GB1, CNS1 and Japan1 use the sources' predefined UCS-2 maps, and Korea1 uses
// tounicode::korea1_cmap. Any other Ordering gives none.
std::optional<tounicode::ToUnicodeCMap> cid_system_info_map(Handle descendant, FontMapSources& sources) {
  auto ordering = ordering_of(descendant);
  if (!ordering) return std::nullopt;
  if (*ordering == "GB1" || *ordering == "CNS1" || *ordering == "Japan1") {
    if (const auto* map = sources.predefined.ucs2(*ordering)) return *map;
    return std::nullopt;
  }
  if (*ordering == "Korea1") return tounicode::korea1_cmap();
  return std::nullopt;
}

// Maps code to CID through the Encoding, then CID to text through the Ordering's UCS-2 map. If the
// encoding sends code 0x21 to CID 5 and the UCS-2 map has text for CID 5, code 0x21 gets that
// text. Identity encodings return the UCS-2 map itself, since there codes equal CIDs.
std::optional<tounicode::ToUnicodeCMap> encoding_ucs2_map(Handle font, FontMapSources& sources) {
  auto cids = encoding_cids(font.getKey("/Encoding"), sources);
  if (!cids) return std::nullopt;
  auto descendant = descendant_font(font);
  if (!descendant) return std::nullopt;
  auto ordering = ordering_of(*descendant);
  if (!ordering) return std::nullopt;
  const tounicode::ToUnicodeCMap* ucs2 = sources.predefined.ucs2(*ordering);
  if (!ucs2) return std::nullopt;
  if (cids->is_identity) return *ucs2;
  tounicode::ToUnicodeCMap out;
  for (const auto& [code, cid] : cids->map) {
    if (auto text = tounicode::cmap_lookup(*ucs2, cid)) out.char_map[code] = std::move(*text);
  }
  // Codes whose CID has no text are dropped, and none is returned when no code is left.
  if (out.char_map.empty()) return std::nullopt;
  out.code_byte_length = cids->code_byte_length;
  return out;
}

// Gives null for fonts that are not Type0, for Identity encodings and for encodings that are
// neither a reference nor a name.
std::shared_ptr<const tounicode::CidCMap> mixed_width_encoding(Handle font, FontMapSources& sources) {
  if (!objects::is_name(font.getKey("/Subtype"), "Type0")) return nullptr;
  Handle encoding = font.getKey("/Encoding");
  if (objects::is_name(encoding, "Identity-H") || objects::is_name(encoding, "Identity-V")) return nullptr;
  std::string key;
  // References are keyed as "n g R" and names as "/name", so a named encoding and a referenced one
  // never share a slot.
  if (auto id = objects::reference_id(encoding)) key = fmt::format("{} {} R", id->number, id->generation);
  else if (auto name = objects::name_text(encoding)) key = "/" + *name;
  else return nullptr;
  auto [it, fresh] = sources.mixed_encodings.try_emplace(key);
  // A fresh slot stays null unless the encoding parses and has mixed code widths. A miss is
  // therefore cached too, and the encoding is not parsed again.
  if (fresh) {
    if (auto cids = encoding_cids(encoding, sources); cids && cids->mixed_widths())
      it->second = std::make_shared<const tounicode::CidCMap>(std::move(*cids));
  }
  return it->second;
}

// Gives the object number of the first descendant font, only for Type 0 fonts that lack ToUnicode,
// use a non-Identity encoding and refer to that descendant indirectly.
std::optional<uint32_t> encoding_map_key(Handle font) {
  if (!objects::is_name(font.getKey("/Subtype"), "Type0") || font.hasKey("/ToUnicode")) return std::nullopt;
  Handle encoding = font.getKey("/Encoding");
  if (objects::is_name(encoding, "Identity-H") || objects::is_name(encoding, "Identity-V")) return std::nullopt;
  auto descendants = objects::deref_array(font.getKey("/DescendantFonts"));
  if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
  auto id = objects::reference_id(descendants->getArrayItem(0));
  if (!id) return std::nullopt;
  return id->number;
}

// Counts the distinct CIDs that a direct W array gives widths for, then takes the median, the CID
// at position count/2 in ascending order. It reports true when the median exceeds 64. W [32 [95
// widths]] names CIDs 32 to 126, so count is 95, the median index is 47, the CID is 79, and the
// result is true.
bool w_cids_look_like_unicode(Handle descendant) {
  Handle w = descendant.getKey("/W");
  if (w.isIndirect() || !w.isArray()) return false;
  auto seen = std::make_unique<std::bitset<65536>>();
  size_t count = 0;
  auto add = [&](uint16_t cid) {
    if (!seen->test(cid)) {
      seen->set(cid);
      ++count;
    }
  };
  auto direct_int = [](Handle h) -> std::optional<int64_t> {
    if (h.isIndirect() || !h.isInteger()) return std::nullopt;
    return h.getIntValue();
  };
  const int n = w.getArrayNItems();
  int i = 0;
  while (i < n && count < 65536) {
    auto c = direct_int(w.getArrayItem(i));
    if (!c) {
      ++i;
      continue;
    }
    uint16_t first = static_cast<uint16_t>(static_cast<uint64_t>(*c));
    // A lone trailing integer still counts as a CID.
    if (i + 1 >= n) {
      add(first);
      ++i;
      continue;
    }
    Handle next = w.getArrayItem(i + 1);
    if (!next.isIndirect() && next.isArray()) {
      int k = next.getArrayNItems();
      for (int j = 0; j < k && count < 65536; ++j) add(static_cast<uint16_t>(first + j));
      i += 2;
      continue;
    }
    // A pair at the end without a width advances by one, so its second number is counted next as a
    // lone CID.
    if (i + 2 >= n) {
      ++i;
      continue;
    }
    if (auto d = direct_int(next)) {
      uint16_t last = static_cast<uint16_t>(static_cast<uint64_t>(*d));
      // A range counts its CIDs whatever its width item is, and a reversed range adds nothing.
      for (uint32_t cid = first; first <= last && cid <= last && count < 65536; ++cid) add(static_cast<uint16_t>(cid));
    }
    i += 3;
  }
  if (count == 0) return false;
  size_t index = count / 2;
  for (uint32_t v = 0, seen_so_far = 0; v < 65536; ++v) {
    if (!seen->test(v)) continue;
    if (seen_so_far++ == index) return v > 64;
  }
  return false;
}

}  // namespace pagewright::fonts
