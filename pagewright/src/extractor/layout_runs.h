#pragma once
// End-of-page rework of a page's items: grouping into lines with their order, merging
// adjacent items into runs, and folding small digit runs into super/subscripts.

#include <cstdint>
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

// How an item fits a line being gathered (lines are gathered by their first item's y, within 5).
// Two lines of small type can each lie within reach of a line in the next column that sits
// between them, and that line would take both: an item keeps `off` a line whose words close
// beside it stand, in its own size, one line pitch above or below it. It `continues` a line with
// a word beside it on its baseline (or a larger one: the base of a script, the text around a
// fraction), and is `alone` on a line with nothing beside it, such as the next column's.
enum class BaselineFit { off, alone, continues };
BaselineFit baseline_fit(const std::vector<TextItem>& items, const std::vector<size_t>& members, const TextItem& it);

// The line an item joins: the first it continues, else the first it is alone on.
class LineChoice {
 public:
  void consider(size_t line, BaselineFit fit) {
    size_t& slot = fit == BaselineFit::continues ? continues_ : alone_;
    if (fit != BaselineFit::off && line < slot) slot = line;
  }
  size_t best() const { return continues_ != SIZE_MAX ? continues_ : alone_; }

 private:
  size_t continues_ = SIZE_MAX;
  size_t alone_ = SIZE_MAX;
};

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
