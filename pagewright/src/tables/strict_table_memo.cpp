/*
 * Fingerprints one input of find_table_regions_strict by folding its three settings and then each
 * item's fields, in order, into one 64-bit key. That key lets the tables found by one `remember`
 * serve one later `take` of the same input. `remember` always runs the finder and stores the
 * result, replacing any entry under the same key. `take` removes and returns a stored entry, or
 * runs the finder when none matches.
 */
#include "tables/strict_table_memo.h"

#include <bit>
#include <functional>
#include <string_view>

#include "tables/detect_heuristic.h"

namespace pagewright::tables {

namespace {

// 64-bit mixing of one value into the running key (the splitmix64 finaliser).
uint64_t mix(uint64_t key, uint64_t value) {
  uint64_t z = key ^ (value + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t bits(float f) { return std::bit_cast<uint32_t>(f); }

uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

uint64_t strict_input_key(std::span<const TextItem> items, float body_size, bool skip_body_font_pass,
                          float text_width) {
  // The item count goes in first, so lists whose items match up to a point still get different
  // keys.
  uint64_t key = mix(mix(mix(items.size(), bits(body_size)), bits(text_width)), skip_body_font_pass ? 1 : 0);
  for (const TextItem& item : items) {
    // An absent mcid mixes as 0; a present one is xored with a fixed value before mixing.
    key = mix(key, item.mcid ? static_cast<uint64_t>(*item.mcid) ^ 0x5555 : 0);
    key = mix(key, text_hash(item.text));
    key = mix(key, text_hash(item.font));
    key = mix(key, item.kind.value().index());
    key = mix(key, text_hash(item.kind.link_url()));
    // Two 32-bit float patterns are packed into one 64-bit value, the x bits low and the y bits
    // high, so one mix covers both.
    key = mix(key, bits(item.x) | bits(item.y) << 32);
    key = mix(key, bits(item.width) | bits(item.height) << 32);
    key = mix(key, bits(item.font_size) | static_cast<uint64_t>(item.page) << 32);
    // Bools promote to int, so the five style flags take bits 0 to 4.
    key = mix(key, static_cast<uint64_t>(item.bold) | item.italic << 1 | item.underline << 2 | item.strikethrough << 3 |
                       item.monospace << 4);
  }
  return key;
}

std::vector<DetectedTable> StrictTableMemo::remember(std::span<const TextItem> items, float body_size,
                                                     bool skip_body_font_pass, float text_width) {
  std::vector<DetectedTable> tables = find_table_regions_strict(items, body_size, skip_body_font_pass, text_width);
  // insert_or_assign lets a second `remember` of the same input replace the first answer and not
  // keep both.
  stored_.insert_or_assign(strict_input_key(items, body_size, skip_body_font_pass, text_width), tables);
  return tables;
}

std::vector<DetectedTable> StrictTableMemo::take(std::span<const TextItem> items, float body_size,
                                                 bool skip_body_font_pass, float text_width) {
  // Skips building the key, which walks every item, when nothing is stored.
  if (!stored_.empty()) {
    auto it = stored_.find(strict_input_key(items, body_size, skip_body_font_pass, text_width));
    if (it != stored_.end()) {
      // The stored vector is moved out and its entry erased, so each `remember` serves at most one
      // `take`. A repeated take of that input runs the finder again.
      std::vector<DetectedTable> tables = std::move(it->second);
      stored_.erase(it);
      return tables;
    }
  }
  return find_table_regions_strict(items, body_size, skip_body_font_pass, text_width);
}

}  // namespace pagewright::tables
