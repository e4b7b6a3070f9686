/*
 * Reads facts of one TextLine from its items: the trimmed text through text_utils::line_text, the
 * first item's x, the bold share counted in characters of trimmed runs, gaps between runs taken in
 * x order, and a trailing equation number. No function keeps state, so calls can come in any
 * order.
 */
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

// The first stored item, which need not be the leftmost.
float first_x(const TextLine& line) { return line.items.empty() ? 0.0f : line.items.front().x; }

bool all_bold(const TextLine& line) {
  if (line.items.empty()) return false;
  for (const TextItem& item : line.items) {
    if (!item.bold) return false;
  }
  return true;
}

bool is_bold_dominant(const TextLine& line) {
  // Without a bold run nothing is counted: most lines have none.
  if (std::none_of(line.items.begin(), line.items.end(), [](const TextItem& item) { return item.bold; })) return false;
  uint64_t total = 0, bold = 0;
  for (const TextItem& item : line.items) {
    uint64_t w = unicode::char_count(unicode::trim(item.text));
    total += w;
    if (item.bold) bold += w;
  }
  // A bold "Note:" of 5 characters before " see it" of 6 gives 10 against 11, so it counts as
  // bold. The total > 0 test keeps lines of blank runs from counting.
  return total > 0 && 2 * bold >= total;
}

bool has_wide_gap(const TextLine& line) {
  std::vector<const TextItem*> items;
  for (const TextItem& item : line.items) items.push_back(&item);
  // Pointers are sorted so the line's own items keep their order. A negative width counts as zero,
  // so a run ending at 172 with the next at 200 leaves a 28-point gap.
  std::stable_sort(items.begin(), items.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  for (size_t k = 1; k < items.size(); ++k) {
    if (items[k]->x - (items[k - 1]->x + std::fmax(items[k - 1]->width, 0.0f)) >= 24.0f) return true;
  }
  return false;
}

bool ends_with_equation_number(const TextLine& line, float body_size) {
  if (line.items.empty()) return false;
  const TextItem* last = &line.items.front();
  const TextItem* before = nullptr;
  for (const TextItem& item : line.items) {
    // The rightmost item; on equal x the earlier one stays.
    if (total_less(last->x, item.x)) last = &item;
  }
  for (const TextItem& item : line.items) {
    // The rightmost of the remaining items, whose end measures the gap.
    if (&item != last && (!before || total_less(before->x, item.x))) before = &item;
  }
  std::string_view number = unicode::trim(last->text);
  if (number.size() < 3 || number.front() != '(' || number.back() != ')') return false;
  number = number.substr(1, number.size() - 2);
  // «(12)», «(4a)», «(2.3)».
  size_t digits = 0;
  while (digits < number.size() && ((number[digits] >= '0' && number[digits] <= '9') || number[digits] == '.')) ++digits;
  // Digits and dots, then at most one lower-case letter. "(4a)" and "(2.3)" pass, while "(a)",
  // "(.5)" and "(12ab)" fail.
  if (digits == 0 || number.front() == '.' || number.size() - digits > 1 ||
      (digits < number.size() && !(number.back() >= 'a' && number.back() <= 'z')))
    return false;
  // A number on a line of its own: the formula's columns were read apart from it.
  if (!before) return true;
  // With body size 10, an item ending at 450 and the number at 480 leave 30 ≥ 20, so the line ends
  // in an equation number.
  return last->x - (before->x + std::fmax(before->width, 0.0f)) >= 2.0f * body_size;
}

}  // namespace pagewright::markdown
