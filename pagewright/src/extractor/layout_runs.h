#pragma once
// End-of-page rework of a page's items: grouping into lines with their order, merging
// adjacent items into runs, and folding small digit runs into super/subscripts.

#include <string>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace pagewright::extractor {

struct LineGroup {
  std::vector<size_t> members;  // indices into the page's item list, in the decided order
  uint32_t page = 0;
  float y = 0;
  bool keep_stream_order = false;
  // Members run right to left (decreasing x): right-to-left letters dominate the line.
  bool right_to_left = false;
  // Members drawn over the words of a nearer line that belong on this one's baseline.
  std::vector<size_t> rehomed;
};

// Two lines of small type can each lie within reach of a line in the next column that sits
// between them; a line gathered by its first item's y then holds both. An item keeps out of a
// line whose members close beside it all stand on another baseline, the line above or below
// it in its own column. Scripts stay: beside a superscript stands its base.
bool off_the_baseline_of_its_neighbours(const std::vector<TextItem>& items, const std::vector<size_t>& members,
                                        const TextItem& it);

std::vector<LineGroup> group_and_order_lines(const std::vector<TextItem>& items);
bool is_rtl_dominant(const std::vector<const TextItem*>& items);
bool has_early_word_break(std::string_view text);
float effective_width(const TextItem& item);

std::vector<TextItem> merge_text_items(std::vector<TextItem> items);

// An item that shows a lone spacing accent over the first letter of the item drawn after it
// (or the last letter of the one before) becomes that letter's mark: "ˇ" over "Skoda" gives
// "Škoda".
void attach_accent_items(std::vector<TextItem>& items);

// Removes the items whose flag is set; the others keep their order.
void remove_flagged(std::vector<TextItem>& items, const std::vector<bool>& flagged);

// A string drawn again over itself (a fake bold, a shadow) is kept once: later copies that
// land within a fraction of the size of an earlier one are removed.
void drop_overprinted_text(std::vector<TextItem>& items);

std::vector<TextItem> attach_script_digits(std::vector<TextItem> items);
std::string map_script_digits(std::string_view text, bool raised);

}  // namespace pagewright::extractor
