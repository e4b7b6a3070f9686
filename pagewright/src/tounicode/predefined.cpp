/*
 * Supplies predefined CID-to-Unicode maps: a collection's UCS2 map from a binary CMap file, and
 * the Korea1 map from the compiled-in table. PredefinedCMaps caches UCS2 maps and named encoding
 * CMaps by name, so each is read at most once.
 */
#include "tounicode/predefined.h"

#include <fmt/format.h>

#include "log/log.h"
#include "tounicode/korea1_data.h"
#include "unicode/chars.h"

namespace pagewright::tounicode {

namespace {
constexpr const char* kTarget = "pagewright::tounicode";
}

std::optional<ToUnicodeCMap> predefined_cmap(std::string_view ordering) {
  std::string file = fmt::format("Adobe-{}-UCS2.bcmap", ordering);
  auto bytes = find_bcmap_file(file);
  if (!bytes) return std::nullopt;
  auto map = read_bcmap(*bytes);
  if (!map || (map->char_map.empty() && map->ranges.empty())) return std::nullopt;
  // Codes into these maps are CIDs and are taken as two bytes, whatever the file itself set.
  map->code_byte_length = 2;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("Built-in CMap {}: char_map={} ranges={}", file, map->char_map.size(), map->ranges.size()));
  return std::move(*map);
}

ToUnicodeCMap korea1_cmap() {
  ToUnicodeCMap map;
  map.code_byte_length = 2;
  map.char_map.reserve(kKorea1PairCount);
  for (size_t i = 0; i < kKorea1PairCount; ++i) {
    std::string text;
    unicode::append_utf8(text, kKorea1Pairs[i].code_point);
    // emplace keeps the first pair when a CID appears twice in the table.
    map.char_map.emplace(kKorea1Pairs[i].cid, std::move(text));
  }
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget, fmt::format("Adobe-Korea1 predefined CMap: {} entries", map.char_map.size()));
  return map;
}

const ToUnicodeCMap* PredefinedCMaps::ucs2(std::string_view ordering) {
  auto it = ucs2_.find(ordering);
  // A failed load is cached as none too, so a missing file is not searched for again. std::map
  // nodes never move, so the pointer stays valid while the cache lives.
  if (it == ucs2_.end()) it = ucs2_.emplace(std::string(ordering), predefined_cmap(ordering)).first;
  return it->second ? &*it->second : nullptr;
}

const CidCMap* PredefinedCMaps::encoding(std::string_view name) {
  auto it = encodings_.find(name);
  if (it == encodings_.end()) it = encodings_.emplace(std::string(name), read_cid_bcmap(name)).first;
  // Same caching as ucs2, keyed by the encoding name.
  return it->second ? &*it->second : nullptr;
}

}  // namespace pagewright::tounicode
