/*
 * Finds thin rules drawn where a reference list leaves out repeated authors, and inserts a "———"
 * item before the text that follows each one. Candidates are the page's text items that open with
 * a comma or full stop. Each of the page's rects is normalized into a Rule and given to the first
 * candidate that goes on right after it and has no text drawn over it. The collected dashes are
 * then merged into items, each just before its candidate, keeping the order of everything else.
 */
#include "extractor/author_rules.h"

#include <algorithm>
#include <cmath>

#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

constexpr const char* kThreeEmDash = "\u2014\u2014\u2014";

struct Rule {
  float x0, x1, y0, y1;
};

bool opens_with_comma_or_stop(const TextItem& item) {
  // Rotated items are excluded. The negated comparison also rejects a NaN font size.
  if (!item.kind.is_text() || item.rotated || !(item.font_size > 0)) return false;
  const char32_t first = unicode::first_char(unicode::trim_start(item.text));
  return first == ',' || first == '.';
}

bool goes_on_after_rule(const TextItem& item, const Rule& rule) {
  const float size = item.font_size;
  const float width = rule.x1 - rule.x0;
  // Sizes relative to the font: at 10 pt a rule must be 15 to 120 wide and at most 2.5 thick.
  if (!(width >= 1.5f * size && width <= 12 * size && rule.y1 - rule.y0 <= 0.25f * size)) return false;
  // On the baseline, as a rule is set, or just under it, as an underlined blank is.
  const float middle = (rule.y0 + rule.y1) / 2;
  if (!(middle >= item.y - 0.3f * size && middle <= item.y + 0.4f * size)) return false;
  // At 10 pt the text may start from 2 before the rule's right end to 6 after it.
  const float gap = item.x - rule.x1;
  return gap >= -0.2f * size && gap <= 0.6f * size;
}

// Text over the rule makes it an underline.
bool text_over(const std::vector<TextItem>& items, const Rule& rule, const TextItem& next) {
  const float size = next.font_size;
  return std::any_of(items.begin(), items.end(), [&](const TextItem& item) {
    // Only text on the same line, within half a font size of the candidate's baseline, is looked
    // at.
    if (!item.kind.is_text() || item.page != next.page || std::fabs(item.y - next.y) > 0.5f * size) return false;
    const float end = item.x + std::max(item.width, 0.0f);
    // The overlap must pass 0.1 font size at either end, so text merely touching the rule does not
    // make it an underline.
    return item.x < rule.x1 - 0.1f * size && end > rule.x0 + 0.1f * size;
  });
}

}  // namespace

void add_author_rule_dashes(std::vector<TextItem>& items, const std::vector<PdfRect>& rects, uint32_t page) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].page == page && opens_with_comma_or_stop(items[i])) candidates.push_back(i);
  if (rects.empty() || candidates.empty()) return;
  std::vector<std::pair<size_t, TextItem>> dashes;  // inserted before the item at the index
  std::vector<bool> dashed(items.size(), false);     // one dash per item, should a rule be drawn twice
  for (const PdfRect& r : rects) {
    if (r.page != page) continue;
    // PdfRect width or height may be negative; min and max give a Rule with x0 <= x1 and y0 <= y1.
    const Rule rule{std::min(r.x, r.x + r.width), std::max(r.x, r.x + r.width), std::min(r.y, r.y + r.height),
                    std::max(r.y, r.y + r.height)};
    for (size_t i : candidates) {
      const TextItem& next = items[i];
      // The break below means each rule gives at most one dash, to the first matching candidate in
      // item order.
      if (dashed[i] || !goes_on_after_rule(next, rule) || text_over(items, rule, next)) continue;
      dashed[i] = true;
      // The dash copies the candidate's page, baseline, font and kind, and takes the rule's span
      // as its x and width.
      TextItem dash = next;
      dash.text = kThreeEmDash;
      dash.x = rule.x0;
      dash.width = rule.x1 - rule.x0;
      dash.underline = dash.strikethrough = false;
      dashes.emplace_back(i, std::move(dash));
      break;
    }
  }
  if (dashes.empty()) return;
  // Rects come in their own order; the merge below needs dashes sorted by the index they go
  // before.
  std::stable_sort(dashes.begin(), dashes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TextItem> out;
  out.reserve(items.size() + dashes.size());
  size_t d = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    for (; d < dashes.size() && dashes[d].first == i; ++d) out.push_back(std::move(dashes[d].second));
    out.push_back(std::move(items[i]));
  }
  // Indexes held elsewhere into items are shifted by the inserted dashes.
  items = std::move(out);
}

}  // namespace pagewright::extractor
