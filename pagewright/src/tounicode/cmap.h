#pragma once
// Code-to-text maps of PDF fonts: the one in-memory form every source is built into,
// the per-font entry of up to three maps, and lookup and decoding through them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pagewright::tounicode {

struct CodeRange {
  uint16_t start = 0;
  uint16_t end = 0;  // inclusive; end < start never matches
  uint32_t base = 0;  // scalar value of the character for `start`
  bool operator==(const CodeRange&) const = default;
};

struct ToUnicodeCMap {
  std::unordered_map<uint16_t, std::string> char_map;
  std::vector<CodeRange> ranges;  // sorted by start once complete
  uint8_t code_byte_length = 1;   // 1: one byte per code; anything else: two-byte codes
  bool passthrough = false;       // unmapped two-byte codes decode as themselves

  size_t size() const { return ranges.size() + char_map.size(); }
  // Codes the map gives text for, each range counted by the codes it spans.
  size_t covered_codes() const;
};

struct FontCMapEntry {
  ToUnicodeCMap main;
  std::optional<ToUnicodeCMap> second;
  std::optional<ToUnicodeCMap> third;
};

// Keyed by the object number of the stream the entry was built from.
using FontCMaps = std::unordered_map<uint32_t, FontCMapEntry>;

// A text that is empty or holds a noncharacter is no mapping: the code misses.
std::optional<std::string> cmap_lookup(const ToUnicodeCMap& map, uint16_t code);
// Appends the code's text to `out`; false on a miss. Same rules as cmap_lookup.
bool cmap_lookup_into(const ToUnicodeCMap& map, uint16_t code, std::string& out);
// The text of a whole string; empty when more than half of its codes miss.
std::string decode_with_cmap(const ToUnicodeCMap& map, std::string_view bytes);
// Re-keys every mapped code to 1, 2, 3, ... in ascending code order (ranges expanded,
// at most 65,536 codes walked).
ToUnicodeCMap renumber_cmap_codes(const ToUnicodeCMap& map);
// `map`, with `fallback`'s text for every code `map` gives none (`fallback`'s ranges expanded,
// at most 65,536 codes walked).
ToUnicodeCMap with_fallback(ToUnicodeCMap map, const ToUnicodeCMap& fallback);

}  // namespace pagewright::tounicode
