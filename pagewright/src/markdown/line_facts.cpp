#include "markdown/line_facts.h"

#include <algorithm>
#include <cmath>

#include "text_utils/text_utils.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

std::string plain_text(const TextLine& line) { return std::string(unicode::trim(text_utils::line_text(line))); }

std::vector<std::string> plain_texts(std::span<const TextLine> lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const TextLine& line : lines) texts.push_back(plain_text(line));
  return texts;
}

float first_x(const TextLine& line) { return line.items.empty() ? 0.0f : line.items.front().x; }

bool all_bold(const TextLine& line) {
  if (line.items.empty()) return false;
  for (const TextItem& item : line.items) {
    if (!item.bold) return false;
  }
  return true;
}

bool is_bold_dominant(const TextLine& line) {
  uint64_t total = 0, bold = 0;
  for (const TextItem& item : line.items) {
    uint64_t w = unicode::char_count(unicode::trim(item.text));
    total += w;
    if (item.bold) bold += w;
  }
  return total > 0 && 2 * bold >= total;
}

bool has_wide_gap(const TextLine& line) {
  std::vector<const TextItem*> items;
  for (const TextItem& item : line.items) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  for (size_t k = 1; k < items.size(); ++k) {
    if (items[k]->x - (items[k - 1]->x + std::fmax(items[k - 1]->width, 0.0f)) >= 24.0f) return true;
  }
  return false;
}

}  // namespace pagewright::markdown
