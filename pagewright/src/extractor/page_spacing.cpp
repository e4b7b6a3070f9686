/*
 * Derives a page's word-spacing factor from the horizontal gaps between neighbouring items and
 * strips the spaces from letter-spaced texts. page_space_gap_factor checks for two page patterns,
 * most longer texts letter-spaced or most items single characters, and calls median_gap_factor for
 * either; any other page gets 0.1.
 */
#include <algorithm>

#include "extractor/page_extract.h"
#include "extractor/text.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// "T i t l e": single characters separated by single spaces.
// Decoded as it is read: most texts fail at their second character.
bool is_letter_spaced(std::string_view trimmed) {
  size_t count = 0;
  for (size_t pos = 0; pos < trimmed.size(); ++count) {
    // Even positions must hold non-space characters and odd positions spaces; for example, "a b"
    // passes with a count of 3.
    if ((count % 2 == 0) == (unicode::next_char(trimmed, pos) == U' ')) return false;
  }
  return count >= 3;
}

}  // namespace

float median_gap_factor(std::span<const TextItem> items) {
  std::vector<float> gaps;
  for (size_t i = 1; i < items.size(); ++i) {
    const TextItem& p = items[i - 1];
    const TextItem& c = items[i];
    char32_t end = unicode::last_char(unicode::trim(p.text));
    char32_t start = unicode::first_char(unicode::trim(c.text));
    // Wide-script text is set without spaces; its gaps say nothing about word spacing.
    if ((end && text_utils::is_cjk_char(end)) || (start && text_utils::is_cjk_char(start))) continue;
    if (!(p.width > 0) || !(p.font_size > 0)) continue;
    // The gap runs from the end of the left item to the start of the right one, in the previous
    // item's font sizes; for example, A at 72 with width 6 and B at 80 with size 10 give 0.2.
    float gap = c.x >= p.x ? (c.x - (p.x + p.width)) / p.font_size : (p.x - (c.x + c.width)) / p.font_size;
    if (gap >= 0 && gap <= 3) gaps.push_back(gap);
  }
  if (gaps.size() < 8) return 0.1f;
  std::stable_sort(gaps.begin(), gaps.end());
  // A smallest gap under 0.4 keeps 0.1; otherwise the upper median times 1.55 is clamped to
  // 0.5..2.
  if (gaps.front() < 0.4f) return 0.1f;
  return std::min(2.0f, std::max(0.5f, 1.55f * gaps[gaps.size() / 2]));
}

float page_space_gap_factor(std::vector<TextItem>& items) {
  size_t considered = 0, spaced = 0;
  for (const TextItem& item : items) {
    std::string_view t = unicode::trim(item.text);
    // The three-unit minimum counts bytes, not characters.
    if (t.size() < 3) continue;
    ++considered;
    if (is_letter_spaced(t)) ++spaced;
  }
  if (considered >= 4 && 2 * spaced >= considered) {
    float factor = median_gap_factor(items);
    for (TextItem& item : items) {
      if (is_letter_spaced(unicode::trim(item.text))) item.text = remove_spaces(item.text);
    }
    return factor;
  }
  if (items.size() >= 10) {
    size_t single = 0;
    for (const TextItem& item : items) single += unicode::char_count(unicode::trim(item.text)) == 1;
    if (2 * single >= items.size()) {
      float factor = median_gap_factor(items);
      // median_gap_factor returns either 0.1 or at least 0.5, so this only passes a real median
      // on.
      return factor > 0.4f ? factor : 0.1f;
    }
  }
  return 0.1f;
}

}  // namespace pagewright::extractor
