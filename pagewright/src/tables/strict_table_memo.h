#pragma once
// Whitespace-aligned tables of one input found once for two passes: the document survey asks
// for a page's tables first, and the Markdown generation, which mostly hands the finder the
// same items with the same body size and width, takes the stored answer instead of searching
// the page again.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

class StrictTableMemo {
 public:
  // The tables of find_table_regions_strict, kept for one later `take` of the same input.
  std::vector<DetectedTable> remember(std::span<const TextItem> items, float body_size, bool skip_body_font_pass,
                                      float text_width);
  // The stored tables of this input, handed over and forgotten; searched when none are stored.
  std::vector<DetectedTable> take(std::span<const TextItem> items, float body_size, bool skip_body_font_pass,
                                  float text_width);

 private:
  std::unordered_map<uint64_t, std::vector<DetectedTable>> stored_;
};

// A fingerprint of everything the finder reads: every field of every item, in order, and
// the three settings.
uint64_t strict_input_key(std::span<const TextItem> items, float body_size, bool skip_body_font_pass, float text_width);

}  // namespace pagewright::tables
